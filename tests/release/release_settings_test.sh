#!/usr/bin/env bash
# A release takes its update key and server from the release settings and
# refuses the development key, a key that is not one, or a server that is
# not https, before anything is built:
#   scripts/package-windows --release SETTINGS   and   cmake/TrameloRelease.cmake
# (which the windows-msvc and windows-mingw-release presets run at configure).
set -euo pipefail
ROOT="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

DEV_KEY=$(sed -n 's/^set(TRAMELO_DEV_UPDATE_PUBLIC_KEY "\(.*\)")$/\1/p' "$ROOT/cmake/TrameloRelease.cmake")
[[ ${#DEV_KEY} -eq 64 ]] || { echo "no development key in cmake/TrameloRelease.cmake"; exit 1; }
RELEASE_KEY=$(printf '%064d' 7 | tr 0 a)

settings() {  # KEY URL -> file
  local file="$work/settings-$RANDOM.cmake"
  printf 'set(TRAMELO_UPDATE_PUBLIC_KEY "%s")\nset(TRAMELO_SERVER_URL "%s")\n' "$1" "$2" >"$file"
  echo "$file"
}

# name | key | url | expected refusal text ("" = accepted)
while IFS='|' read -r name key url expect; do
  file=$(settings "$key" "$url")
  set +e
  # CMake wraps its messages: compare on one line.
  out=$(cmake -DTRAMELO_RELEASE_SETTINGS="$file" -P "$ROOT/cmake/TrameloRelease.cmake" 2>&1)
  rc=$?
  out=$(tr -s ' \n' '  ' <<<"$out")
  set -e
  if [[ -z "$expect" ]]; then
    if ((rc != 0)); then echo "FAIL $name: refused: $out"; failures=$((failures + 1)); fi
    continue
  fi
  if ((rc == 0)) || ! grep -q -- "$expect" <<<"$out"; then
    echo "FAIL $name: rc=$rc, wanted \"$expect\": $out"
    failures=$((failures + 1))
    continue
  fi
  # The package script refuses the same settings, before configuring or
  # building anything.
  set +e
  out=$(cd "$work" && "$ROOT/scripts/package-windows" --release "$file" 2>&1)
  rc=$?
  out=$(tr -s ' \n' '  ' <<<"$out")
  set -e
  if ((rc == 0)) || ! grep -q -- "$expect" <<<"$out" || grep -q "Configuring\|Building" <<<"$out"; then
    echo "FAIL $name (package-windows --release): rc=$rc: $out"
    failures=$((failures + 1))
  fi
done <<CASES
development key|$DEV_KEY|https://updates.example.com|development key
development key in capitals|${DEV_KEY^^}|https://updates.example.com|development key
no key|||not hex
short key|abcd|https://updates.example.com|4 hex digits
plain http server|$RELEASE_KEY|http://updates.example.com|not an https address
loopback http server|$RELEASE_KEY|http://127.0.0.1:8000|not an https address
no server|$RELEASE_KEY||not an https address
https then more words|$RELEASE_KEY|https://x evil|not an https address
https with a path|$RELEASE_KEY|https://updates.example.com:8443/api|
release key and https|$RELEASE_KEY|https://updates.example.com|
CASES

# A missing settings file is refused too.
if cmake -DTRAMELO_RELEASE_SETTINGS="$work/none.cmake" -P "$ROOT/cmake/TrameloRelease.cmake" >/dev/null 2>&1; then
  echo "FAIL missing settings file accepted"
  failures=$((failures + 1))
fi
((failures == 0)) && echo "release settings: all cases as expected"
exit $((failures > 0))
