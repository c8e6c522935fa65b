#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs each for a bounded time, two at a
# time. The corpus grows in build-fuzz/corpus/<target> across runs; fuzz_redact starts from
# PDFs written by fuzz_seeds. A crash, a leak, undefined behaviour or a timeout fails the run and
# leaves the input in build-fuzz/artifacts/<target>/.
# Environment: FUZZ_SECONDS (per target, default 60), FUZZ_JOBS (targets at once, default 2),
# FUZZ_TARGETS (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
JOBS=${FUZZ_JOBS:-2}
TARGETS=(${FUZZ_TARGETS:-content filters repair args redact})

CLANG=${FUZZ_CXX:-clang++-16}
CC_CLANG=${FUZZ_CC:-clang-16}
CC="$CC_CLANG" CXX="$CLANG" cmake -S fuzz -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

CORPUS="$BUILD/corpus"
mkdir -p "$CORPUS/redact"
"$BUILD/fuzz_seeds" "$CORPUS/redact"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local target=$1
  mkdir -p "$CORPUS/$target" "$BUILD/artifacts/$target"
  local log="$BUILD/artifacts/$target/last-run.log"
  if "$BUILD/fuzz_$target" "$CORPUS/$target" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2560 \
      -max_len=65536 -artifact_prefix="$BUILD/artifacts/$target/" -print_final_stats=1 >"$log" 2>&1; then
    echo "fuzz_$target: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs," \
         "corpus $(ls "$CORPUS/$target" | wc -l))"
  else
    echo "fuzz_$target: FAILED, see $log"
    tail -n 60 "$log"
    return 1
  fi
}

status=0
pids=()
names=()
for target in "${TARGETS[@]}"; do
  run_target "$target" &
  pids+=($!)
  names+=("$target")
  if (( ${#pids[@]} >= JOBS )); then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
