#' Non-compartmental analysis of many profiles
#'
#' Computes the standard NCA parameters of every profile in a data frame,
#' after a single dose or over a dosing interval at steady state, with the
#' terminal phase chosen automatically by the best-fit rule (see
#' [lambda_z_control()]).
#'
#' @section Dose time and pre-dose samples:
#' Every time in the result (TMAX, TLST, LAMZLL, LAMZUL, partial windows, the
#' dosing interval) is time after the dose, `time - dose_time`. Samples
#' before the dose are pre-dose: they take no part in any area, fit or
#' summary, and are counted in `n_predose`. A sample at the dose time
#' (within 1e-12 of it, so that rounding noise moves no sample) is the
#' concentration at dose time, except that a bolus's zero there is pre-dose
#' too (its curve starts from C0), and so is any sample at the time of a
#' bolus at steady state: it is the trough drawn before the dose, and C0 is
#' back-extrapolated.
#'
#' Without a sample at dose time, the concentration there is taken to be 0
#' after a single extravascular dose or infusion; C0 for a bolus,
#' back-extrapolated log-linearly from the first two samples when they fall,
#' else the first positive concentration; and at steady state (extravascular
#' or infusion) the smallest concentration observed in the dosing interval,
#' since the pre-dose level is not 0 there.
#'
#' @section Areas and extrapolation:
#' Areas run from the dose to the last positive concentration (TLST) by
#' `auc_method`. For a bolus, the segment from C0 to the first sample is the
#' fall from the curve's peak, logarithmic under `"log_after_tmax"` too.
#' Extrapolation to infinity uses the observed (`O`) or predicted (`P`) last
#' concentration: AUCIFO = AUCLST + CLST / LAMZ. A partial window and the
#' dosing interval integrate the observed samples (trailing zeros included)
#' up to the last sample; beyond it the terminal phase is extrapolated when
#' the last sample is positive (NA without a terminal phase), and the
#' concentration stays 0 after a trailing zero. Without a sample after the
#' dose time, nothing is known past it: NA, "no sample after the dose time".
#'
#' MRT is AUMC / AUC, less half the duration for an infusion; clearance is
#' dose / AUCinf, Vz dose / (LAMZ * AUCinf), Vss MRT * CL.
#'
#' @section Ties, zeros and notes:
#' CMAX is the largest concentration and TMAX the first time it is reached;
#' without a positive concentration TMAX is `NA`. Zero concentrations are
#' observed values: they end AUCALL, stop the extrapolation of partial
#' windows, and are never terminal-phase candidates; a profile of zeros has
#' AUCLST, AUCALL and AUMCLST 0.
#'
#' Every missing value has its own reason, listed by [nca_reasons()]: "no
#' samples after the dose (after exclusions and the BLQ rules)", "no samples
#' in the dosing interval", "no
#' positive concentration", "fewer than N points after Cmax" (with the
#' bounds that applied), "no terminal window with a positive lambda_z", "the
#' chosen terminal phase has fewer than 2 positive samples" (with a warning
#' naming the profile), "the chosen terminal samples give no positive
#' lambda_z", "no dose", or "X is 0" for a ratio with a zero denominator.
#' `note` joins a profile's reasons, and remarks on a CTROUGH interpolated
#' towards a later zero sample and on a negative MRTICLST.
#' `vignette("computations", package = "quenfold")` states every rule in one
#' place.
#'
#' Storing the samples in the result (so that [plot()][plot.quenfold_nca]
#' and [lambda_z_points()] need no `data`) costs the size of the time and
#' concentration columns, plus the flag columns that are used.
#'
#' @section Dose records:
#' With `doses`, a subject's profile of dose k holds its samples from dose k
#' up to dose k + 1, and the last dose keeps its whole tail. A sample at the
#' time of dose k + 1 is both the last sample of interval k, its CTROUGH, and
#' the pre-dose sample of dose k + 1; a trough drawn within
#' `dosing_rules(predose_window)` before dose k + 1 is taken as drawn at its
#' time, stated in `lambda_z_points()`. A sample taken after dose k + 1
#' never enters interval k. Samples before a subject's first dose are its
#' pre-dose samples. Two doses of a subject at one time, an infusion that
#' runs into the next dose, a dose whose keys match no sample and samples
#' whose subject has no dose are refused, naming the record; doses with no
#' sample in their interval (after the last sample, say) give no profile
#' and a message, and still count in `dose_number`. Doses further apart
#' than tau are told of too: a missed or delayed dose leaves the interval
#' before it sampled at what were its troughs, and a washout between
#' periods keyed by the subject alone would make the next period's first
#' dose a steady state (give the period as a key of both tables).
#'
#' A dose interval sampled only at its troughs (at its dose time and at the
#' next dose) keeps CMIN, TMIN and CTROUGH; every other value is `NA` with the
#' reason "only troughs were sampled in this dose interval", since a line
#' between troughs is no area and no peak.
#'
#' Datetimes (POSIXct, or ISO 8601 text such as SDTM's --DTC, with an
#' offset or in the zone `tz`) become time since the subject's first dose in
#' the time unit of `units` (hours by default), counted in whole seconds so
#' that no rounding noise enters, and `dose_datetime` keeps each dose's
#' instant (in UTC). Columns of `doses` named in `carry` (a day or visit of
#' each dose) are carried too. Without `doses`, datetimes need a `dose_time` column of
#' datetimes, and become time after it.
#'
#' The next dose interrupts the curve of a dose: its values extrapolated
#' to infinity (AUCIFO, AUCPEO, MRT to infinity, CLFO, VZFO, VSSO, ...) are
#' `NA` with the reason "the next dose interrupts the curve to infinity",
#' unless `dosing_rules(interrupted = "report")`. Dose 1 is a single dose
#' (C0 = 0 for an extravascular dose); with `tau`, later doses are at steady
#' state, unless `steady_state` (a value, a column, or a column of `doses`)
#' says otherwise. After an earlier dose, a sample at the time of a bolus is
#' its pre-dose trough, and C0 is back-extrapolated. A profile whose dose is 0 (a
#' placebo) has its concentrations, and `NA` with the reason "placebo: the
#' dose is 0" for what needs a dose. A dose column with 0 on observation
#' rows beside the dose (NONMEM's AMT) reads as the profile's dose.
#'
#' @section Steady state:
#' With `tau`, a profile is at steady state over the interval from the dose
#' to `tau` after it. CMAX, TMAX, CMIN and TMIN (the first time of the
#' minimum) are taken over the samples of the interval. AUCTAU and AUMCTAU
#' are the areas over the interval; CTROUGH the concentration at its end (the
#' sample there, else interpolated, else extrapolated as above). CAVG =
#' AUCTAU / tau, FLUCP = 100 (CMAX - CMIN) / CAVG, FLUCPTAU = 100 (CMAX -
#' CTROUGH) / CAVG, SWING = (CMAX - CMIN) / CMIN, SWINGTAU = (CMAX - CTROUGH) /
#' CTROUGH and AILAMZ = 1 / (1 - exp(-LAMZ tau)). Clearance is dose / AUCTAU
#' (CLFTAU, CLTAU), Vz dose / (LAMZ AUCTAU), MRT to infinity (AUMCTAU + tau
#' (AUCinf - AUCTAU)) / AUCTAU, and Vss uses CLTAU. A ratio whose
#' denominator is 0 is NA, and the note says which one was.
#'
#' @param data A data frame with one row per sample, or the input read from
#'   a study's data sets by [adam_nca_input()] or [sdtm_nca_input()], whose
#'   stored arguments serve for every argument not given here.
#' @param time,conc Names of the time and concentration columns. Rows with a
#'   missing concentration are dropped and counted in `n_missing`; a
#'   negative concentration is an error.
#' @param by Names of the columns that identify a profile (subject,
#'   treatment, period, analyte, ...); `NULL` for a single profile.
#' @param dose `NULL`, one dose for every profile, or the name of a column.
#'   In a column, each profile's dose may stand on every row or on some rows
#'   only, with `NA` or 0 on the others (as in ADaM or NONMEM data); a
#'   profile without a dose gets `NA` for its dose-dependent parameters and
#'   the note "no dose". With `doses`, the name of its amount column.
#' @param route `"extravascular"`, `"bolus"` or `"infusion"`, or the name of
#'   a column holding one of them per profile (a crossover of intravascular
#'   and oral treatments in one call); each row then carries its route's
#'   parameters and `NA` for the others.
#' @param duration Infusion duration, or the name of a column holding it per
#'   profile (0 or `NA` for profiles of other routes).
#' @param auc_method Area rule: `"lin_up_log_down"`, `"linear"` or
#'   `"log_after_tmax"`.
#' @param lambda_z Settings of the terminal-phase selection, from
#'   [lambda_z_control()].
#' @param partial `NULL`, or a data frame with numeric `start` and `end`
#'   columns (time after dose): one extra partial AUC per row, named
#'   `AUCINT_<start>_<end>`.
#' @param dose_time The time of the dose on the time axis of `data`, or the
#'   name of a column holding it per profile.
#' @param tau `NULL` for a single dose, or the dosing interval of a steady
#'   state: a positive number, or the name of a column holding it per
#'   profile (`NA` for the profiles after a single dose).
#' @param lloq `NULL`, the lower limit of quantification, or the name of a
#'   column holding it (per profile or per sample): a concentration below it
#'   is BLQ and treated by `blq`. Without `lloq` and without a flag column,
#'   no sample is BLQ.
#' @param blq The treatment of BLQ samples by their position, from
#'   [blq_rules()]; also names an optional flag column, logical or coded as
#'   data sets code it ("Y"/"N"/"", or a result text where "<BLQ" or "<0.5"
#'   is BLQ and a number is not). A flagged sample without a concentration
#'   is BLQ, not missing.
#' @param exclude `NULL`, or the name of a logical column (`TRUE` samples
#'   are left out of every calculation and counted in `n_excluded`) or of a
#'   text column of reasons: a sample with a reason is excluded, and the
#'   reason is listed by [lambda_z_points()].
#' @param flags Acceptance criteria of the terminal phase, from
#'   [nca_flags()].
#' @param units Units of the inputs and preferred units of the parameters,
#'   from [nca_units()].
#' @param threads The number of threads that analyse the profiles, a whole
#'   number from 1: each takes a contiguous share of the study. More than
#'   the machine's logical cores count as that many, and a small study
#'   (under about 16,000 samples) is analysed on R's own thread. The
#'   results are identical whatever the number. On every thread Ctrl-C (or
#'   Esc) stops the analysis within a fraction of a second, even within one
#'   long profile.
#' @param parallel Deprecated: `TRUE` analyses the study on all of the
#'   machine's threads (or on `threads`, when more than 1 is given), and
#'   says so once a session.
#'   Shipping blocks of samples to future workers cost more than it saved;
#'   `threads` spreads one machine's work, and [nca_partitioned()] a study
#'   over the workers of a cluster, each reading its own partition.
#' @param doses `NULL`, or a data frame of dose events, one row per dose:
#'   the `by` columns that say whose dose it is (under their names in
#'   `data`; a `by` column it lacks, such as the analyte, shares the
#'   subject's doses), the dose time in a column named like `time` (numbers
#'   on the axis of `data`, or datetimes), and the columns that `dose`,
#'   `route`, `duration` and `tau` name, when they vary by dose. Each
#'   subject's samples are then cut into one profile per dose (see the
#'   section "Dose records").
#' @param steady_state `NULL` (by default, at steady state with `tau`
#'   without `doses`, from the second dose on with them), `TRUE`, `FALSE`,
#'   or the name of a logical column holding it per profile. At steady
#'   state the pre-dose level is not 0 (C0 is the interval's smallest
#'   concentration) and clearance is dose / AUCTAU; not at steady state, a
#'   `tau` still gives the interval's parameters (AUCTAU, CMIN, CTROUGH, CAVG,
#'   fluctuation) with the single-dose C0 and clearance.
#' @param dosing How dose records cut the samples, from [dosing_rules()]:
#'   the pre-dose window, whether the extrapolation of an interrupted dose
#'   is reported, and the tolerance at the end of a dosing interval.
#' @param intervals `NULL`, or a data frame of partial windows asked per
#'   profile: `by` columns (all or some of them; a column left out means
#'   every value), `start` and `end` in time after dose. A window becomes
#'   an `AUCINT_<start>_<end>` column, `NA` for the profiles that did not
#'   ask for it.
#' @param carry Names of columns constant within each profile (study,
#'   treatment, period, ...) that the result keeps beside its keys; they are
#'   not keys.
#' @param nominal_time `NULL`, or the name of a column of nominal times,
#'   kept with the samples (see [lambda_z_points()]).
#' @param evid `NULL`, or the name of a NONMEM-style EVID column: rows with
#'   EVID 1 or 4 are then the doses (with their `ADDL` and `II` expanded by
#'   [expand_addl()], when the data hold those columns), rows with 0 the
#'   samples (an observation with `MDV` 1 has no value), and other events
#'   neither. A `by` column whose values on the
#'   dose rows never occur among the samples (a PARAMCD of "DOSE", the
#'   dosing compartment) describes the dose record, not whose dose it is.
#' @param keep_samples Whether the result keeps its samples (sorted, with
#'   their flags and the columns the settings read). `FALSE` keeps only the
#'   table, the profiles' keys and dosing and the data's precision, for
#'   studies too large to hold twice: the table, [summary()], [as_pp()] and
#'   [as_adpp()] are the same; [plot()][plot.quenfold_nca],
#'   [lambda_z_points()] and [update()][update.quenfold_nca] then need the
#'   data again (`data =`; for profiles cut by `doses`, only update() can
#'   cut them again), and [review()] or renal clearance a result that kept
#'   them.
#' @param tz The time zone of datetimes written as text without an offset
#'   (ISO 8601 text with an offset, and POSIXct values, say their instant).
#' @return A data frame of class `quenfold_nca`, one row per profile: the
#'   `by` columns, then one column per parameter, named by its CDISC PPTESTCD
#'   (see [nca_parameters()]), with dose records `dose_number` among the
#'   keys and `dose_time` (and `dose_datetime` for datetimes) beside them,
#'   then the `carry` columns, then `n_obs` (samples used), `n_missing`,
#'   `n_predose`, `n_excluded`, `n_blq`, `n_dropped` (BLQ samples the rules
#'   removed), `lambda_z_intercept` (log scale) and `note`, which joins the
#'   reasons of the missing values (see [nca_reasons()]). `LAMZMTD` says how
#'   the terminal phase was chosen (`"best fit"`, `"range"`, `"points"`).
#'   The result keeps its own copy of the samples and settings, so
#'   [update()][update.quenfold_nca], [plot()][plot.quenfold_nca] and
#'   [lambda_z_points()] need neither the data nor the call (unless
#'   `keep_samples = FALSE`).
#' @seealso [lambda_z_control()], [blq_rules()], [nca_flags()],
#'   [nca_units()] for the settings; [summary.quenfold_nca()], [as_pp()],
#'   [lambda_z_points()], [plot.quenfold_nca()] for the results.
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' fit
#' summary(fit)
#'
#' # Day 1 after a single dose and day 7 at steady state, dosed every 12 h,
#' # in one call: time since the first dose, with each day's dose time.
#' day1 <- data.frame(day = 1, time = c(0, 1, 2, 4, 8, 12),
#'                    conc = c(0, 8.1, 6.9, 4.6, 2.1, 0.95))
#' day7 <- data.frame(day = 7, time = 144 + c(0, 1, 2, 4, 8, 12),
#'                    conc = c(1.1, 9.2, 8.0, 5.5, 2.6, 1.2))
#' study <- rbind(day1, day7)
#' study$dosed <- ifelse(study$day == 1, 0, 144)
#' study$interval <- ifelse(study$day == 1, NA, 12)
#' nca(study, by = "day", dose = 100, dose_time = "dosed", tau = "interval")
#' @export
nca <- function(data, time = "time", conc = "conc", by = NULL, dose = NULL,
                route = c("extravascular", "bolus", "infusion"), duration = 0,
                auc_method = c("lin_up_log_down", "linear", "log_after_tmax"),
                lambda_z = lambda_z_control(), partial = NULL,
                dose_time = 0, tau = NULL, lloq = NULL, blq = blq_rules(),
                exclude = NULL, flags = nca_flags(), units = nca_units(),
                parallel = FALSE, doses = NULL, steady_state = NULL,
                dosing = dosing_rules(), intervals = NULL, carry = NULL,
                nominal_time = NULL, evid = NULL, tz = "UTC", threads = 1,
                keep_samples = TRUE) {
  # The default settings were made once, at load.
  if (missing(lambda_z)) lambda_z <- package_state$defaults$lambda_z
  if (missing(blq)) blq <- package_state$defaults$blq
  if (missing(flags)) flags <- package_state$defaults$flags
  if (missing(units)) units <- package_state$defaults$units
  if (missing(dosing)) dosing <- package_state$defaults$dosing
  # An input read by adam_nca_input() or sdtm_nca_input() carries its own
  # arguments; those given in this call take precedence.
  if (inherits(data, "quenfold_input")) {
    given <- setdiff(names(match.call())[-1L], "data")
    stored <- input_arguments(data, mget(given))
    for (name in names(stored)) assign(name, stored[[name]])
    data <- data$data
  }
  arguments <- list(time = time, conc = conc, by = by, dose = dose,
                    route = route, duration = duration,
                    auc_method = auc_method, lambda_z = lambda_z,
                    partial = partial, dose_time = dose_time, tau = tau,
                    lloq = lloq, blq = blq, exclude = exclude, flags = flags,
                    units = units, parallel = parallel, doses = doses,
                    steady_state = steady_state, dosing = dosing,
                    intervals = intervals, carry = carry,
                    nominal_time = nominal_time, evid = evid, tz = tz,
                    threads = threads, keep_samples = keep_samples)
  run_nca(data, arguments, match.call())
}

