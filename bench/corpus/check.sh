#!/usr/bin/env bash
# Redacts each corpus PDF along its marks with the given binary and checks what a recipient
# could still read. Needs only poppler-utils, qpdf and Python 3.
#   check.sh [BINARY]        (default: build/orvane-pdf-redactor under the repository root)
# Exit 0 clean, 1 leaks or losses, 77 when the leak checker or a tool is missing.
set -u
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BIN="${1:-$ROOT/build/orvane-pdf-redactor}"
LEAK="$(dirname "$ROOT")/shared/tools/leakcheck.py"

if [ ! -f "$LEAK" ]; then
  echo "check: no leak checker at $LEAK; skipped"; exit 77
fi
for t in pdftotext pdfinfo qpdf python3; do
  command -v "$t" >/dev/null || { echo "check: $t is not installed; skipped"; exit 77; }
done
if [ ! -x "$BIN" ]; then echo "check: no executable at $BIN" >&2; exit 2; fi
exec python3 "$HERE/check.py" "$BIN" "$LEAK"
