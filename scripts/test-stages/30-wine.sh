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

source "$ROOT/scripts/windows-common.sh"

# ---- build (the one MinGW build, shared with the MinGW stage) ----
windows_qt_install || true
mingw_configure
mingw_build HxPDS tramelo-wine-suite
SUITE="$MINGW_BUILD/wine/suite/tramelo-wine-suite.exe"

# ---- the prefix ----
# Headless: the null graphics driver needs no X server.
export WINEPREFIX="$ROOT/build/wine-prefix"
unset DISPLAY WAYLAND_DISPLAY
wine_prefix_prepare null
WINESERVER="$WINESERVER_BIN"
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
