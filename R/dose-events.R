# Dose records, as study data keep them, expanded into dose events: one row
# per dose, so that each profile's dose time and the dosing history can be
# read off one table.

#' Expand NONMEM-style additional doses into one row per dose
#'
#' A row with `ADDL` = k > 0 and `II` = ii > 0 stands for its own dose and k
#' more, at `time + ii`, `time + 2 ii`, ..., `time + k ii`. Each is returned
#' as a row of its own, with the other columns of its row copied and `ADDL`
#' set to 0 (so that no row is expanded twice); `II` stays, so it can serve
#' as the dosing interval (`tau = "II"`). Rows without additional doses
#' (`ADDL` 0 or missing) are returned as they are.
#'
#' Times may be numbers, date-times (POSIXct, or ISO 8601 text such as
#' `"2020-01-15T08:00"`, returned as POSIXct in `tz`) or durations
#' (difftime). For numbers, `II` is in the unit of the times; for date-times
#' and durations, in `unit`.
#'
#' @param doses A data frame of dose records.
#' @param time,addl,ii Names of the columns holding each record's time, its
#'   number of additional doses and the interval between them.
#' @param keys Names of the columns that identify a subject (`NULL` for
#'   one subject). The result is sorted by them, then by time.
#' @param unit The time unit of `II` when times are date-times or durations:
#'   `"s"`, `"min"`, `"h"`, `"d"` or `"wk"` (or spellings such as `"hours"`).
#' @param tz The time zone of ISO 8601 times written without an offset from
#'   UTC, and of the times returned for them.
#' @return A data frame with the columns of `doses`, one row per dose,
#'   sorted by `keys` and time.
#' @seealso [expand_ex()] for SDTM EX records.
#' @examples
#' doses <- data.frame(ID = c(1, 2), TIME = c(0, 0), AMT = 100,
#'                     ADDL = c(3, 0), II = c(12, 0))
#' expand_addl(doses)
#'
#' # Date-times, with II in hours.
#' daily <- data.frame(ID = 1, TIME = "2020-01-15T08:00", AMT = 50,
#'                     ADDL = 2, II = 24)
#' expand_addl(daily)
#' @export
expand_addl <- function(doses, time = "TIME", addl = "ADDL", ii = "II",
                        keys = "ID", unit = "h", tz = "UTC") {
  additional_dose_rows(doses, time, addl, ii, keys, unit, tz)$table
}

# expand_addl()'s table, with the record each dose comes from (`source`)
# and which of its doses it is (`step`, 0 for the record's own).
additional_dose_rows <- function(doses, time = "TIME", addl = "ADDL", ii = "II",
                                 keys = "ID", unit = "h", tz = "UTC") {
  doses <- check_dose_table(doses, "doses")
  time <- table_column(doses, time, "time", "doses")
  addl <- table_column(doses, addl, "addl", "doses")
  ii <- table_column(doses, ii, "ii", "doses")
  keys <- check_keys(doses, keys, "doses", c(time, addl, ii))
  tz <- check_tz(tz)
  plan <- additional_doses(doses, time, addl, ii, keys)
  rows <- rep.int(seq_len(nrow(doses)), plan$count + 1L)
  step <- sequence(plan$count + 1L) - 1L
  when <- dose_times(doses[[time]], sprintf("`time` column `%s`", time), tz)
  out <- doses[rows, , drop = FALSE]
  out[[time]] <- shift_times(when[rows], step * plan$interval[rows], unit)
  expanded <- plan$count[rows] > 0
  out[[addl]][expanded] <- 0L
  o <- event_order(out, keys, time)
  list(table = take_rows(out, o), source = rows[o], step = step[o])
}

