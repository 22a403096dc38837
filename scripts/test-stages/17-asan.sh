#!/usr/bin/env bash
# Runs the suites that need no window under AddressSanitizer and
# UndefinedBehaviorSanitizer (the linux-asan preset): the core libraries, the
# cloud client with the reference server it starts, the command line and
# imaging. Only their targets are built, not the interface. The programs the
# suites start (tramelo-cli, tramelo-refserver) are sanitized too. The first
# report halts the program and fails the stage.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"

SUITES=(test_core_config test_core_patterns test_core_cad test_core_compile test_core_sheets test_core_update
  test_core_workbench test_core_cloud test_core_ai test_cloud_client test_cli test_imaging)

# Set before the build: linking a suite lists its tests by running it.
BIN="$ROOT/build/linux-asan/bin"
export TRAMELO_BIN_DIR="$BIN" TRAMELO_SOURCE_DIR="$ROOT"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$ROOT/scripts/test-stages/lsan.supp:print_suppressions=0"

cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j 2 --target "${SUITES[@]}" tramelo-cli tramelo-refserver
failed=()
for suite in "${SUITES[@]}"; do
  [[ -x "$BIN/$suite" ]] || continue
  echo "-- $suite"
  if ! "$BIN/$suite" --gtest_brief=1 >"$BIN/$suite.log" 2>&1; then
    tail -n 60 "$BIN/$suite.log"
    failed+=("$suite")
  else
    tail -n 1 "$BIN/$suite.log"
  fi
done
if ((${#failed[@]})); then
  echo "asan: ${failed[*]} failed (logs in $BIN/*.log)"
  exit 1
fi
