#!/usr/bin/env bash
# Fuzzes every reader of outside data (clang, libFuzzer, ASan + UBSan), a
# fixed short time each (TRAMELO_FUZZ_SECONDS, 20 by default): the pattern
# file's "Contents" and preview, then each reader readers_fuzz.cpp lists,
# seeded with what the program and the test fixtures write. Fails on any
# finding; the input that found it is left in build/linux-fuzz/findings/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"

SECONDS_TO_RUN="${TRAMELO_FUZZ_SECONDS:-20}"
READERS=(config compile_journal activity_log sync_state update_package server_answers picture_headers)

cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j 2 --target contents_fuzz readers_fuzz

OUT="$ROOT/build/linux-fuzz"
SEEDS="$OUT/seeds"
FINDINGS="$OUT/findings"
rm -rf "$SEEDS"
mkdir -p "$FINDINGS"
"$ROOT/build/linux-debug/bin/tramelo-fuzz-seeds" "$SEEDS/contents"
TRAMELO_FUZZ_WRITE_SEEDS="$SEEDS" "$OUT/bin/readers_fuzz"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
run() {  # name, program, max input length
  local name="$1" program="$2" max_len="$3"
  mkdir -p "$OUT/corpus/$name"
  echo "-- fuzz $name (${SECONDS_TO_RUN}s)"
  # Crashes, leaks, escaped exceptions and sanitizer reports end the run with
  # a non-zero status and leave the input as findings/NAME-crash-* etc.
  if ! TRAMELO_FUZZ_READER="$name" "$program" "$OUT/corpus/$name" "$SEEDS/$name" \
      -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 -timeout=10 -max_len="$max_len" \
      -artifact_prefix="$FINDINGS/$name-" -print_final_stats=1 >"$OUT/$name.log" 2>&1; then
    tail -n 40 "$OUT/$name.log"
    failed+=("$name")
  else
    grep -E '^(stat::number_of_executed_units|Done )' "$OUT/$name.log" | tail -n 2 || true
  fi
}
run contents "$OUT/bin/contents_fuzz" 200000
for reader in "${READERS[@]}"; do
  run "$reader" "$OUT/bin/readers_fuzz" 65536
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]} (inputs in $FINDINGS)"
  exit 1
fi
