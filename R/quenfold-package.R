#' quenfold: fast non-compartmental analysis
#'
#' Non-compartmental analysis of concentration-time profiles with a compiled
#' numeric core.
#'
#' @keywords internal
#' @useDynLib quenfold, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"

.onLoad <- function(libname, pkgname) {
  register_when_loaded("dplyr", "dplyr_reconstruct", "quenfold_nca",
                       dplyr_reconstruct_nca)
}

# Registers an S3 method for a generic of a suggested package, now if that
# package is loaded and otherwise when it is: quenfold does not load it.
register_when_loaded <- function(package, generic, class, method) {
  register <- function(...) {
    registerS3method(generic, class, method, envir = asNamespace(package))
  }
  if (isNamespaceLoaded(package)) register()
  setHook(packageEvent(package, "onLoad"), register)
}
