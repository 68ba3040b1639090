# Columns shown by print(): the headline exposure and terminal-phase figures.
headline_parameters <- c("CMAX", "TMAX", "TLST", "AUCLST", "AUCIFO",
                         "LAMZHL", "LAMZNPT", "R2ADJ", "AUCPEO")

#' Print and format NCA results
#'
#' `format()` turns the headline parameters (or all of them) into a character
#' table with a fixed number of significant digits; `print()` shows it with
#' the labels of the parameters and the number of profiles without a terminal
#' phase.
#'
#' @param x A result of [nca()].
#' @param digits Significant digits.
#' @param all If `TRUE`, every parameter; otherwise the headline ones.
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
  by <- attr(x, "nca")$by
  codes <- if (all) parameter_columns(x) else
    intersect(headline_parameters, names(x))
  shown <- lapply(unclass(x)[codes], format_figures, digits = digits)
  keys <- lapply(unclass(x)[by], as.character)
  as.data.frame(c(keys, shown), check.names = FALSE)
}

format_figures <- function(v, digits) {
  out <- formatC(signif(v, digits), digits = digits, format = "fg")
  out[is.na(v)] <- "NA"
  trimws(out)
}

describe_route <- function(settings) {
  route <- settings$route
  if (is.null(route$column)) route$value else paste("route from", route$column)
}

#' @rdname format.quenfold_nca
#' @export
print.quenfold_nca <- function(x, digits = 4, all = FALSE, n = 20, ...) {
  n <- check_whole(n, "n", min = 0, max = Inf)
  check_whole(digits, "digits", min = 1, max = 15)
  check_flag(all, "all")
  info <- attr(x, "nca")
  cat(sprintf("NCA of %d profile%s (%s, %s)\n", nrow(x),
              if (nrow(x) == 1) "" else "s", describe_route(info),
              info$auc_method))
  table <- format(x, digits = digits, all = all)
  print(with_units_row(utils::head(table, n), x), row.names = FALSE,
        right = TRUE)
  if (nrow(x) > n) cat(sprintf("... and %d more profiles\n", nrow(x) - n))
  codes <- setdiff(names(table), info$by)
  if (length(codes) > 0) {
    cat(strwrap(paste0(codes, ": ", parameter_label(codes), collapse = "; "),
                prefix = "  "), sep = "\n")
  }
  missing <- sum(is.na(x$LAMZ))
  if (missing > 0) {
    reasons <- table(x$note[!is.na(x$note)])
    cat(sprintf("%d profile%s without a terminal phase (%s)\n", missing,
                if (missing == 1) "" else "s",
                paste0(names(reasons), ": ", reasons, collapse = "; ")))
  }
  invisible(x)
}

# The table with a first row of units, when the result has any.
with_units_row <- function(table, x) {
  given <- attr(x, "nca")$units
  if (is.null(given$time) && is.null(given$conc) && is.null(given$dose)) {
    return(table)
  }
  units <- unit_table(x)
  shown <- match(names(table), units$PPTESTCD)
  row <- ifelse(is.na(shown), "", units$unit[shown])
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
  if (all(info$by %in% names(out))) {
    attr(out, "nca") <- info
    attr(out, "samples") <- attr(template, "samples")
    class(out) <- c("quenfold_nca", "data.frame")
  } else {
    attr(out, "nca") <- NULL
    attr(out, "samples") <- NULL
    class(out) <- "data.frame"
  }
  out
}

# dplyr rebuilds a data frame's class after its verbs through this generic.
dplyr_reconstruct_nca <- function(data, template) keep_result(data, template)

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
  wide <- x
  attr(wide, "nca") <- NULL
  attr(wide, "samples") <- NULL
  class(wide) <- "data.frame"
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
#' Evaluates the call that made `object` again, with the arguments given in
#' `...` replaced or added, in the caller's environment (so `data` must still
#' be there), and keeps the profiles that `object` holds: a subset stays a
#' subset.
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
  call <- info$call
  changes <- list(...)
  if (length(changes) > 0 && (is.null(names(changes)) ||
                              any(!nzchar(names(changes))))) {
    abort_arg("The arguments to change must be named, as in `auc_method = \"linear\"`.")
  }
  call[names(changes)] <- changes
  fresh <- eval(call, parent.frame())
  by <- info$by
  kept <- profile_ids(fresh, by, nrow(fresh)) %in%
    profile_ids(object, by, nrow(object))
  fresh[kept, ]
}
