#' Print and format NCA results
#'
#' `format()` turns the headline parameters (or all of them) into a character
#' table with a fixed number of significant digits, in the units they are
#' reported in (the preferred units of [nca_units()]); `print()` shows it with
#' the labels of the parameters and the number of profiles without a terminal
#' phase, by reason. A selection of columns (`fit[, c("Subject", "LAMZ",
#' "note")]`) shows every column selected.
#'
#' @param x A result of [nca()].
#' @param digits Significant digits.
#' @param all If `TRUE`, every column; otherwise the headline parameters of a
#'   whole result, and every column of a selection.
#' @param n Most profiles to print.
#' @param ... Unused.
#' @return `format()`: a data frame of character columns. `print()`: `x`,
#'   invisibly.
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' format(fit)[1:3, ]
#' print(fit, n = 3)
#' @export
format.quenfold_nca <- function(x, digits = 4, all = FALSE, ...) {
  digits <- check_whole(digits, "digits", min = 1, max = 15)
  all <- check_flag(all, "all")
  info <- attr(x, "nca")
  by <- info$by
  # A whole result shows its headline figures and any column added to it; a
  # selection of columns shows what was selected.
  whole <- all(info$columns %in% names(x))
  codes <- if (all || !whole) setdiff(names(x), by) else
    c(intersect(headline_parameters, names(x)), setdiff(names(x), info$columns))
  # Parameters show in the units they are reported in (preferred ones).
  factors <- report_units(x, codes)$factor
  shown <- Map(function(v, factor) {
    format_column(if (is.double(v) && factor != 1) v * factor else v, digits)
  }, unclass(x)[codes], factors)
  keys <- lapply(unclass(x)[by], as.character)
  as.data.frame(c(keys, shown), check.names = FALSE)
}

format_column <- function(v, digits) {
  if (is.double(v) && !is.object(v)) return(format_figures(v, digits))
  # Datetimes and other classed values format as their class says.
  out <- if (is.object(v)) format(v) else as.character(v)
  out[is.na(v)] <- "NA"
  out
}

format_figures <- function(v, digits) {
  out <- formatC(signif(v, digits), digits = digits, format = "fg")
  out[is.na(v)] <- "NA"
  trimws(out)
}

# The routes of the profiles shown, as the record holds them.
describe_route <- function(x) {
  paste(unique(record_dosing(attr(x, "record"), row_profiles(x), "route")$route),
        collapse = ", ")
}

#' @rdname format.quenfold_nca
#' @export
print.quenfold_nca <- function(x, digits = 4, all = FALSE, n = 20, ...) {
  n <- check_whole(n, "n", min = 0, max = Inf)
  check_whole(digits, "digits", min = 1, max = 15)
  check_flag(all, "all")
  info <- attr(x, "nca")
  # Urine and sparse results say what they analysed.
  cat(sprintf("%s of %d profile%s (%s, %s)\n", info$title %||% "NCA", nrow(x),
              if (nrow(x) == 1) "" else "s",
              info$curve %||% describe_route(x), info$auc_method))
  # Only the rows shown are formatted: a study of 10^6 profiles prints fast.
  table <- format(x[seq_len(min(n, nrow(x))), , drop = FALSE], digits = digits,
                  all = all)
  print(with_units_row(table, x), row.names = FALSE, right = TRUE)
  if (nrow(x) > n) cat(sprintf("... and %d more profiles\n", nrow(x) - n))
  codes <- intersect(setdiff(names(table), info$by), names(parameter_labels))
  codes <- c(codes, names(table)[is_partial(names(table))])
  if (length(codes) > 0) {
    cat(strwrap(paste0(codes, ": ", parameter_label(codes), collapse = "; "),
                prefix = "  "), sep = "\n")
  }
  if ("LAMZ" %in% names(x)) print_terminal_reasons(x)
  invisible(x)
}

# How many profiles have no terminal phase, and why: the reasons of LAMZ.
print_terminal_reasons <- function(x) {
  missing <- sum(is.na(x$LAMZ))
  if (missing == 0) return(invisible())
  reasons <- fit_reasons(x, "LAMZ")
  counts <- table(reasons$reason)
  cat(sprintf("%d profile%s without a terminal phase (%s)\n", missing,
              if (missing == 1) "" else "s",
              paste0(names(counts), ": ", counts, collapse = "; ")))
}

