#' Descriptive statistics of NCA parameters
#'
#' Each parameter gets the statistics analysts report for it: the number of
#' values, the geometric mean and geometric CV% for exposure (concentrations,
#' areas, clearances, volumes), the median, minimum and maximum for times
#' (TMAX, TLAG, TLST, TMIN), and the arithmetic mean and SD for the rest
#' (half-life, MRT, lambda_z, percentages, ratios). Counts and fit
#' diagnostics (LAMZNPT, LAMZLL, LAMZUL, R2, CORRXY) are left out unless
#' asked for.
#'
#' @param object A result of [nca()].
#' @param by `NULL`, or names of columns of `object` (its keys, or columns
#'   added to it) to summarise within.
#' @param parameters `NULL` for the default set, or the parameter codes to
#'   summarise, in the order wanted.
#' @param stats `NULL` for the statistics by kind of parameter, or a
#'   character vector of statistics for every parameter, or a named list
#'   giving them per parameter. The statistics are `"n"`, `"mean"`, `"sd"`,
#'   `"cv"` (%), `"geo_n"`, `"geo_mean"`, `"geo_cv"` (%), `"median"`,
#'   `"min"` and `"max"`, over the non-missing values. The geometric
#'   statistics are over the positive values, `geo_n` of them: a zero (the
#'   AUC of a missed dose) is left out and counted, never turned silently
#'   into a missing mean.
#' @param exclude_flagged If `TRUE`, profiles that fail any acceptance
#'   criterion of [nca_flags()] are left out.
#' @param ... Nothing: an unknown argument is an error. The other arguments
#'   must be given by their full names.
#' @return A data frame of class `summary.quenfold_nca`, one row per group
#'   and parameter: the `by` columns, `parameter`, `label`, and one column per
#'   statistic (`NA` where it was not asked for). `format(x, style =
#'   "report")` turns it into one cell per parameter and group, as in
#'   clinical study reports.
#' @seealso [nca()], [format.summary.quenfold_nca()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' summary(fit)
#' summary(fit, parameters = c("CMAX", "TMAX", "AUCIFO"), stats = c("n", "mean"))
#' format(summary(fit), style = "report")
#' @export
# The arguments follow `...`, so they match only by their full names and a
# misspelt one is an error rather than a partial match.
summary.quenfold_nca <- function(object, ..., by = NULL, parameters = NULL,
                                 stats = NULL, exclude_flagged = FALSE) {
  check_no_dots(...)
  exclude_flagged <- check_flag(exclude_flagged, "exclude_flagged")
  if (exclude_flagged) object <- object[!flagged_rows(object), ]
  by <- check_summary_by(object, by)
  codes <- check_summary_parameters(object, parameters)
  stats <- check_statistics(stats)
  wanted <- lapply(stats::setNames(codes, codes), statistics_for, stats = stats)
  groups <- summary_groups(unclass(object)[by], nrow(object))
  blocks <- lapply(groups, function(rows) {
    values <- t(vapply(codes, function(code) {
      all_stats <- describe_values(object[[code]][rows])
      all_stats[setdiff(names(all_stats), wanted[[code]])] <- NA
      all_stats
    }, numeric(length(statistic_names))))
    block <- data.frame(parameter = codes, label = parameter_label(codes),
                        values, row.names = NULL, stringsAsFactors = FALSE)
    keys <- lapply(unclass(object)[by], function(key) rep(key[rows[1]], length(codes)))
    if (length(keys) > 0) block <- cbind(as.data.frame(keys), block)
    block
  })
  out <- do.call(rbind, unname(blocks))
  rownames(out) <- NULL
  structure(out, class = c("summary.quenfold_nca", "data.frame"), by = by,
            units = unit_table(object))
}

statistic_names <- c("n", "mean", "sd", "cv", "geo_n", "geo_mean", "geo_cv",
                     "median", "min", "max")

# The columns of a summary, after the groups.
summary_columns <- c("parameter", "label", statistic_names)

# The statistics of each summary kind of the registry; a parameter of kind
# "none" (a fit diagnostic) is summarised only when asked for, by mean.
summary_statistics <- list(geometric = c("n", "geo_n", "geo_mean", "geo_cv"),
                           median = c("n", "median", "min", "max"),
                           mean = c("n", "mean", "sd"),
                           none = c("n", "mean", "sd"))

