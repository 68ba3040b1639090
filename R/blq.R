#' Rules for concentrations below the limit of quantification
#'
#' Says what a BLQ sample becomes by its position in the profile (after the
#' pre-dose samples are set aside): before the first quantifiable sample
#' (`leading`), between quantifiable samples (`inner`), or after the last one
#' (`trailing`). A profile without any quantifiable sample has only leading
#' BLQ samples. A sample is BLQ when its concentration is below `lloq` (see
#' [nca()]), or when the `flag` column is `TRUE`; a flagged sample may have a
#' missing concentration.
#'
#' @param leading,inner,trailing `"zero"`, `"drop"` (the sample is left out
#'   and counted in `n_dropped`), `"lloq"`, `"half_lloq"`, or a non-negative
#'   number.
#' @param flag `NULL`, or the name of a logical column of the data marking
#'   BLQ samples.
#' @return A list of class `quenfold_blq_rules`.
#' @seealso [nca()], whose `blq` argument takes these rules.
#' @examples
#' blq_rules()
#' blq_rules(leading = "zero", inner = "half_lloq", trailing = "drop")
#' @export
blq_rules <- function(leading = "zero", inner = "drop", trailing = "zero",
                      flag = NULL) {
  if (!is.null(flag) && (!is.character(flag) || length(flag) != 1 ||
                         is.na(flag))) {
    abort_arg("`flag` must be NULL or the name of a logical column.")
  }
  structure(
    list(leading = check_blq_action(leading, "leading"),
         inner = check_blq_action(inner, "inner"),
         trailing = check_blq_action(trailing, "trailing"),
         flag = flag),
    class = "quenfold_blq_rules"
  )
}

check_blq_action <- function(x, arg) {
  actions <- names(contract()$blq_actions)
  if (is.character(x) && length(x) == 1 && x %in% actions) {
    return(x)
  }
  if (is_single_number(x) && x >= 0) return(as.double(x))
  abort_arg("`%s` must be one of %s, or a number at least 0.", arg,
            paste0('"', setdiff(actions, "value"), '"',
                   collapse = ", "))
}

#' @export
print.quenfold_blq_rules <- function(x, ...) {
  cat("<blq_rules>\n")
  for (position in c("leading", "inner", "trailing")) {
    cat(sprintf("  %-9s %s\n", paste0(position, ":"), format(x[[position]])))
  }
  if (!is.null(x$flag)) cat("  flag:     ", x$flag, "\n")
  invisible(x)
}

# A rule as the (action code, value) pair the compiled pass reads.
blq_rule_code <- function(action) {
  if (is.numeric(action)) return(c(contract()$blq_actions[["value"]], action))
  package_state$blq_action_codes[[action]] %||%
    c(contract()$blq_actions[[action]], 0)
}

# The pairs of the named actions, made once at load.
blq_action_codes <- function(actions) lapply(actions, function(code) c(code, 0))

uses_lloq <- function(rules) {
  any(vapply(rules[c("leading", "inner", "trailing")], function(a) {
    is.character(a) && a %in% c("lloq", "half_lloq")
  }, logical(1)))
}