# The table with a first row of units, when the result has any.
with_units_row <- function(table, x) {
  given <- attr(x, "nca")$units
  if (is.null(given$time) && is.null(given$conc) && is.null(given$dose)) {
    return(table)
  }
  row <- report_units(x, names(table))$unit
  row[is.na(row)] <- ""
  rbind(stats::setNames(as.list(row), names(table)), table)
}

# Rows and columns may be selected, and dplyr verbs applied, while the keys
# of the profiles remain: the result keeps its class and settings. Without
# the keys it is a plain data frame.
#' @export
`[.quenfold_nca` <- function(x, ...) {
  keep_result(NextMethod(), x)
}

keep_result <- function(out, template) {
  if (!is.data.frame(out)) return(out)
  info <- attr(template, "nca")
  if (!all(info$by %in% names(out))) return(plain_table(out))
  for (name in result_attributes) attr(out, name) <- attr(template, name)
  class(out) <- class(template)
  out
}

# dplyr rebuilds a data frame's class after its verbs through this generic.
# Its verbs may bring rows of profiles the record does not hold
# (bind_rows() of two results), which would be plotted and labelled
# wrongly: refused here. Rows selected by `[` come from the result itself.
dplyr_reconstruct_nca <- function(data, template) {
  out <- keep_result(data, template)
  if (inherits(out, "quenfold_nca")) row_profiles(out)
  out
}

# What a result carries besides its columns (a urine result its
# collections, a sparse one its samples).
result_attributes <- c("nca", "record", "reasons", "collections", "sparse")

plain_table <- function(x) {
  for (name in result_attributes) attr(x, name) <- NULL
  class(x) <- "data.frame"
  x
}


#' Wide or long table of NCA results
#'
#' @param x A result of [nca()].
#' @param row.names,optional Unused; for compatibility with the generic.
#' @param format `"wide"` (one row per profile, as returned) or `"long"`
#'   (CDISC style: the `by` columns, `PPTESTCD`, `PPTEST`, `PPORRES` and its
#'   unit `PPORRESU`, one row per profile and parameter; with preferred
#'   units, see [nca_units()], also `PPSTRESN` and `PPSTRESU`).
#' @param ... Unused.
#' @return A plain data frame.
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' head(as.data.frame(fit, format = "long"))
#' @export
as.data.frame.quenfold_nca <- function(x, row.names = NULL, optional = FALSE,
                                       format = c("wide", "long"), ...) {
  format <- check_choice(format, c("wide", "long"), "format")
  wide <- plain_table(x)
  if (format == "wide") return(wide)
  long_table(wide, x)
}

# One row per profile and parameter, built column by column: each column is
# a repetition or a transposition, never a subset of the wide table's rows.
long_table <- function(wide, x) {
  by <- attr(x, "nca")$by
  codes <- parameter_columns(x)
  n <- nrow(wide)
  per_row <- function(v) rep(v, times = n)
  units <- unit_table(x)
  values <- as.vector(t(as.matrix(wide[codes])))
  long <- c(
    lapply(unclass(wide)[by], rep, each = length(codes)),
    list(PPTESTCD = per_row(codes), PPTEST = per_row(parameter_label(codes)),
         PPORRES = values, PPORRESU = per_row(units$unit))
  )
  if (any(!is.na(units$preferred))) {
    long$PPSTRESN <- values * per_row(ifelse(is.na(units$factor), 1, units$factor))
    long$PPSTRESU <- per_row(ifelse(is.na(units$preferred), units$unit,
                                    units$preferred))
  }
  structure(long, class = "data.frame",
            row.names = .set_row_names(n * length(codes)))
}

