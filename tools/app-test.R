# The browser tests of the review app (tests/browser), in Debian's chromium.
# With QUENFOLD_SCREENSHOTS set, the tests leave their screenshots there.
chromium <- Sys.which(c("chromium", "chromium-browser", "google-chrome"))
chromium <- chromium[nzchar(chromium)]
if (length(chromium) == 0) stop("no chromium found: run `make app-test`, which installs it")
Sys.setenv(CHROMOTE_CHROME = chromium[[1]], NOT_CRAN = "true")
screenshots <- Sys.getenv("QUENFOLD_SCREENSHOTS")
if (nzchar(screenshots)) {
  dir.create(screenshots, recursive = TRUE, showWarnings = FALSE)
  # The tests run in their own directory.
  Sys.setenv(QUENFOLD_SCREENSHOTS = normalizePath(screenshots))
}
testthat::test_dir("tests/browser", reporter = "summary", stop_on_failure = TRUE)
