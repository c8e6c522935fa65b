#!/usr/bin/env python3
"""Writes the C++ tables behind src/pdf/font_tables.h at build time.

Sources, all from Debian packages (scripts/setup.sh installs them):
  - fonts-urw-base35: AFM metrics of the metric-compatible clones of the standard 14 fonts;
  - python3-fonttools: the Adobe glyph list (and the ITC Zapf Dingbats list), StandardEncoding
    and MacRoman glyph names;
  - Python's cp1252 codec for WinAnsiEncoding, with the PDF differences of ISO 32000-1 Annex D.

Usage: gen_font_tables.py --afm-dir DIR --output FILE
"""

import argparse
import codecs
import os
import sys

from fontTools import agl
from fontTools.encodings.MacRoman import MacRoman
from fontTools.encodings.StandardEncoding import StandardEncoding

# PDF's standard 14 names and the URW clone whose metrics stand in for each.
STANDARD_14 = [
    ("Courier", "NimbusMonoPS-Regular"),
    ("Courier-Bold", "NimbusMonoPS-Bold"),
    ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic"),
    ("Courier-Oblique", "NimbusMonoPS-Italic"),
    ("Helvetica", "NimbusSans-Regular"),
    ("Helvetica-Bold", "NimbusSans-Bold"),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic"),
    ("Helvetica-Oblique", "NimbusSans-Italic"),
    ("Symbol", "StandardSymbolsPS"),
    ("Times-Bold", "NimbusRoman-Bold"),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic"),
    ("Times-Italic", "NimbusRoman-Italic"),
    ("Times-Roman", "NimbusRoman-Regular"),
    ("ZapfDingbats", "D050000L"),
]

# Codes that PDF's WinAnsiEncoding maps differently from Windows code page 1252
# (ISO 32000-1 Annex D): the undefined codes show a bullet, 160 is a space, 173 a hyphen.
WIN_ANSI_OVERRIDES = {127: "bullet", 129: "bullet", 141: "bullet", 143: "bullet",
                      144: "bullet", 157: "bullet", 160: "space", 173: "hyphen"}

# Mac OS Roman characters that PDF's MacRomanEncoding leaves out (ISO 32000-1 Annex D), and
# code 219, which PDF keeps as the currency sign where later Mac OS versions put the euro.
MAC_ROMAN_ABSENT = {"notequal", "infinity", "lessequal", "greaterequal", "partialdiff",
                    "summation", "product", "pi", "integral", "Omega", "radical", "approxequal",
                    "Delta", "lozenge", "apple"}


def parse_afm(path):
    """Returns (glyph widths by name, builtin encoding by code, font bbox, ascender, descender)."""
    widths = {}
    encoding = {}
    boxes = {}
    bbox = None
    ascender = descender = 0
    in_metrics = False
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("StartCharMetrics"):
                in_metrics = True
                continue
            if line.startswith("EndCharMetrics"):
                in_metrics = False
                continue
            if not in_metrics:
                key, _, rest = line.partition(" ")
                if key == "FontBBox":
                    bbox = [int(round(float(v))) for v in rest.split()]
                elif key == "Ascender":
                    ascender = int(round(float(rest)))
                elif key == "Descender":
                    descender = int(round(float(rest)))
                continue
            fields = {}
            for part in line.split(";"):
                words = part.split()
                if words:
                    fields[words[0]] = words[1:]
            if "N" not in fields or "WX" not in fields:
                continue
            name = fields["N"][0]
            widths[name] = int(round(float(fields["WX"][0])))
            code = int(fields.get("C", ["-1"])[0])
            if 0 <= code <= 255:
                encoding[code] = name
            if "B" in fields:
                boxes[name] = [int(round(float(v))) for v in fields["B"]]
    if bbox is None or len(bbox) != 4:
        raise SystemExit(f"{path}: no FontBBox")
    # The URW files leave Ascender/Descender at 0. They are the top of "d" and the bottom of "p"
    # by the usual definition; fonts without those glyphs (Symbol, ZapfDingbats) use the bbox.
    if ascender <= descender:
        if "d" in boxes and "p" in boxes:
            ascender, descender = boxes["d"][3], boxes["p"][1]
        else:
            ascender, descender = bbox[3], bbox[1]
    return widths, encoding, bbox, ascender, descender


def c_string(text):
    """A C string literal; bytes outside plain ASCII letters and digits as octal escapes."""
    out = []
    for b in text.encode("utf-8"):
        c = chr(b)
        if c.isascii() and (c.isalnum() or c in "._-+ "):
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def encoding_table(names):
    items = [c_string(n) if n and n != ".notdef" else "nullptr" for n in names]
    lines = []
    for i in range(0, 256, 8):
        lines.append("    " + ", ".join(items[i:i + 8]) + ",")
    return "\n".join(lines)


