#!/usr/bin/env bash
# The editor's benchmarks, with Pillow exporting the same photo to an 8-bit
# BMP beside ours. Prints both and the ratio.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
OUT="$ROOT/build/bench"

cmake -S . -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAMELO_BENCH=ON -DTRAMELO_TESTS=OFF >/dev/null
cmake --build "$OUT" -j 2 --target editor_bench

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
TRAMELO_BENCH_PHOTO_OUT="$WORK/photo.rgb" "$OUT/bin/editor_bench" \
  --benchmark_out="$WORK/cpp.json" --benchmark_out_format=json
/usr/bin/python3 bench/editor_pillow.py "$WORK/photo.rgb" >"$WORK/py.json"

/usr/bin/python3 - "$WORK/cpp.json" "$WORK/py.json" <<'PY'
import json, sys
cpp = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
py = json.load(open(sys.argv[2]))
ours = cpp["BM_export_indexed_bmp"]["cpu_time"] / 1000.0
print(f"8-bit BMP export of the 4000 x 3000 photo: ours {ours:.3f} s, Pillow {py['export_indexed_bmp_s']:.3f} s, "
      f"{py['export_indexed_bmp_s'] / ours:.1f}x")
print(f"one 1280 x 720 frame at 32x: {cpp['BM_paint_at_32x']['cpu_time']:.2f} ms")
m = cpp["BM_undo_memory_25_strokes"]
print(f"25 strokes on 12 MP: history {m['history_MB']:.1f} MB, with the picture {m['total_MB']:.1f} MB "
      f"(whole copies would be {m['whole_copies_MB']:.0f} MB)")
s = cpp["BM_open_stroke_undo"]
print(f"12 MP photo: open {s['open_ms']:.0f} ms, stroke press {s['press_ms']:.1f} ms, 40 moves {s['40_moves_ms']:.1f} ms, "
      f"release {s['release_max_ms']:.1f} ms at most (goal 50), undo {s['undo_ms']:.1f} ms")
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"].startswith("BM_merge_dialog_opening"):
        print(f"merge dialog opening ({b.get('label', '')}): {b['real_time']:.1f} ms (goal 500), "
              f"first preview after {b['first_preview_ms']:.0f} ms")
print(f"merge of a 20000 x 20000 two-colour picture: {cpp['BM_merge_two_colours_20000']['real_time'] / 1000:.2f} s")
PY
