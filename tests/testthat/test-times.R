# Time columns as numbers, date-times or durations, on one numeric axis.
# Expected instants are counted by hand from 1970-01-01 UTC: 2020-01-01 is
# day 50 * 365 + 12 leap days = 18262, so 2020-01-15T08:00Z is
# (18262 + 14) * 86400 + 8 * 3600 = 1579075200 seconds.

parse <- function(x, tz = "UTC") {
  quenfold:::parse_iso8601(x, "`time` column `PCDTC`", tz)
}

test_that("the ISO 8601 forms of SDTM and ADaM give their instants", {
  cases <- data.frame(
    text = c("2020-01-15T08:00", "2020-01-15T08:00:30",
             "2020-01-15 08:00:30.25", "2020-01-15T08:00Z",
             "2020-01-15T08:00+02:00", "2020-01-15T08:00-0530",
             "2020-01-15T08:00:00.5+01:00", "1969-12-31T23:59",
             "2000-02-29T12:00", " 2020-01-15T08:00  "),
    seconds = c(1579075200, 1579075230, 1579075230.25, 1579075200,
                1579075200 - 2 * 3600, 1579075200 + 5.5 * 3600,
                1579075200.5 - 3600, -60,
                # 30 * 365 + 7 leap days to 2000-01-01, then 31 + 28 days.
                (10957 + 59) * 86400 + 12 * 3600, 1579075200)
  )
  parsed <- parse(cases$text)
  expect_s3_class(parsed, "POSIXct")
  expect_identical(attr(parsed, "tzone"), "UTC")
  expect_identical(as.double(parsed), cases$seconds)
  expect_identical(as.double(parse(c("", NA, "2020-01-15T08:00"))),
                   c(NA, NA, 1579075200))
  expect_identical(as.double(parse(character(0))), numeric(0))
})

test_that("text without an offset is local time in `tz`; an offset fixes the instant", {
  # Paris is one hour ahead of UTC in winter, two in summer:
  # 2020-07-15 is day 18262 + 182 + 14.
  paris <- parse(c("2020-01-15T09:00", "2020-07-15T10:00", "2020-01-15T08:00Z"),
                 tz = "Europe/Paris")
  expect_identical(as.double(paris),
                   c(1579075200, 18458 * 86400 + 8 * 3600, 1579075200))
  expect_identical(attr(paris, "tzone"), "Europe/Paris")
  expect_identical(as.double(parse("2020-01-15T03:00", "America/New_York")),
                   1579075200)
  expect_error(parse("2021-03-28T02:30", "Europe/Paris"),
               "\"2021-03-28T02:30\" \\(row 1\\), a time that does not exist in time zone Europe/Paris",
               class = "quenfold_error")
  expect_error(parse("2020-01-15T08:00", "Mars/Olympus"), "`tz` must be the name",
               class = "quenfold_error")
})

test_that("partial, malformed and impossible date-times are refused with their row", {
  cases <- data.frame(
    text = c("2020-01-15", "2020-01", "2020", "2020-01-15T08",
             "2020-13-01T08:00", "2021-02-29T08:00", "2020-04-31T08:00",
             "2020-01-15T25:00", "2020-01-15T24:00", "2020-01-15T08:60",
             "2020-01-15T08:00:60", "2020-01-15T08:00+24:00",
             "15/01/2020 08:00", "2020-01-15T8:00"),
    problem = c("a date without a time of day", "a partial date",
                "a partial date", "a time of day without minutes",
                "(month 13)", "(day 29 of month 02)", "(day 31 of month 04)",
                "(time of day 25:00)", "(time of day 24:00)",
                "(time of day 08:60)", "(second 60)",
                "(offset from UTC)", "which is not an ISO 8601 date-time",
                "which is not an ISO 8601 date-time")
  )
  impossible <- startsWith(cases$problem, "(")
  cases$problem[impossible] <- paste("which is not a date-time of the calendar",
                                     cases$problem[impossible])
  for (i in seq_len(nrow(cases))) {
    message <- sprintf("`time` column `PCDTC` holds \"%s\" (row 3), %s",
                       cases$text[[i]], cases$problem[[i]])
    expect_error(parse(c("2020-01-15T08:00", NA, cases$text[[i]], "x")),
                 message, fixed = TRUE, class = "quenfold_error")
  }
  expect_error(parse("2020-01-15"),
               "sample and dose times need hours and minutes", class = "quenfold_error")
})

test_that("each kind of time column is known, and dates and others are refused", {
  kind <- function(x) quenfold:::time_kind(x, "`time` column `t`")
  expect_identical(kind(c(0, 1.5)), "number")
  expect_identical(kind(1:3), "number")
  expect_identical(kind(Sys.time()), "datetime")
  expect_identical(kind(as.POSIXlt("2020-01-15 08:00", tz = "UTC")), "datetime")
  expect_identical(kind("2020-01-15T08:00"), "datetime")
  expect_identical(kind(as.difftime(1, units = "hours")), "duration")
  expect_error(kind(as.Date("2020-01-15")),
               "`time` column `t` holds dates without a time of day",
               class = "quenfold_error")
  expect_error(kind(factor("1")), "`time` column `t` must hold numbers.*not a factor",
               class = "quenfold_error")
  expect_error(kind(TRUE), "not of type logical", class = "quenfold_error")
})

test_that("the time unit is read from its common spellings", {
  seconds <- quenfold:::time_unit_seconds
  spellings <- list(`1` = c("s", "sec", "second", "Seconds"),
                    `60` = c("min", "minute", "MINUTES"),
                    `3600` = c("h", "hr", "hour", "Hours"),
                    `86400` = c("d", "day", "days"),
                    `604800` = c("wk", "week", "weeks"))
  for (value in names(spellings)) {
    for (unit in spellings[[value]]) expect_identical(seconds(unit), as.double(value))
  }
  expect_identical(seconds(NULL), 3600)
  expect_error(seconds("month"), "need a time unit of s, min, h, d or wk.*\"month\"",
               class = "quenfold_error")
  expect_error(seconds(c("h", "d")), "not of type character", class = "quenfold_error")
})

test_that("date-times and durations come on the axis in the analysis's unit", {
  axis <- function(x, unit) quenfold:::as_time_axis(x, "`time` column `t`", unit)
  paris <- as.POSIXct("2020-01-15 09:00", tz = "Europe/Paris")
  new_york <- as.POSIXct("2020-01-15 03:00", tz = "America/New_York")
  expect_identical(axis(paris, "h")$value, axis(new_york, "h")$value)
  expect_identical(axis(paris, NULL), list(value = 1579075200 / 3600, kind = "datetime"))
  expect_identical(axis("2020-01-15T08:00", "min")$value, 1579075200 / 60)
  expect_equal(axis("2020-01-15T08:00+00:00", "d")$value, 18276 + 1 / 3)
  expect_identical(axis(as.POSIXlt(paris), "s")$value, 1579075200)
  expect_identical(axis(c(paris, NA), "h")$value, c(1579075200 / 3600, NA))
  expect_identical(axis(as.difftime(c(90, NA), units = "mins"), "h"),
                   list(value = c(1.5, NA), kind = "duration"))
  expect_identical(axis(as.difftime(3, units = "hours"), "days")$value, 0.125)
  # Numbers are in the analysis's unit already, whatever it is.
  expect_identical(axis(c(0L, 2L), "cycles"), list(value = c(0, 2), kind = "number"))
  expect_error(axis(paris, "cycles"), "\"cycles\"", class = "quenfold_error")
})
