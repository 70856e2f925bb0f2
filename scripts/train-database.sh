#!/usr/bin/env bash
# Trains the full recognition database (every set of data/font_ids.txt) into
# data/vq.db and lists what it was trained from in data/vq.db.inputs; commit
# both. The build uses that database as long as the inputs it lists are the
# ones that would train it now, and fails naming the inputs that moved when
# they are not. About 90 minutes of CPU: 12 to 15 minutes on 8 cores.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cmake --preset default >/dev/null
cmake --build --preset default --target trainer -j "$JOBS"
"$ROOT/build/tools/trainer/trainer" --full --jobs "$JOBS" \
    --out "$ROOT/data/vq.db" --report "$ROOT/build/vq_full_report.txt"
echo "Trained data/vq.db; the trainer's report is in build/vq_full_report.txt."
