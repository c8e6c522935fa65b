#!/usr/bin/env bash
# Sets up, builds (compiler warnings as errors) and runs every test: C++ unit and whole-command
# tests, page tests with their lint, end-to-end, clang-tidy over src/, then the C++ tests again
# under AddressSanitizer + UndefinedBehaviorSanitizer and a bounded fuzzing run
# (scripts/test-robustness.sh; ORVANE_ROBUSTNESS=0 leaves those two out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
python3 scripts/tidy.py "$BUILD"

if [[ "${ORVANE_ROBUSTNESS:-1}" != 0 ]]; then
  ORVANE_SETUP_DONE=1 bash scripts/test-robustness.sh
fi
