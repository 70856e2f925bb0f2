# Shared by the two top-level scripts: install what is missing, pick a job count.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
bash scripts/install-deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)
