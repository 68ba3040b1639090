// Sums of consecutive runs of a vector: the per-group totals of sorted
// samples (urine amounts per profile, sparse means per time), added in
// order so that a run's sum is the one a plain loop over it gives.

#include <Rcpp.h>

#include "entry_points.h"

namespace {

SEXP sums(SEXP x, SEXP offsets) {
  if (TYPEOF(x) != REALSXP || TYPEOF(offsets) != INTSXP ||
      Rf_xlength(offsets) < 1) {
    Rcpp::stop("run sums: `x` must be doubles and `offsets` integers");
  }
  const R_xlen_t n = Rf_xlength(x);
  const R_xlen_t runs = Rf_xlength(offsets) - 1;
  const double* values = REAL(x);
  const int* bounds = INTEGER(offsets);
  if (bounds[0] != 0 || bounds[runs] != n) {
    Rcpp::stop("run sums: `offsets` must run from 0 to the length of `x`");
  }
  Rcpp::NumericVector out(runs);
  for (R_xlen_t r = 0; r < runs; ++r) {
    if (bounds[r + 1] < bounds[r]) {
      Rcpp::stop("run sums: `offsets` must not decrease");
    }
    double total = 0;
    for (int i = bounds[r]; i < bounds[r + 1]; ++i) total += values[i];
    out[r] = total;
  }
  return out;
}

}  // namespace

extern "C" SEXP _quenfold_run_sums(SEXP x, SEXP offsets) {
  BEGIN_RCPP
  return sums(x, offsets);
  END_RCPP
}
