#!/usr/bin/env bash
# Makes the standard corpus with pagerender and runs the accuracy and speed
# harness on it. Usage: bench/accuracy/run_standard_corpus.sh [BUILD_DIR] [OUT_DIR]
# (defaults: build, a new private folder). Extra ocr_bench options may follow
# in OCR_BENCH_ARGS, e.g. OCR_BENCH_ARGS="--per-page".
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${1:-$ROOT/build}
OUT=${2:-$(mktemp -d)}
mkdir -p "$OUT/corpus"
"$BUILD/tools/pagerender/pagerender" --corpus "$OUT/corpus"
# shellcheck disable=SC2086
"$BUILD/bench/accuracy/ocr_bench" --corpus "$OUT/corpus" --keep "$OUT/runs" ${OCR_BENCH_ARGS:-}
echo "pages and engine outputs: $OUT"
