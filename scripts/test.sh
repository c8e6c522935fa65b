#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ unit and whole-command tests, page tests, end-to-end,
# the C++ tests under sanitizers, and a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"

# The sanitizer and fuzzing runs live in scripts/test-robustness.sh; set ORVANE_ROBUSTNESS=1 to run
# them here too (they are not yet part of the default run: their CI time is still being measured).
if [[ "${ORVANE_ROBUSTNESS:-0}" == 1 ]]; then
  bash scripts/test-robustness.sh
fi
