#!/usr/bin/env bash
# Cross-builds the Windows side with MinGW-w64 (posix threads): the platform
# shim with its win32 backend, the automation side of core and tramelo-cli.
# The workbook writers and the Qt layers are not part of this build. Fails
# when the build fails.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"

# Header-only dependencies are copied into a prefix of their own, so the
# cross-build never sees the Linux system include folder.
DEPS="$ROOT/build/mingw-deps"
mkdir -p "$DEPS/include" "$DEPS/share/cmake"
cp -a /usr/include/nlohmann "$DEPS/include/"
cp -a /usr/share/cmake/nlohmann_json "$DEPS/share/cmake/"

jobs=$(nproc)
(( jobs > 2 )) && jobs=2
targets=(tramelo_platform tramelo_core_config tramelo_core_patterns tramelo_core_cad
  tramelo_core_compile tramelo_core_sheets tramelo-cli)

cmake --preset windows-mingw >/dev/null
cmake --build --preset windows-mingw -j "$jobs" --target "${targets[@]}"
echo "mingw: built ${targets[*]}"
