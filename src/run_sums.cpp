// Sums of consecutive runs of a vector: the per-group totals of sorted
// samples (urine amounts per profile, sparse means per time) and the
// running totals within each run (the amount recovered by each
// collection), added in order so that each is what a plain loop over its
// run gives.

#include <Rcpp.h>

#include "entry_points.h"

namespace {

// Run r holds x[offsets[r]] to x[offsets[r + 1] - 1]; `running` asks for
// the running total at every element instead of one total per run.
SEXP sums(SEXP x, SEXP offsets, bool running) {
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
  // Every bound is checked before any is used.
  for (R_xlen_t r = 0; r < runs; ++r) {
    if (bounds[r + 1] == NA_INTEGER || bounds[r + 1] < bounds[r]) {
      Rcpp::stop("run sums: `offsets` must not decrease");
    }
  }
  Rcpp::NumericVector out(running ? n : runs);
  for (R_xlen_t r = 0; r < runs; ++r) {
    double total = 0;
    for (int i = bounds[r]; i < bounds[r + 1]; ++i) {
      total += values[i];
      if (running) out[i] = total;
    }
    if (!running) out[r] = total;
  }
  return out;
}

}  // namespace

extern "C" SEXP _quenfold_run_sums(SEXP x, SEXP offsets, SEXP running) {
  BEGIN_RCPP
  if (TYPEOF(running) != LGLSXP || Rf_xlength(running) != 1 ||
      LOGICAL(running)[0] == NA_LOGICAL) {
    Rcpp::stop("run sums: `running` must be TRUE or FALSE");
  }
  return sums(x, offsets, LOGICAL(running)[0] == TRUE);
  END_RCPP
}
