# Dose records expanded into one row per dose.

utc <- function(x) as.POSIXct(x, tz = "UTC", format = "%Y-%m-%d %H:%M")

test_that("additional doses follow their row at each interval; other rows stay", {
  doses <- data.frame(ID = c(2, 1, 1), TIME = c(0, 0, 48), AMT = c(100, 50, 50),
                      ADDL = c(3L, 0L, NA), II = c(12, 24, NA))
  expected <- data.frame(ID = c(1, 1, 2, 2, 2, 2), TIME = c(0, 48, 0, 12, 24, 36),
                         AMT = c(50, 50, 100, 100, 100, 100),
                         ADDL = c(0L, NA, 0L, 0L, 0L, 0L),
                         II = c(24, NA, 12, 12, 12, 12))
  expect_identical(expand_addl(doses), expected)
  # Without keys the doses are one subject's, in time order.
  single <- expand_addl(doses[1:2, ], keys = NULL)
  expect_identical(single$TIME, c(0, 0, 12, 24, 36))
  expect_identical(single$AMT, c(100, 50, 100, 100, 100))
})

test_that("additional doses of date-times and durations are `unit`s apart", {
  start <- as.POSIXct("2020-01-15 08:00", tz = "America/New_York")
  from_posixct <- expand_addl(data.frame(ID = 1, TIME = start, ADDL = 2, II = 12))
  expect_identical(as.double(from_posixct$TIME),
                   as.double(start) + c(0, 12, 24) * 3600)
  expect_identical(attr(from_posixct$TIME, "tzone"), "America/New_York")
  from_text <- expand_addl(data.frame(ID = 1, TIME = "2020-01-15T08:00", ADDL = 2,
                                      II = 1), unit = "d")
  expect_identical(from_text$TIME, utc(c("2020-01-15 08:00", "2020-01-16 08:00",
                                         "2020-01-17 08:00")))
  local <- expand_addl(data.frame(ID = 1, TIME = "2020-01-15T09:00", ADDL = 0,
                                  II = 0), tz = "Europe/Paris")
  expect_identical(as.double(local$TIME), 1579075200)
  from_difftime <- expand_addl(data.frame(ID = 1, TIME = as.difftime(30, units = "mins"),
                                          ADDL = 2, II = 1))
  expect_identical(from_difftime$TIME, as.difftime(c(30, 90, 150), units = "mins"))
})

test_that("bad additional doses are refused, naming the row", {
  base <- data.frame(ID = c(1, 7), TIME = c(0, 0), ADDL = c(0, 2), II = c(0, 12))
  change <- function(column, value) {
    base[[column]][2] <- value
    base
  }
  cases <- list(
    list(change("ADDL", -1), "`addl` column `ADDL` is -1 in row 2 (ID = 7)"),
    list(change("ADDL", 1.5), "`addl` column `ADDL` is 1.5 in row 2 (ID = 7)"),
    list(change("ADDL", NA), "`addl` column `ADDL` is missing in row 2 (ID = 7), where `ii` column `II` is 12"),
    list(change("II", 0), "`ii` column `II` is 0 in row 2 (ID = 7), where `addl` column `ADDL` is 2"),
    list(change("II", NA), "`ii` column `II` is NA in row 2 (ID = 7)"),
    list(change("TIME", NA), "`time` column `TIME` is missing in row 2 (ID = 7), which has additional doses"),
    list(transform(base, ADDL = as.character(ADDL)), "`addl` column `ADDL` must hold numbers"),
    list(transform(base, TIME = as.Date("2020-01-15")), "`time` column `TIME` holds dates without a time of day"),
    list(base[c("TIME", "ADDL", "II")], "`keys`: `doses` has no column \"ID\""),
    list(base[c("ID", "TIME", "ADDL")], "`ii`: `doses` has no column \"II\"")
  )
  for (case in cases) {
    expect_error(expand_addl(case[[1]]), case[[2]], fixed = TRUE,
                 class = "quenfold_error")
  }
  expect_error(expand_addl(list(TIME = 0)), "`doses` must be a data frame",
               class = "quenfold_error")
  # `unit` is that of II for date-times; numbers are in their own unit.
  expect_error(expand_addl(transform(base, TIME = "2020-01-15T08:00"), unit = "cycle"),
               "\"cycle\"", class = "quenfold_error")
})

ex <- data.frame(
  USUBJID = c("02", "01", "01", "03", "04"),
  EXSEQ = 1:5,
  EXSTDTC = c("2020-01-15T08:00", "2020-01-15T20:00", "2020-01-18T08:00",
              "2020-01-15T09:30", "2020-01-15T08:00"),
  EXENDTC = c("2020-01-17", "2020-01-17", "2020-01-19T08:00",
              "2020-01-15T10:30", "2020-01-15T08:00"),
  EXDOSFRQ = c("QD", "BID", "Q12H", "ONCE", "TID")
)

