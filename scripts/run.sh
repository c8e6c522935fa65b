#!/usr/bin/env bash
# Sets up, builds and starts the application (arguments are passed on, e.g. a PDF to open).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
exec ./build/orvane-pdf-redactor "$@"
