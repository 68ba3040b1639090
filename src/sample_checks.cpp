// The per-sample work of preparing a study, one pass over the rows each:
// whether the rows already come sorted (and where their profiles start),
// the first row a time or concentration is invalid at, and which samples
// the pass keeps. In R each took several full-length temporary vectors.

#include <Rcpp.h>

#include <cmath>
#include <cstring>

#include "entry_points.h"

namespace {

// One key column, read through a typed pointer so that the row loop does
// not look up the column and its type again at every row.
struct KeyColumn {
  int type;
  const int* codes;
  const double* numbers;
  SEXP text;
};

KeyColumn key_column(SEXP key) {
  switch (TYPEOF(key)) {
    case INTSXP:
    case LGLSXP:
      return {INTSXP, INTEGER(key), nullptr, key};
    case REALSXP:
      return {REALSXP, nullptr, REAL(key), key};
    case STRSXP:
      return {STRSXP, nullptr, nullptr, key};
    default:
      Rcpp::stop("sorted starts: a key must hold numbers, codes or text");
  }
}

// How row i of a key compares with row i - 1: -1 before it, 0 equal, 1
// after. Text is compared by its bytes, as order(method = "radix") sorts
// UTF-8 text; factor codes and logicals as integers.
inline int compare_rows(const KeyColumn& key, R_xlen_t i) {
  if (key.type == INTSXP) {
    return (key.codes[i] > key.codes[i - 1]) - (key.codes[i] < key.codes[i - 1]);
  }
  if (key.type == REALSXP) {
    return (key.numbers[i] > key.numbers[i - 1]) -
           (key.numbers[i] < key.numbers[i - 1]);
  }
  SEXP a = STRING_ELT(key.text, i);
  SEXP b = STRING_ELT(key.text, i - 1);
  if (a == b) return 0;
  const int c = std::strcmp(CHAR(a), CHAR(b));
  return (c > 0) - (c < 0);
}

// Text whose bytes order like the sort: UTF-8 or native (ASCII) strings.
bool plain_text(SEXP key) {
  if (TYPEOF(key) != STRSXP) return true;
  const R_xlen_t n = Rf_xlength(key);
  for (R_xlen_t i = 0; i < n; ++i) {
    const cetype_t ce = Rf_getCharCE(STRING_ELT(key, i));
    if (ce != CE_UTF8 && ce != CE_NATIVE) return false;
  }
  return true;
}

// The first row (1-based) of each profile when the rows are already sorted
// by `keys` and then by finite `time`; NULL when they are not, or when
// only a sort can tell (a time that is not a number).
SEXP sorted_starts(SEXP keys, SEXP time) {
  if (TYPEOF(keys) != VECSXP || TYPEOF(time) != REALSXP) {
    Rcpp::stop("sorted starts: `keys` must be a list and `time` doubles");
  }
  const R_xlen_t n = Rf_xlength(time);
  const R_xlen_t n_keys = Rf_xlength(keys);
  std::vector<KeyColumn> columns;
  for (R_xlen_t k = 0; k < n_keys; ++k) {
    if (Rf_xlength(VECTOR_ELT(keys, k)) != n) {
      Rcpp::stop("sorted starts: every key must have a row per time");
    }
    columns.push_back(key_column(VECTOR_ELT(keys, k)));
    if (!plain_text(VECTOR_ELT(keys, k))) return R_NilValue;
  }
  const double* t = REAL(time);
  std::vector<int> out;
  if (n > 0) out.push_back(1);
  for (R_xlen_t i = 1; i < n; ++i) {
    int order = 0;
    for (R_xlen_t k = 0; k < n_keys && order == 0; ++k) {
      order = compare_rows(columns[k], i);
    }
    if (order < 0) return R_NilValue;
    if (order > 0) {
      out.push_back(static_cast<int>(i + 1));
    } else if (!(t[i] >= t[i - 1])) {
      return R_NilValue;
    }
  }
  return Rcpp::IntegerVector(out.begin(), out.end());
}

// The first row (1-based, 0 for none) whose time is missing or not finite,
// and the first whose concentration is infinite or negative (a missing one
// is allowed).
SEXP sample_problems(SEXP time, SEXP conc) {
  if (TYPEOF(time) != REALSXP || TYPEOF(conc) != REALSXP ||
      Rf_xlength(time) != Rf_xlength(conc)) {
    Rcpp::stop("sample problems: `time` and `conc` must be doubles of one length");
  }
  const R_xlen_t n = Rf_xlength(time);
  const double* t = REAL(time);
  const double* c = REAL(conc);
  int bad_time = 0;
  int bad_conc = 0;
  for (R_xlen_t i = 0; i < n && (bad_time == 0 || bad_conc == 0); ++i) {
    if (bad_time == 0 && !std::isfinite(t[i])) bad_time = static_cast<int>(i + 1);
    if (bad_conc == 0 && (std::isinf(c[i]) || c[i] < 0)) {
      bad_conc = static_cast<int>(i + 1);
    }
  }
  return Rcpp::IntegerVector::create(bad_time, bad_conc);
}

// An optional per-row flag: empty (none set) or one logical per row.
const int* row_flags(SEXP flag, R_xlen_t n, const char* name) {
  if (Rf_xlength(flag) == 0) return nullptr;
  if (TYPEOF(flag) != LGLSXP || Rf_xlength(flag) != n) {
    Rcpp::stop("kept samples: `%s` must be empty or one logical per row", name);
  }
  return LOGICAL(flag);
}

// The number of missing values among the `n` from `c`.
int missing_count(const double* c, int n) {
  int count = 0;
  for (int i = 0; i < n; ++i) count += std::isnan(c[i]) ? 1 : 0;
  return count;
}

// Which rows the pass analyses: excluded rows leave, and so do rows without
// a concentration unless they are flagged BLQ. Per profile (of `sizes`
// rows), the counts of missing and excluded rows; `kept`, the kept rows
// (NULL when all are); `first_missing`, the first missing row (0 for none).
SEXP kept_samples(SEXP conc, SEXP sizes, SEXP blq, SEXP excluded) {
  if (TYPEOF(conc) != REALSXP || TYPEOF(sizes) != INTSXP) {
    Rcpp::stop("kept samples: `conc` must be doubles and `sizes` integers");
  }
  const R_xlen_t n = Rf_xlength(conc);
  const R_xlen_t n_profiles = Rf_xlength(sizes);
  const int* size = INTEGER(sizes);
  double total = 0;
  for (R_xlen_t p = 0; p < n_profiles; ++p) {
    if (size[p] < 0) Rcpp::stop("kept samples: `sizes` must not be negative");
    total += size[p];
  }
  if (total != static_cast<double>(n)) {
    Rcpp::stop("kept samples: `sizes` must add up to the rows of `conc`");
  }
  const double* c = REAL(conc);
  const int* is_blq = row_flags(blq, n, "blq");
  const int* is_excluded = row_flags(excluded, n, "excluded");
  Rcpp::IntegerVector n_missing(n_profiles);
  Rcpp::IntegerVector n_excluded(n_profiles);
  std::vector<int> kept;
  bool dropped = false;
  int first_missing = 0;
  R_xlen_t row = 0;
  for (R_xlen_t p = 0; p < n_profiles; ++p) {
    // Without flags, a profile with no missing concentration is counted in
    // one branch-free scan, as are nearly all of them.
    if (is_blq == nullptr && is_excluded == nullptr &&
        missing_count(c + row, size[p]) == 0) {
      if (dropped) {
        for (int j = 0; j < size[p]; ++j) kept.push_back(static_cast<int>(row + j + 1));
      }
      row += size[p];
      continue;
    }
    for (int j = 0; j < size[p]; ++j, ++row) {
      const bool out = is_excluded != nullptr && is_excluded[row] == TRUE;
      const bool missing = !out && ISNAN(c[row]) &&
                           !(is_blq != nullptr && is_blq[row] == TRUE);
      if (out) ++n_excluded[p];
      if (missing) {
        ++n_missing[p];
        if (first_missing == 0) first_missing = static_cast<int>(row + 1);
      }
      if ((out || missing) && !dropped) {
        // The rows before the first dropped one were all kept.
        dropped = true;
        kept.reserve(static_cast<size_t>(n));
        for (R_xlen_t k = 0; k < row; ++k) kept.push_back(static_cast<int>(k + 1));
      }
      if (dropped && !out && !missing) kept.push_back(static_cast<int>(row + 1));
    }
  }
  SEXP kept_rows = dropped ? Rcpp::wrap(kept) : R_NilValue;
  return Rcpp::List::create(Rcpp::Named("n_missing") = n_missing,
                            Rcpp::Named("n_excluded") = n_excluded,
                            Rcpp::Named("kept") = kept_rows,
                            Rcpp::Named("first_missing") = first_missing);
}

}  // namespace

extern "C" SEXP _quenfold_sorted_starts(SEXP keys, SEXP time) {
  BEGIN_RCPP
  return sorted_starts(keys, time);
  END_RCPP
}

extern "C" SEXP _quenfold_sample_problems(SEXP time, SEXP conc) {
  BEGIN_RCPP
  return sample_problems(time, conc);
  END_RCPP
}

extern "C" SEXP _quenfold_kept_samples(SEXP conc, SEXP sizes, SEXP blq,
                                       SEXP excluded) {
  BEGIN_RCPP
  return kept_samples(conc, sizes, blq, excluded);
  END_RCPP
}