def win_ansi():
    names = [None] * 256
    for code in range(32, 256):
        if code in WIN_ANSI_OVERRIDES:
            names[code] = WIN_ANSI_OVERRIDES[code]
            continue
        try:
            ch = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            continue
        # The AGL-for-new-fonts name, else the only full-list name (the superior figures).
        name = agl.UV2AGL.get(ord(ch))
        if name is None:
            legacy = [n for n, v in agl.LEGACY_AGL2UV.items() if v == [ord(ch)]]
            name = legacy[0] if len(legacy) == 1 else None
        if name is None:
            raise SystemExit(f"WinAnsi code {code}: no glyph name for U+{ord(ch):04X}")
        names[code] = name
    return names


def mac_roman():
    names = [None if n in MAC_ROMAN_ABSENT or n == ".notdef" else n for n in MacRoman]
    if names[219] == "Euro":
        names[219] = "currency"
    # Codes below 32 are control characters, not glyphs.
    for code in range(32):
        names[code] = None
    return names


def glyph_list_rows():
    rows = []
    for name, values in agl.LEGACY_AGL2UV.items():
        rows.append((name, "".join(chr(v) for v in values)))
    return sorted(rows, key=lambda r: r[0].encode())


def zapf_rows():
    rows = []
    for gid, ch in enumerate(agl._AGL_ZAPF_DINGBATS):
        if ch != " ":
            rows.append(("a%d" % gid, ch))
    return sorted(rows, key=lambda r: r[0].encode())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--afm-dir", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    out = []
    w = out.append
    w("// Generated by scripts/gen_font_tables.py from fonts-urw-base35 and python3-fonttools.")
    w("// Do not edit: rebuilt with the build.")
    w('#include "pdf/font_tables.h"')
    w("")
    w("namespace pdf::font_tables {")
    w("namespace {")
    w("")

    w("constexpr GlyphText kGlyphList[] = {")
    for name, text in glyph_list_rows():
        w(f"    {{{c_string(name)}, {c_string(text)}}},")
    w("};")
    w("")
    w("constexpr GlyphText kZapfDingbatsList[] = {")
    for name, text in zapf_rows():
        w(f"    {{{c_string(name)}, {c_string(text)}}},")
    w("};")
    w("")

    standard = [None if n == ".notdef" else n for n in StandardEncoding]
    for label, names in (("kStandardEncoding", standard), ("kWinAnsiEncoding", win_ansi()),
                         ("kMacRomanEncoding", mac_roman())):
        if len(names) != 256:
            raise SystemExit(f"{label}: {len(names)} codes")
        w(f"constexpr Encoding {label} = {{")
        w(encoding_table(names))
        w("};")
        w("")

    fonts = []
    for index, (pdf_name, urw_name) in enumerate(STANDARD_14):
        path = os.path.join(args.afm_dir, urw_name + ".afm")
        if not os.path.exists(path):
            raise SystemExit(f"missing {path}: install fonts-urw-base35 (scripts/setup.sh)")
        widths, encoding, bbox, ascender, descender = parse_afm(path)
        w(f"// {pdf_name}: {urw_name}.afm")
        w(f"constexpr GlyphWidth kWidths{index}[] = {{")
        for name in sorted(widths, key=lambda n: n.encode()):
            w(f"    {{{c_string(name)}, {widths[name]}}},")
        w("};")
        w(f"constexpr Encoding kBuiltin{index} = {{")
        w(encoding_table([encoding.get(code) for code in range(256)]))
        w("};")
        w("")
        fonts.append(f"    {{{c_string(pdf_name)}, {ascender}, {descender}, "
                     f"{{{bbox[0]}, {bbox[1]}, {bbox[2]}, {bbox[3]}}}, "
                     f"{{kWidths{index}, std::size(kWidths{index})}}, &kBuiltin{index}}},")

    w("constexpr StandardFont kStandardFonts[] = {")
    out.extend(fonts)
    w("};")
    w("")
    w("}  // namespace")
    w("")
    w("std::span<const GlyphText> glyph_list() { return kGlyphList; }")
    w("std::span<const GlyphText> zapf_dingbats_list() { return kZapfDingbatsList; }")
    w("const Encoding& standard_encoding() { return kStandardEncoding; }")
    w("const Encoding& win_ansi_encoding() { return kWinAnsiEncoding; }")
    w("const Encoding& mac_roman_encoding() { return kMacRomanEncoding; }")
    w("std::span<const StandardFont> standard_fonts() { return kStandardFonts; }")
    w("")
    w("}  // namespace pdf::font_tables")

    text = "\n".join(out) + "\n"
    tmp = args.output + ".tmp"
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(tmp, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(tmp, args.output)


if __name__ == "__main__":
    sys.exit(main())