# The number of additional doses of each row and the interval between them
# (0 for a row without), after checking that every row that has some says
# when and how often.
additional_doses <- function(doses, time, addl, ii, keys) {
  count <- dose_numbers(doses[[addl]], addl, "addl")
  interval <- dose_numbers(doses[[ii]], ii, "ii")
  where <- function(bad) describe_record(doses, keys, which(bad)[[1]])
  wrong <- !is.na(count) & (count < 0 | count != round(count) | is.infinite(count))
  if (any(wrong)) {
    abort_arg(paste("`addl` column `%s` is %s in %s: the number of additional",
                    "doses must be a whole number, 0 or more."),
              addl, format(count[wrong][[1]]), where(wrong))
  }
  unknown <- is.na(count) & !is.na(interval) & interval > 0
  if (any(unknown)) {
    abort_arg(paste("`addl` column `%s` is missing in %s, where `ii` column",
                    "`%s` is %s: give the number of additional doses (0 for",
                    "none)."),
              addl, where(unknown), ii, format(interval[unknown][[1]]))
  }
  repeated <- !is.na(count) & count > 0
  no_interval <- repeated & !(is.finite(interval) & interval > 0)
  if (any(no_interval)) {
    abort_arg(paste("`ii` column `%s` is %s in %s, where `addl` column `%s`",
                    "is %s: additional doses need a positive finite interval."),
              ii, format(interval[no_interval][[1]]), where(no_interval), addl,
              format(count[no_interval][[1]]))
  }
  untimed <- repeated & is.na(doses[[time]])
  if (any(untimed)) {
    abort_arg(paste("`time` column `%s` is missing in %s, which has additional",
                    "doses: they need the time of the first."),
              time, where(untimed))
  }
  list(count = as.integer(ifelse(repeated, count, 0)),
       interval = ifelse(repeated, interval, 0))
}

dose_numbers <- function(x, column, arg) {
  if (!is_plain_number(x) || is.logical(x) && !all(is.na(x))) {
    abort_arg("`%s` column `%s` must hold numbers, not %s.", arg, column,
              describe_type(x))
  }
  as.double(x)
}

# Times that can be shifted: ISO text becomes POSIXct.
dose_times <- function(x, label, tz) {
  kind <- time_kind(x, label)
  if (kind == "datetime") as_datetime(x, label, tz) else x
}

# Each time moved by `by`: in the times' own unit for numbers, in `unit`
# for date-times and durations.
shift_times <- function(x, by, unit) {
  if (is_plain_number(x)) return(x + by)
  seconds <- by * time_unit_seconds(unit)
  if (inherits(x, "POSIXct")) return(x + seconds)
  moved <- x + as.difftime(seconds, units = "secs")
  units(moved) <- units(x)
  moved
}