# The arguments of nca() as it takes them by default, with those `given`
# (a named list) in their place: for the analyses that call it for their
# own curves (urine rates, sparse means).
nca_arguments <- function(given) {
  arguments <- lapply(formals(nca)[-1L], eval, envir = topenv())
  arguments[names(package_state$defaults)] <- package_state$defaults
  arguments[names(given)] <- given
  arguments
}

# The analysis of `data` with the arguments of nca(); `call` is only shown.
run_nca <- function(data, arguments, call) {
  arguments <- check_controls(arguments)
  timeline <- apply_timeline(data, arguments)
  data <- timeline$data
  given <- arguments
  arguments <- timeline$arguments
  settings <- nca_settings(data, arguments)
  # A result cut by its dose records is remade from the data as given.
  if (!is.null(settings$timeline)) settings$given_arguments <- given
  settings$arguments <- arguments
  settings$call <- call
  settings$version <- package_state$version
  keep_samples <- check_flag(arguments$keep_samples %||% TRUE, "keep_samples")
  study <- prepare_study(data, settings)
  record <- study$record
  inputs <- record_pass_inputs(record)
  dosing <- study_dosing(record)
  # The pass's columns are taken as they are; those no parameter reads are
  # never made.
  pass_settings <- study_pass_settings(settings, record, inputs,
                                       leave_unread = TRUE)
  figures <- column_reader(analyse_study(inputs, pass_settings))
  table <- nca_table(figures, dosing, study, settings)
  if (!keep_samples) attr(table, "record") <- without_samples(record)
  table
}

