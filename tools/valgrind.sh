#!/usr/bin/env bash
# Runs the test suite, the GC-torture tests and a small fuzz run under
# valgrind; invalid accesses and definitely lost memory fail the run. Meant to
# run under tools/with-makevars.sh, which installs into a private library.
set -euo pipefail
calls=${FUZZ_CALLS:-1500}
check="valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --quiet"

R CMD INSTALL --preclean --no-multiarch . 2>&1 | tail -n 3
echo "== test suite under valgrind"
R -d "$check" --vanilla --quiet -f tools/run-tests.R 2>&1 | tail -n 5
echo "== GC torture under valgrind"
QUENFOLD_GCTORTURE=true R -d "$check" --vanilla --quiet -f tools/run-tests.R \
  --args gctorture 2>&1 | tail -n 5
echo "== fuzz under valgrind"
R -d "$check" --vanilla --quiet -f tools/fuzz.R --args "$calls" 1200 2>&1 |
  tail -n 8
echo "valgrind: no errors, no definitely lost blocks"
