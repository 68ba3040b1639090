// Where each profile of sorted rows starts, in one pass over the keys,
// uncopied. In R the same took several full-length copies of the keys.

#include <Rcpp.h>

#include <vector>

#include "entry_points.h"
#include "key_columns.h"

namespace {

SEXP starts(SEXP keys, SEXP n_rows) {
  if (TYPEOF(keys) != VECSXP) Rcpp::stop("profile starts: `keys` must be a list");
  const R_xlen_t n = static_cast<R_xlen_t>(Rcpp::as<double>(n_rows));
  const R_xlen_t n_keys = Rf_xlength(keys);
  std::vector<KeyColumn> columns;
  for (R_xlen_t k = 0; k < n_keys; ++k) {
    if (Rf_xlength(VECTOR_ELT(keys, k)) != n) {
      Rcpp::stop("profile starts: every key must have `n` rows");
    }
    columns.push_back(key_column(VECTOR_ELT(keys, k), "profile starts"));
  }
  std::vector<int> out;
  if (n > 0) out.push_back(1);
  for (R_xlen_t i = 1; i < n; ++i) {
    for (R_xlen_t k = 0; k < n_keys; ++k) {
      if (compare_rows(columns[k], i, i - 1) != 0) {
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