#' Expand SDTM EX records into one row per dose
#'
#' Each record of an EX domain gives the date-time of its first dose, an
#' optional end and a CDISC frequency code (`EXDOSFRQ`). It is expanded
#' into dose events at the start and every interval after it, for as long
#' as an event falls within the end.
#'
#' How records are read:
#'
#' * An end written as a date without a time of day (as `"2020-01-14"`,
#'   common in EX, or a `Date`) includes every event on that date, up to
#'   midnight in `tz`.
#' * A record is one dose when its frequency is `"ONCE"` (its end, as that
#'   of an infusion, is then not a time of another dose) or when it ends at
#'   its start. A record with a repeating frequency and no end is an error:
#'   give the end, or one record per dose.
#' * A start that is a date without a time of day, a missing start or
#'   frequency, an end before the start and two records that give a subject
#'   a dose at the same time are errors naming the records. Records of
#'   different treatments that may be given together need the column that
#'   tells them apart (such as `EXTRT`) in `keys`.
#' * Intervals are elapsed time: across a daylight-saving change in `tz`,
#'   doses keep their spacing and move by an hour on the clock.
#'
#' The frequencies accepted are `"ONCE"`; `"QD"`, `"QAM"`, `"QPM"` and
#' `"QHS"` (every 24 hours); `"BID"` (12), `"TID"` (8), `"QID"` (6), `"QOD"`
#' (48), `"QH"` (1), `"QW"` and `"EVERY WEEK"` (168); and `"Q<n>H"`,
#' `"Q<n>D"`, `"Q<n>W"` and `"EVERY <n> WEEKS"`, such as `"Q12H"` or
#' `"Q3W"`. Frequencies without a fixed interval (`"PRN"`, `"QM"`,
#' `"2 TIMES PER WEEK"`, ...) are refused: give one record per dose.
#'
#' @param ex A data frame of EX records.
#' @param start,end,frequency Names of the columns holding each record's
#'   start (ISO 8601 text or POSIXct), end (ISO 8601 text, POSIXct or Date,
#'   missing where there is none) and frequency code; `end` may be `NULL`
#'   when there is no such column.
#' @param keys Names of the columns that identify a subject (`NULL` for one
#'   subject). The result is sorted by them, then by time.
#' @param tz The time zone of ISO 8601 times written without an offset from
#'   UTC, and of the dose times returned.
#' @param time The name of the column of dose times in the result; by
#'   default that of `start`.
#' @return A data frame with one row per dose: the columns of `ex` other than
#'   `start`, `end` and `frequency`, copied from its record, and the dose
#'   time as POSIXct in the column `time`, where `start` was. Sorted by
#'   `keys` and time.
#' @seealso [expand_addl()] for NONMEM-style records.
#' @examples
#' ex <- data.frame(USUBJID = c("01", "01", "02"), EXDOSE = c(100, 50, 100),
#'                  EXSTDTC = c("2020-01-15T08:00", "2020-01-18T08:00",
#'                              "2020-01-15T09:30"),
#'                  EXENDTC = c("2020-01-17", "2020-01-19T08:00", ""),
#'                  EXDOSFRQ = c("QD", "BID", "ONCE"))
#' expand_ex(ex)
#' @export
expand_ex <- function(ex, start = "EXSTDTC", end = "EXENDTC",
                      frequency = "EXDOSFRQ", keys = "USUBJID", tz = "UTC",
                      time = start) {
  ex <- check_dose_table(ex, "ex")
  start <- table_column(ex, start, "start", "ex")
  end <- if (!is.null(end)) table_column(ex, end, "end", "ex")
  frequency <- table_column(ex, frequency, "frequency", "ex")
  record <- c(start, end, frequency)
  if (anyDuplicated(record)) {
    abort_arg("`start`, `end` and `frequency` must name three columns, not \"%s\" twice.",
              record[anyDuplicated(record)])
  }
  keys <- check_keys(ex, keys, "ex", record)
  time <- event_time_name(ex, time, record)
  tz <- check_tz(tz)
  first <- record_starts(ex, start, keys, tz)
  last <- record_ends(ex, end, tz)
  interval <- record_intervals(ex, frequency, keys)
  count <- record_counts(ex, list(start = start, end = end, frequency = frequency),
                         keys, first, last, interval)
  rows <- rep.int(seq_len(nrow(ex)), count)
  when <- first[rows] + (sequence(count) - 1) * interval[rows] * 3600
  attr(when, "tzone") <- tz
  out <- ex[rows, setdiff(names(ex), c(end, frequency)), drop = FALSE]
  out[[start]] <- when
  names(out)[names(out) == start] <- time
  sorted <- event_order(out, keys, time)
  check_distinct_events(take_rows(out, sorted), keys, time, rows[sorted])
  take_rows(out, sorted)
}

event_time_name <- function(ex, time, record) {
  if (!is.character(time) || length(time) != 1 || is.na(time) || !nzchar(time)) {
    abort_arg("`time` must be the name of the column of dose times.")
  }
  if (time %in% setdiff(names(ex), record)) {
    abort_arg("`time` \"%s\" is already a column of `ex`; choose another name.",
              time)
  }
  time
}

# The first dose of each record, as POSIXct.
record_starts <- function(ex, start, keys, tz) {
  label <- sprintf("`start` column `%s`", start)
  x <- ex[[start]]
  if (time_kind(x, label) != "datetime") {
    abort_arg("%s must hold date-times (ISO 8601 text or POSIXct), not %s.",
              label, describe_type(x))
  }
  first <- as_datetime(x, label, tz)
  if (anyNA(first)) {
    abort_arg("%s is missing in %s: every record needs the time of its first dose.",
              label, describe_record(ex, keys, which(is.na(first))[[1]]))
  }
  first
}

