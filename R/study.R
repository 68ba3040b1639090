# Preparing a study for the compiled pass: the samples sorted by profile and
# time once, checked column by column, and cut into profiles by offsets,
# with each profile's dosing.

# Returns the study's record (see record.R) and each profile's counts of
# missing and excluded samples.
prepare_study <- function(data, settings) {
  check_sample_count(length(.subset2(data, settings$time)))
  plan <- study_plan(settings)
  # Without flags, the samples the pass keeps are counted with the layout.
  rows <- sort_samples(data, settings, count = !is.null(plan$flags))
  if (!is.null(settings$timeline)) {
    rows$event <- profile_events(data, settings$timeline, rows)
    rows$events <- settings$timeline$events
  }
  check_samples(rows, settings)
  # What the plan does not hold is read from the data (by if(): each %||%
  # would be one call more on every study).
  dosing <- plan$dosing
  if (is.null(dosing)) dosing <- profile_dosing(data, settings, rows)
  flags <- plan$flags
  if (is.null(flags)) flags <- sample_flags(data, settings, rows$conc, rows)
  terminal <- plan$terminal
  if (is.null(terminal)) {
    terminal <- profile_terminal_choice(data, settings, rows, flags$lz_include)
  }

  # Excluded samples and missing concentrations (but for flagged BLQ
  # samples) leave the study here, each counted.
  samples <- rows$samples
  if (is.null(samples)) samples <- kept_samples(rows, flags)
  tell_unflagged_missing(samples, settings, rows)
  check_unique_times(samples, rows, settings)
  record <- list(
    keys = rows$profile_keys,
    carry = named_lapply(settings$carry, function(column) {
      dosed <- settings$timeline$events[[column]]
      if (!is.null(dosed)) return(dosed[rows$event])
      profile_values(.subset2(data, column), rows, "carry", column)
    }),
    sizes = rows$sizes, time = rows$time, conc = rows$conc,
    columns = named_lapply(plan$columns, function(column) {
      rows$arrange(.subset2(data, column))
    }),
    flags = flags, kept = samples$kept, offsets = samples$offsets,
    dosing = dosing, terminal = terminal
  )
  list(record = owned_record(record, data, names(settings$timeline$events)),
       n_missing = samples$n_missing, n_excluded = samples$n_excluded)
}

# What preparing a study takes from its settings alone, whatever the data:
# the columns the record keeps, and the dosing, sample flags and
# terminal-phase choice when no column sets them (NULL for each that one
# does). A loop of calls with the same settings makes it once: the plan of
# the last settings is kept, unless they hold dose events or windows per
# profile, which may be large (as nca_settings() keeps settings). Zeros are
# compared with their sign, and attributes in their order.
study_plan <- function(settings) {
  # The call is only shown, and one made by do.call() holds the data
  # themselves: a kept plan must not keep them alive.
  settings$call <- NULL
  keep <- is.null(settings$timeline) && is.null(settings$intervals)
  last <- package_state$last_study_plan
  if (keep && !is.null(last) &&
      identical(settings, last$settings, num.eq = FALSE, attrib.as.set = FALSE)) {
    return(last$plan)
  }
  plan <- list(
    columns = used_columns(settings),
    dosing = if (fixed_dosing(settings)) profile_dosing(NULL, settings, NULL),
    flags = if (!reads_sample_flags(settings)) {
      sample_flags(NULL, settings, NULL, NULL)
    },
    terminal = if (!reads_terminal_choice(settings)) {
      profile_terminal_choice(NULL, settings, NULL, NULL)
    }
  )
  package_state$last_study_plan <- if (keep) {
    list(settings = settings, plan = plan)
  }
  plan
}

# Whether every dosing setting is one value for the whole study, outside a
# timeline of doses.
fixed_dosing <- function(settings) {
  if (!is.null(settings$timeline)) return(FALSE)
  for (setting in settings[dosing_settings]) {
    if (!is.null(setting$column) || !is.null(setting$event)) return(FALSE)
  }
  TRUE
}

