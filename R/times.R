# Time columns of real data on one numeric axis. A study's sample and dose
# times come as numbers, as date-times (POSIXct, or ISO 8601 text as in SDTM
# and ADaM) or as durations (difftime); nca() works on numbers, so each kind
# is turned into numbers of the analysis's time unit. Date-times count from
# 1970-01-01 UTC: the caller subtracts an origin per subject. All arithmetic
# is in UTC seconds, so daylight-saving changes cannot shift a time.
#
# `arg` describes the values in messages, as "`time` column `PCDTC`".

# "number", "datetime" or "duration"; any other kind of column is refused.
time_kind <- function(x, arg) {
  if (is_plain_number(x) && !is.logical(x)) return("number")
  if (inherits(x, c("POSIXct", "POSIXlt")) || is.character(x) && !is.object(x)) {
    return("datetime")
  }
  if (inherits(x, "difftime")) return("duration")
  if (inherits(x, "Date")) {
    abort_arg(paste("%s holds dates without a time of day; sample and dose",
                    "times need one: give date-times (POSIXct, or ISO 8601",
                    "text such as \"2020-01-15T08:00\") or numbers."), arg)
  }
  abort_arg(paste("%s must hold numbers, date-times (POSIXct or ISO 8601",
                  "text) or durations (difftime), not %s."),
            arg, describe_type(x))
}

# Seconds per unit of the analysis's time unit; NULL is hours, as for
# nca_units(). Only units of fixed length can measure date-times.
time_unit_seconds <- function(unit) {
  if (is.null(unit)) return(3600)
  seconds <- c(s = 1, sec = 1, secs = 1, second = 1, seconds = 1,
               min = 60, mins = 60, minute = 60, minutes = 60,
               h = 3600, hr = 3600, hrs = 3600, hour = 3600, hours = 3600,
               d = 86400, day = 86400, days = 86400,
               wk = 604800, wks = 604800, week = 604800, weeks = 604800)
  key <- if (is.character(unit) && length(unit) == 1) tolower(trimws(unit))
  if (is.null(key) || is.na(key) || !key %in% names(seconds)) {
    abort_arg(paste("Date-times and durations need a time unit of s, min, h,",
                    "d or wk (or a spelling such as \"hours\"), not %s."),
              if (is.character(unit) && length(unit) == 1) sprintf("\"%s\"", unit)
              else describe_type(unit))
  }
  seconds[[key]]
}

# list(value, kind): the values as plain numbers of `unit`. Numbers are taken
# to be in that unit already and are returned as they are.
as_time_axis <- function(x, arg, unit, tz = "UTC") {
  kind <- time_kind(x, arg)
  value <- switch(kind,
    number = as.double(x),
    duration = as.double(x, units = "secs") / time_unit_seconds(unit),
    datetime = as.double(as_datetime(x, arg, tz)) / time_unit_seconds(unit)
  )
  list(value = value, kind = kind)
}

# POSIXct from any date-time column; the instant is kept, whatever the zone.
as_datetime <- function(x, arg, tz = "UTC") {
  if (is.character(x)) return(parse_iso8601(x, arg, tz))
  as.POSIXct(x)
}

check_tz <- function(tz) {
  if (!is.character(tz) || length(tz) != 1 || is.na(tz) ||
      !(tz %in% c("UTC", "GMT") || tz %in% OlsonNames())) {
    abort_arg(paste("`tz` must be the name of a time zone, such as \"UTC\" or",
                    "\"Europe/Paris\" (see OlsonNames())."))
  }
  tz
}

iso_datetime_pattern <- paste0(
  "^[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9]{2}:[0-9]{2}",
  "(:[0-9]{2}([.][0-9]+)?)?(Z|[+-][0-9]{2}:?[0-9]{2})?$"
)