# The settings objects among the arguments, checked before anything reads
# them. A loop of calls with the same arguments checks them once; those
# holding dose events or windows, which may be large, are not kept.
check_controls <- function(a) {
  last <- package_state$last_controls
  if (identical(a, last$given, num.eq = FALSE)) return(last$checked)
  checked <- checked_controls(a)
  package_state$last_controls <- if (is.null(a$doses) && is.null(a$intervals)) {
    list(given = a, checked = checked)
  }
  checked
}

checked_controls <- function(a) {
  # The defaults, made at load, need no look.
  defaults <- package_state$defaults
  if (!identical(a$lambda_z, defaults$lambda_z)) check_lambda_z(a$lambda_z)
  if (!identical(a$blq, defaults$blq)) {
    check_class(a$blq, "quenfold_blq_rules", "blq", "blq_rules()")
  }
  if (!identical(a$flags, defaults$flags)) {
    check_class(a$flags, "quenfold_nca_flags", "flags", "nca_flags()")
  }
  if (!identical(a$units, defaults$units)) {
    check_class(a$units, "quenfold_units", "units", "nca_units()")
  }
  if (!identical(a$dosing, defaults$dosing)) {
    check_class(a$dosing, "quenfold_dosing_rules", "dosing", "dosing_rules()")
  }
  if (!identical(a$tz, "UTC")) check_tz(a$tz)
  # A result made before `threads` existed ran on one; one thread, the
  # default, needs no look.
  a$threads <- if (identical(a$threads, 1)) 1L else check_threads(a$threads %||% 1L)
  if (!identical(a$parallel, FALSE) &&
      check_flag(a$parallel %||% FALSE, "parallel")) {
    a$threads <- parallel_threads(a$threads)
  }
  a
}

