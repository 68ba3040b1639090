#' quenfold: fast non-compartmental analysis
#'
#' Non-compartmental analysis (NCA) of pharmacokinetic concentration-time
#' data with a compiled numeric core: a data frame of a whole study in, the
#' standard parameter table out, one row per profile, with CDISC parameter
#' names.
#'
#' @section The analysis:
#' * [nca()] analyses every profile of a study: single dose or steady state,
#'   extravascular, bolus or infusion, with dose times, pre-dose samples, BLQ
#'   rules ([blq_rules()]), exclusions, a terminal phase chosen by the
#'   best-fit rule or by the analyst ([lambda_z_control()]), acceptance flags
#'   ([nca_flags()]) and units ([nca_units()]).
#' * [nca_parameters()] lists the parameters with their CDISC codes and
#'   labels.
#'
#' @section From results to a report:
#' [print()][print.quenfold_nca], [summary()][summary.quenfold_nca] and its
#' report format, the long table ([as.data.frame()][as.data.frame.quenfold_nca]),
#' an SDTM PP table ([as_pp()]), the status of every sample
#' ([lambda_z_points()]), plots of profiles and overviews
#' ([plot()][plot.quenfold_nca]) and re-runs with changed settings
#' ([update()][update.quenfold_nca]).
#'
#' @section One profile at a time:
#' [exposure()], [interpolate_conc()], [partial_auc()], [terminal_windows()]
#' and [line_fit()] are the building blocks, on the same numeric core.
#'
#' @section Conventions:
#' Times in results are after the dose. Areas use `auc_method`
#' (linear-up/log-down by default); the concentration at dose time is 0
#' after a single extravascular dose or infusion, C0 for a bolus and the
#' interval's smallest concentration at steady state. Cmax is the first
#' maximum in time order. Zero concentrations count as observed (they end
#' AUCALL and stop extrapolation); a negative concentration is an error. The
#' terminal phase is the best fit among the last 3 or more positive samples
#' after Cmax: largest adjusted R-squared, and within 1e-4 of it the most
#' points. `vignette("computations", package = "quenfold")` states every
#' rule in one place.
#'
#' @references
#' Gabrielsson J, Weiner D (2016). *Pharmacokinetic and Pharmacodynamic Data
#' Analysis: Concepts and Applications*, 5th edition. Swedish
#' Pharmaceutical Press.
#'
#' Rowland M, Tozer TN (2011). *Clinical Pharmacokinetics and
#' Pharmacodynamics: Concepts and Applications*, 4th edition. Lippincott
#' Williams & Wilkins.
#'
#' CDISC. *Study Data Tabulation Model Implementation Guide*,
#' Pharmacokinetics Parameters (PP) domain, and the CDISC controlled
#' terminology for PK parameters (PKPARMCD).
#'
#' @keywords internal
#' @useDynLib quenfold, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"

# Facts about the loaded package, read once: reading them per call of nca()
# would cost more than analysing a small study.
package_state <- new.env(parent = emptyenv())

# The value `make()` gives for `key`, remembered under `name` until a call
# with another key: a loop of calls over alike studies makes it once. Zeros
# are compared with their sign.
remembered <- function(name, key, make) {
  last <- package_state[[name]]
  if (!is.null(last) && identical(key, last$key, num.eq = FALSE)) {
    return(last$value)
  }
  value <- make()
  package_state[[name]] <- list(key = key, value = value)
  value
}

.onLoad <- function(libname, pkgname) {
  package_state$version <- utils::packageVersion(pkgname)
  package_state$contract <- read_contract()
  # The pass's per-sample settings of a study without sample flags.
  package_state$no_sample_flags <- sapply(package_state$contract$per_sample_settings,
                                          function(name) NULL, simplify = FALSE)
  package_state$blq_action_codes <- blq_action_codes(package_state$contract$blq_actions)
  package_state$taken_names <- c(result_columns(), sample_table_columns)
  package_state$defaults <- list(lambda_z = lambda_z_control(),
                                 blq = blq_rules(), flags = nca_flags(),
                                 units = nca_units(), dosing = dosing_rules())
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
