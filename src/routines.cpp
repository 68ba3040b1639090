// The seven single-profile routines: computational functions over Rcpp
// vectors that hand their data to the numeric core, and their .Call
// wrappers.
//
// The wrappers are written out by hand rather than generated: each argument
// is converted into a local, last argument first, so that the error a caller
// sees for several bad arguments does not depend on the compiler's order of
// evaluating function arguments.

#include "entry_points.h"
#include "nca_core.h"

#include <Rcpp.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace core = quenfold::core;

using Rcpp::as;
using Rcpp::IntegerVector;
using Rcpp::Nullable;
using Rcpp::NumericVector;

namespace {

// Used for the lengths quoted in error messages only, where `%d` needs an int; loops and the core
// work from the full-width length.
inline int as_count(R_xlen_t n) { return static_cast<int>(n); }

// The core receives one length, taken from `t`, along with bare pointers to both vectors. Without
// this check a shorter `c` would be read past its end.
void check_same_length(R_xlen_t nt, R_xlen_t nc) {
  if (nt != nc) {
    Rcpp::stop("`t` and `c` must have the same length (%d and %d)",
               as_count(nt), as_count(nc));
  }
}

inline std::size_t length_of(const NumericVector& x) {
  return static_cast<std::size_t>(x.size());
}

// A character vector of the given names. Rcpp's named constructors cost
// more than the computations they label, so R's own calls build it.
SEXP names_of(const char* const* names, R_xlen_t n) {
  // The Shield keeps the vector from R's garbage collector while Rf_mkChar allocates. That
  // protection ends on return, so a caller must at once store the result in an object that is
  // itself protected, as both callers here do.
  Rcpp::Shield<SEXP> out(Rf_allocVector(STRSXP, n));
  for (R_xlen_t j = 0; j < n; ++j) SET_STRING_ELT(out, j, Rf_mkChar(names[j]));
  return out;
}

// Labels are matched to figures by position alone, so the order must follow the `values` array in
// qf_exposure.
const char* const exposure_names[] = {"cmax",  "tmax",    "cmin", "clast",
                                      "tlast", "auclast", "nobs"};
// The same holds here for the `fields` array in qf_lz_windows; a change to one needs the same
// change in the other.
const char* const window_names[] = {"n",         "start", "end",   "lambda",
                                    "intercept", "r2",    "adj_r2"};

}  // namespace

double qf_seg_auc(double t1, double c1, double t2, double c2, bool use_log) {
  return core::seg_auc(t1, c1, t2, c2, use_log);
}

double qf_seg_aumc(double t1, double c1, double t2, double c2, bool use_log) {
  return core::seg_aumc(t1, c1, t2, c2, use_log);
}

double qf_curve_area(NumericVector t, NumericVector c, int method, double tmax,
                     double lower, double upper, bool aumc) {
  // Comes before the NaN test, so vectors of unequal length raise an error even when a bound is
  // NA.
  check_same_length(t.size(), c.size());
  // An unknown bound makes the area unknown, not zero.
  if (std::isnan(lower) || std::isnan(upper)) return NA_REAL;
  return core::curve_area(t.begin(), c.begin(), length_of(t), method, tmax,
                          lower, upper, aumc);
}

double qf_curve_conc_at(NumericVector t, NumericVector c, int method,
                        double tmax, double time) {
  check_same_length(t.size(), c.size());
  // An unknown time has an unknown concentration.
  if (std::isnan(time)) return NA_REAL;
  return core::conc_at(t.begin(), c.begin(), length_of(t), method, tmax, time);
}

NumericVector qf_exposure(NumericVector t, NumericVector c) {
  check_same_length(t.size(), c.size());
  const core::Exposure e =
      core::exposure_summary(t.begin(), c.begin(), length_of(t));
  Rcpp::Shield<SEXP> out(Rf_allocVector(REALSXP, 7));
  // An R double vector holds one type, so the count `nobs` is turned into a double beside the
  // other figures. The 7 in the allocation, the copy and the names must all equal the length of
  // this array.
  const double values[] = {e.cmax,  e.tmax,    e.cmin, e.clast,
                           e.tlast, e.auclast, static_cast<double>(e.nobs)};
  std::copy(values, values + 7, REAL(out));
  Rf_setAttrib(out, R_NamesSymbol, names_of(exposure_names, 7));
  // Wraps the vector already built instead of copying it, and takes over its protection before the
  // Shield lets go.
  return NumericVector(out);
}

