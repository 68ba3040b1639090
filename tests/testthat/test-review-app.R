# The app's logic, without a browser (tests/browser drives it in chromium).
skip_if_not_installed("shiny")

theoph <- datasets::Theoph
theoph$Subject <- as.character(theoph$Subject)
times_of <- function(subject) theoph$Time[theoph$Subject == subject]
review_fit <- function(...) {
  nca(theoph, time = "Time", by = "Subject", dose = 320,
      flags = nca_flags(min_r2adj = 0.995), ...)
}
row_named <- function(fit, subject) as.character(which(fit$Subject == subject))

test_that("a brush with a reason fits the samples it holds; none without", {
  fit <- review_fit()
  t3 <- times_of("3")
  shiny::testServer(review_app(fit, dir = withr::local_tempdir()), {
    session$setInputs(profile = row_named(fit, "3"), log = TRUE)
    session$setInputs(plot_brush = list(xmin = t3[6] - 0.1, xmax = t3[10] + 0.1))
    expect_match(output$status, "Type the reason")
    expect_equal(nrow(state()$decisions), 0)
    session$setInputs(reason = "  absorption still running  ")
    session$setInputs(plot_brush = list(xmin = t3[6] - 0.1, xmax = t3[10] + 0.1))
    decisions <- state()$decisions
    expect_equal(decisions[c("action", "start", "end", "reason")],
                 data.frame(action = "range", start = t3[6], end = t3[10],
                            reason = "absorption still running"))
    expect_identical(state()$fit$LAMZ, apply_review(fit, decisions)$LAMZ)
    session$setInputs(reason = "x", plot_brush = list(xmin = t3[6] + 0.01,
                                                      xmax = t3[6] + 0.02))
    expect_match(output$status, "at least two samples")
    expect_equal(nrow(state()$decisions), 1)
    session$setInputs(undo = 1)
    expect_equal(nrow(state()$decisions), 0)
    expect_identical(state()$fit, fit)
  })
})

test_that("reset drops the profile's decisions, and undoes the result's own choices", {
  t1 <- times_of("1")
  t2 <- times_of("2")
  fit <- review_fit(lambda_z = lambda_z_control(
    ranges = data.frame(Subject = "1", start = t1[5], end = t1[11])))
  start <- data.frame(Subject = "2", action = "exclude", time = t2[11],
                      start = NA, end = NA, reason = "outlier")
  shiny::testServer(review_app(fit, decisions = start), {
    expect_equal(nrow(state()$decisions), 1)
    session$setInputs(profile = row_named(fit, "2"), reset = 1)
    expect_equal(nrow(state()$decisions), 0)
    session$setInputs(profile = row_named(fit, "1"), reset = 2)
    expect_match(output$status, "Type the reason")
    session$setInputs(reason = "the rule fits well", reset = 3)
    expect_equal(state()$decisions$action, "reset")
    rule <- review_fit()
    expect_identical(state()$fit$LAMZ, rule$LAMZ)
    expect_match(output$decisions, "the rule fits well")
  })
})

test_that("files are saved in the folder, and a bad file changes nothing", {
  fit <- review_fit()
  dir <- withr::local_tempdir()
  t4 <- times_of("4")
  good <- data.frame(Subject = "4", action = "exclude", time = t4[10],
                     start = NA, end = NA, reason = "outlier")
  write_decisions(good, file.path(dir, "good.yaml"))
  write_decisions(transform(good, Subject = "40"), file.path(dir, "unknown.csv"))
  write_decisions(transform(good, time = 5), file.path(dir, "time.csv"))
  shiny::testServer(review_app(fit, dir = dir), {
    session$setInputs(decisions_file = "good.yaml", load = 1)
    expect_match(output$status, "1 decision loaded")
    expect_identical(state()$fit$LAMZ, apply_review(fit, good)$LAMZ)
    for (bad in c("unknown.csv", "time.csv", "absent.csv")) {
      session$setInputs(decisions_file = bad, load = 2)
      expect_match(output$status, "^Not loaded: ")
      expect_equal(state()$decisions$Subject, "4")
    }
    # A path typed into the box still writes into the folder.
    session$setInputs(decisions_file = "../elsewhere/saved.csv", save = 1)
    expect_true(file.exists(file.path(dir, "saved.csv")))
    session$setInputs(save_code = 1)
    expect_match(readLines(file.path(dir, "review.R"))[[1]], "1 decision,")
  })
})

test_that("the table shows the profiles the filters keep", {
  fit <- review_fit()
  shiny::testServer(review_app(fit), {
    session$setInputs(flagged_only = FALSE)
    expect_equal(shown(), seq_len(nrow(fit)))
    session$setInputs(flagged_only = TRUE)
    expect_equal(shown(), which(fit$FLGR2ADJ))
    session$setInputs(flagged_only = FALSE, filter_1 = c("2", "5"))
    expect_equal(shown(), which(fit$Subject %in% c("2", "5")))
  })
})

