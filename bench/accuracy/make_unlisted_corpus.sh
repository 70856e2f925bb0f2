#!/usr/bin/env bash
# Renders pages in faces that no list of data/ names (the recognition
# database never trained on them, nor on a face of their lineage) with
# pagerender --font-file, and writes OUT/corpus.txt for ocr_bench --group-by:
# page | face | size | columns | degradation.
# Usage: bench/accuracy/make_unlisted_corpus.sh BUILD_DIR OUT_DIR
# Each face gets six pages: 10 pt in one column and 12 pt in two columns
# clean, and 11 pt thin, heavy, broken and noisy. Pages x001-x018 are Noto
# Serif Display, Noto Sans Display and Go Medium (seeds 7001-7018), pages
# y001-y036 Open Sans, Lato, Cardo, STIX General, Cabin and Junction (seeds
# 7101-7136). scripts/install-deps.sh installs their packages.
set -euo pipefail
BUILD=$1
OUT=$2
RENDER="$BUILD/tools/pagerender/pagerender"
mkdir -p "$OUT"
LIST="$OUT/corpus.txt"
echo "# page | face | size | columns | degradation" >"$LIST"
specs=("10 1 clean" "12 2 clean" "11 1 thin" "11 1 heavy" "11 1 broken" "11 1 noisy")
render_faces() {  # prefix first-seed font-file...
    local prefix=$1 seed=$2 n=0
    shift 2
    for file in "$@"; do
        local face
        face=$(basename "$file")
        face=${face%.*}
        for spec in "${specs[@]}"; do
            read -r size columns degradation <<<"$spec"
            n=$((n + 1))
            local page
            page=$(printf '%s%03d' "$prefix" "$n")
            "$RENDER" --font-file "$file" --size "$size" --columns "$columns" \
                --degrade "$degradation" --seed "$((seed + n))" -o "$OUT/$page" >/dev/null
            echo "$page | $face | $size | $columns | $degradation" >>"$LIST"
        done
    done
}
render_faces x 7000 \
    /usr/share/fonts/truetype/noto/NotoSerifDisplay-Regular.ttf \
    /usr/share/fonts/truetype/noto/NotoSansDisplay-Regular.ttf \
    /usr/share/fonts/fonts-go/Go-Medium.ttf
render_faces y 7100 \
    /usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf \
    /usr/share/fonts/truetype/lato/Lato-Regular.ttf \
    /usr/share/fonts/truetype/cardo/Cardo104s.ttf \
    /usr/share/fonts/opentype/stix/STIXGeneral-Regular.otf \
    /usr/share/fonts/opentype/cabin/Cabin-Regular.otf \
    /usr/share/fonts/opentype/junction/Junction.otf
