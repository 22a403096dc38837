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
targets=(tramelo_platform tramelo_core)
# The Windows compound-file and digest backends come with the pattern-file
# work; until both are in the tree the executable cannot link.
if [[ -e src/platform/win32/compound_file_ole.cpp && -e src/platform/win32/md5_bcrypt.cpp ]]; then
  targets+=(tramelo-cli)
else
  echo "mingw: tramelo-cli not linked: src/platform/win32/compound_file_ole.cpp or md5_bcrypt.cpp missing"
fi

cmake --preset windows-mingw >/dev/null
cmake --build --preset windows-mingw -j "$jobs" --target "${targets[@]}"
echo "mingw: built ${targets[*]}"
