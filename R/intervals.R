# Partial areas asked per profile: a table of keys and windows. Every
# window of the study is computed by the pass like those of `partial`; a
# profile that did not ask for a window has NA there, as for a parameter
# that does not apply to it.

# `intervals` checked against the profiles' keys `by`: its key columns (any
# of `by`), `start`, `end` and the name of each row's window.
check_intervals <- function(intervals, by) {
  if (is.null(intervals)) return(NULL)
  if (!is.data.frame(intervals) || !all(c("start", "end") %in% names(intervals))) {
    abort_arg("`intervals` must be a data frame with `start` and `end` columns, and key columns.")
  }
  keys <- setdiff(names(intervals), c("start", "end"))
  unknown <- setdiff(keys, by)
  if (length(unknown) > 0) {
    abort_arg("`intervals` column `%s` is neither `start`, `end` nor a `by` column.",
              unknown[[1]])
  }
  windows <- check_partial(intervals[c("start", "end")], "intervals", unique = FALSE)
  if (is.null(windows)) return(NULL)
  for (key in keys) {
    if (anyNA(intervals[[key]])) {
      abort_arg("`intervals` column `%s` has missing values.", key)
    }
  }
  list(keys = as.list(intervals[keys]), by = keys, name = windows$name,
       windows = windows[!duplicated(windows$name), ])
}

# The windows the pass computes: those of `partial` for every profile, then
# those that only some profiles ask for.
study_windows <- function(partial, intervals) {
  if (is.null(intervals)) return(partial)
  extra <- intervals$windows[!intervals$windows$name %in% partial$name, ]
  if (is.null(partial)) return(extra)
  rbind(partial, extra)
}

# For each window asked per profile (and not for all), the profiles that
# asked for it, one flag per profile.
interval_applicability <- function(settings, keys, n) {
  intervals <- settings$intervals
  if (is.null(intervals)) return(list())
  asked <- setdiff(unique(intervals$name), settings$study_partial$name)
  out <- lapply(stats::setNames(nm = asked), function(name) {
    rows <- which(intervals$name == name)
    if (length(intervals$by) == 0) return(rep(TRUE, n))
    table <- lapply(intervals$keys, `[`, rows)
    !is.na(match_keys(keys[intervals$by], table, intervals$by, n))
  })
  check_intervals_match(intervals, keys)
  out
}

# Every row of `intervals` must name a profile of the study.
check_intervals_match <- function(intervals, keys) {
  if (length(intervals$by) == 0) return(invisible())
  found <- match_keys(intervals$keys, keys[intervals$by], intervals$by,
                      length(intervals$name))
  if (anyNA(found)) {
    row <- which(is.na(found))[1]
    abort_arg("`intervals` row %d (%s) matches no profile.", row,
              describe_profile(intervals$keys, row))
  }
}

# A window that reaches past the dosing interval or past the last sample
# is computed (extrapolated, or beyond tau), and its value says so.
remark_windows <- function(params, windows, dosing, last_sample, book) {
  tau <- rep_len(dosing$tau %||% NA_real_, length(last_sample))
  # After a last sample taken as 0 the concentration stays 0: only a
  # profile whose last sample is its last positive one is extrapolated.
  ends_positive <- !is.na(params$TLST) &
    params$TLST >= last_sample - contract()$time_tolerance
  for (j in seq_len(nrow(windows))) {
    code <- windows$name[[j]]
    end <- windows$end[[j]]
    known <- !is.na(params[[code]])
    book$remark(code, known & !is.na(tau) & end > tau,
                "the window reaches past tau, into the next dosing interval")
    book$remark(code, known & !is.na(last_sample) & end > last_sample &
                  ends_positive,
                "extrapolated past the last sample along the terminal phase")
  }
}

# The time after dose of each profile's last sample that the pass analysed.
last_sample_times <- function(record) {
  # Without a dropped sample, a profile's last row is its last sample.
  if (is.null(record$kept)) {
    return(record$time[cumsum(record$sizes)] - record$dosing$dose_time)
  }
  last <- record$offsets[-1L]
  # A profile with no sample analysed has no last one (and would index the
  # last sample of the profile before it).
  empty <- last == record$offsets[seq_along(last)]
  last[empty] <- NA
  record$time[record$kept[last]] - record$dosing$dose_time
}
