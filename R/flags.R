#' Acceptance criteria of the terminal phase
#'
#' Each criterion that is set adds a logical column to the result of
#' [nca()], `TRUE` where a profile fails it: `FLGR2ADJ` (adjusted R-squared
#' below `min_r2adj`), `FLGAUCPE` (AUCPEO, the extrapolated share of
#' AUCIFO, above `max_aucpeo` percent) and `FLGSPAN` (LAMZSPN, the span of
#' the terminal phase in half-lives, below `min_span`). A profile without a
#' terminal phase fails every criterion that is set. Flags inform; they do
#' not change any value. `summary(fit, exclude_flagged = TRUE)` leaves the
#' flagged profiles out.
#'
#' @param min_r2adj,max_aucpeo,min_span `NULL` (not checked) or a number.
#' @return A list of class `quenfold_nca_flags`.
#' @examples
#' nca_flags(min_r2adj = 0.9, max_aucpeo = 20, min_span = 2)
#' @export
nca_flags <- function(min_r2adj = NULL, max_aucpeo = NULL, min_span = NULL) {
  criterion <- function(x, arg) {
    if (is.null(x)) return(NULL)
    check_number(x, arg)
  }
  structure(list(min_r2adj = criterion(min_r2adj, "min_r2adj"),
                 max_aucpeo = criterion(max_aucpeo, "max_aucpeo"),
                 min_span = criterion(min_span, "min_span")),
            class = "quenfold_nca_flags")
}

#' @export
print.quenfold_nca_flags <- function(x, ...) {
  cat("<nca_flags>\n")
  set <- Filter(Negate(is.null), unclass(x))
  if (length(set) == 0) cat("  no criteria\n")
  for (name in names(set)) cat("  ", name, ": ", format(set[[name]]), "\n", sep = "")
  invisible(x)
}

# The flag columns of the criteria that are set; a missing value fails.
flag_columns <- function(flags, params) {
  # The default criteria, made at load, set none.
  if (identical(flags, package_state$defaults$flags)) return(list())
  registry <- unclass(flag_registry)
  set <- which(lengths(unclass(flags)[registry$criterion]) > 0L)
  if (length(set) == 0L) return(list())
  stats::setNames(lapply(set, function(i) {
    value <- params[[registry$parameter[[i]]]]
    limit <- flags[[registry$criterion[[i]]]]
    passes <- if (registry$fails_when[[i]] == "below") value >= limit else value <= limit
    is.na(passes) | !passes
  }), registry$code[set])
}