# `f` of each of `names`, named by them; list() for none, as most studies
# name no carried or flag column.
named_lapply <- function(names, f) {
  if (is.null(names)) return(list())
  lapply(stats::setNames(nm = names), f)
}

# Which sorted rows the pass analyses, and per profile how many rows are
# missing and excluded (see kept_samples() in the compiled code).
kept_samples <- function(rows, flags) {
  .Call(`_quenfold_kept_samples`, rows$conc, rows$time, rows$sizes, flags$blq,
        flags$excluded)
}

# The compiled pass counts samples in 32 bits: a larger study is refused
# before it is sorted, with the route that analyses it.
check_sample_count <- function(n) {
  limit <- .Machine$integer.max
  if (n <= limit) return(invisible())
  count <- function(x) format(x, big.mark = ",", scientific = FALSE)
  abort_arg(paste("The study has %s samples, more than the %s that one call",
                  "analyses (its samples are counted in 32 bits): analyse",
                  "it in partitions of whole subjects with nca_partitioned()."),
            count(n), count(limit))
}

# With an LLOQ but no BLQ flag, a missing concentration may be a BLQ sample
# stored without a value (as ADaM does) or a sample never drawn: nca()
# counts it as missing, and says so, since only a flag can tell.
tell_unflagged_missing <- function(samples, settings, rows) {
  if (is.null(settings$lloq) || !is.null(settings$blq$flag) ||
      samples$first_missing == 0L) {
    return(invisible())
  }
  inform_arg(paste("%d samples without a concentration are counted as missing",
                   "(the first in %s); if they are BLQ, name their flag column",
                   "in `blq_rules(flag =)`."), sum(samples$n_missing),
             describe_row(rows, samples$first_missing))
}

# The samples sorted by profile and time, with what is needed to read other
# columns in the same order (`arrange`) and to say where a row lies, and the
# first row of a bad time and of a bad concentration (see check_samples());
# with `count`, the samples kept of a study without flags (see
# kept_samples()).
sort_samples <- function(data, settings, count) {
  time <- check_numeric(.subset2(data, settings$time),
                        sprintf("time` column `%s", settings$time))
  conc <- check_numeric(.subset2(data, settings$conc),
                        sprintf("conc` column `%s", settings$conc))
  keys <- profile_keys(data, settings$by)
  # Data that arrive in order, as most do, are neither sorted nor copied.
  layout <- sample_layout(keys, time, conc, NULL, count)
  o <- NULL
  if (is.null(layout)) {
    sorted <- if (length(keys) == 1L) {
      order(keys[[1L]], time, method = "radix")
    } else {
      do.call(order, c(unname(keys), list(time, method = "radix")))
    }
    # Rows in order but for a missing time, which only a sort places, stay
    # as they are.
    if (is.unsorted(sorted)) {
      o <- sorted
      time <- time[o]
      conc <- conc[o]
    }
    # The keys are read in sorted order, not sorted themselves.
    layout <- sample_layout(keys, time, conc, sorted, count)
  }
  arrange <- function(x) if (is.null(o)) x else x[o]
  starts <- layout$starts
  # Sorted keys of every row are made only for a message.
  list(arrange = arrange, starts = starts, sizes = layout$sizes,
       profile_keys = key_rows(keys, if (is.null(o)) starts else o[starts]),
       row_keys = function() lapply(keys, arrange),
       time = time, conc = conc,
       bad_time = layout$bad_time, bad_conc = layout$bad_conc,
       samples = layout$samples)
}

# Where each profile starts and how many rows it has, with the sample
# problems (see sample_layout() in the compiled code): `time` and `conc` are
# sorted, and the keys (factors read as their codes) through `order`;
# without one, NULL unless the rows come sorted. With `count`, the samples
# kept of a study without flags too.
sample_layout <- function(keys, time, conc, order, count) {
  .Call(`_quenfold_sample_layout`, keys, time, conc, order, count)
}

# One key, as most studies have, or a loop: either costs less than lapply().
profile_keys <- function(data, by) {
  if (length(by) == 1L) {
    keys <- list(profile_key(by, data))
    names(keys) <- by
    return(keys)
  }
  keys <- vector("list", length(by))
  names(keys) <- by
  for (k in seq_along(by)) keys[k] <- list(profile_key(by[[k]], data))
  keys
}

