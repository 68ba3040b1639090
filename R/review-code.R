#' The R code that remakes a reviewed result
#'
#' Writes the [nca()] call that made `fit`, as it was made, followed by its
#' review decisions as a table and the [apply_review()] that applies them:
#' run where the call's data are found under the same names, it gives the
#' result again, figure for figure. The call analyses the whole study: for
#' a subset of a result, it remakes the whole study, of which the subset's
#' rows are the same.
#'
#' @param fit A result of [nca()], reviewed by [apply_review()] or
#'   [review()].
#' @return A character vector of lines of R code.
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
#' reviewed <- apply_review(fit, data.frame(
#'   Subject = "1", action = "exclude", time = 24.37, start = NA, end = NA,
#'   reason = "sampling deviation"))
#' cat(review_code(reviewed), sep = "\n")
#' @export
review_code <- function(fit) {
  check_fit(fit)
  info <- attr(fit, "nca")
  if (is.null(info$call)) {
    abort_arg("`fit` holds no call of nca() to write: it combines results.")
  }
  decisions <- review_decisions(fit)
  c(sprintf("# Terminal-phase review: %s, applied with quenfold %s.",
            decisions_count(nrow(decisions)), info$version),
    "library(quenfold)",
    paste("fit <-", call_code(info$call)),
    paste("decisions <-", table_code(decisions)),
    "fit <- apply_review(fit, decisions)")
}

code_deparsing <- c("keepNA", "keepInteger", "niceNames", "showAttributes")

# The call as code that parses back to it: with R's 15 digits where they
# suffice, else with 17.
call_code <- function(call) {
  code <- deparse(call, width.cutoff = 72L, control = code_deparsing)
  if (!identical(str2lang(paste(code, collapse = "\n")), call)) {
    code <- deparse(call, width.cutoff = 72L, control = c(code_deparsing, "digits17"))
  }
  paste(code, collapse = "\n")
}

# A data frame as the code that makes it, one column a line; numbers with
# the digits that read back exactly, text quoted and escaped.
table_code <- function(table) {
  columns <- vapply(names(table), function(name) {
    paste0("  ", deparse(as.name(name), backtick = TRUE), " = ",
           vector_code(table[[name]]))
  }, "")
  paste0("data.frame(\n", paste(c(columns, "  check.names = FALSE"),
                                collapse = ",\n"), "\n)")
}

vector_code <- function(x) {
  # Dates and times as their text, which matches the result's keys.
  if (!is.numeric(x) && !is.logical(x)) x <- as.character(as_plain_key(x))
  if (length(x) == 0) return(paste0(typeof(x), "(0)"))
  values <- if (is.double(x)) {
    ifelse(is.na(x), "NA_real_", exact_text(x))
  } else if (is.character(x) && anyNA(x)) {
    ifelse(is.na(x), "NA_character_", vapply(x, deparse, ""))
  } else {
    vapply(x, function(v) deparse(v, control = code_deparsing), "")
  }
  if (length(values) == 1) values else paste0("c(", paste(values, collapse = ", "), ")")
}
