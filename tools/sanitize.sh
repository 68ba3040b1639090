#!/usr/bin/env bash
# Builds the package with ASan and UBSan, loads it into R with the ASan
# runtime preloaded, and runs the test suite and the fuzzer. Any sanitizer
# report fails the run. Meant to run under tools/with-makevars.sh sanitize.
set -euo pipefail
calls=${FUZZ_CALLS:-20000}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

export LD_PRELOAD
LD_PRELOAD=$(gcc -print-file-name=libasan.so)
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

R CMD INSTALL --preclean --no-multiarch . 2>&1 | tee -a "$log" | tail -n 3
Rscript tools/run-tests.R 2>&1 | tee -a "$log" | tail -n 3
Rscript tools/fuzz.R "$calls" 900 2>&1 | tee -a "$log"
reports=$(grep -cE 'runtime error|ERROR: AddressSanitizer' "$log" || true)
echo "sanitizer reports: $reports"
[ "$reports" -eq 0 ]