# Each record's end: `value` in UTC seconds (NA for none), `inclusive`
# FALSE where it is the midnight after an end given as a date alone.
record_ends <- function(ex, end, tz) {
  x <- if (!is.null(end)) ex[[end]]
  # A column read from a file without any value is logical.
  if (is.null(x) || is.logical(x) && all(is.na(x))) {
    return(list(value = rep(NA_real_, nrow(ex)), inclusive = TRUE))
  }
  label <- sprintf("`end` column `%s`", end)
  if (inherits(x, "Date")) x <- format(x)
  if (!is.character(x)) {
    if (time_kind(x, label) != "datetime") {
      abort_arg("%s must hold date-times or dates, not %s.", label,
                describe_type(x))
    }
    return(list(value = as.double(as.POSIXct(x)), inclusive = TRUE))
  }
  x <- trimws(x)
  day <- !is.na(x) & grepl("^[0-9]{4}-[0-9]{2}-[0-9]{2}$", x)
  date <- as.Date(x[day], format = "%Y-%m-%d")
  if (anyNA(date)) {
    row <- which(day)[is.na(date)][[1]]
    abort_arg("%s holds \"%s\" (row %d), which is not a date of the calendar.",
              label, x[[row]], row)
  }
  x[day] <- paste0(format(date + 1), "T00:00")
  list(value = as.double(parse_iso8601(x, label, tz)), inclusive = !day)
}

# Hours between the doses of each record; 0 for a single dose.
record_intervals <- function(ex, frequency, keys) {
  label <- sprintf("`frequency` column `%s`", frequency)
  x <- ex[[frequency]]
  if (is.factor(x)) x <- as.character(x)
  if (!is.character(x)) {
    abort_arg("%s must hold frequency codes such as \"QD\", not %s.", label,
              describe_type(x))
  }
  code <- toupper(trimws(x))
  absent <- is.na(code) | !nzchar(code)
  if (any(absent)) {
    abort_arg("%s is missing in %s: give the frequency (\"ONCE\" for a single dose).",
              label, describe_record(ex, keys, which(absent)[[1]]))
  }
  hours <- frequency_hours(code)
  if (anyNA(hours)) {
    row <- which(is.na(hours))[[1]]
    abort_arg(paste("%s holds \"%s\" in %s, which is not a frequency of",
                    "regular doses; use one of ONCE, QD, QAM, QPM, QHS, BID,",
                    "TID, QID, QOD, QH, QW, EVERY WEEK, Q<n>H, Q<n>D, Q<n>W,",
                    "EVERY <n> WEEKS, or one record per dose."),
              label, x[[row]], describe_record(ex, keys, row))
  }
  hours
}

# Hours of each upper-case CDISC frequency code; NA for one without a fixed
# interval.
frequency_hours <- function(code) {
  named <- c(ONCE = 0, QD = 24, QAM = 24, QPM = 24, QHS = 24, BID = 12,
             TID = 8, QID = 6, QOD = 48, QH = 1, QW = 168, "EVERY WEEK" = 168)
  hours <- unname(named[code])
  every <- grepl("^Q[1-9][0-9]*[HDW]$", code)
  per <- c(H = 1, D = 24, W = 168)
  hours[every] <- as.double(substr(code[every], 2L, nchar(code[every]) - 1L)) *
    per[substring(code[every], nchar(code[every]))]
  weeks <- grepl("^EVERY [1-9][0-9]* WEEKS$", code)
  hours[weeks] <- as.double(gsub("[^0-9]", "", code[weeks])) * 168
  hours
}

