#!/usr/bin/env bash
# Builds the package with ThreadSanitizer and runs the tests of the threaded
# study pass under it: any data race between its workers, or between them
# and R's thread, fails the run. Meant to run under tools/with-makevars.sh
# tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
# Loading the build needs the TSan runtime, which only the run below has.
Rscript tools/install.R --no-test-load 2>&1 | tail -n 3

# R's front-end scripts crash under the preloaded TSan runtime, so R's own
# binary is run, with the environment those scripts would have given it.
eval "$(Rscript -e 'for (v in c("R_HOME", "R_SHARE_DIR", "R_INCLUDE_DIR", "R_DOC_DIR", "LD_LIBRARY_PATH", "R_LIBS")) cat(sprintf("export %s=%s\n", v, shQuote(Sys.getenv(v))))')"
# TSan needs the fixed memory layout that a randomised one denies it; it
# exits with 66 after any report.
LD_PRELOAD=$(gcc -print-file-name=libtsan.so) \
  TSAN_OPTIONS=exitcode=66 \
  setarch -R "$R_HOME/bin/exec/R" --vanilla --no-echo -f tools/run-tests.R \
  --args "^threads$"