#' Re-run an NCA with changed settings
#'
#' Analyses the samples that `object` keeps again, with the arguments of
#' [nca()] given in `...` replaced: nothing is evaluated again, so it works
#' after a pipe, inside functions and after the data are gone. The
#' profiles of `object` are re-analysed, so a subset stays a subset. A new
#' `lambda_z` keeps the analyst's per-profile choices (`ranges`, `include`,
#' `exclude`) of the old one unless it sets them itself. With `data`, the
#' analysis runs on those data instead.
#'
#' @param object A result of [nca()].
#' @param ... Arguments of [nca()] to change, such as `auc_method =
#'   "linear"`.
#' @return A result of [nca()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' linear <- update(fit, auc_method = "linear")
#' @export
update.quenfold_nca <- function(object, ...) {
  info <- attr(object, "nca")
  changes <- list(...)
  if (length(changes) > 0 && (is.null(names(changes)) ||
                              any(!nzchar(names(changes))))) {
    abort_arg("The arguments to change must be named, as in `auc_method = \"linear\"`.")
  }
  if (is.null(info$arguments)) {
    abort_arg(paste("`object` combines results dosed by different settings;",
                    "update each part and combine them again."))
  }
  if (nrow(object) == 0) abort_arg("`object` has no profiles to analyse again.")
  unknown <- setdiff(names(changes), names(formals(nca)))
  if (length(unknown) > 0) {
    abort_arg("`%s` is not an argument of nca().", unknown[[1]])
  }
  arguments <- info$arguments
  # A reviewed result's call and new data take the settings from before its
  # review; its kept samples carry the review's own choices.
  before_review <- info$review_base
  if (!is.null(changes$lambda_z)) {
    given <- check_lambda_z(changes$lambda_z)
    chosen <- intersect(c("exclude", "include", "ranges"), given$given)
    if (!is.null(before_review) && length(chosen) > 0) {
      abort_arg(paste("`object` was reviewed, and its decisions choose its",
                      "terminal phases: change them with apply_review(), not",
                      "`lambda_z$%s`."), chosen[[1]])
    }
    changes$lambda_z <- keep_choices(given, arguments$lambda_z)
    if (!is.null(before_review)) before_review <- keep_choices(given, before_review)
  }
  data <- changes$data
  changes$data <- NULL
  if (!is.null(info$given_arguments)) {
    # Samples already cut by their doses cannot be cut again: a change to
    # the cut needs the data, which are then cut anew.
    if (is.null(data) && recuts_timeline(changes, info$given_arguments)) {
      abort_arg(paste("`object` was cut into profiles by its dose records:",
                      "changing `%s` needs the `data` it was computed from."),
                intersect(names(changes), timeline_arguments)[[1]])
    }
    if (!is.null(data)) arguments <- info$given_arguments
  }
  arguments[names(changes)] <- changes
  call <- info$call
  call[names(changes)] <- changes
  if (!is.null(before_review)) call$lambda_z <- control_call(before_review)
  if (!is.null(data)) {
    # The call names the data as update() was given them.
    call$data <- substitute(list(...))$data
    fresh <- if (is.null(before_review)) run_nca(data, arguments, call) else {
      arguments$lambda_z <- before_review
      apply_review(run_nca(data, arguments, call), info$review)
    }
    return(standing_in(fresh, object))
  }
  record <- attr(object, "record")
  require_samples(record, "object", "re-running it", give_data_hint)
  profiles <- unique(row_profiles(object))
  arguments$lambda_z$ranges <- ranges_of(arguments$lambda_z$ranges,
                                        lapply(record$keys, `[`, profiles),
                                        info$by)
  out <- run_nca(record_data(record, profiles, info), arguments, call)
  attr(out, "nca") <- kept_provenance(attr(out, "nca"), info, changes, before_review)
  out
}

# Data given for the samples that `object` left out stand in for them: the
# profiles of `object` are analysed again, so a subset stays a subset.
standing_in <- function(fresh, object) {
  if (!isTRUE(attr(object, "record")$samples_left_out)) return(fresh)
  by <- attr(object, "nca")$by
  at <- match_keys(unclass(object)[by], unclass(fresh)[by], by, nrow(object))
  if (anyNA(at)) {
    abort_arg("`data` does not hold profile %s of `object`.",
              describe_profile(unclass(object)[by], which(is.na(at))[[1]]))
  }
  out <- fresh[at, ]
  attr(out, "row.names") <- .set_row_names(nrow(out))
  out
}

# A control as the lambda_z_control() call that makes it: what it was given,
# and the per-profile choices carried over from an earlier one.
control_call <- function(control) {
  fields <- union(control$given, c("exclude", "include", "ranges")[
    !vapply(control[c("exclude", "include", "ranges")], is.null, logical(1))])
  values <- unclass(control)[fields]
  # The control keeps "all points" as NA; the call takes Inf.
  if ("max_points" %in% fields && is.na(values$max_points)) values$max_points <- Inf
  as.call(c(list(as.name("lambda_z_control")), values))
}

# What a result re-run on its kept samples keeps of the one it came from:
# the arguments its samples were first cut by (for a later run on the
# data), and a review's decisions with the settings from before it.
kept_provenance <- function(new, old, changes, before_review) {
  if (!is.null(old$given_arguments)) {
    new$given_arguments <- old$given_arguments
    new$given_arguments[names(changes)] <- changes
    if (!is.null(before_review)) new$given_arguments$lambda_z <- before_review
  }
  new$review <- old$review
  new$review_base <- before_review
  new
}

