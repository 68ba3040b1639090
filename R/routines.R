# The boundary with the compiled code: callers of the registered routines and
# the codes they take. Each code table mirrors an enum of the numeric core
# and is the only place the R side states it.

interpolation_methods <- c(linear = 0L, log_after_tmax = 1L,
                           lin_up_log_down = 2L)
weighting_codes <- c(none = 0L, `1/c` = 1L, `1/c^2` = 2L)
route_codes <- c(extravascular = 0L, bolus = 1L, infusion = 2L)
# Why a profile has no terminal phase; 0 means it has one.
note_codes <- c(no_positive = 1L, few_points = 2L, no_lambda = 3L,
                chosen_too_few = 4L, chosen_no_lambda = 5L)
# How the terminal phase was chosen; 0 means it was not.
lambda_z_methods <- c(`best fit` = 1L, range = 2L, points = 3L)
# What a BLQ sample becomes.
blq_actions <- c(zero = 0, drop = 1, lloq = 2, half_lloq = 3, value = 4)

# The callers pass their arguments through unchanged: the exported functions
# validate and coerce first.

qf_curve_area <- function(t, c, method, tmax, lower, upper, aumc) {
  .Call(`_quenfold_qf_curve_area`, t, c, method, tmax, lower, upper, aumc)
}

qf_curve_conc_at <- function(t, c, method, tmax, time) {
  .Call(`_quenfold_qf_curve_conc_at`, t, c, method, tmax, time)
}

qf_fit_line <- function(x, y, w) {
  .Call(`_quenfold_qf_fit_line`, x, y, w)
}

qf_lz_windows <- function(t, c, sizes, weighting) {
  .Call(`_quenfold_qf_lz_windows`, t, c, sizes, weighting)
}

qf_exposure <- function(t, c) {
  .Call(`_quenfold_qf_exposure`, t, c)
}

# All profiles of a study in one call: `time` and `conc` sorted by profile
# and time, profile p holding samples offsets[p] + 1 to offsets[p + 1].
# Returns a matrix with one row per profile and one named column per figure
# (see the column table of the study pass), then "partial_<j>" per window.
nca_study <- function(time, conc, offsets, settings) {
  .Call(`_quenfold_nca_study`, time, conc, offsets, settings)
}

# The same analysis, reporting per sample: "predose" (1 or 0),
# "blq_position" (0 none, 1 leading, 2 inner, 3 trailing), "conc_used" (NA
# when pre-dose or dropped) and "lambda_z" (1 when in the terminal phase).
nca_sample_fates <- function(time, conc, offsets, settings) {
  .Call(`_quenfold_nca_sample_fates`, time, conc, offsets, settings)
}