# The keys of the rows numbered `rows`.
key_rows <- function(keys, rows) {
  for (k in seq_along(keys)) keys[[k]] <- keys[[k]][rows]
  keys
}

# The `by` column `column`, checked.
profile_key <- function(column, data) {
  key <- .subset2(data, column)
  if (!is.atomic(key) || !is.null(dim(key))) {
    abort_arg("`by` column `%s` must be a plain vector.", column)
  }
  if (is.complex(key) || is.raw(key)) {
    abort_arg(paste("`by` column `%s` must hold numbers, text, factors or",
                    "logicals, not %s."), column, describe_type(key))
  }
  if (anyNA(key)) abort_arg("`by` column `%s` has missing values.", column)
  # One spelling per subject: latin1 and UTF-8 bytes of one name must
  # sort together.
  if (is.character(key)) enc2utf8(key) else key
}

# First row of each profile in the sorted samples (factor codes compare
# like their levels).
profile_starts <- function(keys, n) {
  .Call(`_quenfold_profile_starts`, key_codes(keys), n)
}

# The keys as the compiled code reads them: unnamed, factors as their codes.
# One key, as most studies have, needs no lapply().
key_codes <- function(keys) {
  if (length(keys) == 1L) return(list(unclass(keys[[1L]])))
  lapply(unname(keys), unclass)
}

# Where a sorted row lies, for messages: its profile's keys and its time.
describe_row <- function(rows, row) {
  sprintf("profile %s at time %s", describe_profile(rows$row_keys(), row),
          format(rows$time[[row]]))
}

describe_profile <- function(keys, row) {
  if (length(keys) == 0) return("1")
  paste(names(keys), vapply(keys, function(k) as.character(k[row]), ""),
        sep = " = ", collapse = ", ")
}

# Times must be known and finite, concentrations finite where known. A
# negative concentration has no meaning nca() could know: the user must say
# what it stands for.
check_samples <- function(rows, settings) {
  bad <- rows$bad_time
  if (bad > 0L) {
    abort_arg("`time` column `%s` has a %s time in profile %s.", settings$time,
              if (is.na(rows$time[[bad]])) "missing" else "non-finite",
              describe_profile(rows$row_keys(), bad))
  }
  bad <- rows$bad_conc
  if (bad > 0L) {
    value <- rows$conc[[bad]]
    abort_arg("`conc` column `%s` has %s concentration (%s) in %s.",
              settings$conc, if (is.infinite(value)) "an infinite" else "a negative",
              format(value), describe_row(rows, bad))
  }
}

# Looked for among the samples with a concentration: a repeated time whose
# second row is missing is simply a dropped sample.
check_unique_times <- function(samples, rows, settings) {
  row <- samples$repeated
  if (row == 0L) return(invisible())
  hint <- if (is.null(settings$by)) {
    " Is `by` missing (one profile per subject, period, ...)?"
  } else {
    ""
  }
  abort_arg("`time` column `%s` repeats time %s within profile %s.%s",
            settings$time, format(rows$time[row]),
            describe_profile(rows$row_keys(), row), hint)
}

# Each profile's route, duration, dose, dose time, dosing interval and
# whether it is at steady state.
profile_dosing <- function(data, settings, rows) {
  route <- resolve_route(data, settings$route, rows)
  tau <- resolve_number(data, settings$tau, rows, "tau",
                        valid = function(x) is.na(x) | x > 0 & is.finite(x),
                        what = "positive finite dosing intervals or NA")
  events <- rows$events
  earlier <- if (!is.null(events)) events$earlier[rows$event]
  steady <- resolve_steady_state(data, settings$steady_state, tau, earlier, rows)
  list(
    route = route,
    duration = resolve_duration(data, settings$duration, route, rows),
    dose = resolve_dose(data, settings$dose, rows),
    dose_time = resolve_number(data, settings$dose_time, rows, "dose_time",
                               valid = function(x) is.finite(x),
                               what = "finite dose times"),
    tau = tau,
    steady_state = steady,
    next_dose = if (!is.null(events)) events$next_dose[rows$event],
    after_earlier_dose = earlier %||% steady
  )
}

