#!/usr/bin/env bash
# Runs the test suite, the GC-torture tests and a small fuzz run under
# valgrind; invalid accesses and definitely lost memory fail the run. Meant to
# run under tools/with-makevars.sh, which installs into a private library.
#
# Each run logs to out/valgrind-NAME.log (git ignores out/): removed when it
# passes, kept when it fails, with valgrind's report lines printed.
set -euo pipefail
cd "$(dirname "$0")/.."
calls=${FUZZ_CALLS:-3000}
check="valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --quiet"
mkdir -p out

under_valgrind() {
  local name=$1 log
  shift
  log=$PWD/out/valgrind-${name// /-}.log
  echo "== $name under valgrind"
  if ! R -d "$check" --vanilla --quiet "$@" >"$log" 2>&1; then
    grep -E '^(Failure|Error) \(|==[0-9]+==' "$log" | head -n 40 || true
    tail -n 20 "$log"
    echo "valgrind: $name failed; full log kept in $log" >&2
    exit 1
  fi
  grep -E '^(tests|fuzz):' "$log" || true
  rm -f "$log"
}

Rscript tools/install.R 2>&1 | tail -n 1
# Drawing and writing files run no compiled code of ours that the other
# tests do not, and take most of the suite's time under valgrind; the review
# app draws to PNG, where fontconfig and pango leak blocks of their own, and
# valgrind, without long doubles, makes R read numbers from files an ulp off,
# which the exact round trips of decisions files test.
export QUENFOLD_SKIP_TESTS="^(plot.*|outputs|summary-flextable|review-app|review-files)$"
under_valgrind "test suite" -f tools/run-tests.R
QUENFOLD_GCTORTURE=true under_valgrind "GC torture" -f tools/run-tests.R \
  --args gctorture
under_valgrind "fuzzer" -f tools/fuzz.R --args "$calls" 1200
echo "valgrind: no errors, no definitely lost blocks"
