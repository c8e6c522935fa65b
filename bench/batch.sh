#!/usr/bin/env bash
# The batch mode's throughput against a QPDF floor, and its peak memory (bench/batch.py).
# Builds the executable as bench/run.sh does (build-bench, optimised) unless BENCH_EXE names one.
# Environment: BENCH_BATCH_FILES (default 1000), BENCH_BATCH_SAMPLE (files timed one process
# each, for the one-file form and the floor; default 200).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BENCH_BUILD_DIR:-build-bench}
EXE=${BENCH_EXE:-}
if [[ -z "$EXE" ]]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_SHELL=OFF -DORVANE_BUILD_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target orvane-pdf-redactor
  EXE="$BUILD/orvane-pdf-redactor"
fi
mkdir -p "$BUILD/batch-data"
python3 bench/batch.py "$EXE" "$BUILD/batch-data" "${BENCH_BATCH_FILES:-1000}" "${BENCH_BATCH_SAMPLE:-200}"
