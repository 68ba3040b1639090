# The record of a study: its samples sorted by profile and time, the flags
# of every sample, each profile's keys, dosing and terminal-phase choice, and
# the data columns the analysis read. It is made once by nca() and kept in
# the result, which owns it: plots, the sample table, reasons and update()
# all read it, and what the compiled pass decided for each sample is asked
# of the pass itself (record_fates()), never restated.
#
# keys      per profile, one vector per `by` column
# carry     per profile, one vector per `carry` column
# sizes     rows per profile, in sorted order
# time,conc every sorted row, missing and excluded ones included
# columns   the other data columns the settings name, sorted like `time`
# flags     per sorted row: excluded, blq, lloq, lz_exclude, lz_include
# kept      the sorted rows the pass analyses (NULL: all of them)
# offsets   profile p holds kept rows offsets[p] + 1 to offsets[p + 1]
# dosing    route, duration, dose, dose_time, tau, steady_state, next_dose,
#           after_earlier_dose: one value or one per profile
# terminal  points_chosen, min_points, start_after, range_start, range_end

# The settings of a profile's dosing, as the record holds them.
dosing_settings <- c("route", "duration", "dose", "dose_time", "tau",
                     "steady_state")

# What the record holds of a profile's dosing: its settings, the time of the
# dose that follows it in a timeline of doses (NA for none), and whether an
# earlier dose came before it.
dosing_fields <- c(dosing_settings, "next_dose", "after_earlier_dose")

# The dosing of `profiles`, one value per profile (NULL for an unset one):
# the `fields` asked for.
record_dosing <- function(record, profiles = seq_along(record$sizes),
                          fields = dosing_fields) {
  n <- length(record$sizes)
  whole <- missing(profiles)
  out <- record$dosing[fields]
  for (k in seq_along(out)) {
    x <- out[[k]]
    # A value of every profile, in order and without attributes, is kept.
    if (is.null(x) || whole && length(x) == n && is.null(attributes(x))) next
    # A setting of the whole study is one value.
    out[[k]] <- if (length(x) == 1) rep_len(x, length(profiles)) else
      rep_len(x, n)[profiles]
  }
  out
}

# The dosing of a study's profiles as its table's arithmetic reads it: each
# profile's route, the other settings as the record holds them (one value
# for the study, recycled, or one per profile), and `routes`, the routes the
# study has, which say what columns it has.
study_dosing <- function(record) {
  dosing <- record$dosing[dosing_fields]
  route <- record$dosing$route
  n <- length(record$sizes)
  # A route of every profile, in order and without attributes, is kept.
  if (!is.null(route) && (length(route) != n || !is.null(attributes(route)))) {
    route <- rep_len(route, n)
  }
  dosing$route <- route
  # One route, as most studies have, is its own unique().
  dosing$routes <- if (length(route) == 1L) route else unique(record$dosing$route)
  dosing
}

# Whether each profile has a row with `flag` set, from the rows per profile.
flagged_profiles <- function(flag, sizes) {
  if (is.null(flag)) return(logical(length(sizes)))
  tabulate(rep.int(seq_along(sizes), sizes)[flag], length(sizes)) > 0
}

# The record as it keeps the data's columns. A data.table changes its
# columns in place (`:=`, set()), under the result's feet, so what comes
# from one is copied; a data frame's columns are copied by R on any change,
# so sharing them costs nothing and is safe. `dosed` names the carried
# columns read from dose events rather than from the data.
owned_record <- function(record, data, dosed = NULL) {
  if (!inherits(data, "data.table")) return(record)
  own <- function(x) if (is.null(x)) NULL else c(x)
  carried <- setdiff(names(record$carry), dosed)
  if (length(carried) > 0) {
    record$carry[carried] <- lapply(record$carry[carried], own)
  }
  record$time <- own(record$time)
  record$conc <- own(record$conc)
  record$columns <- lapply(record$columns, own)
  record$flags <- lapply(record$flags, own)
  record
}

# The parts of a record that hold one value per sample.
sample_fields <- c("time", "conc", "columns", "flags", "kept")

# A result made with `keep_samples = FALSE` keeps its profiles' keys,
# sizes, dosing and the data's precision (which its records are rounded
# by), not the samples themselves.
without_samples <- function(record, precision = NULL) {
  record$precision <- precision %||% samples_precision(record$conc, record$time)
  record[sample_fields] <- list(NULL)
  record$samples_left_out <- TRUE
  record
}

# Stops `doing` when the result `arg`, of `record`, has left its samples
# out; `hint` says how to go on.
require_samples <- function(record, arg, doing, hint = NULL) {
  if (!isTRUE(record$samples_left_out)) return(invisible())
  abort_arg(paste("`%s` has no samples (it was made with `keep_samples =",
                  "FALSE`), which %s needs: %s."),
            arg, doing, hint %||% "run nca() again with `keep_samples = TRUE`")
}

# Samples cut into profiles by dose records cannot be read again from the
# data alone.
cut_by_doses_hint <- paste("its profiles were cut by its dose records, which",
                           "`data =` alone cannot cut again; run nca() again",
                           "with `keep_samples = TRUE`")

