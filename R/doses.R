# A study's timeline of doses: each subject's dose events (a table of
# `doses`, or the dose rows of NONMEM-style data) cut its samples into one
# profile per dose. The result is the data nca() analyses as any other: the
# rows of each profile, a copy of the sample at a dose time in the interval
# it ends, the dose's number, time and settings, and the arguments that read
# them. So every later step (checks, the record, update()) is unchanged.

#' Rules of a timeline of doses
#'
#' How [nca()] cuts a subject's samples by its dose events (`doses`).
#'
#' @param predose_window A trough drawn within this time before a dose (in
#'   the time unit of the data) is taken as drawn at the dose time: it is
#'   then the concentration at the end of the interval before (its CTROUGH)
#'   and at the start of the dose's own. A sample at a dose time is always
#'   both. [lambda_z_points()] shows the time it was drawn (`time_drawn`).
#'   The default, 0, moves no sample.
#' @param interrupted The parameters extrapolated to infinity (AUCIFO,
#'   clearance, volumes, MRT to infinity, ...) of a dose that another dose
#'   follows: `"omit"` (the next dose interrupts the curve, so they are `NA`
#'   with that reason) or `"report"`.
#' @param end_tolerance A dosing interval whose end (tau) lies past the last
#'   sample by at most this time, where no terminal phase can extrapolate,
#'   ends with the last concentration carried to tau: AUCTAU adds CLST times
#'   the gap, CTROUGH is that concentration, and the reasons table remarks on
#'   it. So a trough drawn at 167.99 h for tau = 168 gives AUCTAU, CAVG and
#'   the clearance instead of `NA`. The default, 0, never does.
#' @return An object of class `quenfold_dosing_rules`.
#' @seealso [nca()].
#' @examples
#' dosing_rules(predose_window = 0.25, end_tolerance = 0.1)
#' @export
dosing_rules <- function(predose_window = 0, interrupted = c("omit", "report"),
                         end_tolerance = 0) {
  structure(
    list(predose_window = check_number(predose_window, "predose_window", min = 0),
         interrupted = check_choice(interrupted, c("omit", "report"),
                                    "interrupted"),
         end_tolerance = check_number(end_tolerance, "end_tolerance", min = 0)),
    class = "quenfold_dosing_rules"
  )
}

#' @export
print.quenfold_dosing_rules <- function(x, ...) {
  cat("<dosing_rules>\n")
  cat("  pre-dose window:   ", format(x$predose_window), "\n")
  cat("  after a next dose: ", x$interrupted, "the extrapolation to infinity\n")
  cat("  end tolerance:     ", format(x$end_tolerance), "\n")
  invisible(x)
}

# The columns a timeline adds to every profile, which `data` must not have.
timeline_columns <- c(number = "dose_number", time = "dose_time",
                      datetime = "dose_datetime", event = ".dose_event",
                      drawn = ".time_drawn")

# The dosing settings that a table of doses may hold, per dose.
per_dose_settings <- c("dose", "route", "duration", "tau", "steady_state")

# The per-dose settings that name a column of `doses`, by setting.
dose_columns <- function(doses, arguments) {
  named <- vapply(per_dose_settings, function(setting) {
    x <- arguments[[setting]]
    if (is.character(x) && length(x) == 1 && x %in% names(doses)) x else NA_character_
  }, "")
  named[!is.na(named)]
}

# `data` and `arguments` with the dose events applied: one profile per dose
# (a new `by` key, dose_number), its dose time and dosing read from columns.
# Without dose events, datetimes are turned into time after each profile's
# dose time.
apply_timeline <- function(data, arguments) {
  doses <- arguments$doses
  if (!is.null(arguments$evid)) {
    if (!is.null(doses)) {
      abort_arg("Give the doses once: in `doses`, or as the `evid` rows of `data`.")
    }
    split <- split_evid(data, arguments)
    data <- split$samples
    doses <- split$doses
  }
  if (is.null(doses)) return(datetime_profiles(data, arguments))
  dose_timeline(check_data(data), check_doses_frame(doses), arguments)
}

