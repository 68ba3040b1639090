#' Non-compartmental analysis of many profiles
#'
#' Computes the standard single-dose NCA parameters of every profile in a data
#' frame, with the terminal phase chosen automatically by the best-fit rule
#' (see [lambda_z_control()]). Dosing is taken to be at time 0.
#'
#' Areas run from time 0 to the last positive concentration (TLST) by
#' `auc_method`. Before the first sample the concentration at time 0 is taken
#' to be 0, except for a bolus, where it is C0: back-extrapolated
#' log-linearly from the first two samples when they fall, else the first
#' positive concentration. Extrapolation to infinity uses the observed (`O`)
#' or predicted (`P`) last concentration: AUCIFO = AUCLST + CLST / LAMZ.
#' MRT is AUMC / AUC, less half the duration for an infusion; clearance is
#' dose / AUCinf, Vz dose / (LAMZ * AUCinf), Vss MRT * CL.
#'
#' @param data A data frame with one row per sample.
#' @param time,conc Names of the time and concentration columns. Rows with a
#'   missing concentration are dropped and counted in `n_missing`.
#' @param by Names of the columns that identify a profile (subject,
#'   treatment, period, analyte, ...); `NULL` for a single profile.
#' @param dose `NULL`, one dose for every profile, or the name of a column
#'   that is constant within each profile. Dose-dependent parameters are only
#'   reported with a dose.
#' @param route `"extravascular"`, `"bolus"` or `"infusion"`.
#' @param duration Infusion duration (for `route = "infusion"` only).
#' @param auc_method Area rule: `"lin_up_log_down"`, `"linear"` or
#'   `"log_after_tmax"`.
#' @param lambda_z Settings of the terminal-phase selection, from
#'   [lambda_z_control()].
#' @param partial `NULL`, or a data frame with numeric `start` and `end`
#'   columns: one extra partial AUC per row, named `AUCINT_<start>_<end>`. A
#'   window that ends after TLST is extrapolated with the terminal phase.
#' @param parallel If `TRUE`, blocks of 1,000 profiles are analysed on the
#'   workers of the [future::plan()] set by the user (multisession, cluster,
#'   a batch scheduler, ...); this needs the future.apply package. The
#'   results are identical to a serial run.
#' @return A data frame of class `quenfold_nca`, one row per profile: the
#'   `by` columns, then one column per parameter, named by its CDISC PPTESTCD
#'   (see [nca_parameters()]), then `n_obs` (samples used), `n_missing`,
#'   `lambda_z_intercept` (log scale) and `note`, which says why a parameter
#'   could not be computed.
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' fit
#' summary(fit)
#' @export
nca <- function(data, time = "time", conc = "conc", by = NULL, dose = NULL,
                route = c("extravascular", "bolus", "infusion"), duration = 0,
                auc_method = c("lin_up_log_down", "linear", "log_after_tmax"),
                lambda_z = lambda_z_control(), partial = NULL,
                parallel = FALSE) {
  settings <- nca_settings(data, time, conc, by, dose, route, duration,
                           auc_method, lambda_z, partial)
  parallel <- check_flag(parallel, "parallel")
  study <- prepare_study(data, settings)
  pass_settings <- study_pass_settings(settings)
  values <- if (parallel) {
    analyse_on_workers(study, pass_settings)
  } else {
    analyse_study(study, pass_settings)
  }
  nca_table(values, study, settings)
}

nca_settings <- function(data, time, conc, by, dose, route, duration,
                         auc_method, lambda_z, partial) {
  data <- check_data(data)
  time <- check_column(data, time, "time")
  conc <- check_column(data, conc, "conc")
  c(
    list(time = time, conc = conc, by = check_by(data, by, time, conc),
         dose = check_dose(data, dose)),
    check_route(route, duration),
    list(
      auc_method = check_choice(
        auc_method, c("lin_up_log_down", "linear", "log_after_tmax"),
        "auc_method"
      ),
      lambda_z = check_lambda_z(lambda_z),
      partial = check_partial(partial)
    )
  )
}

# What the compiled pass needs to know, by the names it reads them by.
study_pass_settings <- function(settings) {
  control <- settings$lambda_z
  list(
    method = interpolation_methods[[settings$auc_method]],
    route = route_codes[[settings$route]],
    duration = settings$duration,
    exclude_cmax = control$exclude_cmax %||% (settings$route != "bolus"),
    start_after = control$start_after %||% -Inf,
    min_points = control$min_points,
    max_points = as.integer(control$max_points),
    tolerance = control$tolerance,
    weighting = weighting_codes[[control$weighting]],
    partial_start = settings$partial$start %||% numeric(0),
    partial_end = settings$partial$end %||% numeric(0)
  )
}

`%||%` <- function(x, y) if (is.null(x)) y else x

analyse_study <- function(study, pass_settings) {
  tryCatch(
    nca_study(study$time, study$conc, study$offsets, pass_settings),
    # Only a lack of memory should get here; say it in our own words.
    `C++Error` = function(e) abort_arg("%s.", conditionMessage(e))
  )
}

# Profiles per block shipped to a parallel worker: large enough that a
# block's transfer costs little beside its analysis.
block_size <- 10000L

# Ships each worker its blocks of profiles and the settings, nothing else.
analyse_on_workers <- function(study, pass_settings) {
  if (!requireNamespace("future.apply", quietly = TRUE)) {
    abort_arg("`parallel = TRUE` needs the future.apply package.")
  }
  # The worker's enclosure holds only the settings, so future ships them
  # and a reference to this namespace, not this frame and its whole study.
  worker <- function(block) analyse_study(block, pass_settings)
  environment(worker) <- list2env(list(pass_settings = pass_settings),
                                  parent = topenv())
  values <- future.apply::future_lapply(
    study_blocks(study, block_size), worker, future.globals = FALSE,
    future.packages = "quenfold", future.seed = NULL
  )
  do.call(rbind, values)
}
