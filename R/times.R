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
    datetime = {
      per_unit <- time_unit_seconds(unit)
      as.double(as_datetime(x, arg, tz)) / per_unit
    }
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
      !tz %in% c("UTC", "GMT", OlsonNames())) {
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
  fields <- iso_fields(x[parsed])
  valid <- rep(TRUE, length(x))
  valid[parsed] <- in_calendar(fields)
  bad <- which(!missing & (!parsed | !valid))
  if (length(bad) > 0) {
    row <- bad[[1]]
    problem <- if (parsed[[row]]) {
      calendar_problem(lapply(fields, `[[`, sum(parsed[seq_len(row)])))
    } else {
      iso_problem(x[[row]])
    }
    abort_arg("%s holds \"%s\" (row %d), %s.", arg, x[[row]], row, problem)
  }
  seconds <- rep(NA_real_, length(x))
  seconds[parsed] <- iso_instant(fields, x[parsed], arg, which(parsed), tz)
  structure(seconds, class = c("POSIXct", "POSIXt"), tzone = tz)
}

# The parts of well-formed text as numbers. `offset` is in seconds east of
# UTC, NA for text without one.
iso_fields <- function(s) {
  part <- function(from, to) as.integer(substr(s, from, to))
  # After the minutes: ":ss" or ":ss.sss", then the offset, each optional.
  rest <- substring(s, 17L)
  at <- regexpr("[Z+-]", rest, perl = TRUE)
  has_offset <- at > 0
  last <- at - 1L
  last[!has_offset] <- nchar(rest[!has_offset])
  second <- as.double(substr(rest, 2L, last))
  second[is.na(second)] <- 0
  offset <- rep(NA_real_, length(s))
  offset_hours <- offset_minutes <- offset
  text <- substring(rest[has_offset], at[has_offset])
  digits <- gsub(":", "", substring(text, 2L), fixed = TRUE)
  offset_hours[has_offset] <- as.double(substr(digits, 1L, 2L))
  offset_minutes[has_offset] <- as.double(substr(digits, 3L, 4L))
  offset[has_offset] <- ifelse(text == "Z", 0,
    ifelse(startsWith(text, "-"), -1, 1) *
      (offset_hours[has_offset] * 3600 + offset_minutes[has_offset] * 60))
  list(year = part(1, 4), month = part(6, 7), day = part(9, 10),
       hour = part(12, 13), minute = part(15, 16), second = second,
       offset_hours = offset_hours, offset_minutes = offset_minutes,
       offset = offset)
}

# Whether each time exists in the calendar (and its offset on the clock).
in_calendar <- function(f) {
  leap <- f$year %% 4 == 0 & (f$year %% 100 != 0 | f$year %% 400 == 0)
  month_days <- c(31L, 28L, 31L, 30L, 31L, 30L, 31L, 31L, 30L, 31L, 30L, 31L)
  good_month <- f$month >= 1L & f$month <= 12L
  in_month <- month_days[replace(f$month, !good_month, 1L)] +
    (f$month == 2L & leap)
  # No offset, or "Z", leaves the hours missing.
  good_offset <- is.na(f$offset_hours) |
    f$offset_hours <= 23 & f$offset_minutes <= 59
  good_month & f$day >= 1L & f$day <= in_month & f$hour <= 23L &
    f$minute <= 59L & f$second < 60 & good_offset
}

# What makes one well-formed time (fields of length 1) no time of the
# calendar.
calendar_problem <- function(f) {
  what <- if (f$month < 1 || f$month > 12) {
    sprintf("month %02d", f$month)
  } else if (f$hour > 23) {
    sprintf("hour %02d", f$hour)
  } else if (f$minute > 59) {
    sprintf("minute %02d", f$minute)
  } else if (f$second >= 60) {
    sprintf("second %g", f$second)
  } else if (!is.na(f$offset_hours) &&
             (f$offset_hours > 23 || f$offset_minutes > 59)) {
    "offset from UTC"
  } else {
    sprintf("day %02d of month %02d", f$day, f$month)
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

# UTC seconds of each time: its offset when it has one, else local time in
# `tz`. `rows` are the texts' rows, for messages.
iso_instant <- function(f, text, arg, rows, tz) {
  wall <- days_since_epoch(f$year, f$month, f$day) * 86400 +
    f$hour * 3600 + f$minute * 60 + f$second
  seconds <- wall - f$offset
  local <- is.na(f$offset)
  if (any(local)) seconds[local] <- local_to_utc(wall[local], text[local],
                                                 arg, rows[local], tz)
  seconds
}

# Days from 1970-01-01 to a date of the proleptic Gregorian calendar, by
# whole 400-year eras of 146097 days (the years from March on).
days_since_epoch <- function(year, month, day) {
  year <- year - (month <= 2)
  era <- year %/% 400
  year_of_era <- year - era * 400
  day_of_year <- (153 * (month + ifelse(month > 2, -3, 9)) + 2) %/% 5 + day - 1
  day_of_era <- year_of_era * 365 + year_of_era %/% 4 - year_of_era %/% 100 +
    day_of_year
  era * 146097 + day_of_era - 719468
}

# Wall-clock seconds (as if in UTC) to UTC seconds in `tz`. A wall-clock
# time that a daylight-saving change skipped never happened there: refused,
# as a clock that was not put forward is no fact to guess from.
local_to_utc <- function(wall, text, arg, rows, tz) {
  if (tz %in% c("UTC", "GMT", "Etc/UTC", "Etc/GMT")) return(wall)
  clock <- as.POSIXlt(structure(wall, class = c("POSIXct", "POSIXt"),
                                tzone = "UTC"))
  attr(clock, "tzone") <- tz
  clock$isdst <- rep(-1L, length(wall))
  clock$gmtoff <- rep(NA_integer_, length(wall))
  seconds <- as.double(as.POSIXct(clock))
  back <- as.POSIXlt(structure(seconds, class = c("POSIXct", "POSIXt"),
                               tzone = tz))$gmtoff
  skipped <- which(seconds + back != wall)
  if (length(skipped) > 0) {
    abort_arg(paste("%s holds \"%s\" (row %d), a time that does not exist in",
                    "time zone %s (the clocks skipped it): give it with its",
                    "offset from UTC, such as \"+01:00\"."),
              arg, text[[skipped[1]]], rows[[skipped[1]]], tz)
  }
  seconds
}