# The hint of a function that can read the samples from the data again.
give_data_hint <- paste("give the data it was made from as `data =`, or run",
                        "nca() again with `keep_samples = TRUE`")

# The samples, flags and per-profile settings that the pass reads.
record_pass_inputs <- function(record) {
  kept <- record$kept
  samples <- record$flags[contract()$per_sample_settings]
  # A study that analyses every row it keeps reads them as they are.
  if (is.null(kept)) {
    return(list(time = record$time, conc = record$conc,
                offsets = record$offsets, samples = samples))
  }
  keep <- function(x) if (length(x) == 0) x else x[kept]
  list(time = keep(record$time), conc = keep(record$conc),
       offsets = record$offsets, samples = lapply(samples, keep))
}

# What became of every sorted row of the record: as the compiled pass
# decided it for the rows it analysed. Rows it never saw (excluded, or
# without a concentration) took part in nothing. `blq_position` is the
# code of contract()$blq_positions, 0 for a sample that is not BLQ.
record_fates <- function(record, settings) {
  inputs <- record_pass_inputs(record)
  fates <- nca_sample_fates(inputs$time, inputs$conc, inputs$offsets,
                            study_pass_settings(settings, record, inputs))
  n <- length(record$time)
  kept <- record$kept
  spread <- function(column, absent) {
    if (is.null(kept)) return(fates[[column]])
    out <- rep(absent, n)
    out[kept] <- fates[[column]]
    out
  }
  list(
    time_after_dose = timed_unseen(spread("time_after_dose", NA_real_), record),
    conc_used = spread("conc_used", NA_real_),
    predose = spread("predose", FALSE),
    blq_position = spread("blq_position", 0L),
    lambda_z = spread("lambda_z", FALSE)
  )
}

# The times after dose of the pass, with the rows it never saw timed from
# their profile's dose.
timed_unseen <- function(after_dose, record) {
  if (!anyNA(after_dose)) return(after_dose)
  unseen <- which(is.na(after_dose))
  profile <- rep.int(seq_along(record$sizes), record$sizes)[unseen]
  dose_time <- record_dosing(record, profile, "dose_time")$dose_time
  after_dose[unseen] <- snap_to_dose(record$time[unseen] - dose_time)
  after_dose
}

snap_to_dose <- function(after_dose) {
  after_dose[abs(after_dose) <= contract()$time_tolerance] <- 0
  after_dose
}

# The record's profile of each row of a result, matched by their keys.
row_profiles <- function(fit) {
  record <- attr(fit, "record")
  by <- attr(fit, "nca")$by
  lost <- setdiff(by, names(fit))
  if (length(lost) > 0) {
    abort_arg(paste("`fit` has lost its key column `%s`, which ties its rows",
                    "to their samples: rename it back, or use",
                    "as.data.frame(fit) for a plain table."), lost[[1]])
  }
  keys <- unclass(fit)[by]
  # A whole result in its own order, as most are read, needs no matching.
  if (nrow(fit) == length(record$sizes) && identical(keys, record$keys)) {
    return(seq_len(nrow(fit)))
  }
  at <- match_keys(keys, record$keys, by, nrow(fit))
  if (anyNA(at)) {
    abort_arg(paste("`%s` holds profile %s, whose samples it does not keep:",
                    "its keys were changed, or results were combined other",
                    "than by rbind(), which keeps every part's samples."), "fit",
              describe_profile(unclass(fit)[by], which(is.na(at))[1]))
  }
  at
}

# The record of some profiles of a record, as a record of its own.
record_part <- function(record, profiles) {
  # A whole record in its own order is itself: a result combined whole
  # copies nothing here.
  if (identical(profiles, seq_along(record$sizes))) return(record)
  rows <- profile_rows(record, profiles)
  # In the order of `rows`, which is the order of `profiles`.
  kept_rows <- if (is.null(record$kept)) rows else rows[rows %in% record$kept]
  per_profile <- function(x) if (length(x) <= 1) x else x[profiles]
  part <- list(
    keys = lapply(record$keys, `[`, profiles),
    carry = lapply(record$carry, `[`, profiles),
    sizes = record$sizes[profiles],
    time = record$time[rows], conc = record$conc[rows],
    columns = lapply(record$columns, `[`, rows),
    flags = lapply(record$flags, function(x) if (is.null(x)) x else x[rows]),
    kept = if (length(kept_rows) == length(rows)) NULL else match(kept_rows, rows),
    offsets = c(0L, cumsum(diff(record$offsets)[profiles])),
    dosing = lapply(record$dosing, per_profile),
    terminal = lapply(record$terminal, per_profile)
  )
  if (isTRUE(record$samples_left_out)) {
    part <- without_samples(part, record$precision)
  }
  part
}

# Row numbers of the sorted rows of `profiles`.
profile_rows <- function(record, profiles) {
  starts <- cumsum(record$sizes) - record$sizes + 1L
  sequence(record$sizes[profiles], from = starts[profiles])
}

