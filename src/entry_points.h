// The .Call entry points that the routine table registers.
#ifndef QUENFOLD_ENTRY_POINTS_H
#define QUENFOLD_ENTRY_POINTS_H

// Without the remapping, R's short names (length, error, ...) would clash
// with the C++ library that Rcpp pulls in.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

extern "C" {
// The parameter count of a prototype must equal the number beside its name in the call_entries
// table of init.cpp. R checks a .Call against that number alone, so an argument added here must be
// counted there as well.
SEXP _quenfold_qf_seg_auc(SEXP t1, SEXP c1, SEXP t2, SEXP c2, SEXP use_log);
SEXP _quenfold_qf_seg_aumc(SEXP t1, SEXP c1, SEXP t2, SEXP c2, SEXP use_log);
SEXP _quenfold_qf_curve_area(SEXP t, SEXP c, SEXP method, SEXP tmax,
                             SEXP lower, SEXP upper, SEXP aumc);
SEXP _quenfold_qf_curve_conc_at(SEXP t, SEXP c, SEXP method, SEXP tmax,
                                SEXP time);
SEXP _quenfold_qf_fit_line(SEXP x, SEXP y, SEXP w);
SEXP _quenfold_qf_lz_windows(SEXP t, SEXP c, SEXP sizes, SEXP weighting);
SEXP _quenfold_qf_exposure(SEXP t, SEXP c);
SEXP _quenfold_nca_study(SEXP time, SEXP conc, SEXP offsets, SEXP settings);
SEXP _quenfold_nca_sample_fates(SEXP time, SEXP conc, SEXP offsets,
                                SEXP settings);
SEXP _quenfold_nca_contract();
SEXP _quenfold_cut_by_doses(SEXP order, SEXP time, SEXP subject,
                            SEXP event_time, SEXP first, SEXP count,
                            SEXP window);
SEXP _quenfold_run_sums(SEXP x, SEXP offsets, SEXP running);
// Rows must already be sorted by the keys, since a row is compared only with the one before. One
// key holding A, A, B gives 1 and 3; no rows give an empty vector.
SEXP _quenfold_profile_starts(SEXP keys, SEXP n);
SEXP _quenfold_sparse_cells(SEXP order, SEXP group, SEXP time, SEXP conc);
SEXP _quenfold_auc_weights(SEXP group, SEXP time, SEXP dose_time, SEXP tlst,
                           SEXP tolerance);
SEXP _quenfold_fixed_text(SEXP x, SEXP decimals);
SEXP _quenfold_sample_layout(SEXP keys, SEXP time, SEXP conc, SEXP order,
                             SEXP count);
SEXP _quenfold_kept_samples(SEXP conc, SEXP time, SEXP sizes, SEXP blq,
                            SEXP excluded);
SEXP _quenfold_significant_text(SEXP x, SEXP digits);
// Returns two integers, decimals and then significant digits. The second stays NA when the values
// need more than `max_decimals`.
SEXP _quenfold_recorded_precision(SEXP x, SEXP max_decimals);
SEXP _quenfold_describe_groups(SEXP columns, SEXP factors, SEXP asked,
                               SEXP rows, SEXP sizes);
// The result keeps `codes` and `pool` themselves, not copies, until R asks for the data. Pool (a,
// b) with codes (2, 0, 1) reads as b, NA, a.
SEXP _quenfold_coded_text(SEXP pool, SEXP codes);
SEXP _quenfold_record_cells(SEXP masks, SEXP n, SEXP rows, SEXP owner);
SEXP _quenfold_record_values(SEXP columns, SEXP column, SEXP row, SEXP factor);
}

#endif
