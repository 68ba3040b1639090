#' Descriptive statistics of NCA parameters
#'
#' Each parameter gets the statistics analysts report for it: the number of
#' values, the geometric mean and geometric CV% for exposure (concentrations,
#' areas, clearances, volumes), the median, minimum and maximum for times
#' (TMAX, TLAG, TLST, TMIN), and the arithmetic mean and SD for the rest
#' (half-life, MRT, lambda_z, percentages, ratios). Counts and fit
#' diagnostics (LAMZNPT, LAMZLL, LAMZUL, R2, CORRXY) are left out unless
#' asked for. Values are summarised in the units they are reported in: the
#' preferred units of [nca_units()], where the analysis asked for them.
#'
#' @section Groups:
#' A summary describes the profiles of different subjects. The keys of the
#' result other than the subject (an analyte, `dose_number`, a period or
#' treatment key) say what was measured when: profiles that differ in them
#' are never pooled unless asked for. So every such key whose value varies
#' between the profiles is a group of the summary, after the `by` columns
#' named (and before them in the order of the groups); a message tells
#' which were added to `by`. Name a key in `pool` to summarise across it: a
#' crossover summarised by treatment pools its periods with `by =
#' "TREATMENT", pool = "PERIOD"`.
#'
#' @param object A result of [nca()].
#' @param by `NULL`, or names of columns of `object` (its keys, or columns
#'   added to it) to summarise within; the keys that vary between profiles
#'   (see "Groups") are added.
#' @param parameters `NULL` for the default set (the parameters with a
#'   value in some profile, fit diagnostics left out), or the parameter codes
#'   to summarise, in the order wanted.
#' @param stats `NULL` for the statistics by kind of parameter, or a
#'   character vector of statistics for every parameter, or a named list
#'   giving them per parameter. The statistics are `"n"`, `"mean"`, `"sd"`,
#'   `"cv"` (%), `"geo_n"`, `"geo_mean"`, `"geo_cv"` (%), `"median"`,
#'   `"min"` and `"max"`, over the non-missing values; `n` is always
#'   given. The geometric
#'   statistics are over the positive values, `geo_n` of them: a zero (the
#'   AUC of a missed dose) is left out and counted, never turned silently
#'   into a missing mean.
#' @param exclude_flagged If `TRUE`, profiles that fail any acceptance
#'   criterion of [nca_flags()] are left out.
#' @param subject `NULL` for the first key of the result (the subject, as
#'   [as_pp()] takes it), or the name of the column identifying subjects.
#' @param pool `NULL`, or keys of the result to summarise across (see
#'   "Groups").
#' @param ... Nothing: an unknown argument is an error. The other arguments
#'   must be given by their full names.
#' @return A data frame of class `summary.quenfold_nca`, one row per group
#'   and parameter: the `by` columns, `parameter`, `label`, `unit` (the unit
#'   the statistics are in) and one column per statistic (`NA` where it was
#'   not asked for, or cannot be computed: an SD of one value). A row
#'   selection keeps the class; a selection of columns is a plain data
#'   frame. [format()][format.summary.quenfold_nca] lays it out for a report,
#'   and `flextable::as_flextable()` makes a Word or HTML table of it.
#' @seealso [nca()], [format.summary.quenfold_nca()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' summary(fit)
#' summary(fit, parameters = c("CMAX", "TMAX", "AUCIFO"), stats = c("n", "mean"))
#' format(summary(fit), layout = "csr")
#'
#' # A crossover with two analytes and repeated doses: each analyte and
#' # dose apart, the periods pooled within each treatment.
#' xo <- nca(crossover_samples, time = "TIME", conc = "CONC",
#'           by = c("USUBJID", "PERIOD", "ANALYTE"), doses = crossover_doses,
#'           dose = "DOSE", tau = 24, lloq = "LLOQ",
#'           blq = blq_rules(flag = "BLQFL"), carry = "TREATMENT",
#'           units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
#' s <- summary(xo[xo$dose_number == 5, ], by = c("ANALYTE", "TREATMENT"),
#'              pool = "PERIOD", parameters = c("CMAX", "TMAX", "AUCTAU", "CLFTAU"))
#' format(s, layout = "csr")
#' @export
# The arguments follow `...`, so they match only by their full names and a
# misspelt one is an error rather than a partial match.
summary.quenfold_nca <- function(object, ..., by = NULL, parameters = NULL,
                                 stats = NULL, exclude_flagged = FALSE,
                                 subject = NULL, pool = NULL) {
  check_no_dots(...)
  exclude_flagged <- check_flag(exclude_flagged, "exclude_flagged")
  excluded <- if (exclude_flagged) flag_failures(object)
  if (exclude_flagged) object <- object[!flagged_rows(object), ]
  subject <- check_summary_subject(object, subject)
  by <- check_summary_by(object, by)
  pool <- check_summary_pool(object, pool, subject, by)
  by <- summary_by(object, by, subject, pool)
  codes <- check_summary_parameters(object, parameters)
  if (is.null(parameters)) codes <- codes[has_values(object, codes)]
  stats <- check_statistics(stats)
  wanted <- lapply(stats::setNames(codes, codes), statistics_for, stats = stats)
  units <- report_units(object, codes)
  keys <- unclass(object)[by]
  groups <- summary_groups(keys, nrow(object))
  out <- describe_groups(object, groups, codes, wanted, units)
  if (length(by) > 0) out <- cbind(group_keys(keys, groups, length(codes)), out)
  structure(out, class = c("summary.quenfold_nca", "data.frame"),
            by = by, subject = subject, pooled = pool, statistics = wanted,
            groups = list(keys = group_keys(keys, groups, 1L),
                          profiles = lengths(groups, use.names = FALSE)),
            precision = result_precision(object),
            factors = stats::setNames(units$factor, codes), excluded = excluded)
}

