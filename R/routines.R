# Internal callers of the compiled routines. They pass their arguments
# through unchanged: the exported functions validate and coerce first.

qf_seg_auc <- function(t1, c1, t2, c2, use_log) {
  .Call(`_quenfold_qf_seg_auc`, t1, c1, t2, c2, use_log)
}

qf_seg_aumc <- function(t1, c1, t2, c2, use_log) {
  .Call(`_quenfold_qf_seg_aumc`, t1, c1, t2, c2, use_log)
}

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
