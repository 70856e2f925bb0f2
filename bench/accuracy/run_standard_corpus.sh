#!/usr/bin/env bash
# Makes the standard corpus with pagerender and runs the accuracy and speed
# harness on it. Usage:
#   bench/accuracy/run_standard_corpus.sh [--training-faces] [BUILD_DIR] [OUT_DIR]
# (defaults: build, a new private folder). With --training-faces the harness
# runs on the corpus's training-face twin instead (OUT_DIR/twin, made by
# make_training_twin.sh: the same pages set in faces the database trained
# on). The corpus's list gets the condition, clean or degraded, as field 8
# (as the twin's has it). Extra ocr_bench options may follow in
# OCR_BENCH_ARGS, e.g. OCR_BENCH_ARGS="--per-page --group-by 8".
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
# The condition (clean or degraded) as field 8, as the twin's list has it, so
# --group-by 8 splits both corpora alike.
awk -F'|' '/^#/ { print $0 " | condition"; next }
           { d = $5; gsub(/ /, "", d); print $0 " | " (d == "clean" ? "clean" : "degraded") }' \
    "$OUT/corpus/corpus.txt" >"$OUT/corpus/corpus.txt.new"
mv "$OUT/corpus/corpus.txt.new" "$OUT/corpus/corpus.txt"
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
