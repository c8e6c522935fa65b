#!/usr/bin/env bash
# The C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
# scripts/test.sh has just set up the machine when it runs this.
[[ "${ORVANE_SETUP_DONE:-0}" == 1 ]] || bash scripts/setup.sh
# The C++ tests again under AddressSanitizer and UndefinedBehaviorSanitizer (no window).
ASAN_BUILD=${ASAN_BUILD_DIR:-build-asan}
# -O1 with line tables only: quicker to build than -O2 -g, and reports still name their lines.
cmake -S . -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DORVANE_SANITIZE=ON -DORVANE_BUILD_SHELL=OFF >/dev/null
cmake --build "$ASAN_BUILD" -j"$(nproc)"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir "$ASAN_BUILD" --output-on-failure -j"$(nproc)"

# Fuzzing: each libFuzzer target for a bounded time (FUZZ_SECONDS, default 60), two at a time.
bash fuzz/run.sh
