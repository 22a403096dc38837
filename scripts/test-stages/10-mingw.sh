#!/usr/bin/env bash
# The whole program for Windows: unpacks the Windows Qt (../shared/
# qt5-mingw64.tar.xz) when it is not installed yet, cross-builds the libraries
# (scripts/mingw-deps) and the windows-mingw preset with MinGW-w64 (the Wine
# suite and its test CAD included, for the Wine stage), deploys the program
# folder and zips it, and checks the folder as a release: every DLL imported
# is in it or is a Windows system DLL, the manifest and version resource are
# embedded, the template is there. Then it unzips the zip to C:\wefton in a
# Wine prefix of its own and starts it as a user would, under Wine's X11
# driver on a virtual display: tramelo-cli.exe answers `version` and
# `config set/get` and converts a GIF to a JPEG (its picture plugins), the
# program started with no options shows its main window "Tramelo Pro" (a
# picture of it is kept in build/screenshots/wine-main-window.png), the
# start-up log keeps its Chinese name, a second start wakes the first and
# exits 0, the workbench compiles a folder against the test CAD, and the
# update runs end to end: from `tramelo-cli update-install` and from the
# update dialog's own apply step, in a Chinese folder and at a drive's root
# (new version's window, settings kept, nothing of the update left), and
# with a full disk during the unpack (the old version starts and says so).
#
# Without the Qt archive only the automation stack is built (no Qt, no
# program folder) and the stage says that it skipped the rest.
# TRAMELO_SKIP_WINE=1 builds and deploys but starts nothing.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
source "$ROOT/scripts/windows-common.sh"

DEPLOYED="$MINGW_BUILD/deploy/wefton"
SHOTS="$ROOT/build/screenshots"
HOST=x86_64-w64-mingw32

fail() {
  echo "mingw: FAILED: $*" >&2
  exit 1
}