# The arguments of nca() that decide how dose records cut the samples.
timeline_arguments <- c("doses", "evid", "time", "by", "tz", "dosing")

recuts_timeline <- function(changes, given) {
  changed <- intersect(names(changes), timeline_arguments)
  if (identical(changed, "dosing")) {
    return(!identical(changes$dosing$predose_window,
                      given$dosing$predose_window))
  }
  length(changed) > 0
}

# The rows of `ranges` for the profiles of `keys`: a subset re-analysed
# keeps the ranges of its own profiles.
ranges_of <- function(ranges, keys, by) {
  if (is.null(ranges)) return(NULL)
  ranges[!is.na(match_keys(ranges[by], keys, by, nrow(ranges))), , drop = FALSE]
}

# The analyst's per-profile choices of `old` that `new` does not set.
keep_choices <- function(new, old) {
  for (field in c("ranges", "include", "exclude")) {
    if (!field %in% new$given) new[field] <- list(old[[field]])
  }
  new
}

#' Combine results of nca()
#'
#' Results computed with the same settings (the same `by`, time and
#' concentration columns, rules and units) over different profiles combine
#' into one, with the samples and reasons of every part; their dosing may
#' differ (single doses and steady state, oral and intravenous), and a
#' parameter one part lacks is `NA` in its rows. Anything else is refused,
#' since its figures would be labelled or plotted wrongly.
#'
#' @param ... Results of [nca()].
#' @param deparse.level Unused; for compatibility with the generic.
#' @return A result of [nca()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
#' both <- rbind(fit[1:3, ], fit[4:6, ])
#' @export
rbind.quenfold_nca <- function(..., deparse.level = 1) {
  parts <- list(...)
  parts <- parts[!vapply(parts, is.null, logical(1))]
  if (!all(vapply(parts, inherits, logical(1), "quenfold_nca"))) {
    abort_arg("Only results of nca() combine with results of nca().")
  }
  # Urine and sparse results hold other parameters and tables of their own.
  kinds <- vapply(parts, function(p) class(p)[[1]], "")
  if (any(kinds != "quenfold_nca")) {
    abort_arg(paste("Results of nca_urine() or nca_sparse() do not combine with",
                    "rbind(): analyse their data in one call."))
  }
  check_same_samples_kept(parts)
  check_same_settings(parts)
  parts <- with_same_key_types(parts)
  used <- lapply(parts, function(p) unique(row_profiles(p)))
  # Each part's records are rounded by the precision of the data it came
  # from, whether or not it kept them.
  records <- Map(function(p, profiles) {
    part <- record_part(attr(p, "record"), profiles)
    part$precision <- result_precision(p)
    part
  }, parts, used)
  combined <- with_combined_timeline(attr(parts[[1]], "nca"), records,
                                     combined_timeline(parts))
  record <- combine_records(combined$records)
  info <- combined$info
  rows <- bind_tables(lapply(parts, plain_table))
  info$columns <- names(rows)
  factors <- unlist(lapply(parts, function(p) attr(p, "nca")$unit_factors))
  info$unit_factors <- factors[!duplicated(names(factors))]
  # Parts dosed by different settings have no one set of arguments to
  # re-run them by.
  if (!all(vapply(parts, function(p) same_dosing(attr(p, "nca"), info), logical(1)))) {
    info$arguments <- NULL
  }
  at <- match_keys(unclass(rows)[info$by], record$keys, info$by, nrow(rows))
  if (anyDuplicated(at)) {
    abort_arg("Profile %s is in more than one of the results to combine.",
              describe_profile(unclass(rows)[info$by], anyDuplicated(at)))
  }
  reasons <- combine_reasons(parts, used)
  attributes(rows) <- c(attributes(rows)[c("names", "row.names")],
                        list(class = c("quenfold_nca", "data.frame"),
                             nca = info, record = record, reasons = reasons))
  rows
}

