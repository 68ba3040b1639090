# Runs the test suite against the installed package and ends with a
# "N passed, N failed" line; exits non-zero when any test fails.
#
# Usage: Rscript tools/run-tests.R [filter]
#
# QUENFOLD_SKIP_TESTS, a regular expression of test files' names (without
# "test-" and ".R"), leaves those files out.

# Snapshot tests run only off CRAN.
Sys.setenv(NOT_CRAN = "true")
filter <- commandArgs(trailingOnly = TRUE)
filter <- if (length(filter) > 0) filter[[1]] else NULL
skip <- Sys.getenv("QUENFOLD_SKIP_TESTS")
if (nzchar(skip)) {
  names <- sub("^test-(.*)\\.R$", "\\1",
               list.files("tests/testthat", "^test-.*\\.R$"))
  asked <- if (is.null(filter)) TRUE else grepl(filter, names)
  kept <- names[!grepl(skip, names) & asked]
  filter <- paste0("^(", paste(kept, collapse = "|"), ")$")
}
results <- testthat::test_dir(
  "tests/testthat",
  package = "quenfold",
  load_package = "installed",
  filter = filter,
  stop_on_failure = FALSE
)
summary <- as.data.frame(results)
failed <- sum(summary$failed) + sum(summary$error)
passed <- sum(summary$nb) - sum(summary$failed) - sum(summary$skipped)
cat(sprintf("\ntests: %d passed, %d failed, %d skipped\n",
            passed, failed, sum(summary$skipped)))
quit(status = if (failed > 0) 1 else 0)
