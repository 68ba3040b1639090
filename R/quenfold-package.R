#' quenfold: fast non-compartmental analysis
#'
#' Non-compartmental analysis of concentration-time profiles with a compiled
#' numeric core.
#'
#' @keywords internal
#' @useDynLib quenfold, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