# The statistics and their labels in a report, in the order of the columns
# of a summary; `scale` says how a value is rounded: "count" whole, "cv" to
# one decimal, "value" as the parameter's values are.
statistic_table <- local({
  table <- data.frame(
    name = c("n", "mean", "sd", "cv", "geo_n", "geo_mean", "geo_cv", "median",
             "min", "max"),
    label = c("n", "mean", "SD", "CV%", "n (positive values)", "geometric mean",
              "geometric CV%", "median", "min", "max"),
    scale = c("count", "value", "value", "cv", "count", "value", "cv", "value",
              "value", "value"),
    stringsAsFactors = FALSE
  )
  rownames(table) <- table$name
  table
})

statistic_names <- statistic_table$name

# The report cells of each summary kind of the registry: the statistics
# they show, in the order of the cell's template, and the label that names
# them.
summary_cells <- list(
  geometric = list(statistics = c("geo_mean", "geo_cv"), template = "%s (%s)",
                   label = "geometric mean (geometric CV%)"),
  median = list(statistics = c("median", "min", "max"), template = "%s [%s, %s]",
                label = "median [min, max]"),
  mean = list(statistics = c("mean", "sd"), template = "%s (%s)",
              label = "mean (SD)")
)

# The columns of a summary, after the groups.
summary_columns <- c("parameter", "label", "unit", statistic_names)

# The statistics of a parameter's summary kind, as its report cell shows
# them; a parameter of kind "none" (a fit diagnostic) is summarised only
# when asked for, by mean. The geometric statistics count the positive
# values they are over.
default_statistics <- function(code) {
  kind <- parameter_field(code, "summary")
  if (kind == "none") kind <- "mean"
  c("n", if (kind == "geometric") "geo_n", summary_cells[[kind]]$statistics)
}

# The profiles not pooled by default: the keys other than the subject whose
# values vary, added before the groups the user named.
summary_by <- function(object, by, subject, pool) {
  keys <- setdiff(attr(object, "nca")$by, c(subject, pool, by))
  groups <- grouping_keys(object, keys, by, "profiles")
  if (length(groups) > 0) groups
}

# The groups of a summary: `by`, and before it every key of `keys` that
# varies (never pooled unasked), said when `by` did not name them.
grouping_keys <- function(table, keys, by, rows) {
  varying <- keys[vapply(keys, function(key) {
    length(unique(unclass(table)[[key]])) > 1
  }, logical(1))]
  if (length(varying) > 0 && length(by) > 0) {
    inform_arg(paste("Summarised within %s as well, whose %s differ;",
                     "name in `pool` any to summarise across."),
               join_and(varying), rows)
  }
  c(varying, by)
}

# The rows of each group, in the order of the groups' keys. Missing keys
# form a group of their own rather than leaving the summary.
summary_groups <- function(keys, n) {
  if (length(keys) == 0) return(list(seq_len(n)))
  code <- match_keys(keys, keys, names(keys), n)
  firsts <- which(!duplicated(code))
  firsts <- firsts[do.call(order, c(unname(lapply(keys, `[`, firsts)),
                                    list(na.last = TRUE)))]
  unname(split(seq_len(n), factor(code, levels = code[firsts])))
}

# The key values of each group, each repeated `times`.
group_keys <- function(keys, groups, times) {
  firsts <- vapply(groups, function(rows) rows[1], integer(1))
  as.data.frame(lapply(keys, function(key) rep(key[firsts], each = times)),
                stringsAsFactors = FALSE, optional = TRUE)
}

# One row per group and parameter, the values of each parameter scaled to
# the unit it is reported in; statistics not asked for are NA.
describe_groups <- function(object, groups, codes, wanted, units) {
  code <- rep(codes, times = length(groups))
  asked <- lapply(unname(wanted[codes]), asked_statistics)
  values <- group_statistics(lapply(unclass(object)[codes], as.double),
                             units$factor, asked, unlist(groups),
                             lengths(groups, use.names = FALSE))
  data.frame(parameter = code, label = parameter_label(code),
             unit = rep(units$unit, times = length(groups)),
             values[statistic_names], row.names = NULL,
             stringsAsFactors = FALSE)
}

# The statistics kept for a parameter: those asked for, always with n (no
# statistic is reported without it), and the count of positive values
# under any geometric statistic.
asked_statistics <- function(stats) {
  geometric <- any(c("geo_mean", "geo_cv") %in% stats)
  union(c("n", stats), if (geometric) "geo_n")
}