# In a timeline of doses, the dose event of each profile (a profile is one
# dose of one subject, so its rows share it); NULL without one.
profile_events <- function(data, timeline, rows) {
  if (is.null(timeline)) return(NULL)
  .subset2(data, timeline$event)[rows$arrange(seq_along(rows$time))[rows$starts]]
}

# The value of a per-dose setting for each profile.
event_values <- function(setting, rows) rows$events[[setting$event]][rows$event]

# Unless the user says so, a profile is at steady state when it has a
# dosing interval and, in a timeline of doses, an earlier dose.
resolve_steady_state <- function(data, setting, tau, earlier, rows) {
  if (is.null(setting)) {
    interval <- if (is.null(tau)) FALSE else !is.na(tau)
    return(interval & (earlier %||% TRUE))
  }
  if (!is.null(setting$event)) {
    values <- event_values(setting, rows)
    if (!is.logical(values) || anyNA(values)) {
      abort_arg("`steady_state` column `%s` of `doses` must be TRUE or FALSE.",
                setting$event)
    }
    return(values)
  }
  if (is.null(setting$column)) return(setting$value)
  column <- setting$column
  values <- .subset2(data, column)
  if (!is.logical(values) || !is.null(dim(values))) {
    abort_arg("`steady_state` column `%s` must be logical, not %s.", column,
              describe_type(values))
  }
  per_profile <- profile_values(values, rows, "steady_state", column)
  if (anyNA(per_profile)) {
    abort_arg("`steady_state` column `%s` must be TRUE or FALSE, not NA (profile %s).",
              column, describe_profile(rows$row_keys(),
                                       rows$starts[which(is.na(per_profile))[1]]))
  }
  per_profile
}

# The value of each profile from a column: one value per profile, or with
# `fill`, one on some rows and missing on the others (as a dose on the dosing
# row only). Returns NULL for an unset setting.
profile_values <- function(values, rows, arg, column, fill = FALSE) {
  values <- rows$arrange(values)
  profile <- rep.int(seq_along(rows$starts), rows$sizes)
  per_profile <- values[rows$starts]
  if (fill) {
    known <- which(!is.na(values))
    per_profile <- values[known[match(seq_along(rows$starts), profile[known])]]
    differs <- !is.na(values) & values != per_profile[profile]
  } else {
    expected <- per_profile[profile]
    differs <- values != expected | is.na(values) != is.na(expected)
  }
  varies <- which(differs)
  if (length(varies) > 0) {
    abort_arg("`%s` column `%s` varies within %s.", arg, column,
              describe_row(rows, varies[1]))
  }
  per_profile
}

resolve_number <- function(data, setting, rows, arg, valid, what,
                           fill = FALSE) {
  if (is.null(setting)) return(NULL)
  if (!is.null(setting$event)) {
    column <- paste0("doses$", setting$event)
    per_profile <- check_numeric(event_values(setting, rows),
                                 sprintf("%s` column `%s", arg, column))
  } else if (is.null(setting$column)) {
    return(setting$value)
  } else {
    column <- setting$column
    values <- check_numeric(.subset2(data, column),
                            sprintf("%s` column `%s", arg, column))
    per_profile <- profile_values(values, rows, arg, column, fill = fill)
  }
  bad <- which(!valid(per_profile))
  if (length(bad) > 0) {
    abort_arg("`%s` column `%s` must hold %s (profile %s).", arg, column, what,
              describe_profile(rows$row_keys(), rows$starts[bad[1]]))
  }
  per_profile
}

