#!/usr/bin/env bash
# Whole-process comparison: machine sheets for 50 folders of 12 pattern files,
# tramelo-cli (which also reads every pattern file) against the same fills
# done by openpyxl from records read beforehand. Prints seconds and the ratio.
#
# Usage: bench/compare_sheets.sh [BUILD_DIR]   (a build with -DTRAMELO_BENCH=ON)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/bench}"
BIN="$BUILD/bin"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

"$BIN/sheet_bench" --make-folders "$WORK/styles"
mkdir -p "$WORK/app/_internal" "$WORK/home"
cp "$BIN/tramelo-cli" "$WORK/app/"
TEMPLATE="$BIN/_internal/恒强上机表.xlsx"

seconds() {  # runs a command, prints its wall time in seconds
  /usr/bin/python3 -c 'import subprocess, sys, time
t = time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(time.perf_counter() - t)' "$@"
}

report() {  # label, cli seconds, python seconds
  /usr/bin/python3 -c 'import sys
label, c, p = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
print(f"{label:<14} tramelo-cli {c:6.3f} s   openpyxl {p:6.3f} s   ratio {p / c:5.1f}x")' "$1" "$2" "$3"
}

cp "$TEMPLATE" "$WORK/app/_internal/"
c=$(HOME="$WORK/home" seconds "$WORK/app/tramelo-cli" sheet "$WORK/styles")
p=$(seconds /usr/bin/python3 "$ROOT/bench/sheets_openpyxl.py" "$WORK/styles" "$TEMPLATE" template)
report "template" "$c" "$p"

rm "$WORK/app/_internal/恒强上机表.xlsx"
c=$(HOME="$WORK/home" seconds "$WORK/app/tramelo-cli" sheet "$WORK/styles")
p=$(seconds /usr/bin/python3 "$ROOT/bench/sheets_openpyxl.py" "$WORK/styles" "$TEMPLATE" new)
report "from nothing" "$c" "$p"
