// Where each profile of sorted rows starts, in one pass over the keys,
// uncopied. In R the same took several full-length copies of the keys.

#include <Rcpp.h>

#include <cstring>

#include "entry_points.h"

namespace {

// Whether rows a and b of a key differ; text compared by its bytes (the
// keys are UTF-8 by then), numbers and codes by value.
bool differs(SEXP key, R_xlen_t a, R_xlen_t b) {
  switch (TYPEOF(key)) {
    case INTSXP:
    case LGLSXP:
      return INTEGER(key)[a] != INTEGER(key)[b];
    case REALSXP:
      return REAL(key)[a] != REAL(key)[b];
    case STRSXP: {
      SEXP x = STRING_ELT(key, a);
      SEXP y = STRING_ELT(key, b);
      return x != y && std::strcmp(CHAR(x), CHAR(y)) != 0;
    }
    default:
      Rcpp::stop("profile starts: a key must hold numbers, codes or text");
  }
}

SEXP starts(SEXP keys, SEXP n_rows) {
  if (TYPEOF(keys) != VECSXP) Rcpp::stop("profile starts: `keys` must be a list");
  const R_xlen_t n = static_cast<R_xlen_t>(Rcpp::as<double>(n_rows));
  const R_xlen_t n_keys = Rf_xlength(keys);
  for (R_xlen_t k = 0; k < n_keys; ++k) {
    if (Rf_xlength(VECTOR_ELT(keys, k)) != n) {
      Rcpp::stop("profile starts: every key must have `n` rows");
    }
  }
  std::vector<int> out;
  if (n > 0) out.push_back(1);
  for (R_xlen_t i = 1; i < n; ++i) {
    for (R_xlen_t k = 0; k < n_keys; ++k) {
      if (differs(VECTOR_ELT(keys, k), i, i - 1)) {
        out.push_back(static_cast<int>(i + 1));
        break;
      }
    }
  }
  return Rcpp::IntegerVector(out.begin(), out.end());
}

}  // namespace

extern "C" SEXP _quenfold_profile_starts(SEXP keys, SEXP n) {
  BEGIN_RCPP
  return starts(keys, n);
  END_RCPP
}
