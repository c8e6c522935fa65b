#!/usr/bin/env bash
# Builds the benchmarks (build-bench, optimised), generates the large documents once (cached in
# build-bench/bench-data) and prints:
#   - each whole command's time as a multiple of the floor, and its peak memory as a multiple of
#     the file size;
#   - micro-benchmarks of the tokenizer/encoder (MB/s), blank_text_operations (ops/s) and the
#     scaling of scan_text_origins.
# Environment: BENCH_RUNS (default 5), BENCH_IMAGE_MB (size of the image-heavy file, default 300),
# BENCH_MICRO=0 to skip the micro-benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BENCH_BUILD_DIR:-build-bench}
RUNS=${BENCH_RUNS:-5}
IMAGE_MB=${BENCH_IMAGE_MB:-300}

# The same optimisation as the shipped build (scripts/run.sh), with debug info for profilers.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_SHELL=OFF -DORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target orvane-pdf-redactor bench_generate bench_floor bench_compare \
  $( [[ "${BENCH_MICRO:-1}" != 0 ]] && echo bench_micro )

DATA="$BUILD/bench-data"
STAMP="$DATA/.generated-$IMAGE_MB-$(sha1sum bench/generate.cpp | cut -c1-12)"
if [[ ! -f "$STAMP" ]]; then
  rm -rf "$DATA"
  echo "generating documents in $DATA …" >&2
  "$BUILD/bench/bench_generate" "$DATA" --image-mb "$IMAGE_MB"
  touch "$STAMP"
fi
ls -l "$DATA"/*.pdf >&2

"$BUILD/bench/bench_compare" --exe "$BUILD/orvane-pdf-redactor" --floor "$BUILD/bench/bench_floor" \
  --data "$DATA" --runs "$RUNS"

if [[ "${BENCH_MICRO:-1}" != 0 ]]; then
  echo
  "$BUILD/bench/bench_micro" --benchmark_min_time=0.2
fi
