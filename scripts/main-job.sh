#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs the engine's command-line
# runner on the bundled sample page: the page is deskewed, located and
# recognized, its text printed, and it goes into a VQF document and back out
# of it as a VQX document, in a private output folder.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cmake --preset default >/dev/null
cmake --build --preset default -j "$JOBS"
echo "Build finished in $ROOT/build."

OUT=$(mktemp -d "${TMPDIR:-/tmp}/scrivix-main-job.XXXXXX")
QELRUN="$ROOT/build/tools/qelrun/qelrun"
SAMPLE="$ROOT/data/sample/sample.tif"

echo
echo "What this job does: the engine reads the sample page image, deskews it,"
echo "locates its text and picture regions (listed below), recognizes it with the"
echo "full recognition database (every font set the trainer makes, checked against"
echo "the sources and fonts that would train it now), and prints the page's text;"
echo "then it writes the page into a VQF document (page image and recognized"
echo "results), opens that document and writes it again as a VQX document. The"
echo "page is set in Charter, 11 pt; '~' would mark a character the recognizer"
echo "rejected. Picture regions are turned off for the printout, so that a block"
echo "read badly would be printed as text instead of being cut out as a picture."
echo
"$QELRUN" -t "$OUT" -r -o "$OUT/sample.vqf" "$SAMPLE"
echo
echo "The sample page's text:"
"$QELRUN" -t "$OUT" --text -n "$SAMPLE"
echo
"$QELRUN" -t "$OUT" -d "$OUT/sample.vqf" -f vqx -o "$OUT/sample.vqx"
echo
echo "Produced in $OUT:"
ls -l "$OUT/sample.vqf" "$OUT/sample.vqx"
if command -v tiffinfo >/dev/null; then
    echo
    tiffinfo "$OUT/sample.vqf" 2>/dev/null | sed -n '1,12p'
fi
