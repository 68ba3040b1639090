# Terminal-phase review: decisions that change the terminal phase of named
# profiles, applied to a result in the same way by a script and by review().

# What a decision can do, and the columns a decisions table has after the
# profile's keys.
review_actions <- c("exclude", "include", "range", "reset")
decision_fields <- c("action", "time", "start", "end", "reason")
decision_times <- c("time", "start", "end")

#' Apply the decisions of a terminal-phase review
#'
#' Re-analyses the profiles of `fit` with the analyst's decisions about
#' their terminal phases, in the order given: the same numbers whether the
#' decisions were made in [review()] or written by hand. Each decision
#' names one profile by its key columns (the `by` columns of [nca()]) and
#' says why (`reason`, required):
#'
#' * `"exclude"` leaves the sample at `time` (after dose) out of the
#'   terminal phase; it still counts for the areas.
#' * `"include"` adds the sample at `time` to the samples chosen for the
#'   terminal phase: a profile with any fits exactly those (see
#'   `lambda_z_control(include =)`), and an exclusion of that sample ends.
#' * `"range"` fits the positive samples from `start` to `end` (after dose),
#'   in place of any samples chosen by `"include"`.
#' * `"reset"` returns the profile to the best-fit rule: every choice made
#'   for it before (by earlier decisions or by the settings of `fit`) ends.
#'
#' A decision that names a profile `fit` does not hold, or a time that is
#' none of the profile's samples, stops with a message naming it, and
#' nothing is changed. The decisions are kept in the result
#' ([review_decisions()]), so a reviewed result can be reviewed further and
#' [review_code()] can write the code that remakes it.
#'
#' @param fit A result of [nca()].
#' @param decisions A data frame with the `by` columns of `fit`, `action`,
#'   `time`, `start`, `end` and `reason` (times `NA` where the action takes
#'   none); or the path of a file written by [write_decisions()].
#' @return A result of [nca()] for the profiles of `fit`.
#' @seealso [review()], [read_decisions()], [lambda_z_control()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
#' decisions <- data.frame(
#'   Subject = c("1", "5"), action = c("exclude", "range"),
#'   time = c(24.37, NA), start = c(NA, 7), end = c(NA, 24.35),
#'   reason = c("sampling deviation", "distribution phase before 7 h"))
#' reviewed <- apply_review(fit, decisions)
#' reviewed[reviewed$Subject %in% c("1", "5"), c("Subject", "LAMZ", "LAMZMTD")]
#' @export
apply_review <- function(fit, decisions) {
  check_fit(fit)
  require_samples(attr(fit, "record"), "fit", "a review")
  decisions <- as_decisions(decisions, fit)
  if (nrow(decisions) == 0) return(fit)
  choices <- review_choices(fit, decisions)
  reviewed <- reviewed_result(fit, choices,
                              rbind_decisions(review_decisions(fit), decisions))
  in_order_of(reviewed, fit)
}

# `result`'s rows in the order of `fit`'s.
in_order_of <- function(result, fit) {
  by <- attr(fit, "nca")$by
  if (identical(unclass(result)[by], unclass(fit)[by])) return(result)
  result[match_keys(unclass(fit)[by], unclass(result)[by], by, nrow(fit)), ]
}

#' The decisions of a reviewed result
#'
#' @param fit A result of [nca()], reviewed by [apply_review()] or
#'   [review()].
#' @return The decisions applied to `fit`, in the order applied: a data
#'   frame with the `by` columns, `action`, `time`, `start`, `end` and
#'   `reason`; no rows for a result never reviewed.
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
#' review_decisions(fit)
#' @export
review_decisions <- function(fit) {
  check_fit(fit)
  decisions <- attr(fit, "nca")$review
  if (is.null(decisions)) return(empty_decisions(fit))
  # A subset keeps the decisions of its own profiles.
  by <- attr(fit, "nca")$by
  held <- !is.na(match_keys(decisions[by], unclass(fit)[by], by, nrow(decisions)))
  if (all(held)) decisions else decisions[held, , drop = FALSE]
}

check_fit <- function(fit) {
  if (!inherits(fit, "quenfold_nca")) {
    abort_arg("`fit` must be a result of nca(), not %s.", describe_type(fit))
  }
  invisible(fit)
}

# A decisions table without rows, its keys typed like those of `fit`.
empty_decisions <- function(fit) {
  by <- attr(fit, "nca")$by
  keys <- lapply(unclass(fit)[by], function(k) as_plain_key(k)[0])
  structure(c(keys, list(action = character(0), time = numeric(0),
                         start = numeric(0), end = numeric(0),
                         reason = character(0))),
            class = "data.frame", row.names = integer(0))
}