check_doses_frame <- function(doses) {
  if (!is.data.frame(doses)) {
    abort_arg("`doses` must be a data frame of dose events, not %s.",
              describe_type(doses))
  }
  if (nrow(doses) == 0) abort_arg("`doses` has no dose events.")
  doses
}

# NONMEM-style data: rows with EVID 0 are samples, rows with EVID 1 or 4
# doses (with their ADDL and II, when present). Other events (EVID 2, 3)
# are neither.
split_evid <- function(data, arguments) {
  data <- check_data(data)
  column <- check_column(data, arguments$evid, "evid")
  evid <- check_numeric(.subset2(data, column), sprintf("evid` column `%s", column))
  unknown <- which(is.na(evid) | !evid %in% 0:4)
  if (length(unknown) > 0) {
    abort_arg("`evid` column `%s` holds %s on row %d; events are 0 to 4.",
              column, format(evid[[unknown[1]]]), unknown[1])
  }
  if (!any(evid %in% c(1, 4))) {
    abort_arg("`evid` column `%s` marks no dose (EVID 1 or 4).", column)
  }
  dose_rows <- which(evid %in% c(1, 4))
  doses <- rows_of(data, evid %in% c(1, 4))
  samples <- rows_of(data, evid == 0)
  # NONMEM marks an observation without a value by MDV = 1, whatever DV holds.
  if ("MDV" %in% names(samples)) {
    samples[[arguments$conc]][samples$MDV %in% 1] <- NA
  }
  # A key whose dose-row values never occur among the samples (PARAMCD
  # "DOSE", the dosing compartment) describes the record, not the subject.
  for (key in intersect(arguments$by, names(doses))) {
    if (!any(doses[[key]] %in% samples[[key]])) doses[[key]] <- NULL
  }
  origin <- list(row = dose_rows, step = integer(length(dose_rows)))
  if (all(c("ADDL", "II") %in% names(doses))) {
    keys <- intersect(arguments$by, names(doses))
    expanded <- additional_dose_rows(doses, time = arguments$time, addl = "ADDL",
                                     ii = "II", keys = if (length(keys) > 0) keys,
                                     unit = time_unit(arguments))
    doses <- expanded$table
    origin <- list(row = dose_rows[expanded$source], step = expanded$step)
  }
  attr(doses, "origin") <- origin
  list(samples = samples, doses = doses)
}

# Dose records as a message names them: rows of `doses`, or the rows of
# `data` whose EVID made them doses (and the additional doses of their ADDL).
dose_records <- function(doses, rows) {
  origin <- attr(doses, "origin")
  plural <- if (length(rows) > 1) "s" else ""
  if (is.null(origin)) {
    return(sprintf("`doses` record%s %s", plural, paste(rows, collapse = " and ")))
  }
  row <- origin$row[rows]
  step <- origin$step[rows]
  if (all(step == 0)) {
    return(sprintf("`data` row%s %s", plural, paste(row, collapse = " and ")))
  }
  paste(ifelse(step == 0, sprintf("`data` row %d", row),
               sprintf("additional dose %d of `data` row %d", step, row)),
        collapse = " and ")
}

# Columns and rows of a data frame, data.table or tibble, read alike.
columns_of <- function(frame, names) {
  lapply(stats::setNames(nm = names), function(name) .subset2(frame, name))
}

rows_of <- function(frame, rows) {
  rows <- which(rows)
  structure(lapply(as.list(frame), `[`, rows), class = "data.frame",
            row.names = .set_row_names(length(rows)))
}

time_unit <- function(arguments) arguments$units$time %||% "h"

# Times as numbers: as given, a duration in `unit`, a datetime in seconds
# since 1970 (differences of whole seconds stay exact there; they are put
# in `unit` once taken).
timeline_times <- function(x, arg, unit, tz) {
  kind <- time_kind(x, arg)
  if (kind != "datetime") return(as_time_axis(x, arg, unit, tz))
  as_time_axis(x, arg, "s", tz)
}