# `parallel = TRUE` once shipped blocks of samples to future workers, which
# cost more than it saved: it now runs the threaded pass on every core.
# Stored results that were made with it re-run this way too.
parallel_threads <- function(threads) {
  if (!isTRUE(package_state$told_parallel)) {
    package_state$told_parallel <- TRUE
    inform_arg(paste("`parallel = TRUE` is deprecated: it now runs on this",
                     "machine's threads, as `threads =` does; for a cluster,",
                     "use nca_partitioned() with a future plan."))
  }
  # Threads asked for alongside it are what the user wants.
  if (threads > 1L) return(threads)
  max(1L, parallel::detectCores(), na.rm = TRUE)
}

check_threads <- function(x) {
  if (!is_single_number(x) || x != round(x) || x < 1 ||
      x > .Machine$integer.max) {
    abort_arg("`threads` must be a whole number from 1.")
  }
  as.integer(x)
}

# The arguments of nca() checked against `data`. They depend on nothing of
# the data but its column names (and the values of a column that names a
# unit), so a loop of calls with the same arguments over data of the same
# columns checks them once: the settings of the last call are kept, unless
# they hold dose events or windows per profile, which may be large, or a
# unit read from a column. Zeros are compared with their sign.
nca_settings <- function(data, arguments) {
  # Data without dose events were checked as they came; those cut by dose
  # events are made anew.
  if (!is.null(arguments$timeline)) data <- check_data(data)
  last <- package_state$last_settings
  if (!is.null(last) && identical(names(data), last$names) &&
      identical(arguments, last$arguments, num.eq = FALSE)) {
    return(last$settings)
  }
  settings <- checked_settings(data, arguments)
  package_state$last_settings <- if (is.null(arguments$timeline) &&
                                     is.null(arguments$intervals) &&
                                     !names_unit_column(data, arguments$units)) {
    list(names = names(data), arguments = arguments, settings = settings)
  }
  settings
}

