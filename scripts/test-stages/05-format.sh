#!/usr/bin/env bash
# Checks the layout of the C++ lines a change touches against .clang-format.
# The tree is not reformatted: only lines written since the style file
# existed are held to it, so untouched code and work begun before it never
# fail the run.
#
# What counts as the change:
#  - on a branch: every commit since it left main, plus what is not committed;
#  - on main itself (a CI clone): the last commit (for a merge, the commits it
#    brings in), plus what is not committed;
#  - outside a git checkout, or a clone too shallow to tell: nothing, said so.
# A commit is checked only when its parent already had .clang-format.
# git clang-format -f (or --diff to look first) mends the working tree.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format: not a git checkout, nothing to compare with"
  exit 0
fi
command -v git-clang-format >/dev/null || { echo "format: git-clang-format is missing (package clang-format)"; exit 1; }

main_ref=""
for ref in main origin/main; do
  if git rev-parse --verify -q "$ref^{commit}" >/dev/null; then main_ref="$ref"; break; fi
done

head=$(git rev-parse HEAD)
range=""
if [[ -n "$main_ref" && "$(git rev-parse "$main_ref")" != "$head" ]]; then
  base=$(git merge-base "$main_ref" HEAD || true)
  [[ -n "$base" ]] && range="$base..HEAD"
elif git rev-parse --verify -q HEAD~1 >/dev/null; then
  range="HEAD~1..HEAD"
fi

found=0
check() {  # label, then the git clang-format arguments
  local label="$1"
  shift
  local out
  out=$(git clang-format --diff --extensions c,cc,cpp,h,hpp "$@" 2>&1) || true
  if grep -q '^diff ' <<<"$out"; then
    echo "format: in $label, lines differ from the layout of .clang-format:"
    echo "$out"
    found=1
  fi
}

checked=0
if [[ -n "$range" ]]; then
  while read -r commit; do
    git cat-file -e "$commit^:.clang-format" 2>/dev/null || continue
    check "commit $(git log -1 --format='%h %s' "$commit")" "$commit^" "$commit"
    checked=$((checked + 1))
  done < <(git rev-list --no-merges "$range")
else
  echo "format: no earlier commit to compare with; only uncommitted changes are checked"
fi
if git cat-file -e HEAD:.clang-format 2>/dev/null; then
  check "the uncommitted changes" HEAD
fi
echo "format: $checked commit(s) ${range:+in $range }and the working tree checked"
exit $found
