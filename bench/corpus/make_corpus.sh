#!/usr/bin/env bash
# Regenerates the corpus: installs the producers from Debian's packages, makes each PDF from the
# sources in src/, then rebuilds the marks from poppler's word boxes.
#   make_corpus.sh [--no-install] [NAME ...]
# A producer that fails is reported and its previous PDF is kept.
set -u
HERE="$(cd "$(dirname "$0")" && pwd)"
SRC="$HERE/src"
OUT="$HERE/pdfs"
PY=/usr/bin/python3   # Debian's Python: python3-cairo, -reportlab and -pil live there

install=1
if [ "${1:-}" = "--no-install" ]; then install=0; shift; fi
want=("$@")

if [ $install = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends \
    poppler-utils qpdf \
    texlive-latex-base texlive-fonts-recommended \
    libreoffice-writer-nogui fonts-dejavu-core fonts-urw-base35 \
    python3-cairo python3-reportlab python3-pil \
    ghostscript tesseract-ocr tesseract-ocr-eng \
    chromium >/dev/null || echo "make_corpus: some packages did not install" >&2
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export SOURCE_DATE_EPOCH=1609459200 FORCE_SOURCE_DATE=1
failed=()

wanted() { [ ${#want[@]} = 0 ] && return 0; local n; for n in "${want[@]}"; do [ "$n" = "$1" ] && return 0; done; return 1; }

make_one() {   # make_one NAME: runs gen_NAME in its own folder, which leaves out.pdf
  local name="$1" dir="$WORK/$1"
  wanted "$name" || return 0
  mkdir -p "$dir"
  if (cd "$dir" && "gen_$name") >"$dir/log" 2>&1 && [ -s "$dir/out.pdf" ]; then
    cp "$dir/out.pdf" "$OUT/$name.pdf"
    echo "make_corpus: $name.pdf $(stat -c %s "$OUT/$name.pdf") bytes"
  else
    echo "make_corpus: $name FAILED:" >&2; tail -5 "$dir/log" >&2
    failed+=("$name")
  fi
}

gen_latex_ot1() {
  cp "$SRC/latex_letter.tex" . && pdflatex -interaction=nonstopmode latex_letter.tex &&
    mv latex_letter.pdf out.pdf
}
# T1 encoding without cm-super's Type 1 fonts: pdfTeX embeds metafont bitmaps as Type 3 fonts.
gen_latex_t1_type3() {
  cp "$SRC/latex_letter.tex" . &&
    pdflatex -interaction=nonstopmode -jobname=out '\def\useTone{}\input{latex_letter.tex}'
}
gen_libreoffice_letter() {
  HOME="$PWD" soffice --headless --convert-to pdf --outdir . "$SRC/libreoffice_letter.fodt" &&
    mv libreoffice_letter.pdf out.pdf
}
gen_cairo_letter() { "$PY" "$SRC/cairo_letter.py" out.pdf; }
gen_ghostscript_letter() { ps2pdf -dPDFSETTINGS=/prepress "$SRC/ghostscript_letter.ps" out.pdf; }
gen_reportlab_letter() {
  "$PY" "$SRC/reportlab_letter.py" plain.pdf && qpdf --rotate=+90:2 plain.pdf out.pdf
}
gen_tesseract_ocr() {
  "$PY" "$SRC/ocr_page.py" scan.png && tesseract scan.png out -l eng pdf
}
gen_chromium_letter() {
  chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$PWD/profile" \
    --no-pdf-header-footer --print-to-pdf="$PWD/out.pdf" "file://$SRC/chromium_letter.html"
}

# Two columns, header, footer, a footnote, small caps, letter spacing; OpenType CFF fonts
# (C059, Nimbus Sans) that LibreOffice embeds as Type 1.
gen_libreoffice_columns() {
  HOME="$PWD" soffice --headless --convert-to pdf --outdir . "$SRC/libreoffice_columns.fodt" &&
    mv libreoffice_columns.pdf out.pdf
}
# Gradient-filled text (a soft mask holding the text), a text shadow, opacity, a scaled span,
# SVG text, vertical writing, a fixed footer.
gen_chromium_effects() {
  chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$PWD/profile" \
    --no-pdf-header-footer --print-to-pdf="$PWD/out.pdf" "file://$SRC/chromium_effects.html"
}
# One included figure drawn five times from one form XObject, on two pages.
gen_latex_figures() {
  "$PY" "$SRC/latex_figures_stamp.py" fig_stamp.pdf && cp "$SRC/latex_figures.tex" . &&
    pdflatex -interaction=nonstopmode latex_figures.tex && mv latex_figures.pdf out.pdf
}

mkdir -p "$OUT" "$HERE/marks"
for n in latex_ot1 latex_t1_type3 libreoffice_letter cairo_letter ghostscript_letter \
         reportlab_letter tesseract_ocr chromium_letter libreoffice_columns chromium_effects \
         latex_figures; do
  make_one "$n"
done

# The versions that made them, for the README.
{
  echo "pdfTeX: $(pdflatex --version 2>/dev/null | head -1)"
  echo "LibreOffice: $(soffice --version 2>/dev/null | head -1)"
  echo "cairo: $("$PY" -c 'import cairo; print("pycairo", cairo.version, "cairo", cairo.cairo_version_string())' 2>/dev/null)"
  echo "Ghostscript: $(gs --version 2>/dev/null)"
  echo "ReportLab: $("$PY" -c 'import reportlab; print(reportlab.Version)' 2>/dev/null); qpdf $(qpdf --version 2>/dev/null | head -1 | awk '{print $3}')"
  echo "Tesseract: $(tesseract --version 2>/dev/null | head -1)"
  echo "Chromium: $(chromium --version 2>/dev/null | head -1)"
} > "$HERE/VERSIONS.txt"

python3 "$HERE/marks.py" "${want[@]}" || failed+=(marks)
if [ ${#failed[@]} -gt 0 ]; then echo "make_corpus: failed: ${failed[*]}" >&2; exit 1; fi