# Time from `origin` in `unit`, both in the scale timeline_times() read.
elapsed <- function(times, origin, unit) {
  if (times$kind != "datetime") return(times$value - origin)
  (times$value - origin) / time_unit_seconds(unit)
}

dose_timeline <- function(data, doses, arguments) {
  time <- check_column(data, arguments$time, "time")
  if (!time %in% names(doses)) {
    abort_arg("`doses` has no column `%s`: dose times go in a column named like `time`.",
              time)
  }
  if (!identical(arguments$dose_time, 0) && !identical(arguments$dose_time, 0L)) {
    abort_arg("With `doses`, the dose times are those of `doses`: leave `dose_time` unset.")
  }
  by <- check_by(data, arguments$by, time,
                 check_column(data, arguments$conc, "conc"))
  keys <- intersect(by, names(doses))
  if (length(by) > 0 && length(keys) == 0) {
    abort_arg("`doses` has none of the `by` columns (%s) that say whose dose it is.",
              paste0("`", by, "`", collapse = ", "))
  }
  check_reserved(arguments, timeline_columns)
  axes <- timeline_axes(data, doses, time, keys, time_unit(arguments),
                        arguments$tz)
  events <- dose_events(doses, axes, keys, arguments)
  assigned <- assign_samples(axes$sample_time, axes$sample_subject, events,
                             arguments$dosing$predose_window)
  tell_unsampled_doses(events, assigned, axes, doses, keys)
  timeline_data(data, doses, axes, events, assigned, arguments)
}

# Sample and dose times on one numeric axis, with each row's subject (an
# integer code, by the dose table's keys). Datetimes become time since the
# subject's first dose, in the time unit of the analysis.
timeline_axes <- function(data, doses, time, keys, unit, tz) {
  samples <- timeline_times(.subset2(data, time), sprintf("`time` column `%s`", time),
                            unit, tz)
  dosed <- timeline_times(.subset2(doses, time), sprintf("`doses` column `%s`", time),
                          unit, tz)
  if ((samples$kind == "datetime") != (dosed$kind == "datetime")) {
    abort_arg(paste("`time` column `%s` holds %s in `data` but %s in `doses`:",
                    "give both as datetimes or both as numbers."), time,
              time_kind_text(samples$kind), time_kind_text(dosed$kind))
  }
  dose_keys <- columns_of(doses, keys)
  dose_subject <- subject_codes(dose_keys, dose_keys, keys, nrow(doses))
  missing_time <- which(is.na(dosed$value))
  if (length(missing_time) > 0) {
    abort_arg("%s (%s) has no dose time.", dose_records(doses, missing_time[1]),
              describe_profile(columns_of(doses, keys), missing_time[1]))
  }
  sample_subject <- subject_codes(columns_of(data, keys), dose_keys, keys,
                                  nrow(data))
  no_time <- which(is.na(samples$value))
  if (length(no_time) > 0) {
    abort_arg("`time` column `%s` has a missing time in %s (row %d).", time,
              describe_subject(columns_of(data, keys), no_time[1]), no_time[1])
  }
  unmatched <- which(is.na(sample_subject))
  if (length(unmatched) > 0) {
    abort_arg("`doses` has no dose for %s, which has samples in `data`.",
              describe_subject(columns_of(data, keys), unmatched[1]))
  }
  undosed <- which(!seq_len(max(dose_subject)) %in% sample_subject)
  if (length(undosed) > 0) {
    record <- match(undosed[1], dose_subject)
    abort_arg("%s (%s) matches no samples in `data`.", dose_records(doses, record),
              describe_profile(columns_of(doses, keys), record))
  }
  sample_origin <- dose_origin <- 0
  if (samples$kind == "datetime") {
    first <- unname(vapply(split(dosed$value, dose_subject), min, numeric(1)))
    sample_origin <- first[sample_subject]
    dose_origin <- first[dose_subject]
    dosed$instant <- .POSIXct(dosed$value, tz = "UTC")
  }
  list(sample_time = elapsed(samples, sample_origin, unit),
       sample_subject = sample_subject,
       dose_time = elapsed(dosed, dose_origin, unit),
       dose_subject = dose_subject, datetime = samples$kind == "datetime",
       dose_instant = dosed$instant)
}