# A dose column may hold each profile's dose on every row or on some rows,
# with NA or 0 on the others (NONMEM's AMT on observation rows). A profile
# whose rows are all 0 was given placebo: its dose is 0.
resolve_dose <- function(data, setting, rows) {
  valid <- function(x) is.na(x) | x >= 0 & is.finite(x)
  what <- "finite doses at least 0"
  if (is.null(setting$column)) {
    # One value, or each dose event's own: nothing to fill.
    return(resolve_number(data, setting, rows, "dose", valid, what))
  }
  column <- setting$column
  values <- check_numeric(.subset2(data, column),
                          sprintf("dose` column `%s", column))
  zero <- !is.na(values) & values == 0
  values[zero] <- NA
  per_profile <- profile_values(values, rows, "dose", column, fill = TRUE)
  placebo <- is.na(per_profile) & flagged_profiles(rows$arrange(zero), rows$sizes)
  per_profile[placebo] <- 0
  bad <- which(!valid(per_profile))
  if (length(bad) > 0) {
    abort_arg("`dose` column `%s` must hold %s (profile %s).", column, what,
              describe_profile(rows$row_keys(), rows$starts[bad[1]]))
  }
  per_profile
}

resolve_route <- function(data, setting, rows) {
  if (is.null(setting$column) && is.null(setting$event)) return(setting$value)
  if (!is.null(setting$event)) {
    column <- paste0("doses$", setting$event)
    values <- event_values(setting, rows)
  } else {
    column <- setting$column
    values <- .subset2(data, column)
  }
  if (!(is.character(values) || is.factor(values)) || !is.null(dim(values))) {
    abort_arg("`route` column `%s` must hold route names, not %s.", column,
              describe_type(values))
  }
  per_profile <- if (!is.null(setting$event)) as.character(values) else
    as.character(profile_values(as.character(values), rows, "route", column))
  routes <- names(contract()$routes)
  bad <- which(!per_profile %in% routes)
  if (length(bad) > 0) {
    abort_arg("`route` column `%s` holds \"%s\" for profile %s; routes are %s.",
              column, per_profile[bad[1]],
              describe_profile(rows$row_keys(), rows$starts[bad[1]]),
              paste0('"', routes, '"', collapse = ", "))
  }
  per_profile
}

# A duration for each infusion, none for the other routes.
resolve_duration <- function(data, setting, route, rows) {
  if (is.null(setting$column) && is.null(setting$event)) {
    if (any(route == "infusion") && setting$value == 0) {
      abort_arg("`duration` must be positive for an infusion.")
    }
    duration <- numeric(length(route))
    duration[route == "infusion"] <- setting$value
    return(duration)
  }
  column <- setting$column %||% paste0("doses$", setting$event)
  duration <- resolve_number(data, setting, rows, "duration",
                             valid = function(x) is.na(x) | x >= 0 & is.finite(x),
                             what = "finite durations at least 0")
  infusion <- rep_len(route == "infusion", length(duration))
  positive <- !is.na(duration) & duration > 0
  bad <- which(infusion & !positive | !infusion & positive)
  if (length(bad) > 0) {
    abort_arg(paste("`duration` column `%s` must be positive for infusions",
                    "and 0 or missing for other routes; profile %s (%s) has",
                    "%s."), column,
              describe_profile(rows$row_keys(), rows$starts[bad[1]]),
              if (infusion[bad[1]]) "an infusion" else "no infusion",
              format(duration[bad[1]]))
  }
  ifelse(infusion, duration, 0)
}

# Whether the settings name a column of per-sample flags or a limit of
# quantification, which sample_flags() reads from the data.
reads_sample_flags <- function(settings) {
  control <- unclass(settings$lambda_z)
  !is.null(settings$lloq) || !is.null(unclass(settings$blq)$flag) ||
    !is.null(settings$exclude) || !is.null(control$exclude) ||
    !is.null(control$include)
}

