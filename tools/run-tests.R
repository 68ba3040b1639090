# Runs the test suite against the installed package and ends with a
# "N passed, N failed" line; exits non-zero when any test fails.
#
# Usage: Rscript tools/run-tests.R [filter]

# Snapshot tests run only off CRAN.
Sys.setenv(NOT_CRAN = "true")
filter <- commandArgs(trailingOnly = TRUE)
results <- testthat::test_dir(
  "tests/testthat",
  package = "quenfold",
  load_package = "installed",
  filter = if (length(filter) > 0) filter[[1]] else NULL,
  stop_on_failure = FALSE
)
summary <- as.data.frame(results)
failed <- sum(summary$failed) + sum(summary$error)
passed <- sum(summary$nb) - sum(summary$failed) - sum(summary$skipped)
cat(sprintf("\ntests: %d passed, %d failed, %d skipped\n",
            passed, failed, sum(summary$skipped)))
quit(status = if (failed > 0) 1 else 0)