NumericVector qf_fit_line(NumericVector x, NumericVector y,
                          Nullable<NumericVector> w) {
  if (x.size() != y.size()) {
    Rcpp::stop("`x` and `y` must have the same length (%d and %d)",
               as_count(x.size()), as_count(y.size()));
  }
  // Stays null when `w` is NULL, which is how the core is told that there are no weights.
  const double* weights = nullptr;
  // Declared outside the `if` because `weights` points into its memory. Were it local to the
  // block, a vector newly made by coercion, say from integer weights, could be collected before
  // the fit reads it.
  NumericVector wv;
  if (!w.isNull()) {
    wv = NumericVector(w.get());
    if (wv.size() != x.size()) {
      Rcpp::stop("`w` must have the same length as `x` (%d and %d)",
                 as_count(wv.size()), as_count(x.size()));
    }
    weights = wv.begin();
  }
  const core::LineFit fit =
      core::fit_line_weighted(x.begin(), y.begin(), length_of(x), weights);
  // The order is the whole contract with the R caller, since no names are attached.
  return NumericVector::create(fit.intercept, fit.slope, fit.r2, fit.adj_r2,
                               fit.slope_se, fit.df);
}

Rcpp::NumericMatrix qf_lz_windows(NumericVector t, NumericVector c,
                                  IntegerVector sizes, int weighting) {
  check_same_length(t.size(), c.size());
  // Weights are only defined for the known schemes.
  if (!core::is_weighting(weighting)) {
    Rcpp::stop("`weighting` must be 0, 1 or 2 (got %d)", weighting);
  }
  const std::vector<core::WindowFit> rows = core::terminal_windows(
      t.begin(), c.begin(), length_of(t), sizes.begin(),
      static_cast<std::size_t>(sizes.size()), weighting);
  // With no windows `k` is 0, and the caller gets a matrix of 0 rows that still has its 7 named
  // columns.
  const R_xlen_t k = static_cast<R_xlen_t>(rows.size());
  // Built with R's own calls: Rcpp's matrix and name helpers cost more than
  // the fits on a profile of usual size.
  Rcpp::Shield<SEXP> out(Rf_allocMatrix(REALSXP, static_cast<int>(k), 7));
  double* values = REAL(out);
  for (R_xlen_t i = 0; i < k; ++i) {
    const core::WindowFit& row = rows[static_cast<std::size_t>(i)];
    const double fields[] = {row.n,         row.start, row.end, row.lambda,
                             row.intercept, row.r2,    row.adj_r2};
    // R stores matrices column by column, so row i of column j is at i + k * j. With k = 3
    // windows, the intercept (j = 4) of the second window (i = 1) goes to index 1 + 3 * 4 = 13.
    for (R_xlen_t j = 0; j < 7; ++j) values[i + k * j] = fields[j];
  }
  Rcpp::Shield<SEXP> dimnames(Rf_allocVector(VECSXP, 2));
  // Element 0, the row names, is left at the NULL that a new list starts with; only the columns
  // are named.
  SET_VECTOR_ELT(dimnames, 1, names_of(window_names, 7));
  Rf_setAttrib(out, R_DimNamesSymbol, dimnames);
  return Rcpp::NumericMatrix(out);
}