test_that("the app refuses a bad start before it opens", {
  fit <- review_fit()
  bad <- data.frame(Subject = "99", action = "reset", time = NA, start = NA,
                    end = NA, reason = "x")
  expect_error(review_app(fit, decisions = bad), "does not hold",
               class = "quenfold_error")
  expect_error(review_app(theoph), "must be a result of nca")
  expect_error(review_app(fit, outputs = list(1)), "named list")
})

test_that("the app's undo takes back the last change, and no other profile's decision", {
  fit <- trial_fit()
  row_of <- function(subject) as.character(which(fit$Subject == subject))
  t1 <- trial_times("1")
  t10 <- trial_times("10")
  ranges <- rbind(one_decision("1", "range", start = t1[7], end = t1[11]),
                  one_decision("10", "range", start = t10[7], end = t10[11]))
  expected <- apply_review(fit, ranges)$LAMZ
  shiny::testServer(review_app(fit, decisions = ranges), {
    before <- state()$decisions
    session$setInputs(profile = row_of("1"), reason = "the rule fits", reset = 1)
    expect_false(any(state()$decisions$Subject == "1" &
                       state()$decisions$action == "range"))
    session$setInputs(undo = 1)
    expect_identical(state()$decisions, before)
    expect_identical(state()$fit$LAMZ, expected)
  })
})

test_that("a reviewed result opened in the app saves all of its decisions", {
  original <- trial_fit()
  t1 <- trial_times("1")
  t2 <- trial_times("2")
  pass_one <- one_decision("1", "exclude", time = t1[11], reason = "first pass")
  both <- rbind(pass_one, one_decision("2", "range", start = t2[7], end = t2[11],
                                       reason = "second pass"))
  # Both passes, given to the original result, make what the app shows.
  expected <- apply_review(original, both)$LAMZ
  folder <- withr::local_tempdir()
  shiny::testServer(review_app(apply_review(original, pass_one), dir = folder), {
    session$setInputs(profile = as.character(which(original$Subject == "2")),
                      reason = "second pass",
                      plot_brush = list(xmin = t2[7] - 0.1, xmax = t2[11] + 0.1))
    expect_identical(state()$fit$LAMZ, expected)
    session$setInputs(decisions_file = "all.csv", save = 1)
    expect_identical(apply_review(original, file.path(folder, "all.csv"))$LAMZ,
                     expected)
  })
})

test_that("a decision that clears the chosen profile's flag keeps it listed", {
  base <- trial_fit()
  # A profile whose last three samples fit better than its best fit does.
  last_three <- function(subject) {
    t <- trial_times(subject)
    one_decision(subject, "range", start = t[9], end = t[11])
  }
  gains <- vapply(as.character(base$Subject), function(s) {
    apply_review(base, last_three(s))$R2ADJ[base$Subject == s] -
      base$R2ADJ[base$Subject == s]
  }, numeric(1))
  subject <- names(which.max(gains))
  row <- which(base$Subject == subject)
  ranged <- apply_review(base, last_three(subject))$R2ADJ[[row]]
  fit <- trial_fit(flags = nca_flags(min_r2adj = (ranged + base$R2ADJ[[row]]) / 2))
  t <- trial_times(subject)
  shiny::testServer(review_app(fit), {
    session$setInputs(flagged_only = TRUE, profile = as.character(row))
    expect_true(row %in% shown())
    session$setInputs(reason = "late phase",
                      plot_brush = list(xmin = t[9] - 0.1, xmax = t[11] + 0.1))
    expect_false(state()$fit$FLGR2ADJ[[row]])
    expect_true(row %in% shown())
    session$setInputs(filter_1 = "none of them")
    expect_false(row %in% shown())
  })
})

test_that("a reviewed result opened with more decisions applies each once", {
  fit <- trial_fit()
  first <- one_decision("1", "exclude", time = trial_times("1")[10])
  more <- one_decision("5", "range", start = trial_times("5")[7], end = trial_times("5")[11])
  shiny::testServer(review_app(apply_review(fit, first), decisions = more), {
    expect_equal(review_decisions(state()$fit)$Subject, c("1", "5"))
  })
  empty <- theoph
  empty$conc[empty$Subject == "2"] <- NA
  blank <- suppressWarnings(nca(empty, time = "Time", by = "Subject", dose = 320))
  grDevices::pdf(NULL)
  withr::defer(grDevices::dev.off())
  expect_silent(draw_review_plot(review_layers(blank, which(blank$Subject == "2"), TRUE), TRUE))
})
