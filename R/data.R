#' An example study: a two-period crossover with repeated doses
#'
#' A simulated study as it arrives from a clinical unit: 24 subjects
#' randomised to the sequences TR and RT of a test (T) and a reference (R)
#' formulation, five daily oral doses of 100 mg in each period, plasma
#' concentrations of a parent drug and its metabolite sampled richly after
#' the first and the last dose and as troughs between them. It brings what
#' real studies bring: pre-dose and late samples below the LLOQ (flagged
#' in `BLQFL`, without a concentration), a missed dose (subject QF-01-007
#' did not take the third dose of period 2: it has no dose record), a
#' sample that was not drawn (the 2 h sample of subject QF-01-003 in
#' period 1), and actual times that differ from the nominal ones. Times
#' are hours from the first dose of each period.
#'
#' @format `crossover_samples`: one row per sample, with `USUBJID`,
#'   `SEQUENCE`, `PERIOD`, `TREATMENT`, `ANALYTE` ("PARENT" or
#'   "METABOLITE"), `NOMTIME` (nominal time, h), `TIME` (actual time, h),
#'   `CONC` (ng/mL; `NA` below the LLOQ or not drawn), `BLQFL` ("Y" below
#'   the LLOQ, "N" above, "" not drawn) and `LLOQ` (ng/mL).
#'
#'   `crossover_doses`: one row per dose taken, with `USUBJID`, `PERIOD`,
#'   `TREATMENT`, `TIME` (h) and `DOSE` (mg).
#' @source Simulated from a one-compartment model with first-order
#'   absorption (`data-raw/crossover.R` in the package sources).
#' @examples
#' fit <- nca(crossover_samples, time = "TIME", conc = "CONC",
#'            by = c("USUBJID", "PERIOD", "ANALYTE"), doses = crossover_doses,
#'            dose = "DOSE", tau = 24, lloq = "LLOQ",
#'            blq = blq_rules(flag = "BLQFL"),
#'            nominal_time = "NOMTIME", carry = c("SEQUENCE", "TREATMENT"),
#'            units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
#' head(fit)
#' @docType data
#' @name crossover_samples
#' @aliases crossover_doses
#' @keywords datasets
NULL