namespace {

// The wrapper both segment routines share: their arguments and conversions
// are the same.
SEXP segment_call(double (*kernel)(double, double, double, double, bool),
                  SEXP t1_s, SEXP c1_s, SEXP t2_s, SEXP c2_s, SEXP use_log_s) {
  // BEGIN_RCPP and END_RCPP catch C++ exceptions and turn them into R errors once the locals are
  // destroyed. An exception must not cross the .Call boundary.
  BEGIN_RCPP
  Rcpp::RObject result;
  // Declared after `result` so that it is destroyed first: its destructor writes R's random seed
  // back, which can allocate, and `result` must still protect the value then.
  Rcpp::RNGScope rng_scope;
  // With both `t1_s` and `use_log_s` bad, the error is about `use_log_s`, because it is converted
  // first. Moving these lines changes which error is seen.
  const bool use_log = as<bool>(use_log_s);
  const double c2 = as<double>(c2_s);
  const double t2 = as<double>(t2_s);
  const double c1 = as<double>(c1_s);
  const double t1 = as<double>(t1_s);
  result = Rcpp::wrap(kernel(t1, c1, t2, c2, use_log));
  return result;
  END_RCPP
}

}  // namespace

extern "C" {

SEXP _quenfold_qf_seg_auc(SEXP t1_s, SEXP c1_s, SEXP t2_s, SEXP c2_s,
                          SEXP use_log_s) {
  // Only the function pointer differs between the two segment entry points, so both convert and
  // report errors alike.
  return segment_call(qf_seg_auc, t1_s, c1_s, t2_s, c2_s, use_log_s);
}

SEXP _quenfold_qf_seg_aumc(SEXP t1_s, SEXP c1_s, SEXP t2_s, SEXP c2_s,
                           SEXP use_log_s) {
  return segment_call(qf_seg_aumc, t1_s, c1_s, t2_s, c2_s, use_log_s);
}

SEXP _quenfold_qf_curve_area(SEXP t_s, SEXP c_s, SEXP method_s, SEXP tmax_s,
                             SEXP lower_s, SEXP upper_s, SEXP aumc_s) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  const bool aumc = as<bool>(aumc_s);
  const double upper = as<double>(upper_s);
  const double lower = as<double>(lower_s);
  const double tmax = as<double>(tmax_s);
  const int method = as<int>(method_s);
  // A double vector is used in place, while another numeric type is coerced into a new one. The
  // local protects it either way, and passing it by value below copies only the handle.
  const NumericVector c(c_s);
  const NumericVector t(t_s);
  result = Rcpp::wrap(qf_curve_area(t, c, method, tmax, lower, upper, aumc));
  return result;
  END_RCPP
}

SEXP _quenfold_qf_curve_conc_at(SEXP t_s, SEXP c_s, SEXP method_s,
                                SEXP tmax_s, SEXP time_s) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  const double time = as<double>(time_s);
  const double tmax = as<double>(tmax_s);
  const int method = as<int>(method_s);
  const NumericVector c(c_s);
  const NumericVector t(t_s);
  result = Rcpp::wrap(qf_curve_conc_at(t, c, method, tmax, time));
  return result;
  END_RCPP
}

SEXP _quenfold_qf_fit_line(SEXP x_s, SEXP y_s, SEXP w_s) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  // This only stores the SEXP. The conversion to numbers happens inside qf_fit_line, after the
  // lengths of `x` and `y` are compared, so a bad `w` is reported after a bad `y` or `x`.
  const Nullable<NumericVector> w(w_s);
  const NumericVector y(y_s);
  const NumericVector x(x_s);
  result = Rcpp::wrap(qf_fit_line(x, y, w));
  return result;
  END_RCPP
}

SEXP _quenfold_qf_lz_windows(SEXP t_s, SEXP c_s, SEXP sizes_s,
                             SEXP weighting_s) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  const int weighting = as<int>(weighting_s);
  // Sizes given as doubles are coerced to a new integer vector here, so the core can take a plain
  // int pointer.
  const IntegerVector sizes(sizes_s);
  const NumericVector c(c_s);
  const NumericVector t(t_s);
  result = Rcpp::wrap(qf_lz_windows(t, c, sizes, weighting));
  return result;
  END_RCPP
}

SEXP _quenfold_qf_exposure(SEXP t_s, SEXP c_s) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  const NumericVector c(c_s);
  const NumericVector t(t_s);
  result = Rcpp::wrap(qf_exposure(t, c));
  return result;
  END_RCPP
}

}  // extern "C"