default_statistics <- function(code) {
  summary_statistics[[parameter_field(code, "summary")]]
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
  by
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

# Every statistic of the known values of `v`, in the order of
# statistic_names; a group without values has n = 0 and NA for the rest.
describe_values <- function(v) {
  v <- as.double(v[!is.na(v)])
  n <- length(v)
  out <- stats::setNames(rep(NA_real_, length(statistic_names)),
                         statistic_names)
  out[["n"]] <- n
  if (n == 0) return(out)
  m <- mean(v)
  s <- if (n > 1) stats::sd(v) else NA_real_
  out[c("mean", "sd", "cv", "median", "min", "max")] <-
    c(m, s, s / m * 100, stats::median(v), min(v), max(v))
  logs <- log(v[v > 0])
  out[["geo_n"]] <- length(logs)
  if (length(logs) > 0) out[["geo_mean"]] <- exp(mean(logs))
  if (length(logs) > 1) out[["geo_cv"]] <- sqrt(exp(stats::sd(logs)^2) - 1) * 100
  out
}

#' Report table of a summary
#'
#' @param x A result of [summary.quenfold_nca()].
#' @param style `"table"` (one column per statistic, rounded) or `"report"`
#'   (one cell per parameter and group, as in clinical study reports: "8.65
#'   (17.0)" for a geometric mean with its CV%, "1.14 \[0.63, 3.55\]" for a
#'   median with its range, "7.9 (1.2)" for a mean with its SD; units in the
#'   headers when known).
#' @param digits Significant digits.
#' @param ... Unused.
#' @return A data frame of character columns; with `style = "report"`, the
#'   groups as rows and the parameters as columns. `knitr::kable()` prints
#'   it.
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' format(summary(fit), style = "report")
#' @export
format.summary.quenfold_nca <- function(x, style = c("table", "report"),
                                        digits = 3, ...) {
  style <- check_choice(style, c("table", "report"), "style")
  digits <- check_whole(digits, "digits", min = 1, max = 15)
  if (style == "table") return(format_statistics(x, digits))
  by <- attr(x, "by")
  cells <- report_cells(x, digits)
  group <- if (length(by) == 0) rep(1L, nrow(x)) else
    match_keys(unclass(x)[by], unclass(x)[by], by, nrow(x))
  codes <- unique(x$parameter)
  groups <- unique(group)
  table <- lapply(codes, function(code) {
    cells[x$parameter == code][match(groups, group[x$parameter == code])]
  })
  units <- attr(x, "units")
  headers <- vapply(codes, function(code) {
    unit <- units$unit[match(code, units$PPTESTCD)]
    if (is.na(unit) || !nzchar(unit)) code else sprintf("%s (%s)", code, unit)
  }, "")
  keys <- if (length(by) == 0) list(group = "all") else
    lapply(unclass(x)[by], function(k) as.character(k[match(groups, group)]))
  as.data.frame(c(keys, stats::setNames(table, headers)), check.names = FALSE,
                stringsAsFactors = FALSE)
}

format_statistics <- function(x, digits) {
  shown <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  numeric_columns <- vapply(shown, is.double, logical(1))
  shown[numeric_columns] <- lapply(shown[numeric_columns], format_figures,
                                   digits = digits)
  shown$label <- NULL
  shown
}

# One cell per row: the central value with its spread, by what was asked;
# a geometric cell says how many values it left out as not positive.
report_cells <- function(x, digits) {
  f <- function(v) format_figures(v, digits)
  pct <- function(v) formatC(v, format = "f", digits = 1)
  left_out <- x$n - x$geo_n
  geometric <- paste0(
    sprintf("%s (%s)", f(x$geo_mean), pct(x$geo_cv)),
    ifelse(!is.na(left_out) & left_out > 0,
           sprintf(" [%d of %d not positive, left out]", left_out, x$n), "")
  )
  ifelse(!is.na(x$geo_mean), geometric,
         ifelse(!is.na(x$median), sprintf("%s [%s, %s]", f(x$median), f(x$min),
                                          f(x$max)),
                ifelse(!is.na(x$mean), sprintf("%s (%s)", f(x$mean), f(x$sd)),
                       "NA")))
}

#' @export
print.summary.quenfold_nca <- function(x, digits = 4, ...) {
  shown <- format_statistics(x, digits)
  # Statistics asked for no parameter would only print columns of NA; geo_n
  # says something only where it differs from n.
  empty <- vapply(unclass(x)[statistic_names], function(v) all(is.na(v)),
                  logical(1))
  empty[["geo_n"]] <- isTRUE(all(x$geo_n == x$n | is.na(x$geo_n)))
  shown[statistic_names[empty]] <- NULL
  print(shown, row.names = FALSE, right = TRUE)
  invisible(x)
}