# ---- under the virtual display (the stage runs itself again there) ----
if [[ "${1:-}" == --under-xvfb ]]; then
  export WINEPREFIX="$ROOT/build/wine-prefix-gui"
  wine_prefix_prepare x11
  "$WINESERVER_BIN" -k 2>/dev/null || true
  "$WINESERVER_BIN" -p
  trap '"$WINESERVER_BIN" -k 2>/dev/null || true' EXIT
  wine cmd /c exit >/dev/null 2>&1 </dev/null
  # The zip as a user unpacks it: C:\wefton, nothing of MinGW or Qt on the
  # prefix's path.
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$MINGW_BUILD/CMakeCache.txt")
  zip="$MINGW_BUILD/Tramelo-Pro-$version-dev-win64.zip"
  rm -rf "$WINEPREFIX/drive_c/wefton"
  /usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$zip" "$WINEPREFIX/drive_c"
  cd "$WINEPREFIX/drive_c/wefton"
  # The test programs below start Qt with its FreeType font engine, as the
  # program does by itself under Wine (Qt's GDI font database fails on the
  # font list Wine builds from the Linux fonts).
  QT_QPA_PLATFORM="windows:fontengine=freetype"

  # The command line (its output has Windows line ends).
  cli() {
    local out rc=0
    out=$(timeout 60 wine tramelo-cli.exe "$@" </dev/null 2>/dev/null) || rc=$?
    printf '%s' "${out//$'\r'/}"
    return $rc
  }
  out=$(cli version) || fail "tramelo-cli.exe version: $out"
  grep -Eq '"name": ?"Tramelo Pro"' <<<"$out" || fail "tramelo-cli.exe version said: $out"
  echo "mingw: tramelo-cli.exe version: $out"
  out=$(cli config set wine_probe '"针织 ok"') || fail "config set: $out"
  grep -Eq '"ok": ?true' <<<"$out" || fail "config set said: $out"
  out=$(cli config get wine_probe) || fail "config get: $out"
  [[ "$out" == '"针织 ok"' ]] || fail "config get said: $out"
  echo "mingw: tramelo-cli.exe config set/get: $out"
  # Its picture plugins: GIF in, JPEG out.
  /usr/bin/python3 -c 'from PIL import Image; Image.new("RGB", (7, 5), (200, 30, 60)).save("probe.gif")'
  out=$(cli image save probe.gif probe.jpg) || fail "tramelo-cli.exe image save GIF to JPEG: $out"
  [[ "$(head -c 3 probe.jpg | od -An -tx1 | tr -d ' ')" == ffd8ff ]] || fail "no JPEG written: $out"
  rm -f probe.gif probe.jpg
  echo "mingw: tramelo-cli.exe reads GIF and writes JPEG: $out"

  # The same folder gives the same workbooks here and under Wine, cell for
  # cell: every folder walk takes names in one order on every system.
  linux_bin="$ROOT/build/linux-debug/bin"
  if [[ -x "$linux_bin/tramelo-demo" && -x "$linux_bin/tramelo-cli" ]]; then
    rm -rf sheets-wine "$MINGW_BUILD/sheets-linux"
    "$linux_bin/tramelo-demo" sheets-wine >/dev/null || fail "tramelo-demo"
    cp -a sheets-wine "$MINGW_BUILD/sheets-linux"
    out=$(cli sheet sheets-wine) || fail "tramelo-cli.exe sheet: $out"
    "$linux_bin/tramelo-cli" sheet "$MINGW_BUILD/sheets-linux" >/dev/null || fail "tramelo-cli sheet (Linux)"
    out=$(/usr/bin/python3 "$ROOT/tests/workbooks/compare_workbooks.py" sheets-wine "$MINGW_BUILD/sheets-linux") ||
      fail "the machine sheets differ between Linux and Wine: $out"
    rm -rf sheets-wine
    echo "mingw: machine sheets equal under Linux and Wine: $out"
  fi

  # The logs land on the desktop folder, which Wine links to $HOME when the
  # Linux home has no desktop folder of its own.
  desktop_logs() {  # NAME
    find "$WINEPREFIX/drive_c/users" "$HOME" -maxdepth 4 -name "$1" 2>/dev/null || true
  }
  # The start-up log keeps its Chinese name on Windows: a damaged
  # configuration is set aside and said there (the good one is put back).
  desktop_logs 'Tramelo_*.log' | xargs -r rm -f
  cp _internal/config.json "$MINGW_BUILD/config.keep"
  printf '{broken' >_internal/config.json
  out=$(cli config set wine_log_probe 1) || fail "config set over a damaged configuration: $out"
  cp "$MINGW_BUILD/config.keep" _internal/config.json
  rm -f _internal/config.json.bad*
  start_log=$(desktop_logs 'Tramelo_启动日志.log' | head -1)
  [[ -n "$start_log" ]] || fail "no start-up log named Tramelo_启动日志.log; desktop logs: $(desktop_logs 'Tramelo_*')"
  grep -q "config.json.bad" "$start_log" || fail "the start-up log does not name the damaged configuration"
  echo "mingw: start-up log $start_log"

  # The program, started with no options: its main window appears.
  desktop_logs _wake_debug.log | xargs -r rm -f
  wine TrameloPro.exe </dev/null >"$MINGW_BUILD/wine-first.log" 2>&1 &
  first=$!
  window=""
  for _ in $(seq 120); do
    window=$(xwininfo -root -tree 2>/dev/null | grep -F '"Tramelo Pro"' | awk '{print $1}' | head -1 || true)
    [[ -n "$window" ]] && break
    kill -0 "$first" 2>/dev/null || fail "TrameloPro.exe ended before its window appeared"
    sleep 0.5
  done
  [[ -n "$window" ]] || fail "no window \"Tramelo Pro\" within 60 s"
  sleep 3  # let it paint
  mkdir -p "$SHOTS"
  import -window root "$SHOTS/wine-main-window.png"
  echo "mingw: main window $window shown; picture in $SHOTS/wine-main-window.png"
  # A second start wakes the first and ends with 0.
  set +e
  timeout 60 wine TrameloPro.exe </dev/null >/dev/null 2>&1
  rc=$?
  set -e
  [[ $rc -eq 0 ]] || fail "the second start ended with $rc"
  kill -0 "$first" 2>/dev/null || fail "the first instance ended when the second started"
  wake_log=$(desktop_logs _wake_debug.log | head -1)
  [[ -n "$wake_log" ]] && grep -q "广播 SendNotifyMessage 返回: 1" "$wake_log" ||
    fail "the second start did not broadcast the wake-up message"
  xwininfo -root -tree | grep -qF '"Tramelo Pro"' || fail "the main window is gone after the wake-up"
  echo "mingw: a second start woke the first and ended with 0"
  "$WINESERVER_BIN" -k 2>/dev/null || true
  wait "$first" 2>/dev/null || true  # ends killed, by design
  "$WINESERVER_BIN" -p

  # The workbench compiles a folder against the test CAD.
  cp "$MINGW_BUILD/wine/app/tramelo-wine-workbench.exe" /opt/qt5-mingw64/bin/Qt5Test.dll .
  cad="$(winepath -w "$MINGW_BUILD/wine/cad/HxPDS.exe")"
  # QTest writes its report to a file: its console output does not come
  # through Wine here. The platform option goes on the command line, where
  # the test's own arguments are read too.
  report="$MINGW_BUILD/wine-workbench.txt"
  rm -f "$report"
  set +e
  timeout 400 wine tramelo-wine-workbench.exe "$cad" -platform "$QT_QPA_PLATFORM" \
    -o "$(winepath -w "$report"),txt" </dev/null >/dev/null 2>&1
  rc=$?
  set -e
  [[ -f "$report" ]] && tr -d '\r' <"$report" | grep -E '^(PASS|FAIL|Totals|   Loc|   Actual|   Expected)'
  grep -q "Totals: [0-9]* passed, 0 failed" "$report" 2>/dev/null || rc=1
  rm -f tramelo-wine-workbench.exe Qt5Test.dll
  [[ $rc -eq 0 ]] || fail "the workbench compile under Wine ended with $rc"
  echo "mingw: the workbench compiled a folder against the test CAD"

  # The update, end to end: the reference server offers a newer package
  # (this zip plus a file the new version brings, signed with the test key);
  # the command line does what the dialog's "立即重启安装" does, and Wine's
  # own cmd runs the script, which replaces C:\wefton in place and starts
  # TrameloPro.exe again. A tampered package is refused first.
  tools="$ROOT/build/linux-debug/bin"
  if [[ ! -x "$tools/tramelo-refserver" || ! -x "$tools/tramelo-sign" ]]; then
    echo "mingw: update end to end skipped: build tramelo-refserver and tramelo-sign (linux-debug) first"
    exit 0
  fi
  e2e="$MINGW_BUILD/update-e2e"
  rm -rf "$e2e"
  mkdir -p "$e2e/data"
  # The new version's list of its files names the file it brings, beside
  # the list of the version it updates (the installer's uninstaller reads both).
  /usr/bin/python3 - "$zip" "$e2e/new.zip" "$e2e/tampered.zip" "$version" <<'PY'