# Whether some unit of `units` is the name of a column of `data`, read from
# it by resolve_units(). A unit read equal to the column's name is still
# read from each call's data.
names_unit_column <- function(data, units) {
  for (field in input_unit_fields) {
    if (any(names(data) == .subset2(units, field))) return(TRUE)
  }
  FALSE
}

checked_settings <- function(data, arguments) {
  a <- arguments
  time <- check_column(data, a$time, "time")
  conc <- check_column(data, a$conc, "conc")
  events <- a$timeline$events
  # A setting the dose events hold, one value per dose, is read from them.
  per_dose <- function(name, check) {
    if (is.null(events[[name]])) check else profile_setting(event = name)
  }
  by <- check_by(data, a$by, time, conc)
  dose <- per_dose("dose", check_dose(data, a$dose))
  dose_time <- per_dose("dose_time", check_dose_time(data, a$dose_time))
  tau <- per_dose("tau", check_tau(data, a$tau))
  steady_state <- per_dose("steady_state",
                           check_steady_state(data, a$steady_state))
  route <- check_route(data, a$route, a$duration, events)
  settings <- list(
    time = time, conc = conc, by = by, dose = dose, dose_time = dose_time,
    tau = tau, steady_state = steady_state, route = route$route,
    duration = route$duration,
    auc_method = check_choice(a$auc_method, names(contract()$auc_methods),
                              "auc_method"),
    lambda_z = a$lambda_z,
    study_partial = check_partial(a$partial),
    lloq = check_lloq(data, a$lloq),
    blq = a$blq,
    exclude = check_column_name(a$exclude, "exclude", allow_null = TRUE),
    flags = a$flags,
    units = resolve_units(data, a$units),
    dosing = a$dosing,
    carry = check_carry(data, a$carry, a$by, events),
    nominal_time = check_column_name(a$nominal_time, "nominal_time",
                                     allow_null = TRUE),
    timeline = a$timeline,
    drawn_time = a$drawn_time,
    threads = a$threads
  )
  settings$intervals <- check_intervals(a$intervals, settings$by)
  settings$partial <- study_windows(settings$study_partial, settings$intervals)
  settings
}

