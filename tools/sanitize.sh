#!/usr/bin/env bash
# Builds the package with ASan and UBSan, loads it into R with the ASan
# runtime preloaded, and runs the test suite and the fuzzer. Any sanitizer
# report fails the run. Meant to run under tools/with-makevars.sh sanitize.
#
# The full log goes to out/sanitize.log (git ignores out/). It is removed
# after a clean run and kept after a failing one, whose report lines are
# printed.
set -euo pipefail
cd "$(dirname "$0")/.."
calls=${FUZZ_CALLS:-20000}
mkdir -p out
log=$PWD/out/sanitize.log
: > "$log"

reports='runtime error|ERROR: AddressSanitizer'
on_exit() {
  local status=$?
  if [ "$status" -eq 0 ]; then
    rm -f "$log"
    return
  fi
  # A sanitizer report: its first line, the frames under it and the summary.
  grep -E -A 12 "$reports" "$log" | head -n 60 || true
  grep -E '^SUMMARY: ' "$log" || true
  grep -E '^(Failure|Error) \(' "$log" | head -n 20 || true
  echo "sanitize: failed (status $status); full log kept in $log" >&2
}
trap on_exit EXIT

export LD_PRELOAD
LD_PRELOAD=$(gcc -print-file-name=libasan.so)
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

Rscript tools/install.R 2>&1 | tee -a "$log" | tail -n 3
Rscript tools/run-tests.R 2>&1 | tee -a "$log" | tail -n 3
Rscript tools/fuzz.R "$calls" 900 2>&1 | tee -a "$log"
count=$(grep -cE "$reports" "$log" || true)
echo "sanitizer reports: $count"
[ "$count" -eq 0 ]