# The timeline's own columns may not be columns the arguments read.
check_reserved <- function(arguments, reserved) {
  taken <- intersect(reserved, argument_columns(arguments))
  if (length(taken) > 0) {
    abort_arg("`data` has a column `%s`, which nca() makes of the dose times: rename it.",
              taken[[1]])
  }
}

time_kind_text <- function(kind) {
  if (kind == "datetime") "datetimes" else "numbers"
}

# Integer codes of the subjects of `keys`, numbered in the order nca()
# sorts profiles by (so that rows cut in code order come sorted); NA for a
# subject absent from `table`.
subject_codes <- function(keys, table, by, n) {
  if (length(by) == 0) return(rep(1L, n))
  first <- match_keys(table, table, by)
  subjects <- unique(first)
  sortable <- lapply(table[by], function(key) {
    key <- key[subjects]
    if (is.character(key)) enc2utf8(key) else key
  })
  rank <- integer(length(table[[1]]))
  rank[subjects] <- order(do.call(order, c(unname(sortable), method = "radix")))
  rank[first][match_keys(keys, table, by)]
}

describe_subject <- function(keys, row) {
  if (length(keys) == 0) return("the profile")
  describe_profile(keys, row)
}

# The dose events sorted by subject and time, checked: no two doses of a
# subject at one time, no infusion running into the next dose. Returns the
# sorted row numbers of `doses`, subjects, times, and where each subject's
# doses start.
dose_events <- function(doses, axes, keys, arguments) {
  o <- order(axes$dose_subject, axes$dose_time, method = "radix")
  subject <- axes$dose_subject[o]
  time <- axes$dose_time[o]
  n <- length(o)
  same_subject <- subject[-1L] == subject[-n]
  gap <- time[-1L] - time[-n]
  twice <- which(same_subject & gap <= contract()$time_tolerance)
  if (length(twice) > 0) {
    rows <- o[c(twice[1], twice[1] + 1L)]
    abort_arg("%s give %s two doses at one time.", dose_records(doses, rows),
              describe_subject(columns_of(doses, keys), rows[1]))
  }
  check_infusions(doses, o, same_subject, gap, keys, arguments)
  tell_long_gaps(doses, o, same_subject, gap, keys, arguments)
  n_subjects <- max(subject)
  list(row = o, subject = subject, time = time,
       first = match(seq_len(n_subjects), subject),
       count = tabulate(subject, n_subjects))
}

# An infusion must end before the next dose of its subject starts.
check_infusions <- function(doses, o, same_subject, gap, keys, arguments) {
  route <- per_dose_value(doses, arguments, "route", o)
  duration <- per_dose_value(doses, arguments, "duration", o)
  if (is.null(duration) || !is.numeric(duration)) return(invisible())
  infusion <- rep_len(route %||% "extravascular", length(o)) == "infusion"
  n <- length(o)
  overlaps <- which(same_subject & infusion[-n] &
                      rep_len(duration, n)[-n] > gap + contract()$time_tolerance)
  if (length(overlaps) > 0) {
    row <- o[overlaps[1]]
    abort_arg("%s (%s) is an infusion that runs into the next dose, %s.",
              dose_records(doses, row), describe_subject(columns_of(doses, keys), row),
              dose_records(doses, o[overlaps[1] + 1L]))
  }
}

