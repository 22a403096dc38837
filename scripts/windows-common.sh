# Sourced by the Windows stages (scripts/test-stages/10-mingw.sh, 30-wine.sh):
# the Windows Qt, the cross-built libraries, the one MinGW build they share,
# and Wine prefixes. Expects ROOT to be the repository root.

WINDOWS_QT_PREFIX=/opt/qt5-mingw64
MINGW_BUILD="$ROOT/build/windows-mingw"
MINGW_JOBS=$(nproc)
((MINGW_JOBS > 2)) && MINGW_JOBS=2

# The archive of the Windows Qt sits in ../shared beside the repository (CI's
# clean clone has it there too); a worktree elsewhere falls back to /work/shared.
windows_qt_archive() {
  local candidate
  for candidate in "$ROOT/../shared/qt5-mingw64.tar.xz" /work/shared/qt5-mingw64.tar.xz; do
    if [[ -f "$candidate" ]]; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

windows_qt_ready() { [[ -f "$WINDOWS_QT_PREFIX/lib/cmake/Qt5/Qt5Config.cmake" ]]; }

# Unpacks the Windows Qt into its fixed prefix unless it is there already.
# Fails (status 1) when it is neither there nor available.
windows_qt_install() {
  windows_qt_ready && return 0
  local archive
  archive=$(windows_qt_archive) || return 1
  echo "windows: unpacking $archive into $WINDOWS_QT_PREFIX"
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo tar -C / -xJf "$archive"
  windows_qt_ready
}

# Builds the libraries (cached) and configures the MinGW build: the whole
# program with the Windows Qt, the automation stack without it. The Wine
# suite and its test CAD are always part of it, so every stage configures
# the same cache and nothing is rebuilt between stages.
mingw_configure() {
  "$ROOT/scripts/mingw-deps" >/dev/null
  local args=(-DTRAMELO_WINE_TESTS=ON)
  if windows_qt_ready; then
    args+=(-DTRAMELO_GUI=ON -DTRAMELO_WORKBOOKS=ON)
  else
    args+=(-DTRAMELO_GUI=OFF)
  fi
  cmake --preset windows-mingw "${args[@]}" >/dev/null
}

mingw_build() {  # targets...
  cmake --build --preset windows-mingw -j "$MINGW_JOBS" ${1:+--target "$@"}
}

WINESERVER_BIN=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# Prepares the 64-bit Wine prefix $WINEPREFIX (cached, made from nothing when
# missing). GRAPHICS "null" needs no X server; "x11" is Wine's default driver.
wine_prefix_prepare() {  # null|x11
  local graphics="$1"
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine takes the Windows code page from the locale; CJK text needs UTF-8.
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  local stamp="$WINEPREFIX/.tramelo-prefix-v1"
  [[ "$graphics" == null ]] || stamp+="-$graphics"
  if [[ ! -f "$stamp" ]]; then
    echo "wine: creating the prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    (unset DISPLAY WAYLAND_DISPLAY; wine wineboot --init >/dev/null 2>&1)
    "$WINESERVER_BIN" -w
    if [[ "$graphics" == null ]]; then
      wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
      "$WINESERVER_BIN" -w
    fi
    touch "$stamp"
  fi
}