test_that("EX records give their doses within their end", {
  events <- expand_ex(ex)
  expect_identical(names(events), c("USUBJID", "EXSEQ", "EXSTDTC"))
  # BID from the evening of the 15th through the whole of the 17th; Q12H up
  # to an end that is itself a dose time.
  subject_1 <- c("2020-01-15 20:00", "2020-01-16 08:00", "2020-01-16 20:00",
                 "2020-01-17 08:00", "2020-01-17 20:00",
                 "2020-01-18 08:00", "2020-01-18 20:00", "2020-01-19 08:00")
  # QD through the 17th; ONCE with the end of an infusion; TID ending at its
  # start.
  others <- c("2020-01-15 08:00", "2020-01-16 08:00", "2020-01-17 08:00",
              "2020-01-15 09:30", "2020-01-15 08:00")
  expected <- data.frame(USUBJID = c(rep("01", 8), rep("02", 3), "03", "04"),
                         EXSEQ = c(rep(2L, 5), rep(3L, 3), rep(1L, 3), 4L, 5L),
                         EXSTDTC = utc(c(subject_1, others)))
  expect_identical(events, expected)
})

test_that("the dose times are in `tz`, under the name asked for", {
  one <- data.frame(USUBJID = "01", EXSTDTC = "2020-01-15T09:00",
                    EXENDTC = as.Date("2020-01-16"), EXDOSFRQ = "q12h")
  events <- expand_ex(one, tz = "Europe/Paris", time = "ADTM")
  expect_identical(names(events), c("USUBJID", "ADTM"))
  expect_identical(attr(events$ADTM, "tzone"), "Europe/Paris")
  expect_identical(as.double(events$ADTM), 1579075200 + c(0, 12, 24, 36) * 3600)
  started <- transform(one, EXSTDTC = as.POSIXct("2020-01-15 08:00", tz = "UTC"),
                       EXENDTC = NA)
  started$EXDOSFRQ <- "ONCE"
  expect_identical(as.double(expand_ex(started, end = NULL)$EXSTDTC), 1579075200)
  expect_identical(nrow(expand_ex(started)), 1L)
})

test_that("CDISC frequency codes give their intervals", {
  codes <- c("ONCE", "QD", "QAM", "QHS", "BID", "TID", "QID", "QOD", "QH", "QW",
             "EVERY WEEK", "Q8H", "Q2D", "Q3W", "EVERY 2 WEEKS", "PRN", "QM",
             "Q0H", "2 TIMES PER WEEK")
  hours <- c(0, 24, 24, 24, 12, 8, 6, 48, 1, 168, 168, 8, 48, 504, 336, NA, NA,
             NA, NA)
  expect_identical(quenfold:::frequency_hours(codes), hours)
})

test_that("EX records that cannot give dose times are refused, naming them", {
  change <- function(column, row, value) {
    ex[[column]][row] <- value
    ex
  }
  cases <- list(
    list(change("EXENDTC", 1, ""),
         "`ex` row 1 (USUBJID = 02) has frequency QD but no end: give EXENDTC or one record per dose"),
    list(change("EXSTDTC", 3, "2020-01-17T08:00"),
         "`ex` rows 2 and 3 (USUBJID = 01) both give a dose at 2020-01-17 08:00:00 UTC"),
    list(change("EXSTDTC", 2, "2020-01-15"),
         "`start` column `EXSTDTC` holds \"2020-01-15\" (row 2), a date without a time of day"),
    list(change("EXSTDTC", 4, NA),
         "`start` column `EXSTDTC` is missing in row 4 (USUBJID = 03)"),
    list(change("EXENDTC", 1, "2020-01-14"),
         "`ex` row 1 (USUBJID = 02) ends (EXENDTC \"2020-01-14\") before it starts (EXSTDTC \"2020-01-15T08:00\")"),
    list(change("EXENDTC", 2, "2020-02-30"),
         "`end` column `EXENDTC` holds \"2020-02-30\" (row 2), which is not a date of the calendar"),
    list(change("EXDOSFRQ", 5, "PRN"),
         "`frequency` column `EXDOSFRQ` holds \"PRN\" in row 5 (USUBJID = 04), which is not a frequency of regular doses"),
    list(change("EXDOSFRQ", 5, ""),
         "`frequency` column `EXDOSFRQ` is missing in row 5 (USUBJID = 04)"),
    list(transform(ex, EXSTDTC = 0), "`start` column `EXSTDTC` must hold date-times"),
    list(transform(ex, EXTIME = 1, EXSTDTC = NULL), "`start`: `ex` has no column \"EXSTDTC\"")
  )
  for (case in cases) {
    expect_error(expand_ex(case[[1]]), case[[2]], fixed = TRUE,
                 class = "quenfold_error")
  }
  expect_error(expand_ex(ex, time = "EXSEQ"), "`time` \"EXSEQ\" is already a column",
               class = "quenfold_error")
  expect_error(expand_ex(ex, keys = "EXSTDTC"), "`keys` must not name column \"EXSTDTC\"",
               class = "quenfold_error")
  expect_error(expand_ex(ex, end = "EXSTDTC"), "must name three columns",
               class = "quenfold_error")
})
