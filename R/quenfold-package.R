#' quenfold: fast non-compartmental analysis
#'
#' Non-compartmental analysis of concentration-time profiles with a compiled
#' numeric core. Start with [nca()] for a data frame of many profiles, or use
#' the building blocks [exposure()], [partial_auc()], [interpolate_conc()],
#' [line_fit()] and [terminal_windows()].
#'
#' @keywords internal
#' @useDynLib quenfold, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