# Doses of each record, after checking that its end allows them.
record_counts <- function(ex, columns, keys, first, last, interval) {
  start <- as.double(first)
  span <- last$value - start
  early <- !is.na(span) & (span < 0 | span == 0 & !last$inclusive)
  if (any(early)) {
    row <- which(early)[[1]]
    abort_arg("`ex` %s ends (%s \"%s\") before it starts (%s \"%s\").",
              describe_record(ex, keys, row), columns$end,
              format(ex[[columns$end]][[row]]), columns$start,
              format(ex[[columns$start]][[row]]))
  }
  open <- interval > 0 & is.na(span)
  if (any(open)) {
    row <- which(open)[[1]]
    abort_arg(paste("`ex` %s has frequency %s but no end: give %s or one",
                    "record per dose."),
              describe_record(ex, keys, row),
              as.character(ex[[columns$frequency]][[row]]),
              columns$end %||% "an end column")
  }
  steps <- span / (interval * 3600)
  steps <- ifelse(last$inclusive, floor(steps) + 1, ceiling(steps))
  as.integer(ifelse(interval > 0, steps, 1))
}

# Two records of a subject giving the same dose time are a mistake of the
# data, and are not merged silently. `events` are sorted; `rows` are their
# records.
check_distinct_events <- function(events, keys, time, rows) {
  n <- length(rows)
  when <- events[[time]]
  same <- when[-1L] == when[-n]
  for (key in keys) {
    k <- events[[key]]
    same <- same & (k[-1L] == k[-n] | is.na(k[-1L]) & is.na(k[-n]))
  }
  at <- which(same)
  if (length(at) > 0) {
    at <- at[[1]]
    abort_arg(paste("`ex` rows %d and %d%s both give a dose at %s: correct the",
                    "records, or add the column that tells them apart (such",
                    "as EXTRT) to `keys`."),
              rows[[at]], rows[[at + 1L]],
              if (length(keys) == 0) "" else
                sprintf(" (%s)", describe_profile(events[keys], at)),
              format(when[[at]], usetz = TRUE))
  }
}

# A plain data frame of the records, whatever kind of data frame it was.
check_dose_table <- function(x, arg) {
  if (!is.data.frame(x)) {
    abort_arg("`%s` must be a data frame, not %s.", arg, describe_type(x))
  }
  x <- as.data.frame(x)
  if (anyNA(names(x)) || any(!nzchar(names(x)))) {
    abort_arg("`%s` has a column without a name (column %d).", arg,
              which(is.na(names(x)) | !nzchar(names(x)))[[1]])
  }
  x
}

table_column <- function(table, name, arg, table_arg) {
  if (!is.character(name) || length(name) != 1 || is.na(name)) {
    abort_arg("`%s` must be the name of a column of `%s`.", arg, table_arg)
  }
  found <- sum(names(table) == name)
  if (found == 0) abort_arg("`%s`: `%s` has no column \"%s\".", arg, table_arg, name)
  if (found > 1) {
    abort_arg("`%s`: `%s` has %d columns named \"%s\"; which one is meant?",
              arg, table_arg, found, name)
  }
  name
}

check_keys <- function(table, keys, table_arg, taken) {
  if (is.null(keys)) return(character(0))
  if (!is.character(keys) || anyNA(keys)) {
    abort_arg("`keys` must be the names of the columns that identify a subject, or NULL.")
  }
  for (key in keys) table_column(table, key, "keys", table_arg)
  if (anyDuplicated(keys)) abort_arg("`keys` names \"%s\" twice.", keys[anyDuplicated(keys)])
  if (any(keys %in% taken)) {
    abort_arg("`keys` must not name column \"%s\", which describes the doses.",
              keys[keys %in% taken][[1]])
  }
  keys
}

# "row 3 (USUBJID = 01)": where a record is, for messages.
describe_record <- function(table, keys, row) {
  if (length(keys) == 0) return(sprintf("row %d", row))
  sprintf("row %d (%s)", row, describe_profile(table[keys], row))
}

# Rows by keys, then by time; the order of the records among equals.
event_order <- function(events, keys, time) {
  by <- c(unname(as.list(events[keys])), list(xtfrm(events[[time]])))
  do.call(order, c(by, list(method = "radix")))
}

take_rows <- function(table, rows) {
  table <- table[rows, , drop = FALSE]
  row.names(table) <- NULL
  table
}
