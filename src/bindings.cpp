// Call wrappers, routine table and module entry.
//
// The wrappers are written out by hand rather than generated: each argument
// is converted into a local, last argument first, so that the error a caller
// sees for several bad arguments does not depend on the compiler's order of
// evaluating function arguments.

#include "quenfold.h"

#include <R_ext/Rdynload.h>

using Rcpp::as;
using Rcpp::IntegerVector;
using Rcpp::Nullable;
using Rcpp::NumericVector;

extern "C" {

// Like the other wrappers here, converts R objects to C++ values, calls the routine of the same
// name and wraps what it returns as an R object. Conversion comes first, so the routine does not
// run when an argument is bad.
SEXP _quenfold_qf_seg_auc(SEXP t1_s, SEXP c1_s, SEXP t2_s, SEXP c2_s,
                          SEXP use_log_s) {
  // BEGIN_RCPP and END_RCPP enclose the body in a try block. A C++ exception is caught and raised
  // as an R error after the locals are destroyed, rather than escaping into R's C code.
  BEGIN_RCPP
  Rcpp::RObject result;
  // Declared after result and so destroyed before it: writing back the random number state may
  // allocate, and result must still protect the returned object from the garbage collector.
  Rcpp::RNGScope rng_scope;
  // as<> on a scalar throws unless the length is 1. If use_log_s and t1_s are both bad, the caller
  // sees the error for use_log_s.
  const bool use_log = as<bool>(use_log_s);
  const double c2 = as<double>(c2_s);
  const double t2 = as<double>(t2_s);
  const double c1 = as<double>(c1_s);
  const double t1 = as<double>(t1_s);
  result = Rcpp::wrap(qf_seg_auc(t1, c1, t2, c2, use_log));
  return result;
  END_RCPP
}

SEXP _quenfold_qf_seg_aumc(SEXP t1_s, SEXP c1_s, SEXP t2_s, SEXP c2_s,
                           SEXP use_log_s) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  const bool use_log = as<bool>(use_log_s);
  const double c2 = as<double>(c2_s);
  const double t2 = as<double>(t2_s);
  const double c1 = as<double>(c1_s);
  const double t1 = as<double>(t1_s);
  result = Rcpp::wrap(qf_seg_aumc(t1, c1, t2, c2, use_log));
  return result;
  END_RCPP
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
  // A double vector is used in place, sharing R's memory; an integer vector is coerced into a new
  // one.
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
  // Nullable just holds the object, so NULL passes here and a wrong type is not noticed until the
  // vector is asked for.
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
  // Sizes typed as plain numbers in R arrive as doubles and are coerced to integers, which cuts
  // off any fraction.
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

// DL_FUNC erases the wrapper's signature; going through void (*)(), the one
// function type that converts to any other, says so without a warning.
template <typename Wrapper>
static DL_FUNC entry(Wrapper wrapper) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(wrapper));
}

// Name, address and argument count. entry() has erased the signatures, so the compiler cannot
// check a count: it must equal the wrapper's number of SEXP parameters. The NULL row ends the
// table.
static const R_CallMethodDef call_entries[] = {
    {"_quenfold_qf_seg_auc", entry(&_quenfold_qf_seg_auc), 5},
    {"_quenfold_qf_seg_aumc", entry(&_quenfold_qf_seg_aumc), 5},
    {"_quenfold_qf_curve_area", entry(&_quenfold_qf_curve_area), 7},
    {"_quenfold_qf_curve_conc_at", entry(&_quenfold_qf_curve_conc_at), 5},
    {"_quenfold_qf_fit_line", entry(&_quenfold_qf_fit_line), 3},
    {"_quenfold_qf_lz_windows", entry(&_quenfold_qf_lz_windows), 4},
    {"_quenfold_qf_exposure", entry(&_quenfold_qf_exposure), 2},
    {NULL, NULL, 0}};

extern "C" void R_init_quenfold(DllInfo* dll) {
  // The routines go in the .Call slot; the NULLs stand for the .C, .Fortran and .External tables.
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  // Turns off lookup of unregistered symbols, so a wrapper left out of the table cannot be found
  // by name from R.
  R_useDynamicSymbols(dll, FALSE);
}