# What the compiled pass needs to know, by the names it reads them by. The
# dosing and terminal choice have one value for all profiles or one per
# profile; the sample flags none or one per sample. With `leave_unread`,
# the figures no profile of the study reads (unread_figures()) are not
# handed back. A loop of one-profile studies without sample flags makes
# them once.
study_pass_settings <- function(settings, record, inputs, leave_unread = FALSE) {
  from <- settings[pass_setting_sources]
  dosing <- record$dosing
  terminal <- record$terminal
  samples <- inputs$samples
  make <- function() {
    unread <- if (leave_unread) unread_figures(dosing) else character(0)
    made_pass_settings(from, dosing, terminal, samples, unread)
  }
  if (length(record$sizes) != 1L ||
      !identical(samples, package_state$no_sample_flags)) {
    return(make())
  }
  remembered("last_pass_settings", list(from, dosing, terminal, leave_unread),
             make)
}

# The settings the pass settings are made of, besides the record's.
pass_setting_sources <- c("auc_method", "lambda_z", "partial", "dosing", "blq",
                          "threads")

made_pass_settings <- function(from, dosing, terminal, samples, unread) {
  c(shared_pass_settings(from), list(
    route = route_codes(dosing$route),
    duration = dosing$duration,
    dose_time = dosing$dose_time,
    tau = dosing$tau %||% NA_real_,
    steady_state = as.double(dosing$steady_state),
    after_earlier_dose = as.double(dosing$after_earlier_dose),
    blq = samples$blq %||% logical(0),
    lloq = samples$lloq %||% numeric(0),
    lz_exclude = samples$lz_exclude %||% logical(0),
    lz_include = samples$lz_include %||% logical(0),
    threads = from$threads %||% 1L,
    unread_figures = unread
  ), terminal)
}

