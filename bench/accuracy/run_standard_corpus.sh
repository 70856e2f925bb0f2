#!/usr/bin/env bash
# Makes the standard corpus with pagerender and runs the accuracy and speed
# harness on it. Usage:
#   bench/accuracy/run_standard_corpus.sh [--training-faces] [BUILD_DIR] [OUT_DIR]
# (defaults: build, a new private folder). With --training-faces the harness
# runs on the corpus's training-face twin instead (OUT_DIR/twin, made by
# make_training_twin.sh: the same pages set in faces the database trained
# on). Extra ocr_bench options may follow in OCR_BENCH_ARGS, e.g.
# OCR_BENCH_ARGS="--per-page".
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TWIN=0
if [ "${1:-}" = --training-faces ]; then
    TWIN=1
    shift
fi
BUILD=${1:-$ROOT/build}
OUT=${2:-$(mktemp -d)}
mkdir -p "$OUT/corpus"
"$BUILD/tools/pagerender/pagerender" --corpus "$OUT/corpus"
PAGES=$OUT/corpus
RUNS=$OUT/runs
if [ "$TWIN" -eq 1 ]; then
    "$ROOT/bench/accuracy/make_training_twin.sh" "$BUILD" "$OUT/corpus" "$OUT/twin"
    PAGES=$OUT/twin
    RUNS=$OUT/twin-runs
fi
# shellcheck disable=SC2086
"$BUILD/bench/accuracy/ocr_bench" --corpus "$PAGES" --keep "$RUNS" ${OCR_BENCH_ARGS:-}
echo "pages and engine outputs: $OUT"