# Per-sample flags and limits, in sorted order: `excluded` rows, `blq`
# samples (flagged, or below `lloq`), and the terminal-phase exclusions and
# inclusions. Each is NULL when the study has none.
sample_flags <- function(data, settings, conc, rows) {
  logical_column <- function(column, arg, read = NULL) {
    if (is.null(column)) return(NULL)
    check_column(data, column, arg)
    values <- .subset2(data, column)
    if (!is.null(read) && (is.character(values) || is.factor(values)) &&
        is.null(dim(values))) {
      values <- read(as.character(values), arg, column)
    }
    # A flag coded 1/0, as NONMEM data and ADaM's *FN variables code it.
    if (is_plain_number(values) && !is.logical(values) &&
        all(values %in% c(0, 1, NA))) {
      values <- values == 1
    }
    if (!is.logical(values) || !is.null(dim(values))) {
      abort_arg("`%s` column `%s` must be logical%s, not %s.", arg, column,
                if (is.null(read)) "" else " or text codes",
                describe_type(values))
    }
    values <- rows$arrange(values)
    if (anyNA(values)) {
      abort_arg("`%s` column `%s` must be TRUE or FALSE, not NA, in %s.", arg,
                column, describe_row(rows, which(is.na(values))[1]))
    }
    values
  }
  control <- unclass(settings$lambda_z)
  lloq <- sample_lloq(data, settings$lloq, rows)
  blq <- logical_column(unclass(settings$blq)$flag, "blq$flag", read_blq_codes)
  if (!is.null(lloq)) {
    below <- !is.na(conc) & !is.na(lloq) & conc < lloq
    blq <- if (is.null(blq)) below else blq | below
  }
  if (!is.null(blq) && uses_lloq(settings$blq) &&
      any(blq & is.na(lloq %||% NA_real_))) {
    abort_arg("`blq` rules use `lloq`, which is missing for a BLQ sample in %s.",
              describe_row(rows, which(blq & is.na(lloq %||% NA_real_))[1]))
  }
  list(
    excluded = logical_column(settings$exclude, "exclude", read_exclusions),
    blq = blq,
    lloq = if (!is.null(blq)) lloq %||% rep(NA_real_, length(conc)),
    lz_exclude = logical_column(control$exclude, "lambda_z$exclude"),
    lz_include = logical_column(control$include, "lambda_z$include")
  )
}

# BLQ flags as data sets code them: "Y"/"N" (or "" for no), or a result
# text such as "<BLQ" or "<0.5" where a number stands for a quantified one.
read_blq_codes <- function(values, arg, column) {
  code <- toupper(trimws(values))
  yes <- code %in% yes_no_codes$yes | startsWith(code, "<")
  no <- is.na(code) | code %in% yes_no_codes$no |
    !is.na(suppressWarnings(as.numeric(code)))
  unknown <- which(!yes & !no)
  if (length(unknown) > 0) {
    abort_arg(paste("`%s` column `%s` holds \"%s\" (row %d), which is no BLQ",
                    "code: use %s for BLQ, %s or a number for a quantified",
                    "sample."), arg, column, values[[unknown[1]]], unknown[1],
              paste0('"', yes_no_codes$yes, '"', collapse = ", "),
              paste0('"', yes_no_codes$no, '"', collapse = ", "))
  }
  yes
}

# Yes and no as data sets write them in flag columns (BLQ words are yes).
yes_no_codes <- list(yes = c("Y", "YES", "TRUE", "BLQ", "BQL", "BLOQ"),
                     no = c("N", "NO", "FALSE", ""))

# An exclusion given as its reason: any text excludes but the codes of no
# ("N", "NO", "FALSE", "").
read_exclusions <- function(values, arg, column) {
  !is.na(values) & !toupper(trimws(values)) %in% yes_no_codes$no
}

sample_lloq <- function(data, lloq, rows) {
  if (is.null(lloq)) return(NULL)
  n <- length(rows$time)
  if (is.null(lloq$column)) return(rep(lloq$value, n))
  values <- check_numeric(.subset2(data, lloq$column),
                          sprintf("lloq` column `%s", lloq$column))
  values <- rows$arrange(values)
  if (any(values < 0 | is.infinite(values), na.rm = TRUE)) {
    abort_arg("`lloq` column `%s` must hold finite limits at least 0.",
              lloq$column)
  }
  values
}

# Whether the settings choose the terminal phase by the data: by samples
# flagged to fit, by ranges of profiles, or by columns of min_points or
# start_after.
reads_terminal_choice <- function(settings) {
  control <- unclass(settings$lambda_z)
  !is.null(control$include) || !is.null(control$ranges) ||
    is.character(control$min_points) || is.character(control$start_after)
}

