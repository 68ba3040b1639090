#!/usr/bin/env bash
# Builds the tarball and runs R CMD check --as-cran offline. Fails on any
# ERROR or WARNING, on a compiler warning, on stale generated docs, and on
# any NOTE not listed in tools/check-allowed-notes (notes that cannot be
# fixed offline).
#
# Usage: tools/check.sh TARBALL
set -euo pipefail
tarball=$1
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."

# Runs a step quietly, and shows its output when it fails.
quietly() {
  local out
  out=$(mktemp)
  if ! "$@" >"$out" 2>&1; then
    cat "$out" >&2
    rm -f "$out"
    echo "failed: $*" >&2
    exit 1
  fi
  rm -f "$out"
}

# Regenerate the docs in a scratch copy: they must match what is committed.
scratch=$(mktemp -d)
cp -r DESCRIPTION NAMESPACE R man "$scratch"
(cd "$scratch" &&
  quietly Rscript -e 'roxygen2::roxygenise(load_code = roxygen2::load_source)')
if ! diff -r NAMESPACE "$scratch/NAMESPACE" >/dev/null ||
   ! diff -r man "$scratch/man" >/dev/null; then
  echo "NAMESPACE or man/ is stale: run 'make docs'" >&2
  diff -r man "$scratch/man" >&2 || true
  exit 1
fi
rm -rf "$scratch"

rm -rf quenfold.Rcheck "$tarball"
quietly R CMD build --no-manual .

empty_repo=$(mktemp -d)
mkdir -p "$empty_repo/src/contrib"
: > "$empty_repo/src/contrib/PACKAGES"
profile=$(mktemp)
echo "options(repos = c(CRAN = 'file://$empty_repo'))" > "$profile"
trap 'rm -rf "$empty_repo" "$profile"' EXIT

R_MAKEVARS_USER="$here/makevars/check" \
R_PROFILE_USER="$profile" \
_R_CHECK_CRAN_INCOMING_REMOTE_=false \
_R_CHECK_SYSTEM_CLOCK_=0 \
_R_CHECK_FORCE_SUGGESTS_=false \
NOT_CRAN=true \
  R CMD check --as-cran --no-manual "$tarball"

log=quenfold.Rcheck/00check.log
status=$(grep '^Status:' "$log" || echo "Status: missing")
echo "$status"
if grep -q 'warning:' quenfold.Rcheck/00install.out; then
  echo "compiler warnings:" >&2
  grep 'warning:' quenfold.Rcheck/00install.out >&2
  exit 1
fi
case "$status" in
  *ERROR*|*WARNING*|"Status: missing") exit 1 ;;
esac
unexpected=$(grep -E '^\* .* \.\.\. .*NOTE$' "$log" |
  sed -E 's/^\* (checking [^.]*)\.\.\..*/\1/; s/ +$//' |
  grep -vxF -f "$here/check-allowed-notes" || true)
if [ -n "$unexpected" ]; then
  echo "notes that need fixing:" >&2
  echo "$unexpected" >&2
  exit 1
fi
