#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs the OCR of the bundled
# sample page.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cmake --preset default >/dev/null
cmake --build --preset default -j "$JOBS"
echo "Build finished in $ROOT/build."
echo "The OCR job is not available yet: the command-line runner comes with the engine's public API."
