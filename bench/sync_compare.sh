#!/usr/bin/env bash
# Folder sync, tramelo-cli against a reference server on 127.0.0.1 beside
# `rsync -a` to a local rsync daemon, on the same generated trees, in one run:
#   small  20,000 files of 1–4 KB in 100 folders
#   medium 2,000 files of 30 KB
#   big    one file of 300 MB (the client's peak memory is reported too)
# Each tree: the first sync, then a sync with nothing changed. Prints seconds
# and the ratios. Release build by default; TRAMELO_BENCH_BIN=DIR takes the
# binaries of another build (say which in any figure you quote).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
command -v rsync >/dev/null || { echo "needs rsync (apt-get install rsync)" >&2; exit 2; }

BIN="${TRAMELO_BENCH_BIN:-}"
if [ -z "$BIN" ]; then
  OUT="$ROOT/build/bench"
  cmake -S . -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAMELO_BENCH=ON -DTRAMELO_TESTS=OFF >/dev/null
  cmake --build "$OUT" -j 2 --target tramelo-cli tramelo-refserver
  BIN="$OUT/bin"
fi

WORK="$(mktemp -d)"
SERVER_PID="" RSYNC_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  [ -n "$RSYNC_PID" ] && kill "$RSYNC_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The program keeps its settings and journal beside its executable.
mkdir -p "$WORK/app"
cp "$BIN/tramelo-cli" "$WORK/app/"
CLI="$WORK/app/tramelo-cli"

/usr/bin/python3 - "$WORK" <<'PY'
import os, random, sys
work = sys.argv[1]
rnd = random.Random(7)
for i in range(20000):
    d = os.path.join(work, "small", f"d{i % 100:03d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"p{i:05d}.pds"), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(1024, 4096)))
for i in range(2000):
    d = os.path.join(work, "medium", f"d{i % 20:02d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"p{i:04d}.pds"), "wb") as f:
        f.write(rnd.randbytes(30 * 1024))
os.makedirs(os.path.join(work, "big"))
with open(os.path.join(work, "big", "big.pds"), "wb") as f:
    block = rnd.randbytes(1 << 20)
    for _ in range(300):
        f.write(block)
PY

mkdir -p "$WORK/rsync-dst"
cat >"$WORK/rsyncd.conf" <<EOF
use chroot = no
uid = $(id -un)
gid = $(id -gn)
pid file = $WORK/rsyncd.pid
[dst]
  path = $WORK/rsync-dst
  read only = no
EOF
RSYNC_PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
rsync --daemon --no-detach --address=127.0.0.1 --port="$RSYNC_PORT" --config="$WORK/rsyncd.conf" &
RSYNC_PID=$!

"$BIN/tramelo-refserver" --data "$WORK/server" --port 0 --user demo:demo123 --cheap-hashes \
  --quota 10000000000 >"$WORK/server.out" 2>"$WORK/server.log" &
SERVER_PID=$!
for _ in $(seq 100); do [ -s "$WORK/server.out" ] && break; sleep 0.1; done
export TRAMELO_SERVER_URL
TRAMELO_SERVER_URL=$(/usr/bin/python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["url"])' "$WORK/server.out")
"$CLI" login demo demo123 >/dev/null
sleep 0.5

seconds() {  # seconds of wall time of the command, which must succeed
  local start end
  start=$(date +%s.%N)
  "$@" >"$WORK/last.out" 2>&1 || { echo "failed: $*" >&2; cat "$WORK/last.out" >&2; exit 1; }
  end=$(date +%s.%N)
  /usr/bin/python3 -c "print(f'{$end - $start:.2f}')"
}

printf '%-8s %-14s %9s %9s %7s\n' tree sync tramelo rsync ratio
for tree in small medium big; do
  for pass in first unchanged; do
    if [ "$tree" = big ] && [ "$pass" = first ]; then
      start=$(date +%s.%N)
      /usr/bin/time -f %M -o "$WORK/rss" "$CLI" sync "$WORK/$tree" >/dev/null
      t=$(/usr/bin/python3 -c "print(f'{$(date +%s.%N) - $start:.2f}')")
    else
      t=$(seconds "$CLI" sync "$WORK/$tree")
    fi
    r=$(seconds rsync -a "$WORK/$tree/" "rsync://127.0.0.1:$RSYNC_PORT/dst/$tree/")
    printf '%-8s %-14s %9s %9s %6.1fx\n' "$tree" "$pass" "$t" "$r" \
      "$(/usr/bin/python3 -c "print($t / max($r, 0.01))")"
  done
done
echo "big file: client peak memory $(( $(cat "$WORK/rss") / 1024 )) MB"