as_plain_key <- function(x) if (is.factor(x)) as.character(x) else x

rbind_decisions <- function(first, second) {
  out <- rbind(first, second)
  rownames(out) <- NULL
  out
}

# The decisions as a checked table: the columns it needs, actions it knows,
# a reason each, and the times each action takes. Whether they name the
# profiles and samples of `fit` is checked when they are applied.
as_decisions <- function(decisions, fit) {
  if (is.character(decisions) && length(decisions) == 1 && !is.na(decisions)) {
    decisions <- read_decisions(decisions)
  }
  if (!is.data.frame(decisions)) {
    abort_arg(paste("`decisions` must be a data frame or the path of a",
                    "decisions file, not %s."), describe_type(decisions))
  }
  by <- attr(fit, "nca")$by
  # A file of no decisions (YAML's `decisions: []`) has no columns to check.
  if (nrow(decisions) == 0) return(empty_decisions(fit))
  needed <- c(by, decision_fields)
  absent <- setdiff(needed, names(decisions))
  if (length(absent) > 0) {
    abort_arg(paste("`decisions` has no column `%s`: a decisions table has",
                    "the key columns of `fit` and %s."), absent[[1]],
              paste0("`", decision_fields, "`", collapse = ", "))
  }
  decisions <- as.data.frame(lapply(as.list(decisions)[needed], as_plain_key),
                             stringsAsFactors = FALSE, optional = TRUE)
  for (key in by) decisions[[key]] <- typed_like(decisions[[key]], fit[[key]])
  for (column in decision_times) {
    decisions[[column]] <- check_numeric(decisions[[column]],
                                         sprintf("decisions$%s", column))
  }
  check_decisions(decisions, by)
  decisions
}

# Keys read from a file as text, as numbers or dates where the result's are.
typed_like <- function(values, key) {
  if (!is.character(values)) return(values)
  typed <- if (is.numeric(key)) {
    suppressWarnings(as.numeric(values))
  } else if (inherits(key, "Date")) {
    as.Date(values, optional = TRUE, format = "%Y-%m-%d")
  } else {
    return(values)
  }
  if (anyNA(typed[!is.na(values)])) values else typed
}

# Each decision's action is known, it has a reason, and it gives the times
# its action takes; the first decision that fails is named.
check_decisions <- function(decisions, by) {
  n <- nrow(decisions)
  action <- as.character(decisions$action)
  reason <- decisions$reason
  sample <- action %in% c("exclude", "include")
  ranged <- action %in% "range"
  problems <- cbind(
    action = !action %in% review_actions,
    reason = if (is.character(reason)) is.na(reason) | !nzchar(trimws(reason)) else rep(TRUE, n),
    time = sample & !is.finite(decisions$time),
    range = ranged & !(is.finite(decisions$start) & is.finite(decisions$end) &
                         decisions$start <= decisions$end)
  )
  failing <- which(rowSums(problems) > 0)
  if (length(failing) == 0) return(invisible())
  i <- failing[[1]]
  where <- sprintf("decision %d (%s)", i, describe_profile(decisions[by], i))
  switch(colnames(problems)[problems[i, ]][[1]],
    action = abort_arg("`decisions` %s has action %s: use %s.", where,
                       encodeString(action[[i]], quote = "\""),
                       paste0("\"", review_actions, "\"", collapse = ", ")),
    reason = abort_arg("`decisions` %s has no reason: every decision says why.", where),
    time = abort_arg("`decisions` %s must give the `time` of the sample to %s.",
                     where, action[[i]]),
    range = abort_arg("`decisions` %s must give a `start` and `end` with start <= end.",
                      where))
}

is_one_text <- function(x) is.character(x) && length(x) == 1 && !is.na(x)

# What each sorted row of the record of `fit` is, after the decisions: left
# out of the terminal phase, chosen for it, and each profile's range.
review_choices <- function(fit, decisions) {
  info <- attr(fit, "nca")
  record <- attr(fit, "record")
  profiles <- unique(row_profiles(fit))
  at <- match_keys(decisions[info$by], lapply(record$keys, `[`, profiles),
                   info$by, nrow(decisions))
  if (anyNA(at)) {
    i <- which(is.na(at))[[1]]
    abort_arg("`decisions` decision %d names profile %s, which `fit` does not hold.",
              i, describe_profile(decisions[info$by], i))
  }
  n <- length(record$time)
  n_profiles <- length(record$sizes)
  choices <- list(
    exclude = record$flags$lz_exclude %||% logical(n),
    include = record$flags$lz_include %||% logical(n),
    start = rep_len(record$terminal$range_start %||% NA_real_, n_profiles),
    end = rep_len(record$terminal$range_end %||% NA_real_, n_profiles)
  )
  after_dose <- record_fates(record, info)$time_after_dose
  ends <- cumsum(record$sizes)
  for (i in seq_len(nrow(decisions))) {
    p <- profiles[[at[[i]]]]
    rows <- seq.int(ends[[p]] - record$sizes[[p]] + 1L, length.out = record$sizes[[p]])
    row <- function() {
      sample_row(after_dose, rows, decisions, i, info$by, info$units$time %||% NA)
    }
    choices <- apply_decision(choices, decisions$action[[i]], decisions$start[[i]],
                              decisions$end[[i]], p, rows, row)
  }
  choices
}