# The pass's codes of the routes, one for the study or one per profile.
route_codes <- function(route) {
  codes <- contract()$routes
  if (length(route) == 1L) codes[[route]] else unname(codes[route])
}

# The pass settings shared by every profile, read from the settings objects
# alone. A loop of calls hands the same objects each time, so those of the
# last call are remembered.
shared_pass_settings <- function(from) {
  remembered("last_shared_pass_settings", from,
             function() made_shared_pass_settings(from))
}

made_shared_pass_settings <- function(from) {
  # The settings objects are read as plain lists: `$` on a classed list
  # looks for a method first.
  control <- unclass(from$lambda_z)
  rules <- unclass(from$blq)
  partial <- unclass(from$partial)
  codes <- contract()
  list(
    method = codes$auc_methods[[from$auc_method]],
    exclude_cmax = control$exclude_cmax %||% NA,
    max_points = as.integer(control$max_points),
    tolerance = control$tolerance,
    weighting = codes$weightings[[control$weighting]],
    partial_start = partial$start %||% numeric(0),
    partial_end = partial$end %||% numeric(0),
    end_tolerance = unclass(from$dosing)$end_tolerance,
    blq_leading = blq_rule_code(rules$leading),
    blq_inner = blq_rule_code(rules$inner),
    blq_trailing = blq_rule_code(rules$trailing)
  )
}

analyse_study <- function(inputs, pass_settings) {
  # Only a lack of memory should get here; say it in our own words. A
  # calling handler costs a call of nca() less than tryCatch() would.
  withCallingHandlers(
    nca_study(inputs$time, inputs$conc, inputs$offsets, pass_settings),
    `C++Error` = function(e) abort_arg("%s.", conditionMessage(e))
  )
}