import sys, zipfile
src, new, tampered, version = sys.argv[1:]
with zipfile.ZipFile(src) as z, zipfile.ZipFile(new, "w", zipfile.ZIP_DEFLATED) as out:
    # Read first: writing an entry's info into the new zip moves its offset.
    files = z.read(f"wefton/_internal/shipped/{version}.txt").decode("utf-16-le")
    for item in z.infolist():
        out.writestr(item, z.read(item.filename))
    out.writestr("wefton/_internal/update-e2e.txt", "2099.01.01.1")
    out.writestr("wefton/_internal/shipped/2099.01.01.1.txt",
                 ("_internal\\update-e2e.txt\r\n" + files).encode("utf-16-le"))
data = bytearray(open(new, "rb").read())
data[len(data) // 2] ^= 1
open(tampered, "wb").write(bytes(data))
PY
  key="$ROOT/tests/data/update/dev-signing.key"
  "$tools/tramelo-sign" --key "$key" "$e2e/new.zip" >/dev/null
  cp "$e2e/new.zip.sig" "$e2e/tampered.zip.sig"
  serve() {  # PACKAGE: starts the reference server offering it; sets url and server
    coproc REFSERVER { exec "$tools/tramelo-refserver" --data "$e2e/data" --port 0 \
      --client-version 2099.01.01.1 --client-package "$1" 2>>"$e2e/refserver.log"; }
    server=$REFSERVER_PID
    read -r -t 20 line <&"${REFSERVER[0]}" || fail "the reference server did not start"
    url=$(sed -n 's/.*"url": *"\([^"]*\)".*/\1/p' <<<"$line")
    out=$(cli config set server_url "\"$url\"") || fail "config set server_url: $out"
  }
  marker="$WINEPREFIX/drive_c/wefton/_internal/update-e2e.txt"
  # Windows has tar.exe in System32, Wine has none: the Wine suite stands in
  # for it under that name (tests/wine/suite/update_standins.cpp).
  sys32="$WINEPREFIX/drive_c/windows/system32"
  if [[ ! -e "$sys32/tar.exe" || -e "$sys32/tar.exe.standin" ]]; then
    cp "$MINGW_BUILD/wine/suite/tramelo-wine-suite.exe" "$sys32/tar.exe"
    touch "$sys32/tar.exe.standin"
  fi
  # Wine's own services keep the folder they were started from as their
  # current folder, and a process's current folder cannot be renamed (the
  # update would then keep the old version, as it must on Windows): they
  # start from C:\ here.
  fresh_wineserver() {
    "$WINESERVER_BIN" -k 2>/dev/null || true
    "$WINESERVER_BIN" -p
    (cd "$WINEPREFIX/drive_c" && wine cmd /c exit >/dev/null 2>&1 </dev/null)
  }
  fresh_wineserver
  serve "$e2e/tampered.zip"
  set +e
  out=$(cli update-install)
  rc=$?
  set -e
  kill "$server"; wait "$server" 2>/dev/null || true
  [[ $rc -ne 0 && "$out" == *签名校验失败* ]] || fail "a tampered package was not refused: $out"
  [[ ! -e "$marker" && ! -e "$WINEPREFIX/drive_c/_update_apply.bat" ]] || fail "a tampered package changed the install"
  out=$(cli version) || fail "the old version no longer runs after a refused update: $out"
  echo "mingw: a tampered update package is refused and the old version runs: $out"

  serve "$e2e/new.zip"
  out=$(cli update-install) || fail "update-install: $out"
  echo "mingw: update-install: $out"
  window=""
  for _ in $(seq 120); do
    if [[ -f "$marker" ]]; then
      window=$(xwininfo -root -tree 2>/dev/null | grep -F '"Tramelo Pro"' | awk '{print $1}' | head -1 || true)
      [[ -n "$window" ]] && break
    fi
    sleep 0.5
  done
  kill "$server"; wait "$server" 2>/dev/null || true
  [[ -f "$marker" ]] || fail "the update script did not unpack the new package over C:\\wefton"
  [[ -n "$window" ]] || fail "the updated TrameloPro.exe did not start (no window \"Tramelo Pro\")"
  for _ in $(seq 20); do
    [[ -e "$WINEPREFIX/drive_c/_update_apply.bat" ]] || break
    sleep 0.5
  done
  [[ ! -e "$WINEPREFIX/drive_c/_update_apply.bat" ]] || fail "the update script is left behind"
  # The folder this shell stood in was swapped for the new one.
  cd "$WINEPREFIX/drive_c/wefton"
  out=$(cli version) || fail "tramelo-cli.exe version after the update: $out"
  echo "mingw: the update replaced C:\\wefton and started TrameloPro.exe again ($out)"

  # The program's own apply step: the update dialog of a main window (the
  # test program tramelo-wine-update.exe, run from the installed folder)
  # downloads, verifies, starts the script and quits; the script replaces
  # the folder and starts the new TrameloPro.exe. In a Chinese folder and at
  # a drive's root; then a full disk during the unpack, after which the old
  # version starts again and says so.
  mkdir -p "$ROOT/build/wine-drive-d-gui"
  ln -sfn "$ROOT/build/wine-drive-d-gui" "$WINEPREFIX/dosdevices/d:"
  serve "$e2e/new.zip"
  packages() { find "$WINEPREFIX/drive_c/users" -name 'tramelo_client_update.zip*' 2>/dev/null || true; }
  # dialog_update ROOT [VAR=VALUE...]: the install ROOT/wefton, unpacked from
  # the zip (unless $installed is set: then it is there already), updated
  # from its dialog.
  dialog_update() {
    local root="$1"
    shift
    local app="$root/wefton"
    fresh_wineserver
    rm -rf "$root/wefton.old" "$root/wefton.update" "$root/_update_result.txt"
    if [[ -z "${installed:-}" ]]; then
      rm -rf "$app"
      mkdir -p "$root"
      /usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
        "$zip" "$root"
    fi
    cp "$MINGW_BUILD/wine/app/tramelo-wine-update.exe" /opt/qt5-mingw64/bin/Qt5Test.dll "$app/"
    (cd "$app" && cli config set server_url "\"$url\"" >/dev/null && cli config set wine_probe '"针织 kept"' >/dev/null) ||
      fail "config set in $app"
    desktop_logs 'Tramelo_启动日志.log' | xargs -r rm -f
    local report="$MINGW_BUILD/wine-update-dialog.txt"
    rm -f "$report"
    set +e
    (cd "$app" && env "$@" timeout 300 wine tramelo-wine-update.exe -platform "$QT_QPA_PLATFORM" \
      -o "$(winepath -w "$report"),txt" </dev/null >/dev/null 2>&1)
    set -e
    [[ -f "$report" ]] && tr -d '\r' <"$report" | grep -E '^(PASS|FAIL|   Loc|   Actual|   Expected)' || true
    grep -q "Totals: [0-9]* passed, 0 failed" "$report" 2>/dev/null || fail "the update dialog's apply step in $app"
    window=""
    for _ in $(seq 120); do
      window=$(xwininfo -root -tree 2>/dev/null | grep -F '"Tramelo Pro"' | awk '{print $1}' | head -1 || true)
      [[ -n "$window" ]] && break
      sleep 0.5
    done
    [[ -n "$window" ]] || fail "no TrameloPro.exe window after the update from the dialog in $app"
    # The script ends after the program confirmed its start: nothing of the update stays.
    for _ in $(seq 60); do
      [[ -e "$root/wefton.old" || -e "$root/wefton.update" || -e "$root/_update_result.txt" ||
         -e "$root/_update_apply.bat" || -n "$(packages)" ]] || break
      sleep 0.5
    done
    for left in "$root/wefton.old" "$root/wefton.update" "$root/_update_result.txt" "$root/_update_apply.bat" $(packages); do
      [[ ! -e "$left" ]] || fail "left behind after the update in $app: $left"
    done
    out=$(cd "$app" && cli config get wine_probe) || fail "config get after the update: $out"
    [[ "$out" == '"针织 kept"' ]] || fail "the settings were not kept in $app: $out"
  }
  for root in "$WINEPREFIX/drive_c/花型工具" "$ROOT/build/wine-drive-d-gui"; do
    dialog_update "$root"
    [[ -f "$root/wefton/_internal/update-e2e.txt" ]] || fail "the dialog's update did not bring the new version to $root"
    echo "mingw: the dialog's apply step updated $root/wefton (new version started, settings kept, package gone)"
  done
  root="$WINEPREFIX/drive_c/花型工具"
  # Windows' tar stand-in fails as on a full disk (the program file cut short).
  dialog_update "$root" TRAMELO_STANDIN_DISK_FULL=1
  [[ ! -e "$root/wefton/_internal/update-e2e.txt" ]] || fail "a failed unpack still brought the new version"
  cmp -s "$root/wefton/TrameloPro.exe" "$DEPLOYED/TrameloPro.exe" || fail "the old TrameloPro.exe is not whole after a failed unpack"
  said=$(desktop_logs 'Tramelo_启动日志.log' | head -1)
  [[ -n "$said" ]] && grep -q "更新失败，已保留原版本：解压更新包失败" "$said" ||
    fail "the old version did not say that the update failed"
  echo "mingw: a full disk during the unpack keeps the old version, which starts and says so"

  # The installer: installed silently for the current user, the program
  # started from its Start-menu shortcut, updated from its dialog, and
  # uninstalled silently, which removes the program and its entry but keeps
  # the user's patterns and settings.
  installer_start=$SECONDS
  setup="$MINGW_BUILD/Tramelo-Pro-$version-dev-setup.exe"
  uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TrameloPro'
  # The entry's values as NAME=VALUE lines (reg query prints them in the
  # console's code page; an export keeps them whole).
  uninstall_entry() {
    local file="$MINGW_BUILD/uninstall-entry.reg"
    rm -f "$file"
    wine reg export "$uninstall_key" "$(winepath -w "$file")" /y >/dev/null 2>&1 </dev/null || return 0
    /usr/bin/python3 - "$file" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-16")
for name, value in re.findall(r'^"([^"]+)"="((?:[^"\\]|\\.)*)"\r?$', text, re.M):
    print(name + "=" + re.sub(r"\\(.)", r"\1", value))
PY
  }
  entry_value() { uninstall_entry | sed -n "s/^$1=//p"; }
  fresh_wineserver
  local_appdata=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null </dev/null | tr -d '\r')")
  start_menu=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null </dev/null | tr -d '\r')")"/Microsoft/Windows/Start Menu/Programs"
  install_root="$local_appdata/Programs/Tramelo Pro"
  rm -rf "$install_root"
  wine reg delete "$uninstall_key" /f >/dev/null 2>&1 </dev/null || true
  # Wine's menu builder would copy the shortcuts into this machine's menus.
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=" timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1 ||
    fail "the silent install ended with $?"
  app="$install_root/wefton"
  [[ -f "$app/TrameloPro.exe" && -f "$app/uninstall.exe" ]] || fail "the installer did not install $app"
  [[ "$(entry_value DisplayVersion)" == "$version 开发版" && "$(entry_value DisplayName)" == "Tramelo Pro" ]] ||
    fail "the uninstall entry does not name the program and its version: $(uninstall_entry)"
  [[ -f "$start_menu/Tramelo Pro.lnk" ]] || fail "no Start-menu shortcut"
  desktop_link=$(desktop_logs 'Tramelo Pro.lnk' | head -1)
  [[ -n "$desktop_link" ]] || fail "no desktop shortcut"
  echo "mingw: the installer installed $app for the current user, with shortcuts and an uninstall entry"
  (cd "$WINEPREFIX/drive_c" && wine start /unix "$start_menu/Tramelo Pro.lnk" </dev/null >/dev/null 2>&1)
  window=""
  for _ in $(seq 120); do
    window=$(xwininfo -root -tree 2>/dev/null | grep -F '"Tramelo Pro"' | awk '{print $1}' | head -1 || true)
    [[ -n "$window" ]] && break
    sleep 0.5
  done
  [[ -n "$window" ]] || fail "the installed program did not show its window when started from its shortcut"
  echo "mingw: the installed program started from its Start-menu shortcut"
  # The update, from the installed program's dialog (dialog_update starts a
  # fresh wineserver). The updated program names its version in the entry.
  wine reg add "$uninstall_key" /v DisplayVersion /d 2000.01.01.1 /f </dev/null >/dev/null 2>&1
  installed=1 dialog_update "$install_root"
  [[ -f "$app/_internal/update-e2e.txt" ]] || fail "the dialog's update did not bring the new version to $app"
  [[ "$(entry_value DisplayVersion)" == "$version 开发版" ]] ||
    fail "the updated program did not name its version in the uninstall entry: $(uninstall_entry)"
  uninstaller=$(entry_value UninstallString | tr -d '"')
  [[ -n "$uninstaller" && -f "$(winepath -u "$uninstaller")" ]] || fail "after the update the uninstall entry names no uninstaller: $(uninstall_entry)"
  echo "mingw: the dialog's apply step updated the installed program; its uninstall entry still holds"
  fresh_wineserver
  # What a user has in the folder by now: a pattern of their own and the
  # settings; not the update test's own program.
  rm -f "$app/tramelo-wine-update.exe" "$app/Qt5Test.dll"
  mkdir -p "$app/我的花型"
  printf 'pattern' >"$app/我的花型/样品.pds"
  timeout 120 wine "$(winepath -u "$uninstaller")" /S </dev/null >/dev/null 2>&1 || fail "the silent uninstall ended with $?"
  # It carries on from a copy of itself in Temp.
  for _ in $(seq 60); do
    [[ -e "$app/uninstall.exe" || -n "$(uninstall_entry)" ]] || break
    sleep 0.5
  done
  for gone in "$app/uninstall.exe" "$app/TrameloPro.exe" "$app/Qt5Core.dll" "$app/platforms" "$app/licenses" \
              "$app/_internal/update-e2e.txt" "$app/_internal/shipped" "$start_menu/Tramelo Pro.lnk" "$desktop_link"; do
    [[ ! -e "$gone" ]] || fail "left after the silent uninstall: $gone"
  done
  [[ -z "$(uninstall_entry)" ]] || fail "the uninstall entry is left: $(uninstall_entry)"
  [[ "$(cat "$app/我的花型/样品.pds" 2>/dev/null)" == pattern ]] || fail "the uninstall removed the user's pattern"
  grep -q '针织 kept' "$app/_internal/config.json" 2>/dev/null || fail "the silent uninstall removed the settings"
  echo "mingw: the silent uninstall removed the program, its shortcuts and entry, and kept the user's pattern and settings"
  rm -rf "$install_root"
  echo "mingw: the installer's checks took $((SECONDS - installer_start)) s"
  kill "$server"; wait "$server" 2>/dev/null || true
  "$WINESERVER_BIN" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX/drive_c/花型工具" "$ROOT/build/wine-drive-d-gui/wefton"
  exit 0
fi

start=$SECONDS
if ! windows_qt_install; then
  echo "mingw: skipped: no Windows Qt archive (looked for ../shared/qt5-mingw64.tar.xz and /work/shared); building the automation stack only"
  mingw_configure
  mingw_build
  echo "mingw: automation stack built ($((SECONDS - start)) s)"
  exit 0
fi

mingw_configure
mingw_build
echo "mingw: built the program ($((SECONDS - start)) s)"
"$ROOT/scripts/deploy-windows" "$MINGW_BUILD" "$DEPLOYED"
"$ROOT/scripts/package-windows" "$MINGW_BUILD"
"$ROOT/scripts/check-windows-folder" "$DEPLOYED" || fail "the deployed folder is not a release"

if [[ "${TRAMELO_SKIP_WINE:-}" == 1 ]]; then
  echo "mingw: not started under Wine (TRAMELO_SKIP_WINE=1)"
  exit 0
fi
xvfb-run -a -s "-screen 0 1600x1000x24" bash "${BASH_SOURCE[0]}" --under-xvfb
echo "mingw: done in $((SECONDS - start)) s"