# Doses further apart than tau are no regular regimen: a dose missed or
# delayed leaves the interval of the dose before sampled at what were its
# troughs, and a washout between periods keyed by the subject alone would
# make the next period's first dose a steady state.
tell_long_gaps <- function(doses, o, same_subject, gap, keys, arguments) {
  tau <- per_dose_value(doses, arguments, "tau", o)
  if (!is.numeric(tau)) return(invisible())
  n <- length(o)
  tau <- rep_len(tau, n)[-n]
  long <- which(same_subject & gap > tau + contract()$time_tolerance)
  if (length(long) == 0) return(invisible())
  first <- o[long[1]]
  washout <- gap[long[1]] > 2 * tau[long[1]]
  inform_arg("%s (%s) are %s apart, more than tau: %s (%d such gap%s in all).",
             dose_records(doses, c(first, o[long[1] + 1L])),
             describe_subject(columns_of(doses, keys), first),
             format(gap[long[1]]),
             if (washout) {
               paste("if that is a washout between periods, give the period",
                     "as a key of both `data` and `doses`, so that each period",
                     "starts at its dose 1")
             } else {
               paste("a dose missed or delayed? The interval before holds",
                     "what would have been its troughs")
             }, length(long), if (length(long) == 1L) "" else "s")
}

# A dosing setting of each sorted dose event: its column in `doses`, or the
# single value given; NULL when it is read from `data` or unset.
per_dose_value <- function(doses, arguments, setting, o) {
  column <- dose_columns(doses, arguments)[setting]
  if (!is.na(column)) return(.subset2(doses, column)[o])
  value <- arguments[[setting]]
  # Anything but a number or a route is checked, and refused, later.
  if (is_single_number(value)) return(value)
  # A route is named by itself (the first of the choices by default).
  if (is.character(value) && length(value) >= 1 &&
      value[[1]] %in% names(contract()$routes)) {
    return(value[[1]])
  }
  NULL
}

# Which dose each sample follows (dose 1 for those before the first), and
# the samples that also belong to a neighbouring interval: a sample at a
# dose time ends the interval before that dose as well; one drawn within
# `window` before a dose is taken as drawn at that dose's time, in both
# intervals. A sample after a dose never enters an earlier interval.
# Returns the sample of each row of the timeline, its dose, and the dose
# event whose time it was moved to (NA for none).
assign_samples <- function(time, subject, events, window) {
  order <- order(subject, time, method = "radix")
  cut_by_doses(order, time, subject, events$time, events$first,
               as.integer(events$count), as.double(window))
}

# Doses with no sample in their interval give no profile: said, not hidden.
# They still count in the numbering of their subject's doses.
tell_unsampled_doses <- function(events, assigned, axes, doses, keys) {
  subject <- axes$sample_subject[assigned$row]
  sampled <- events$first[subject] + assigned$number - 1L
  unsampled <- which(tabulate(sampled, length(events$time)) == 0)
  if (length(unsampled) == 0) return(invisible())
  record <- events$row[unsampled[1]]
  inform_arg(paste("%d dose records have no sample in their interval and give",
                   "no profile (the first: %s, %s); they still count",
                   "in `dose_number`."), length(unsampled), dose_records(doses, record),
             describe_subject(columns_of(doses, keys), record))
}

# The data of every profile of the timeline, and the arguments that read
# it. What is one per dose (its time, the next dose's, its settings from
# `doses`) is kept once per dose event, and each row says its event.
timeline_data <- function(data, doses, axes, events, assigned, arguments) {
  rows <- assigned$row
  number <- assigned$number
  subject <- axes$sample_subject[rows]
  event <- events$first[subject] + number - 1L
  columns <- intersect(argument_columns(arguments), names(data))
  out <- lapply(stats::setNames(nm = columns), function(column) {
    .subset2(data, column)[rows]
  })
  drawn <- axes$sample_time[rows]
  moved <- !is.na(assigned$moved_to)
  time <- drawn
  time[moved] <- events$time[assigned$moved_to[moved]]
  out[[arguments$time]] <- time
  if (any(moved)) {
    out[[timeline_columns[["drawn"]]]] <- drawn
    arguments$drawn_time <- timeline_columns[["drawn"]]
  }
  out[[timeline_columns[["number"]]]] <- number
  out[[timeline_columns[["event"]]]] <- event
  arguments$timeline <- list(event = timeline_columns[["event"]],
                             events = event_table(doses, axes, events, arguments,
                                                  names(data)))
  arguments$doses <- NULL
  arguments$evid <- NULL
  arguments$by <- c(arguments$by, timeline_columns[["number"]])
  arguments$carry <- c(arguments$carry, timeline_columns[["time"]],
                       if (axes$datetime) timeline_columns[["datetime"]])
  list(data = structure(out, class = "data.frame",
                        row.names = .set_row_names(length(rows))),
       arguments = arguments)
}