statistics_for <- function(code, stats) {
  chosen <- if (is.list(stats)) stats[[code]] else stats
  chosen %||% default_statistics(code)
}

check_no_dots <- function(...) {
  dots <- list(...)
  if (length(dots) > 0) {
    name <- names(dots)[[1]] %||% ""
    abort_arg("Unknown argument%s.",
              if (nzchar(name)) sprintf(" `%s`", name) else " without a name")
  }
}

check_summary_by <- function(object, by) {
  if (is.null(by)) return(NULL)
  if (!is.character(by) || length(by) == 0 || anyNA(by) ||
      !all(by %in% names(object))) {
    abort_arg("`by` must name columns of the NCA result.")
  }
  clash <- intersect(by, summary_columns)
  if (length(clash) > 0) {
    abort_arg(paste("`by` column \"%s\" has the name of a column of the",
                    "summary; rename it in the result first."), clash[[1]])
  }
  unique(by)
}

check_summary_subject <- function(object, subject) {
  keys <- attr(object, "nca")$by
  # A sparse result's rows are groups of animals: every key is a group.
  if (is.null(subject) && inherits(object, "quenfold_sparse")) return(NULL)
  if (is.null(subject)) return(if (length(keys) > 0) keys[[1]])
  if (!is.character(subject) || length(subject) != 1 || is.na(subject) ||
      !subject %in% names(object)) {
    abort_arg("`subject` must name the column of the NCA result that holds the subjects.")
  }
  subject
}

check_summary_pool <- function(object, pool, subject, by) {
  if (is.null(pool)) return(NULL)
  keys <- setdiff(attr(object, "nca")$by, subject)
  if (!is.character(pool) || anyNA(pool) || !all(pool %in% keys)) {
    abort_arg("`pool` must name keys of the NCA result other than the subject%s.",
              if (length(keys) == 0) ": it has none" else
                sprintf(" (%s)", paste(keys, collapse = ", ")))
  }
  both <- intersect(pool, by)
  if (length(both) > 0) {
    abort_arg("`pool` and `by` both name %s: summarise within it or across it.",
              both[[1]])
  }
  unique(pool)
}

check_summary_parameters <- function(object, parameters) {
  available <- parameter_columns(object)
  if (is.null(parameters)) {
    return(available[parameter_field(available, "summary") != "none"])
  }
  if (!is.character(parameters) || anyNA(parameters)) {
    abort_arg("`parameters` must be a character vector of parameter codes.")
  }
  unknown <- setdiff(parameters, available)
  if (length(unknown) > 0) {
    abort_arg("`parameters`: the result has no parameter %s.", unknown[[1]])
  }
  parameters
}

# The default set leaves out parameters without a value in any profile:
# the clearance to infinity of doses that the next dose interrupts, the
# bolus values of an oral study.
has_values <- function(object, codes) {
  columns <- unclass(object)
  # A column's first value, known in most, answers without a look at all.
  vapply(codes, function(code) {
    x <- columns[[code]]
    length(x) > 0L && (!is.na(x[[1L]]) || !all(is.na(x)))
  }, logical(1), USE.NAMES = FALSE)
}

check_statistics <- function(stats) {
  chosen <- if (is.list(stats)) unlist(stats) else stats
  if (!is.null(chosen) && (!is.character(chosen) ||
                           !all(chosen %in% statistic_names))) {
    abort_arg("`stats` must name statistics among %s.",
              paste0('"', statistic_names, '"', collapse = ", "))
  }
  stats
}

flagged_rows <- function(x) {
  flags <- intersect(flag_registry$code, names(x))
  if (length(flags) == 0) return(logical(nrow(x)))
  Reduce(`|`, unclass(x)[flags])
}

# How many profiles fail each acceptance flag that was set, and in all.
flag_failures <- function(x) {
  flags <- intersect(flag_registry$code, names(x))
  list(profiles = sum(flagged_rows(x)),
       flags = vapply(unclass(x)[flags], sum, numeric(1)))
}

# The CV (%) of a log-normal quantity from the variance of its logs (the
# summary's own statistics take it in the compiled core, by the same steps).
cv_percent <- function(log_variance) 100 * sqrt(exp(log_variance) - 1)

# Rows may be selected and keep the summary; a selection of columns that
# drops any column of the summary is a plain data frame.
#' @export
`[.summary.quenfold_nca` <- function(x, ...) {
  out <- NextMethod()
  if (!is.data.frame(out)) return(out)
  if (!all(c(attr(x, "by"), summary_columns) %in% names(out))) {
    return(as.data.frame(unclass(out), stringsAsFactors = FALSE,
                         optional = TRUE))
  }
  for (name in summary_attributes) attr(out, name) <- attr(x, name)
  out
}

# What a summary carries besides its columns.
summary_attributes <- c("by", "subject", "pooled", "statistics", "groups",
                        "precision", "factors", "excluded")

#' @rdname format.summary.quenfold_nca
#' @export
print.summary.quenfold_nca <- function(x, layout = "table", ...) {
  print(format(x, layout = layout, ...))
  invisible(x)
}
