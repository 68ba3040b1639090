#!/usr/bin/env bash
# Installs quenfold as of COMMIT into LIB, from `git archive` so that the
# work tree is left as it is, for the benchmarks' before/after comparison.
# Reinstalls only when LIB holds another commit. When the clone lacks the
# commit (a shallow clone, say), writes LIB/MISSING with the reason and
# exits 0: the benchmarks then say the comparison was skipped.
#
# Usage: bash tools/install-baseline.sh COMMIT LIB
set -euo pipefail
commit=$1
lib=$2
mkdir -p "$lib"
rm -f "$lib/MISSING"
if ! git rev-parse -q --verify "$commit^{commit}" >/dev/null 2>&1; then
  if [ "$(git rev-parse --is-shallow-repository 2>/dev/null)" = true ]; then
    why="this clone is shallow and lacks commit $commit"
  else
    why="this clone lacks commit $commit"
  fi
  echo "$why" > "$lib/MISSING"
  echo "install-baseline: $why; the before/after comparison is skipped" >&2
  exit 0
fi
full=$(git rev-parse "$commit^{commit}")
if [ -f "$lib/COMMIT" ] && [ "$(cat "$lib/COMMIT")" = "$full" ] &&
   [ -d "$lib/quenfold" ]; then
  echo "install-baseline: $commit already in $lib"
  exit 0
fi
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
git archive "$full" | tar -x -C "$src"
rm -f "$lib/COMMIT"
R CMD INSTALL --no-multiarch --no-test-load -l "$lib" "$src"
echo "$full" > "$lib/COMMIT"
