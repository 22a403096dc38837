# Sourced by ./run and ./test: installs what is missing and builds a preset.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

"$ROOT/scripts/deps"

# Debian's own python3: a python3 earlier on PATH may lack openpyxl and PIL.
export TRAMELO_PYTHON=/usr/bin/python3

build_preset() {
  local preset="$1"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
}
