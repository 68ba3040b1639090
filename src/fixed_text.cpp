// Numbers as text with a fixed number of decimals, as C's "%.*f" writes
// them (and R's sprintf() after it): the rounded results of reports and of
// PP, millions at a time. A value that is, within far less than half a unit
// of its last decimal, a whole number of those units is written from that
// whole number; any other goes through snprintf(), so the text is the same.
// A missing value (NA or NaN) has no text: NA.

#include <Rcpp.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "entry_points.h"

namespace {

// Whole numbers of units up to 2^40 are far from the limit of a double's
// precision, so the scaled value is known to within 2^-13 of a unit.
const double exact_limit = 1099511627776.0;
const double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
const int fast_decimals = 15;
const int max_decimals = 350;

// The text of `units` (whole, at most 2^40) of 10^-decimals into `out`,
// returning its length: "-" for a negative value (also when its text is
// all zeros, as printf writes it), at least one digit before the point.
int write_units(long long units, int decimals, bool negative, char* out) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units > 0);
  while (count < decimals + 1) digits[count++] = '0';
  int length = 0;
  if (negative) out[length++] = '-';
  for (int i = count - 1; i >= 0; --i) {
    out[length++] = digits[i];
    if (i == decimals && decimals > 0) out[length++] = '.';
  }
  return length;
}

SEXP text_of(double x, int decimals) {
  if (std::isnan(x)) return NA_STRING;
  if (std::isinf(x)) return Rf_mkChar(x > 0 ? "Inf" : "-Inf");
  if (decimals <= fast_decimals) {
    const double scaled = std::fabs(x) * powers_of_ten[decimals];
    const double whole = std::floor(scaled + 0.5);
    if (scaled < exact_limit && std::fabs(scaled - whole) < 0.25) {
      char out[40];
      const int length = write_units(static_cast<long long>(whole), decimals,
                                     std::signbit(x), out);
      return Rf_mkCharLen(out, length);
    }
  }
  char small[64];
  const int needed = std::snprintf(small, sizeof small, "%.*f", decimals, x);
  if (needed < static_cast<int>(sizeof small)) return Rf_mkCharLen(small, needed);
  std::string large(static_cast<size_t>(needed) + 1, '\0');
  std::snprintf(&large[0], large.size(), "%.*f", decimals, x);
  return Rf_mkCharLen(large.data(), needed);
}

SEXP fixed_text(SEXP x, SEXP decimals) {
  const R_xlen_t n = Rf_xlength(x);
  const R_xlen_t n_decimals = Rf_xlength(decimals);
  if (TYPEOF(x) != REALSXP || TYPEOF(decimals) != INTSXP ||
      (n_decimals != 1 && n_decimals != n)) {
    Rcpp::stop("fixed text: `x` must be doubles, `decimals` one integer or one per value");
  }
  const double* values = REAL(x);
  const int* places = INTEGER(decimals);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const int d = places[n_decimals == 1 ? 0 : i];
    // The smallest double, 5e-324, needs 326 decimals for 3 significant
    // digits; more only ask snprintf() for up to gigabytes of zeros.
    if (d == NA_INTEGER || d < 0 || d > max_decimals) {
      UNPROTECT(1);
      Rcpp::stop("fixed text: decimals must be whole numbers from 0 to %d",
                 max_decimals);
    }
    SET_STRING_ELT(out, i, text_of(values[i], d));
  }
  UNPROTECT(1);
  return out;
}

}  // namespace

extern "C" SEXP _quenfold_fixed_text(SEXP x, SEXP decimals) {
  BEGIN_RCPP
  return fixed_text(x, decimals);
  END_RCPP
}