# ISO 8601 text to POSIXct in `tz`: "YYYY-MM-DDThh:mm" with optional seconds
# and fraction, "T" or a space, and an optional offset ("Z", "+hh:mm",
# "+hhmm") that fixes the instant; text without one is local time in `tz`.
# Empty text and NA give NA. Parsed by position, for whole columns at once.
parse_iso8601 <- function(x, arg, tz = "UTC") {
  tz <- check_tz(tz)
  # Fixed-width exports pad text with blanks.
  if (any(grepl("^\\s|\\s$", x, perl = TRUE))) x <- trimws(x)
  missing <- is.na(x) | !nzchar(x)
  parsed <- !missing & grepl(iso_datetime_pattern, x, perl = TRUE)
  parts <- iso_parts(x[parsed])
  valid <- rep(TRUE, length(x))
  valid[parsed] <- in_calendar(parts)
  bad <- which(!missing & (!parsed | !valid))
  if (length(bad) > 0) {
    row <- bad[[1]]
    problem <- if (parsed[[row]]) calendar_problem(x[[row]]) else iso_problem(x[[row]])
    abort_arg("%s holds \"%s\" (row %d), %s.", arg, x[[row]], row, problem)
  }
  wall <- parts$days * 86400 + parts$clock + parts$second
  local <- is.na(parts$offset)
  seconds <- rep(NA_real_, length(x))
  seconds[parsed] <- wall - parts$offset
  if (any(local)) {
    rows <- which(parsed)[local]
    seconds[rows] <- local_to_utc(wall[local], x[rows], arg, rows, tz)
  }
  structure(seconds, class = c("POSIXct", "POSIXt"), tzone = tz)
}

# Well-formed text read by position: `days` since 1970-01-01 and `clock`
# seconds after midnight (NA where the calendar or the clock has no such
# value), `second` with its fraction, and `offset` in seconds east of UTC
# (NA for none) with `good_offset`. A study's dates, clock times and offsets
# repeat, so each is read once per distinct value.
iso_parts <- function(s) {
  # After the minutes: ":ss" or ":ss.sss" from character 17, then the
  # offset, each optional.
  at <- regexpr("(Z|[+-][0-9]{2}:?[0-9]{2})$", s, perl = TRUE)
  last <- nchar(s)
  last[at > 0] <- at[at > 0] - 1L
  second <- by_distinct(substr(s, 18L, last), as.double)
  second[is.na(second)] <- 0
  offset <- by_distinct(substring(s, last + 1L), iso_offset)
  list(days = by_distinct(substr(s, 1L, 10L), iso_date_days),
       clock = by_distinct(substr(s, 12L, 16L), iso_clock_seconds),
       second = second, offset = offset$offset, good_offset = offset$good)
}

in_calendar <- function(parts) {
  !is.na(parts$days) & !is.na(parts$clock) & parts$second < 60 &
    parts$good_offset
}

# `f` of the distinct values of `x` only, spread back over `x`; `f` returns
# a vector or a list of vectors.
by_distinct <- function(x, f) {
  distinct <- unique(x)
  at <- match(x, distinct)
  value <- f(distinct)
  if (is.list(value)) lapply(value, `[`, at) else value[at]
}

# Days since 1970-01-01 of "YYYY-MM-DD"; NA for a date the calendar lacks.
iso_date_days <- function(date) {
  year <- as.integer(substr(date, 1L, 4L))
  month <- as.integer(substr(date, 6L, 7L))
  day <- as.integer(substr(date, 9L, 10L))
  leap <- year %% 4L == 0L & (year %% 100L != 0L | year %% 400L == 0L)
  month_days <- c(31L, 28L, 31L, 30L, 31L, 30L, 31L, 31L, 30L, 31L, 30L, 31L)
  good_month <- month >= 1L & month <= 12L
  in_month <- month_days[replace(month, !good_month, 1L)] + (month == 2L & leap)
  days <- days_since_epoch(year, month, day)
  days[!(good_month & day >= 1L & day <= in_month)] <- NA
  days
}

# Seconds after midnight of "hh:mm"; NA for a time the clock lacks.
iso_clock_seconds <- function(clock) {
  hour <- as.integer(substr(clock, 1L, 2L))
  minute <- as.integer(substr(clock, 4L, 5L))
  seconds <- hour * 3600 + minute * 60
  seconds[hour > 23L | minute > 59L] <- NA
  seconds
}

