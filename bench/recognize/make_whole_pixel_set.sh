#!/usr/bin/env bash
# Renders the whole-pixel page set that page_step_changes is measured on:
# glyphs set at whole pixels repeat their images exactly, as a typewriter's
# do, so the page steps that learn the page's own images have work. Thirteen
# faces (the seven evaluation faces of data/fonts.txt, then Baskervald ADF,
# Old Standard, Junicode, Charis SIL, Lato and Cardo from their font files),
# one clean and one degraded page each (thin, heavy, broken and noisy in
# turn), at 9 + (face index mod 4) pt, seeds 9101-9126, pages wp-001 to
# wp-026, and OUT_DIR/corpus.txt. scripts/install-deps.sh installs the faces.
# Usage: bench/recognize/make_whole_pixel_set.sh BUILD_DIR OUT_DIR
set -euo pipefail
BUILD=$1
OUT=$2
RENDER="$BUILD/tools/pagerender/pagerender"
F=/usr/share/fonts
mkdir -p "$OUT"
echo "# page | set | family | size | columns | degradation | condition | sample" >"$OUT/corpus.txt"
faces=("Noto Serif|" "Caladea|" "P052|" "Noto Sans|" "Carlito|" "Go|" "Go Mono|"
       "Baskervald ADF|$F/truetype/adf/BaskervaldADFStd.otf"
       "Old Standard|$F/truetype/fonts-oldstandard/OldStandard-Regular.ttf"
       "Junicode|$F/opentype/junicode/JunicodeTwoBeta-Regular.otf"
       "Charis SIL|$F/truetype/charis/CharisSIL-Regular.ttf"
       "Lato|$F/truetype/lato/Lato-Regular.ttf"
       "Cardo|$F/truetype/cardo/Cardo104s.ttf")
presets=(thin heavy broken noisy)
for i in "${!faces[@]}"; do
    name=${faces[$i]%%|*}
    file=${faces[$i]#*|}
    size=$((9 + i % 4))
    for k in 0 1; do
        seed=$((9101 + 2 * i + k))
        if [ $k -eq 0 ]; then deg=clean; cond=clean; else deg=${presets[$((i % 4))]}; cond=degraded; fi
        page=wp-$(printf '%03d' $((2 * i + k + 1)))
        if [ -z "$file" ]; then
            "$RENDER" --whole-pixels --font "$name" --size $size --degrade $deg --seed $seed -o "$OUT/$page"
        else
            "$RENDER" --whole-pixels --font-file "$file" --size $size --degrade $deg --seed $seed -o "$OUT/$page"
        fi
        echo "$page | wp | $name | $size | 1 | $deg | $cond | seed" >>"$OUT/corpus.txt"
    done
done
