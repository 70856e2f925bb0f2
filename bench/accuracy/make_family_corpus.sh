#!/usr/bin/env bash
# Renders pages in every family of one set of data/fonts.txt (training,
# evaluation or stress) with pagerender, clean and degraded, and writes
# OUT/corpus.txt for ocr_bench --group-by: page | set | family | size |
# columns | degradation | condition (clean or degraded) | sample.
# Usage: bench/accuracy/make_family_corpus.sh BUILD_DIR OUT_DIR SET
#   evaluation: clean at 10, 11 and 12 pt (11 pt in two columns), and 11 pt
#               thin, heavy, broken, touching and noisy;
#   other sets: one clean 11 pt page and one degraded 11 pt page per family
#               (the degradation taken in turn).
# Seeds are fixed, so the same set gives the same pages. The text is the
# sample the seed chooses; a family without the bold or italic that sample
# sets gets the first of letter, table, mixed, punctuation it can set.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$1
OUT=$2
SET=$3
RENDER="$BUILD/tools/pagerender/pagerender"
mkdir -p "$OUT"
LIST="$OUT/corpus.txt"
echo "# page | set | family | size | columns | degradation | condition | sample" >"$LIST"
degradations=(thin heavy broken touching noisy)
n=0
render() {  # family size columns degradation
    n=$((n + 1))
    local page condition
    page=$(printf '%s-%03d' "$SET" "$n")
    condition=degraded
    [ "$4" = clean ] && condition=clean
    for sample in seed letter table mixed punctuation; do
        local choice=()
        [ "$sample" != seed ] && choice=(--sample "$sample")
        if "$RENDER" --font "$1" --size "$2" --columns "$3" --degrade "$4" --seed "$((5000 + n))" \
            "${choice[@]}" -o "$OUT/$page" >/dev/null 2>&1; then
            echo "$page | $SET | $1 | $2 | $3 | $4 | $condition | $sample" >>"$LIST"
            return 0
        fi
    done
    echo "pagerender cannot set a page in $1" >&2
    return 1
}
mapfile -t families < <(grep -v '^#' "$ROOT/data/fonts.txt" |
    awk -F'|' -v set="$SET" '{ s = $1; gsub(/^ +| +$/, "", s); f = $3; gsub(/^ +| +$/, "", f);
                               if (s == set && f != "") print f }')
if [ "${#families[@]}" -eq 0 ]; then
    echo "no families in set $SET" >&2
    exit 2
fi
i=0
for family in "${families[@]}"; do
    if [ "$SET" = evaluation ]; then
        render "$family" 10 1 clean
        render "$family" 11 2 clean
        render "$family" 12 1 clean
        for d in "${degradations[@]}"; do
            render "$family" 11 1 "$d"
        done
    else
        render "$family" 11 1 clean
        render "$family" 11 1 "${degradations[$((i % ${#degradations[@]}))]}"
    fi
    i=$((i + 1))
done
echo "$n pages in $OUT"
