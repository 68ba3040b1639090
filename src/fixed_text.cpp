// The .Call wrappers of number text and recorded precision (number_text.h): R's vectors checked
// and handed to the core, each distinct text made into one R string.

#include <Rcpp.h>
#include <Rmath.h>

#include "entry_points.h"
#include "number_text.h"

namespace {

namespace core = quenfold::core;

// The character vector of coded texts, NA for code -1.
SEXP as_strings(const core::CodedTexts& coded) {
  const R_xlen_t n = static_cast<R_xlen_t>(coded.code.size());
  SEXP strings = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(coded.texts.size())));
  for (std::size_t k = 0; k < coded.texts.size(); ++k) {
    const std::string& text = coded.texts[k];
    SET_STRING_ELT(strings, static_cast<R_xlen_t>(k),
                   Rf_mkCharLen(text.data(), static_cast<int>(text.size())));
  }
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const int code = coded.code[static_cast<std::size_t>(i)];
    SET_STRING_ELT(out, i, code < 0 ? NA_STRING : STRING_ELT(strings, code));
  }
  UNPROTECT(2);
  return out;
}

SEXP fixed_text(SEXP x, SEXP decimals) {
  const R_xlen_t n = Rf_xlength(x);
  const R_xlen_t n_decimals = Rf_xlength(decimals);
  if (TYPEOF(x) != REALSXP || TYPEOF(decimals) != INTSXP ||
      (n_decimals != 1 && n_decimals != n)) {
    Rcpp::stop("fixed text: `x` must be doubles, `decimals` one integer or one per value");
  }
  const int* places = INTEGER(decimals);
  for (R_xlen_t i = 0; i < n_decimals; ++i) {
    const int d = places[i];
    // More decimals than a double can need only ask snprintf() for up to
    // gigabytes of zeros.
    if (d == NA_INTEGER || d < 0 || d > core::max_text_decimals) {
      Rcpp::stop("fixed text: decimals must be whole numbers from 0 to %d",
                 core::max_text_decimals);
    }
  }
  core::CodedTexts coded;
  core::fixed_texts(REAL(x), static_cast<std::size_t>(n), places,
                    n_decimals != 1, coded);
  return as_strings(coded);
}

// R's own signif() for the values at the limits of a double.
double r_significant(double x, int digits) { return Rf_fprec(x, digits); }

// The most significant digits signif() keeps.
const int max_significant = 22;

SEXP significant_text(SEXP x, SEXP digits) {
  if (TYPEOF(x) != REALSXP || TYPEOF(digits) != INTSXP || Rf_xlength(digits) != 1 ||
      INTEGER(digits)[0] == NA_INTEGER || INTEGER(digits)[0] < 1 ||
      INTEGER(digits)[0] > max_significant) {
    Rcpp::stop("significant text: `x` must be doubles, `digits` one whole number from 1 to %d",
               max_significant);
  }
  core::CodedTexts coded;
  core::significant_texts(REAL(x), static_cast<std::size_t>(Rf_xlength(x)),
                          INTEGER(digits)[0], r_significant, coded);
  return as_strings(coded);
}

SEXP recorded_precision(SEXP x, SEXP max_decimals) {
  if (TYPEOF(x) != REALSXP || TYPEOF(max_decimals) != INTSXP ||
      Rf_xlength(max_decimals) != 1 || INTEGER(max_decimals)[0] == NA_INTEGER ||
      INTEGER(max_decimals)[0] < 0 || INTEGER(max_decimals)[0] > core::max_text_decimals) {
    Rcpp::stop("recorded precision: `x` must be doubles, `max_decimals` one whole number from 0 to %d",
               core::max_text_decimals);
  }
  const std::size_t n = static_cast<std::size_t>(Rf_xlength(x));
  const int most = INTEGER(max_decimals)[0];
  const int decimals = core::recorded_decimals(REAL(x), n, most);
  Rcpp::IntegerVector out(2, NA_INTEGER);
  out[0] = decimals;
  // Values too fine for their decimals have no precision to judge further.
  if (decimals <= most) out[1] = core::recorded_significant(REAL(x), n, r_significant);
  return out;
}

}  // namespace

extern "C" SEXP _quenfold_recorded_precision(SEXP x, SEXP max_decimals) {
  BEGIN_RCPP
  return recorded_precision(x, max_decimals);
  END_RCPP
}

extern "C" SEXP _quenfold_fixed_text(SEXP x, SEXP decimals) {
  BEGIN_RCPP
  return fixed_text(x, decimals);
  END_RCPP
}

extern "C" SEXP _quenfold_significant_text(SEXP x, SEXP digits) {
  BEGIN_RCPP
  return significant_text(x, digits);
  END_RCPP
}
