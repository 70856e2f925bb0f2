#!/usr/bin/env bash
# The training-face twin of the standard corpus: every page of a standard
# corpus (as `pagerender --corpus` writes it, with its corpus.txt) rendered
# again with the same size, columns, degradation, skew, seed and sample, but
# set in a training face of data/fonts.txt, so accuracy on faces the database
# was trained on and on faces it never saw can be compared page for page.
# Usage: bench/accuracy/make_training_twin.sh BUILD_DIR STANDARD_DIR OUT_DIR
#            [EVALUATION_FAMILY=TRAINING_FAMILY]...
# OUT_DIR/corpus.txt has the standard list's fields (the family being the
# twin's), then the condition (clean or degraded) and the standard family:
#   page | family | size | columns | degradation | skew | seed | sample |
#   condition | standard family
# Before rendering, the first standard page is rendered again in its own face
# and compared byte for byte, so a recipe that no longer matches the
# command-line options is caught instead of measured.
set -euo pipefail
BUILD=$1
STANDARD=$2
OUT=$3
shift 3
RENDER="$BUILD/tools/pagerender/pagerender"
# Each evaluation face's twin: a training face of the same class with all
# four styles (the samples set bold and italic).
declare -A twin=(
    ["Noto Serif"]="DejaVu Serif"
    ["Caladea"]="Liberation Serif"
    ["P052"]="Nimbus Roman"
    ["Noto Sans"]="DejaVu Sans"
    ["Carlito"]="Liberation Sans"
    ["Go"]="PT Sans"
    ["Go Mono"]="Nimbus Mono PS"
)
for pair in "$@"; do
    twin["${pair%%=*}"]=${pair#*=}
done
LIST_IN="$STANDARD/corpus.txt"
if [ ! -f "$LIST_IN" ]; then
    echo "no corpus.txt in $STANDARD (make it with pagerender --corpus)" >&2
    exit 2
fi
mkdir -p "$OUT"
CHECK=$(mktemp -d)
trap 'rm -rf "$CHECK"' EXIT
trim() { sed -e 's/^ *//' -e 's/ *$//' <<<"$1"; }

# page family size columns degradation skew seed sample -> rendered to $2/page
render() {
    local dir=$1 page=$2 family=$3 size=$4 columns=$5 degradation=$6 skew=$7 seed=$8 sample=$9
    "$RENDER" --font "$family" --size "$size" --columns "$columns" --degrade "$degradation" \
        --skew "$skew" --seed "$seed" --sample "$sample" -o "$dir/$page" >/dev/null
}

rows=()
while IFS= read -r line; do
    case "$line" in '#'* | '') continue ;; esac
    rows+=("$line")
done <"$LIST_IN"

checked=0
echo "# page | family | size | columns | degradation | skew | seed | sample | condition | standard family" \
    >"$OUT/corpus.txt"
for line in "${rows[@]}"; do
    IFS='|' read -r page family size columns degradation skew seed sample _ <<<"$line"
    page=$(trim "$page") family=$(trim "$family") size=$(trim "$size")
    columns=$(trim "$columns") degradation=$(trim "$degradation") skew=$(trim "$skew")
    seed=$(trim "$seed") sample=$(trim "$sample")
    if [ "$checked" -eq 0 ]; then
        render "$CHECK" "$page" "$family" "$size" "$columns" "$degradation" "$skew" "$seed" "$sample"
        if ! cmp -s "$CHECK/$page.tif" "$STANDARD/$page.tif"; then
            echo "$page rendered from its corpus.txt line differs from $STANDARD/$page.tif:" \
                "the options no longer give the standard recipe" >&2
            exit 1
        fi
        checked=1
    fi
    face=${twin[$family]:-}
    if [ -z "$face" ]; then
        echo "no training twin for $family (give one as \"$family=FAMILY\")" >&2
        exit 2
    fi
    render "$OUT" "$page" "$face" "$size" "$columns" "$degradation" "$skew" "$seed" "$sample"
    condition=degraded
    [ "$degradation" = clean ] && condition=clean
    echo "$page | $face | $size | $columns | $degradation | $skew | $seed | $sample | $condition | $family" \
        >>"$OUT/corpus.txt"
done
echo "${#rows[@]} pages in $OUT"