# Each profile's terminal-phase choice: whether the analyst flagged samples
# to fit (among all its rows, so that a choice whose samples are all
# dropped still counts), its min_points and start_after (numbers or
# columns), and its range from `ranges`.
profile_terminal_choice <- function(data, settings, rows, include) {
  control <- unclass(settings$lambda_z)
  # A number holds for every profile; a column is read per profile.
  resolve <- function(x, arg, valid, what) {
    if (!is.character(x)) return(x)
    column <- profile_setting(column = check_column(data, x, "lambda_z"))
    resolve_number(data, column, rows, arg, valid = valid, what = what)
  }
  min_points <- resolve(
    control$min_points, "min_points",
    valid = function(x) is.finite(x) & x >= 3 & x == round(x) &
      (is.na(control$max_points) | x <= control$max_points),
    what = "whole numbers at least 3 and at most `max_points`"
  )
  start_after <- resolve(
    control$start_after %||% -Inf, "start_after",
    valid = function(x) !is.na(x), what = "times, -Inf for none"
  )
  points_chosen <- if (is.null(include)) 0 else {
    as.double(flagged_profiles(include, rows$sizes))
  }
  c(list(points_chosen = points_chosen, min_points = min_points,
         start_after = start_after),
    profile_ranges(control$ranges, settings$by, rows))
}

# The range of each profile listed in `ranges`, NA for the others.
profile_ranges <- function(ranges, by, rows) {
  if (is.null(ranges)) return(list(range_start = NA_real_, range_end = NA_real_))
  absent <- setdiff(by, names(ranges))
  if (length(absent) > 0) {
    abort_arg("`lambda_z$ranges` has no `by` column \"%s\".", absent[[1]])
  }
  at <- match_keys(ranges[by], rows$profile_keys, by,
                   nrow(ranges))
  if (anyNA(at)) {
    abort_arg("`lambda_z$ranges` lists profile %s, which is not in `data`.",
              describe_profile(ranges[by], which(is.na(at))[1]))
  }
  if (anyDuplicated(at)) {
    abort_arg("`lambda_z$ranges` lists profile %s twice.",
              describe_profile(ranges[by], anyDuplicated(at)))
  }
  start <- end <- rep(NA_real_, length(rows$starts))
  start[at] <- ranges$start
  end[at] <- ranges$end
  list(range_start = start, range_end = end)
}

# For each profile of `keys`, its position among the profiles of `table`
# (lists of key columns named by `by`), NA when absent. Each key is coded by
# integers, so no separator can make two keys collide; text is compared as
# UTF-8, numbers by value.
match_keys <- function(keys, table, by, n = length(keys[[1]])) {
  if (length(by) == 0) return(rep(1L, n))
  if (length(by) == 1L) {
    values <- comparable_keys(keys[[by]], table[[by]])
    return(match(values$keys, values$table))
  }
  code_keys <- code_table <- 1L
  for (column in by) {
    values <- comparable_keys(keys[[column]], table[[column]])
    levels <- unique(c(values$table, values$keys))
    combined_table <- (code_table - 1) * length(levels) +
      match(values$table, levels)
    combined_keys <- (code_keys - 1) * length(levels) +
      match(values$keys, levels)
    seen <- unique(combined_table)
    code_table <- match(combined_table, seen)
    code_keys <- match(combined_keys, seen)
    code_keys[is.na(code_keys)] <- length(seen) + 1L
  }
  match(code_keys, code_table)
}

# Key values of two tables in one type: text as UTF-8, and numbers written
# out in full where the other side holds text ("100000", not "1e+05").
comparable_keys <- function(keys, table) {
  as_text <- function(x) {
    if (is.numeric(x)) x <- format(x, scientific = FALSE, digits = 15, trim = TRUE)
    enc2utf8(as.character(x))
  }
  plain <- function(x) if (is.factor(x)) as.character(x) else x
  keys <- plain(keys)
  table <- plain(table)
  if (is.numeric(keys) && is.numeric(table) ||
      is.logical(keys) && is.logical(table)) {
    return(list(keys = keys, table = table))
  }
  list(keys = as_text(keys), table = as_text(table))
}