# A key the parts hold as different types (a factor in one, text or numbers
# in another, as partitions read alone give) is combined as text, in the
# table and in the record alike: factor codes are not the keys they stand
# for, and a factor's levels beside text would key the table otherwise than
# the record.
with_same_key_types <- function(fits) {
  if (length(fits) < 2) return(fits)
  by <- attr(fits[[1]], "nca")$by
  type_of <- function(x) paste(c(class(x), typeof(x)), collapse = " ")
  for (column in by) {
    types <- unique(vapply(fits, function(fit) type_of(.subset2(fit, column)), ""))
    numbers <- all(vapply(fits, function(fit) is_plain_number(.subset2(fit, column)),
                          logical(1)))
    if (length(types) == 1 || numbers) next
    fits <- lapply(fits, function(fit) {
      as_text <- function(x) comparable_keys(x, "")$keys
      record <- attr(fit, "record")
      record$keys[[column]] <- as_text(record$keys[[column]])
      attr(fit, "record") <- record
      fit[[column]] <- as_text(.subset2(fit, column))
      fit
    })
  }
  fits
}

# The parts' rows under the union of their columns, the counts last: a
# parameter that a part lacks (CTROUGH of its single doses) is NA there.
bind_tables <- function(tables) {
  columns <- merged_order(lapply(tables, names))
  columns <- c(setdiff(columns, count_columns), intersect(count_columns, columns))
  filled <- lapply(tables, function(table) {
    for (column in setdiff(columns, names(table))) {
      holder <- Find(function(t) column %in% names(t), tables)
      table[[column]] <- rep(holder[[column]][NA_integer_], nrow(table))
    }
    table[columns]
  })
  rows <- lapply(stats::setNames(nm = columns), function(column) {
    bind_column(lapply(filled, function(table) table[column]))
  })
  structure(rows, row.names = .set_row_names(length(rows[[1]])),
            class = "data.frame")
}

# The names of several tables in one order that keeps each table's own: a
# name that only a later table has follows the name before it there.
merged_order <- function(orders) {
  merged <- orders[[1]]
  for (order in orders[-1]) {
    for (k in seq_along(order)) {
      if (order[[k]] %in% merged) next
      before <- if (k == 1) 0L else match(order[[k - 1]], merged)
      merged <- append(merged, order[[k]], after = before)
    }
  }
  # Parameters in the registry's order, as one analysis of all would list
  # them.
  rank <- match(merged, names(parameter_labels))
  at <- which(!is.na(rank))
  merged[at] <- merged[at][order(rank[at])]
  merged
}

# One column of the parts end to end. Plain vectors are joined directly, a
# quarter of rbind()'s time at 10^6 profiles; factors, datetimes and other
# classed columns follow rbind()'s rules for their levels and time zones.
bind_column <- function(pieces) {
  values <- lapply(pieces, .subset2, 1L)
  plain <- vapply(values, function(v) is.atomic(v) && is.null(attributes(v)),
                  logical(1))
  types <- unique(vapply(values, typeof, ""))
  if (all(plain) && length(types) == 1) return(unlist(values, use.names = FALSE))
  do.call(rbind, unname(pieces))[[1]]
}

same_dosing <- function(a, b) {
  identical(a[dosing_settings], b[dosing_settings])
}

# The argument of nca() a setting of the result comes from, where the two
# are named apart.
argument_of_setting <- function(setting) {
  from_doses <- c("timeline", "given_arguments", "drawn_time")
  if (setting %in% from_doses) "doses" else setting
}

# The settings that make figures comparable must agree between parts. Each
# profile's dosing is in the record, so parts dosed differently combine,
# and their columns are joined.
check_same_settings <- function(parts) {
  # The threads a part ran on change none of its figures.
  ignored <- c("call", "version", "arguments", "columns", "unit_factors",
               "threads", dosing_settings)
  # Parts cut by different dose records combine their timelines; that
  # they were cut alike is what must agree.
  comparable <- function(settings) {
    settings$lambda_z$given <- NULL
    settings$timeline <- settings$timeline$event
    settings$given_arguments[c("doses", "threads")] <- NULL
    settings[setdiff(names(settings), ignored)]
  }
  first <- comparable(attr(parts[[1]], "nca"))
  for (part in parts[-1]) {
    other <- comparable(attr(part, "nca"))
    if (!identical(first$review, other$review)) {
      abort_arg(paste("The results to combine were reviewed differently",
                      "(apply_review()): combine them first, then review the whole."))
    }
    fields <- union(names(first), names(other))
    differs <- fields[!vapply(fields, function(f) {
      identical(first[[f]], other[[f]])
    }, logical(1))]
    if (length(differs) > 0) {
      abort_arg(paste("The results to combine were computed with different",
                      "settings (`%s`); combine results of one analysis."),
                argument_of_setting(differs[[1]]))
    }
  }
}
