#!/usr/bin/env bash
# Pattern-file reading, C++ against Python (olefile + bytes.find, Pillow) on
# the same 1,000 generated files. Prints both results and the ratios.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
OUT="$ROOT/build/bench"

cmake -S . -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAMELO_BENCH=ON -DTRAMELO_TESTS=OFF >/dev/null
cmake --build "$OUT" -j 2 --target pds_bench tramelo-demo

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$OUT/bin/tramelo-demo" --flat 1000 "$WORK/patterns" >/dev/null

TRAMELO_BENCH_PDS_DIR="$WORK/patterns" "$OUT/bin/pds_bench" \
  --benchmark_format=json --benchmark_out="$WORK/cpp.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 bench/pds_python_bench.py "$WORK/patterns" "$WORK/pycache" >"$WORK/py.json"

/usr/bin/python3 - "$WORK/cpp.json" "$WORK/py.json" <<'PY'
import json, sys
cpp = {b["name"].removeprefix("BM_").split("/")[0]: b["items_per_second"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
py = json.load(open(sys.argv[2]))
print("files per second of process CPU time")
print(f"{'measurement':28} {'C++':>10} {'Python':>10} {'ratio':>7}")
for name in ("parse_single_pds", "get_pds_machine_info", "folder_load_cold_cache", "folder_load_warm_cache"):
    print(f"{name:28} {cpp[name]:10.0f} {py[name]:10.0f} {cpp[name] / py[name]:6.1f}x")
PY