# One entry per dose event, in event order: its time, the time of the next
# dose of its subject (NA for the last), whether an earlier dose came
# before it, its instant for datetimes, the settings read from `doses`, and
# the columns of `doses` to carry that `data` lacks.
event_table <- function(doses, axes, events, arguments, data_columns) {
  n <- length(events$time)
  position <- seq_len(n) - events$first[events$subject] + 1L
  is_last <- position == events$count[events$subject]
  next_dose <- c(events$time[-1L], NA_real_)
  next_dose[is_last] <- NA_real_
  table <- list(dose_time = events$time, next_dose = next_dose,
                earlier = position > 1L)
  if (axes$datetime) table$dose_datetime <- axes$dose_instant[events$row]
  from_doses <- dose_columns(doses, arguments)
  for (setting in names(from_doses)) {
    table[[setting]] <- .subset2(doses, from_doses[[setting]])[events$row]
  }
  carried <- setdiff(intersect(arguments$carry, names(doses)), data_columns)
  for (column in carried) table[[column]] <- .subset2(doses, column)[events$row]
  table
}

# The columns of `data` that the arguments of nca() name.
argument_columns <- function(arguments) {
  a <- arguments
  named <- c(list(a$by, a$time, a$conc, a$lloq, a$exclude, a$blq$flag,
                  a$lambda_z$include, a$lambda_z$exclude, a$carry,
                  a$nominal_time, a$dose_time),
             a[per_dose_settings],
             a$lambda_z[c("min_points", "start_after")])
  unique(unlist(Filter(is.character, named), use.names = FALSE))
}

# The columns of `data` that the arguments name, as a data frame of its own.
used_data <- function(data, arguments) {
  columns <- intersect(argument_columns(arguments), names(data))
  structure(lapply(stats::setNames(nm = columns), function(x) .subset2(data, x)),
            class = "data.frame", row.names = .set_row_names(nrow(data)))
}

# Without dose events, datetimes are read as time after each profile's dose
# time, which must then be a column of datetimes too.
datetime_profiles <- function(data, arguments) {
  data <- check_data(data)
  time <- check_column(data, arguments$time, "time")
  times <- .subset2(data, time)
  # Plain numbers, as most times are, need no closer look.
  if (is.double(times) && !is.object(times) ||
      time_kind(times, sprintf("`time` column `%s`", time)) != "datetime") {
    return(list(data = data, arguments = arguments))
  }
  dose_time <- arguments$dose_time
  if (!is.character(dose_time)) {
    abort_arg(paste("`time` column `%s` holds datetimes: give the dose times,",
                    "as `doses` or as a `dose_time` column of datetimes."), time)
  }
  check_column(data, dose_time, "dose_time")
  unit <- time_unit(arguments)
  samples <- timeline_times(.subset2(data, time),
                            sprintf("`time` column `%s`", time), unit, arguments$tz)
  data <- used_data(data, arguments)
  dosed <- timeline_times(.subset2(data, dose_time),
                          sprintf("`dose_time` column `%s`", dose_time), unit,
                          arguments$tz)
  if (dosed$kind != "datetime") {
    abort_arg("`dose_time` column `%s` must hold datetimes, as `time` does.",
              dose_time)
  }
  check_reserved(arguments, timeline_columns[["datetime"]])
  data[[time]] <- elapsed(samples, dosed$value, unit)
  data[[timeline_columns[["datetime"]]]] <- .POSIXct(dosed$value, tz = "UTC")
  data[[dose_time]] <- 0
  arguments$carry <- c(arguments$carry, timeline_columns[["datetime"]])
  list(data = data, arguments = arguments)
}