# The data of `profiles`, as nca() read it: keys, time, concentration and
# the columns the settings name, under their own names.
record_data <- function(record, profiles, settings) {
  rows <- profile_rows(record, profiles)
  profile <- rep.int(seq_along(record$sizes), record$sizes)[rows]
  columns <- c(lapply(c(record$keys, record$carry), function(key) key[profile]),
               stats::setNames(list(record$time[rows], record$conc[rows]),
                               c(settings$time, settings$conc)),
               lapply(record$columns[setdiff(names(record$columns),
                                             names(record$carry))], `[`, rows))
  structure(columns, class = "data.frame",
            row.names = .set_row_names(length(rows)))
}

# The names of the data columns that the settings read.
used_columns <- function(settings) {
  control <- unclass(settings$lambda_z)
  named <- NULL
  for (setting in settings[c(dosing_settings, "lloq")]) {
    named <- c(named, setting$column)
  }
  named <- c(named, unclass(settings$blq)$flag, settings$exclude,
             control$exclude, control$include, settings$nominal_time,
             settings$timeline$event, settings$drawn_time)
  for (x in control[c("min_points", "start_after")]) {
    if (is.character(x)) named <- c(named, x)
  }
  # Most studies name none.
  if (is.null(named)) return(NULL)
  unique(named)
}

# Results with and without their samples have no one record of them.
check_same_samples_kept <- function(parts) {
  left_out <- vapply(parts, function(p) isTRUE(attr(p, "record")$samples_left_out),
                     logical(1))
  if (any(left_out) && !all(left_out)) {
    abort_arg(paste("Results with and without their samples (`keep_samples`)",
                    "do not combine: make them alike first."))
  }
}

# One record of the profiles of several records, in their order.
combine_records <- function(records) {
  n_rows <- vapply(records, function(r) length(r$time), integer(1))
  n_profiles <- vapply(records, function(r) length(r$sizes), integer(1))
  # Vectors of the parts end to end; a part without them (a study without
  # any BLQ sample, say) contributes `fill`.
  join <- function(values, lengths, fill) {
    if (all(vapply(values, is.null, logical(1)))) return(NULL)
    values <- Map(function(v, n) if (is.null(v)) rep(fill, n) else v, values,
                  lengths)
    do.call(c, unname(values))
  }
  by_row <- function(part, fill) {
    fields <- unique(unlist(lapply(records, function(r) names(r[[part]]))))
    stats::setNames(lapply(fields, function(field) {
      join(lapply(records, function(r) r[[part]][[field]]), n_rows,
           fill[[field]] %||% NA)
    }), fields)
  }
  by_profile <- function(part) {
    fields <- names(records[[1]][[part]])
    stats::setNames(lapply(fields, function(field) {
      join(lapply(records, function(r) {
        if (is.null(r[[part]][[field]])) NULL
        else rep_len(r[[part]][[field]], length(r$sizes))
      }), n_profiles, NA)
    }), fields)
  }
  left_out <- vapply(records, function(r) isTRUE(r$samples_left_out), logical(1))
  first_rows <- cumsum(c(0L, n_rows))[seq_along(records)]
  # Parts that analyse every row they keep need no list of them.
  kept <- if (all(vapply(records, function(r) is.null(r$kept), logical(1)))) NULL else
    unlist(Map(function(r, first) (r$kept %||% seq_along(r$time)) + first,
               records, first_rows))
  combined <- list(
    keys = lapply(stats::setNames(nm = names(records[[1]]$keys)), function(k) {
      join(lapply(records, function(r) r$keys[[k]]), n_profiles, NA)
    }),
    carry = lapply(stats::setNames(nm = names(records[[1]]$carry)), function(k) {
      join(lapply(records, function(r) r$carry[[k]]), n_profiles, NA)
    }),
    sizes = unlist(lapply(records, `[[`, "sizes")),
    time = unlist(lapply(records, `[[`, "time")),
    conc = unlist(lapply(records, `[[`, "conc")),
    columns = by_row("columns", list()),
    flags = by_row("flags", list(excluded = FALSE, blq = FALSE,
                                 lz_exclude = FALSE, lz_include = FALSE)),
    kept = if (is.null(kept) || length(kept) == sum(n_rows)) NULL else kept,
    offsets = c(0L, cumsum(unlist(lapply(records, function(r) diff(r$offsets))))),
    dosing = by_profile("dosing"),
    terminal = by_profile("terminal")
  )
  precision <- lapply(records, `[[`, "precision")
  if (all(left_out)) return(without_samples(combined, combined_precision(precision)))
  if (!any(vapply(precision, is.null, logical(1)))) {
    combined$precision <- combined_precision(precision)
  }
  combined
}

# The precision of data made of parts of the given precisions: the most
# decimals and significant digits of any, unknown when one is unknown.
combined_precision <- function(precisions) {
  kinds <- names(precisions[[1]])
  stats::setNames(lapply(kinds, function(kind) {
    parts <- lapply(precisions, `[[`, kind)
    if (any(vapply(parts, is.null, logical(1)))) return(NULL)
    list(decimals = max(unlist(lapply(parts, `[[`, "decimals"))),
         significant = max(unlist(lapply(parts, `[[`, "significant"))))
  }), kinds)
}
