#!/usr/bin/env bash
# Runs the test suite, the GC-torture tests and a small fuzz run under
# valgrind; invalid accesses and definitely lost memory fail the run. Meant to
# run under tools/with-makevars.sh, which installs into a private library.
set -euo pipefail
calls=${FUZZ_CALLS:-3000}
check="valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --quiet"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

under_valgrind() {
  local name=$1
  shift
  echo "== $name under valgrind"
  if ! R -d "$check" --vanilla --quiet "$@" >"$log" 2>&1; then
    grep -E '^(Failure|Error) \(|==[0-9]+==' "$log" | head -n 40 || true
    tail -n 20 "$log"
    echo "valgrind: $name failed" >&2
    exit 1
  fi
  grep -E '^(tests|fuzz):' "$log" || true
}

R CMD INSTALL --preclean --no-multiarch . 2>&1 | tail -n 1
under_valgrind "test suite" -f tools/run-tests.R
QUENFOLD_GCTORTURE=true under_valgrind "GC torture" -f tools/run-tests.R \
  --args gctorture
under_valgrind "fuzzer" -f tools/fuzz.R --args "$calls" 1200
echo "valgrind: no errors, no definitely lost blocks"