# One decision on the choices of profile `p`, whose rows are `rows`;
# `row()` finds the row of the sample the decision names.
apply_decision <- function(choices, action, start, end, p, rows, row) {
  switch(action,
    reset = {
      choices$exclude[rows] <- FALSE
      choices$include[rows] <- FALSE
      choices$start[p] <- choices$end[p] <- NA_real_
    },
    range = {
      choices$include[rows] <- FALSE
      choices$start[p] <- start
      choices$end[p] <- end
    },
    exclude = {
      at <- row()
      choices$exclude[at] <- TRUE
      choices$include[at] <- FALSE
    },
    include = {
      at <- row()
      choices$include[at] <- TRUE
      choices$exclude[at] <- FALSE
      choices$start[p] <- choices$end[p] <- NA_real_
    })
  choices
}

# The row among `rows` whose time after dose is the decision's `time`, as
# exactly as the analysis compares times.
sample_row <- function(after_dose, rows, decisions, i, by, unit) {
  hit <- rows[abs(after_dose[rows] - decisions$time[[i]]) <=
                contract()$time_tolerance]
  if (length(hit) == 0) {
    abort_arg(paste("`decisions` decision %d names the sample at %s after dose",
                    "of profile %s, which has none there: its samples are at %s."),
              i, with_space(format(decisions$time[[i]], digits = 15), unit),
              describe_profile(decisions[by], i),
              paste(format(sort(after_dose[rows]), digits = 15, trim = TRUE),
                    collapse = ", "))
  }
  hit[[1]]
}

# The profiles of `fit` analysed again with the reviewed choices: the
# exclusions and chosen samples as columns of the data, the ranges as
# `lambda_z_control(ranges =)`.
reviewed_result <- function(fit, choices, decisions) {
  info <- attr(fit, "nca")
  if (is.null(info$arguments)) {
    abort_arg(paste("`fit` combines results dosed by different settings;",
                    "review each part and combine them again."))
  }
  record <- attr(fit, "record")
  profiles <- unique(row_profiles(fit))
  rows <- profile_rows(record, profiles)
  data <- record_data(record, profiles, info)
  control <- info$arguments$lambda_z
  # An earlier review's columns are in `choices` already.
  if (!is.null(info$review)) data[c(control$exclude, control$include)] <- NULL
  for (field in c("exclude", "include")) {
    flags <- choices[[field]][rows]
    control[field] <- list(NULL)
    if (any(flags)) {
      name <- review_column(field, names(data))
      data[[name]] <- flags
      control[[field]] <- name
    }
  }
  control["ranges"] <- list(review_ranges(record, profiles, choices, info$by))
  arguments <- info$arguments
  arguments$lambda_z <- control
  out <- run_nca(data, arguments, info$call)
  attr(out, "nca") <- kept_provenance(attr(out, "nca"), info, list(),
                                      info$review_base %||% info$arguments$lambda_z)
  attr(out, "nca")$review <- decisions
  out
}

# A column name for the review's flags that the data do not use.
review_column <- function(field, taken) {
  name <- paste0("review_", field)
  while (name %in% taken) name <- paste0(".", name)
  name
}

# The ranges of `profiles` as lambda_z_control() takes them.
review_ranges <- function(record, profiles, choices, by) {
  ranged <- profiles[!is.na(choices$start[profiles])]
  if (length(ranged) == 0) return(NULL)
  keys <- lapply(record$keys, `[`, ranged)
  structure(c(keys, list(start = choices$start[ranged], end = choices$end[ranged])),
            class = "data.frame", row.names = .set_row_names(length(ranged)))
}

# Whether each row of `fit` has terminal-phase choices of its own settings:
# excluded or chosen samples, or a range.
profiles_with_choices <- function(fit) {
  record <- attr(fit, "record")
  sizes <- record$sizes
  ranged <- !is.na(rep_len(record$terminal$range_start %||% NA_real_, length(sizes)))
  own <- flagged_profiles(record$flags$lz_exclude, sizes) |
    flagged_profiles(record$flags$lz_include, sizes) | ranged
  own[row_profiles(fit)]
}
