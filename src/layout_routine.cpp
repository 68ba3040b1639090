// The layout of a sorted study in one pass each: where each profile
// starts (reading the keys in the order of the sort, uncopied), and the first time a profile repeats. In R the same took several
// full-length copies of the keys and times.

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

// The row (0-based) of `keys` at sorted position i: the keys are read in
// the order of `order` (1-based rows), or as they stand without one.
class SortedRows {
 public:
  SortedRows(SEXP order, R_xlen_t n) : order_(nullptr) {
    if (Rf_isNull(order)) return;
    if (TYPEOF(order) != INTSXP || Rf_xlength(order) != n) {
      Rcpp::stop("profile starts: `order` must be NULL or `n` row numbers");
    }
    order_ = INTEGER(order);
    for (R_xlen_t i = 0; i < n; ++i) {
      if (order_[i] < 1 || order_[i] > n) {
        Rcpp::stop("profile starts: `order` must be NULL or `n` row numbers");
      }
    }
  }
  R_xlen_t operator[](R_xlen_t i) const {
    return order_ == nullptr ? i : static_cast<R_xlen_t>(order_[i]) - 1;
  }

 private:
  const int* order_;
};

SEXP starts(SEXP keys, SEXP n_rows, SEXP order) {
  if (TYPEOF(keys) != VECSXP) Rcpp::stop("profile starts: `keys` must be a list");
  const R_xlen_t n = static_cast<R_xlen_t>(Rcpp::as<double>(n_rows));
  const R_xlen_t n_keys = Rf_xlength(keys);
  for (R_xlen_t k = 0; k < n_keys; ++k) {
    if (Rf_xlength(VECTOR_ELT(keys, k)) != n) {
      Rcpp::stop("profile starts: every key must have `n` rows");
    }
  }
  const SortedRows row(order, n);
  std::vector<int> out;
  if (n > 0) out.push_back(1);
  for (R_xlen_t i = 1; i < n; ++i) {
    for (R_xlen_t k = 0; k < n_keys; ++k) {
      if (differs(VECTOR_ELT(keys, k), row[i], row[i - 1])) {
        out.push_back(static_cast<int>(i + 1));
        break;
      }
    }
  }
  return Rcpp::IntegerVector(out.begin(), out.end());
}

// The first row (1-based) whose time equals the one before it in its
// profile, 0 when no profile repeats a time; profile p holds rows
// offsets[p] + 1 to offsets[p + 1].
SEXP first_repeat(SEXP time, SEXP offsets) {
  if (TYPEOF(time) != REALSXP || TYPEOF(offsets) != INTSXP) {
    Rcpp::stop("repeated times: `time` must be doubles and `offsets` integers");
  }
  const R_xlen_t n = Rf_xlength(time);
  const R_xlen_t n_profiles = Rf_xlength(offsets) - 1;
  const double* t = REAL(time);
  const int* bounds = INTEGER(offsets);
  for (R_xlen_t p = 0; p < n_profiles; ++p) {
    if (bounds[p] < 0 || bounds[p + 1] < bounds[p] || bounds[p + 1] > n) {
      Rcpp::stop("repeated times: `offsets` must rise within the samples");
    }
    for (int i = bounds[p] + 1; i < bounds[p + 1]; ++i) {
      if (t[i] == t[i - 1]) return Rf_ScalarInteger(i + 1);
    }
  }
  return Rf_ScalarInteger(0);
}

}  // namespace

extern "C" SEXP _quenfold_profile_starts(SEXP keys, SEXP n, SEXP order) {
  BEGIN_RCPP
  return starts(keys, n, order);
  END_RCPP
}

extern "C" SEXP _quenfold_first_repeat(SEXP time, SEXP offsets) {
  BEGIN_RCPP
  return first_repeat(time, offsets);
  END_RCPP
}
