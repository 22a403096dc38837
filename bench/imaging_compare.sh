#!/usr/bin/env bash
# The editor's algorithms beside Pillow (and numpy for the island cleanup) on
# the same generated pictures. Prints CPU milliseconds per run (the best of
# the repetitions on both sides) and how many times faster the C++ side is.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
OUT="$ROOT/build/bench"

cmake -S . -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAMELO_BENCH=ON -DTRAMELO_TESTS=OFF >/dev/null
cmake --build "$OUT" -j 2 --target imaging_bench

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$OUT/bin/imaging_bench" --write-pictures "$WORK"
# Five repetitions, the least CPU time of each kept, as the Pillow side keeps
# its best of three: on a shared machine the minimum is the steadiest figure.
"$OUT/bin/imaging_bench" --benchmark_format=json --benchmark_out="$WORK/cpp.json" \
  --benchmark_out_format=json --benchmark_repetitions=5 >/dev/null
/usr/bin/python3 bench/imaging_pillow.py "$WORK" >"$WORK/py.json"

/usr/bin/python3 - "$WORK/cpp.json" "$WORK/py.json" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type", "iteration") != "iteration":
        continue
    name = b["name"].removeprefix("BM_").split("/")[0]
    cpp[name] = min(cpp.get(name, b["cpu_time"]), b["cpu_time"])
py = {k: v * 1000 for k, v in json.load(open(sys.argv[2])).items()}
print("CPU milliseconds per run (photo 4000 x 3000, motif 1200 x 1600)")
print(f"{'measurement':18} {'C++':>9} {'Pillow':>9} {'speed-up':>9}")
for name in py:
    print(f"{name:18} {cpp[name]:9.1f} {py[name]:9.1f} {py[name] / cpp[name]:8.1f}x")
PY
