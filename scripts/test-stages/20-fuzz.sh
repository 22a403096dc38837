#!/usr/bin/env bash
# Fuzzes the pattern-file "Contents" readers and the preview extraction for
# about a minute (clang, libFuzzer, ASan + UBSan). Fails on any finding.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"

SECONDS_TO_RUN="${TRAMELO_FUZZ_SECONDS:-60}"
OUT="$ROOT/build/fuzz"
SEEDS="$OUT/seeds"
CORPUS="$OUT/corpus"

cmake -S tests/fuzz -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$OUT" -j 2

rm -rf "$SEEDS"
"$ROOT/build/linux-debug/bin/tramelo-fuzz-seeds" "$SEEDS"
mkdir -p "$CORPUS"

cd "$OUT"
# Crashes, leaks and sanitizer reports end the run with a non-zero status and
# leave the input as crash-*/leak-*/oom-*/timeout-* in $OUT.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./contents_fuzz "$CORPUS" "$SEEDS" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 \
  -timeout=10 -max_len=200000 -print_final_stats=1 2>&1 | tail -n 25
