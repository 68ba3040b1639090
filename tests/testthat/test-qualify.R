# qualify(): the report it writes, and that each stage fails where it must.
# The OQ's cases themselves run in test-peers.R and the other peer tests.

theoph_fit <- function() {
  nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
}

test_that("qualify() writes the cases it returns as CSV, JSON and a self-contained page", {
  skip_if_not_installed("jsonlite")
  dir <- withr::local_tempfile()
  cases <- suppressMessages(qualify(dir))
  files <- attr(cases, "files")
  expect_setequal(names(files), c("html", "csv", "json"))
  expect_equal(utils::read.csv(files[["csv"]], stringsAsFactors = FALSE), cases,
               ignore_attr = TRUE)
  expect_identical(jsonlite::read_json(files[["json"]], simplifyVector = TRUE)$cases$id,
                   cases$id)
  page <- paste(readLines(files[["html"]]), collapse = "\n")
  expect_false(grepl("<script|<link|src=", page))
  for (line in attr(cases, "summary")) expect_true(grepl(line, page, fixed = TRUE))
  expect_named(cases, c("id", "stage", "source", "rule", "expected", "obtained",
                        "tolerance", "pass"))
  expect_identical(anyDuplicated(cases$id), 0L)
  # Figures as written, not padded to a common width.
  expect_false(any(grepl("^ | $", c(cases$expected, cases$obtained))))
})

test_that("the summary names the stage, its count, the peers and the versions", {
  cases <- suppressMessages(qualify(withr::local_tempfile()))
  oq <- cases[cases$stage == "OQ", ]
  expect_true(all(oq$pass))
  expect_match(attr(cases, "summary")[[2]],
               sprintf("^OQ: %d of %d cases passed against NonCompart [0-9.]+, PKNCA [0-9.]+.* on [0-9-]+, quenfold %s, R %s",
                       nrow(oq), nrow(oq), utils::packageVersion("quenfold"),
                       getRversion()))
  expect_match(attr(cases, "summary")[[3]], "^PQ: no stored results given")
  expect_true(all(grepl("^computations: |^urine: |^sparse: |^bioequivalence: ",
                        oq$rule)))
})

test_that("a slip in a derived parameter fails its OQ cases", {
  study <- read_qualification("single-dose.csv")
  peer <- read_qualification("noncompart.csv")
  peer <- peer[peer$method == "linear", ]
  ours <- nca(study, by = "subject", dose = "dose", route = "route",
              duration = "duration", auc_method = "linear")
  ours$AUCIFO <- ours$AUCIFO * (1 + 1e-8)
  ours$CMAXD <- NULL
  cases <- peer_cases(ours, peer[c("subject", "AUCIFO", "AUCLST", "CMAXD")],
                      "subject", same_arithmetic, list(), "NonCompart", "OQ/x")
  failed <- cases$id[!cases$pass]
  expect_setequal(failed, c(paste0("OQ/x/AUCIFO/", peer$subject[!is.na(peer$AUCIFO)]),
                            paste0("OQ/x/CMAXD/", peer$subject), "OQ/x/CMAXD/compared"))
})

test_that("a column with no value on either side fails rather than passing on NAs", {
  cases <- value_cases("OQ/x/AUCIFO", c("a", "b"), "peer", "rule",
                       c(NA_real_, NA_real_), c(NA_real_, NA_real_), 1e-10)
  expect_identical(cases$id[!cases$pass], "OQ/x/AUCIFO/compared")
  expect_identical(cases$obtained[!cases$pass], "no profile has a value to compare")
})

test_that("the IQ checks the installed files against their MD5 file, and fails without one", {
  dir <- withr::local_tempdir()
  writeLines("a", file.path(dir, "DESCRIPTION"))
  dir.create(file.path(dir, "R"))
  writeLines("b", file.path(dir, "R", "quenfold"))
  expect_false(iq_checksums(dir)$pass)
  expect_match(iq_checksums(dir)$obtained, "no MD5 file")
  sums <- tools::md5sum(c(file.path(dir, "DESCRIPTION"), file.path(dir, "R", "quenfold")))
  writeLines(paste0(sums, " *", c("DESCRIPTION", "R/quenfold")), file.path(dir, "MD5"))
  expect_true(iq_checksums(dir)$pass)
  expect_true(tools::checkMD5sums("quenfold", dir))
  writeLines("changed", file.path(dir, "R", "quenfold"))
  expect_false(iq_checksums(dir)$pass)
  expect_identical(iq_checksums(dir)$obtained, "changed or missing: R/quenfold")
  # A record of nothing checks nothing.
  for (lines in list(character(0), "not a checksum line")) {
    writeLines(lines, file.path(dir, "MD5"))
    expect_false(iq_checksums(dir)$pass)
    expect_match(iq_checksums(dir)$obtained, "lists no checksums")
  }
})

