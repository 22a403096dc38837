#!/usr/bin/env bash
# Runs the win32 backend and the automation stack for real under Wine:
# cross-builds the test CAD (HxPDS.exe) and the Wine suite with MinGW-w64,
# prepares a headless 64-bit Wine prefix (cached under build/, rebuilt from
# nothing when missing) and runs the suite on one warm wineserver.
# TRAMELO_SKIP_WINE=1 skips the stage for a quick local ./test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"

if [[ "${TRAMELO_SKIP_WINE:-}" == 1 ]]; then
  echo "wine: skipped (TRAMELO_SKIP_WINE=1)"
  exit 0
fi

# ---- build (shares build/windows-mingw with the MinGW stage) ----
DEPS="$ROOT/build/mingw-deps"
if [[ ! -d "$DEPS/include/nlohmann" ]]; then
  mkdir -p "$DEPS/include" "$DEPS/share/cmake"
  cp -a /usr/include/nlohmann "$DEPS/include/"
  cp -a /usr/share/cmake/nlohmann_json "$DEPS/share/cmake/"
fi
jobs=$(nproc)
(( jobs > 2 )) && jobs=2
cmake --preset windows-mingw -DTRAMELO_WINE_TESTS=ON >/dev/null
cmake --build --preset windows-mingw -j "$jobs" --target HxPDS tramelo-wine-suite
SUITE="$ROOT/build/windows-mingw/wine/suite/tramelo-wine-suite.exe"

# ---- the prefix ----
export WINEPREFIX="$ROOT/build/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Headless: the null graphics driver needs no X server. Wine takes the
# Windows code page from the locale, and CJK text needs UTF-8.
unset DISPLAY WAYLAND_DISPLAY
export LANG=C.UTF-8 LC_ALL=C.UTF-8
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
STAMP="$WINEPREFIX/.tramelo-prefix-v1"

if [[ ! -f "$STAMP" ]]; then
  echo "wine: creating the prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  wine wineboot --init >/dev/null 2>&1
  "$WINESERVER" -w
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  "$WINESERVER" -w
  touch "$STAMP"
fi
# A second drive for the install-folder search; the suite works in the
# prefix's own folders otherwise.
mkdir -p "$ROOT/build/wine-drive-d"
ln -sfn "$ROOT/build/wine-drive-d" "$WINEPREFIX/dosdevices/d:"

# One warm wineserver for the whole suite, stopped however the run ends. Its
# service processes start here with their output discarded: started by the
# suite they would inherit its output and keep a reading pipe open.
"$WINESERVER" -k 2>/dev/null || true
"$WINESERVER" -p
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT
wine cmd /c exit >/dev/null 2>&1 </dev/null

set +e
timeout 600 wine "$SUITE" --gtest_color=no "$@"
rc=$?
set -e
echo "wine: suite exit code $rc"
exit $rc
