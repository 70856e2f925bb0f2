#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs the engine's command-line
# runner on the bundled sample page: the page is deskewed, goes into a VQF
# document and back out of it as a VQX document, in a private output folder.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cmake --preset default >/dev/null
cmake --build --preset default -j "$JOBS"
echo "Build finished in $ROOT/build."

OUT=$(mktemp -d "${TMPDIR:-/tmp}/scrivix-main-job.XXXXXX")
QELRUN="$ROOT/build/tools/qelrun/qelrun"
SAMPLE="$ROOT/data/sample/sample.tif"

echo
echo "What this job does today: the engine reads the sample page image, deskews it,"
echo "locates its text and picture regions (listed below), keeps it in its image"
echo "store and writes it into a VQF document (page image and page records), then"
echo "opens that document and writes it again as a VQX document. No text is"
echo "recognized yet: recognition joins the runner as it lands in the engine."
echo
"$QELRUN" -t "$OUT" -r -o "$OUT/sample.vqf" "$SAMPLE"
"$QELRUN" -t "$OUT" -d "$OUT/sample.vqf" -f vqx -o "$OUT/sample.vqx"
echo
echo "Produced in $OUT:"
ls -l "$OUT/sample.vqf" "$OUT/sample.vqx"
if command -v tiffinfo >/dev/null; then
    echo
    tiffinfo "$OUT/sample.vqf" 2>/dev/null | sed -n '1,12p'
fi