# Seconds east of UTC of "", "Z", "+hh:mm" or "-hhmm" (NA for ""), and
# whether the offset is one a clock can have.
iso_offset <- function(text) {
  offset <- rep(NA_real_, length(text))
  good <- rep(TRUE, length(text))
  offset[text == "Z"] <- 0
  signed <- nzchar(text) & text != "Z"
  digits <- gsub(":", "", substring(text[signed], 2L), fixed = TRUE)
  hours <- as.double(substr(digits, 1L, 2L))
  minutes <- as.double(substr(digits, 3L, 4L))
  sign <- ifelse(startsWith(text[signed], "-"), -1, 1)
  offset[signed] <- sign * (hours * 3600 + minutes * 60)
  good[signed] <- hours <= 23 & minutes <= 59
  list(offset = offset, good = good)
}

# What makes one well-formed text no time of the calendar.
calendar_problem <- function(text) {
  parts <- iso_parts(text)
  month <- as.integer(substr(text, 6L, 7L))
  what <- if (month < 1L || month > 12L) {
    sprintf("month %02d", month)
  } else if (is.na(parts$days)) {
    sprintf("day %s of month %02d", substr(text, 9L, 10L), month)
  } else if (is.na(parts$clock)) {
    sprintf("time of day %s", substr(text, 12L, 16L))
  } else if (parts$second >= 60) {
    sprintf("second %g", parts$second)
  } else {
    "offset from UTC"
  }
  sprintf("which is not a date-time of the calendar (%s)", what)
}

# Why text is not taken as a date-time, for the message.
iso_problem <- function(text) {
  if (grepl("^[0-9]{4}-[0-9]{2}-[0-9]{2}$", text)) {
    return(paste("a date without a time of day: sample and dose times need",
                 "hours and minutes, as in \"2020-01-15T08:00\""))
  }
  if (grepl("^[0-9]{4}(-[0-9]{2})?$", text)) {
    return(paste("a partial date: sample and dose times need a full date and",
                 "a time of day, as in \"2020-01-15T08:00\""))
  }
  if (grepl("^[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9]{2}$", text)) {
    return(paste("a time of day without minutes: give hours and minutes, as",
                 "in \"2020-01-15T08:00\""))
  }
  paste("which is not an ISO 8601 date-time such as \"2020-01-15T08:00\",",
        "\"2020-01-15T08:00:30\" or \"2020-01-15T08:00+02:00\"")
}

# Days from 1970-01-01 to a date of the proleptic Gregorian calendar, by
# whole 400-year eras of 146097 days (the years from March on).
days_since_epoch <- function(year, month, day) {
  year <- year - (month <= 2)
  era <- year %/% 400
  year_of_era <- year - era * 400
  day_of_year <- (153 * (month - 3 + 12 * (month <= 2)) + 2) %/% 5 + day - 1
  day_of_era <- year_of_era * 365 + year_of_era %/% 4 - year_of_era %/% 100 +
    day_of_year
  era * 146097 + day_of_era - 719468
}

# Wall-clock seconds (as if in UTC) to UTC seconds in `tz`. The offset in
# force where the clock's reading would be, taken again where that puts the
# time, is the clock's own: offsets change hours apart, months apart. A
# reading that a daylight-saving change skipped never happened there:
# refused, as a clock that was not put forward is no fact to guess from. A
# reading the clocks showed twice is taken as one of the two.
local_to_utc <- function(wall, text, arg, rows, tz) {
  if (tz %in% c("UTC", "GMT", "Etc/UTC", "Etc/GMT")) return(wall)
  offset_at <- function(seconds) {
    as.POSIXlt(structure(seconds, class = c("POSIXct", "POSIXt"), tzone = tz))$gmtoff
  }
  offset <- offset_at(wall - offset_at(wall))
  seconds <- wall - offset
  skipped <- which(offset_at(seconds) != offset)
  if (length(skipped) > 0) {
    abort_arg(paste("%s holds \"%s\" (row %d), a time that does not exist in",
                    "time zone %s (the clocks skipped it): give it with its",
                    "offset from UTC, such as \"+01:00\"."),
              arg, text[[skipped[1]]], rows[[skipped[1]]], tz)
  }
  seconds
}