test_that("the IQ reads the versions a DESCRIPTION requires", {
  required <- required_packages(list(Depends = "R (>= 4.1.0)",
                                     Imports = "ggplot2,\n    Rcpp (>= 1.0.5), methods"))
  expect_identical(required$package, c("R", "ggplot2", "Rcpp", "methods"))
  expect_identical(required$operator, c(">=", "", ">=", ""))
  expect_true(version_meets("4.2.2", ">=", "4.1.0"))
  expect_false(version_meets("4.0.5", ">=", "4.1.0"))
  expect_false(version_meets("not installed", "", ""))
})

test_that("the PQ re-runs stored results, from files or objects, and lists every changed figure", {
  fit <- theoph_fit()
  path <- withr::local_tempfile(fileext = ".rds")
  saveRDS(fit, path)
  changed <- fit
  changed$AUCLST[2] <- changed$AUCLST[2] * 1.001
  dir <- withr::local_tempfile()
  cases <- suppressMessages(qualify(dir, results = list(path, changed = changed)))
  pq <- cases[cases$stage == "PQ", ]
  expect_identical(pq$id[!pq$pass],
                   sprintf("PQ/changed/AUCLST/Subject=%s", fit$Subject[2]))
  changes <- attr(cases, "changes")
  expect_identical(changes$profile, paste0("Subject=", fit$Subject[2]))
  expect_identical(as.numeric(changes$stored), changed$AUCLST[2])
  expect_equal(as.numeric(changes$now), fit$AUCLST[2], tolerance = 1e-14)
  expect_true(file.exists(attr(cases, "files")[["changes"]]))
  expect_match(attr(cases, "summary")[[3]], sprintf("^PQ: %d of %d figures passed",
                                                    nrow(pq) - 1, nrow(pq)))
  within <- suppressMessages(qualify(dir, results = list(changed = changed),
                                     tolerance = 0.01))
  expect_true(all(within$pass[within$stage == "PQ"]))
})

test_that("qualify() refuses what it cannot qualify, naming the argument", {
  dir <- withr::local_tempfile()
  expect_error(qualify(dir, results = list(data.frame(x = 1))),
               "`results\\[\\[1\\]\\]` is a data.frame, not a result of nca()")
  expect_error(qualify(dir, results = file.path(dir, "none.rds")),
               "`results` names a file that does not exist")
  expect_error(qualify(c("a", "b")), "`dir` must be the path of one folder")
  for (tolerance in list(-1, Inf, 1, NA)) {
    expect_error(qualify(dir, tolerance = tolerance),
                 "`tolerance` must be one relative difference from 0 to below 1")
  }
  expect_error(qualify(dir, results = character()), "`results` is empty")
  blocker <- withr::local_tempfile()
  writeLines("a file", blocker)
  expect_error(qualify(file.path(blocker, "report")),
               "`dir` cannot be created or written", class = "quenfold_error")
})

test_that("the PQ fails a stored result whose figures were taken out or doubled", {
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
  removed <- fit
  removed$AUCIFO <- NULL
  hidden <- fit
  info <- attr(hidden, "nca")
  info$columns <- setdiff(info$columns, "AUCIFO")
  attr(hidden, "nca") <- info
  hidden$AUCIFO[3] <- 1
  lean <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
              keep_samples = FALSE)
  cases <- suppressMessages(qualify(withr::local_tempdir(),
                                    results = list(removed = removed, hidden = hidden,
                                                   twice = fit[c(1, 1), ], lean = lean)))
  failed <- cases[cases$stage == "PQ" & !cases$pass, ]
  expect_length(grep("^PQ/removed/AUCIFO/", failed$id), nrow(fit))
  expect_true(any(grepl("^PQ/hidden/AUCIFO/", failed$id)))
  expect_true("PQ/twice/profiles" %in% failed$id)
  expect_match(failed$obtained[failed$id == "PQ/lean/update"], "keeps no samples")
})

test_that("the PQ compares a result's own figures, not columns added to it", {
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
  fit$label <- "added by the analyst"
  stored <- tempfile(fileext = ".rds")
  saveRDS(fit, stored)
  cases <- suppressMessages(qualify(tempfile(), results = stored))
  pq <- cases[cases$stage == "PQ", ]
  expect_true(all(pq$pass))
  expect_false(any(grepl("/label/", pq$id)))
})
