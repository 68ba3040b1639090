awkward_decisions <- function() {
  data.frame(
    USUBJID = c("001", "001", "010"), PERIOD = c(1L, 1L, 2L),
    action = c("exclude", "range", "reset"),
    time = c(1 / 3, NA, NA), start = c(NA, 100 + 2 / 3, NA), end = c(NA, 1e5 / 7, NA),
    reason = c("said \"haemolysed\", re-assayed", "line one\nline two",
               "\u00e9chantillon hors fen\u00eatre"),
    stringsAsFactors = FALSE)
}

test_that("decisions read back exactly from CSV and YAML", {
  decisions <- awkward_decisions()
  for (extension in c(".csv", ".yaml", ".yml")) {
    file <- withr::local_tempfile(fileext = extension)
    expect_identical(write_decisions(decisions, file), file)
    back <- read_decisions(file)
    # Keys come back as text unless the file holds numbers (YAML does).
    back$PERIOD <- as.integer(back$PERIOD)
    expect_identical(back[names(decisions)], decisions, label = extension)
  }
  file <- withr::local_tempfile(fileext = ".csv")
  write_decisions(decisions, file)
  expect_match(readLines(file)[[2]], "^\"001\",\"1\",\"exclude\",\"0.3333333333333333\"")
})

test_that("decisions without times, or none at all, read back", {
  resets <- data.frame(Subject = "1", action = "reset", time = NA_real_,
                       start = NA_real_, end = NA_real_, reason = "rule")
  for (decisions in list(resets, resets[0, ])) {
    for (extension in c(".csv", ".yaml")) {
      file <- withr::local_tempfile(fileext = extension)
      write_decisions(decisions, file)
      back <- read_decisions(file)
      expect_identical(nrow(back), nrow(decisions))
      expect_identical(back[decision_fields], decisions[decision_fields])
    }
  }
})

test_that("a reviewed result writes its own decisions", {
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
  time <- datasets::Theoph$Time[datasets::Theoph$Subject == "1"][10]
  reviewed <- apply_review(fit, data.frame(Subject = "1", action = "exclude",
                                           time = time, start = NA, end = NA,
                                           reason = "outlier"))
  file <- withr::local_tempfile(fileext = ".csv")
  write_decisions(reviewed, file)
  expect_identical(as.data.frame(apply_review(fit, file)), as.data.frame(reviewed))
  expect_identical(review_decisions(apply_review(fit, file))$Subject, "1")
})

test_that("unreadable decisions files are refused with the file named", {
  dir <- withr::local_tempdir()
  write_file <- function(name, lines) {
    path <- file.path(dir, name)
    writeLines(lines, path)
    path
  }
  cases <- list(
    list(file.path(dir, "absent.csv"), "does not exist"),
    list(write_file("d.txt", "x"), "must end in .csv, .yaml or .yml"),
    list(write_file("time.csv", c("USUBJID,action,time,start,end,reason",
                                  "1,exclude,soon,,,why")),
         "holds \"soon\" in `time` \\(decision 1\\), which is no number"),
    list(write_file("cols.csv", c("USUBJID,action,time", "1,exclude,2")),
         "has no column `start`"),
    list(write_file("list.yaml", "decisions: 3"), "must hold a list `decisions`"),
    list(write_file("nested.yaml", c("decisions:", "- action: [a, b]")),
         "holds a list in `action`"),
    list(write_file("broken.yaml", c("decisions:", "  - [unclosed")),
         "cannot be read as YAML")
  )
  for (case in cases) {
    expect_error(read_decisions(case[[1]]), case[[2]], class = "quenfold_error")
  }
  expect_error(write_decisions(data.frame(a = 1), file.path(dir, "x.csv")),
               "must be a decisions table")
})

test_that("decisions on profiles keyed by a date read back from files and code", {
  data <- datasets::Theoph
  data$DAY <- as.Date("2024-01-01") + as.integer(as.character(data$Subject))
  fit <- nca(data, time = "Time", conc = "conc", by = "DAY", dose = "Dose")
  decisions <- data.frame(DAY = as.Date("2024-01-02"), action = "exclude",
                          time = trial_times("1")[11], start = NA, end = NA,
                          reason = "late")
  reviewed <- apply_review(fit, decisions)
  # Subject 1 with its last sample left out, fitted by hand as the best fit
  # then finds it: the three samples before it.
  kept <- datasets::Theoph[datasets::Theoph$Subject == "1", ][8:10, ]
  hand <- -unname(coef(lm(log(conc) ~ Time, kept))[2])
  expect_equal(reviewed$LAMZ[reviewed$DAY == as.Date("2024-01-02")], hand)
  for (extension in c(".csv", ".yaml")) {
    file <- withr::local_tempfile(fileext = extension)
    write_decisions(reviewed, file)
    expect_identical(apply_review(fit, file)$LAMZ, reviewed$LAMZ)
  }
  code <- review_code(reviewed)
  session <- new.env(parent = globalenv())
  session$data <- data
  eval(parse(text = code), session)
  expect_identical(session$fit$LAMZ, reviewed$LAMZ)
})

test_that("a file of no decisions, written in either format, applies as none", {
  fit <- trial_fit()
  for (extension in c(".csv", ".yaml")) {
    file <- withr::local_tempfile(fileext = extension)
    write_decisions(review_decisions(fit), file)
    expect_identical(as.data.frame(apply_review(fit, file)), as.data.frame(fit))
  }
})

test_that("date keys given as text and as dates make one table", {
  data <- datasets::Theoph
  data$day <- as.Date("2024-01-01") + as.integer(as.character(data$Subject)) %% 2
  fit <- nca(data, time = "Time", by = c("day", "Subject"), dose = "Dose")
  as_text <- data.frame(day = "2024-01-02", Subject = "3", action = "exclude",
                        time = trial_times("3")[10], start = NA, end = NA, reason = "x")
  as_date <- transform(as_text, day = as.Date("2024-01-02"), Subject = "1",
                       time = trial_times("1")[10])
  both <- review_decisions(apply_review(apply_review(fit, as_text), as_date))
  expect_identical(both$day, as.Date(c("2024-01-02", "2024-01-02")))
})

test_that("a YAML file without its list of decisions is refused", {
  dir <- withr::local_tempdir()
  cases <- list(c("- Subject: '1'", "  action: exclude"), "decision: []",
                c("decisions:", "- time: {a: 1}"))
  for (lines in cases) {
    file <- file.path(dir, "d.yaml")
    writeLines(lines, file)
    expect_error(read_decisions(file), "must hold a list `decisions`|holds a list in `time`",
                 class = "quenfold_error")
  }
})
