// The per-sample work of preparing a study: the layout of the rows (whether
// they already come sorted, where their profiles start) with the first row
// a time or concentration is invalid at; and which samples the pass keeps,
// with the first time repeated among them, in the same call for a study
// without flags, else once the flags are read. In R each took several
// full-length temporary vectors.

#include <Rcpp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "entry_points.h"
#include "key_columns.h"

namespace {

// The row (0-based) at sorted position i of `n` rows: through `order`
// (1-based rows), or as the rows stand without one. `refusal` is the
// message for an order that is not `n` row numbers.
class SortedRows {
 public:
  SortedRows(SEXP order, R_xlen_t n, const char* refusal) : order_(nullptr) {
    if (Rf_isNull(order)) return;
    if (TYPEOF(order) != INTSXP || Rf_xlength(order) != n) Rcpp::stop(refusal);
    order_ = INTEGER(order);
    for (R_xlen_t i = 0; i < n; ++i) {
      if (order_[i] < 1 || order_[i] > n) Rcpp::stop(refusal);
    }
  }
  bool given() const { return order_ != nullptr; }
  R_xlen_t operator[](R_xlen_t i) const {
    return order_ == nullptr ? i : static_cast<R_xlen_t>(order_[i]) - 1;
  }

 private:
  const int* order_;
};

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

// The first row (1-based, 0 for none) whose time is missing or not
// finite, and the first whose concentration is infinite or negative (a
// missing one is allowed).
struct SampleProblems {
  int time = 0;
  int conc = 0;
  void look_at(double t, double c, R_xlen_t i) {
    if (time == 0 && !std::isfinite(t)) time = static_cast<int>(i + 1);
    if (conc == 0 && (std::isinf(c) || c < 0)) conc = static_cast<int>(i + 1);
  }
};

// The rows per profile, from the first row of each of `n` rows.
Rcpp::IntegerVector profile_sizes(const std::vector<int>& starts, R_xlen_t n) {
  Rcpp::IntegerVector sizes(starts.size());
  for (size_t p = 0; p < starts.size(); ++p) {
    // In R_xlen_t: a study of 2^31 - 1 rows ends past the last int.
    const R_xlen_t next = p + 1 < starts.size() ? starts[p + 1] : n + 1;
    sizes[p] = static_cast<int>(next - starts[p]);
  }
  return sizes;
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

// The first of the `n` times from `t` (0-based) that equals the one before
// it, -1 for none.
int first_repeat(const double* t, int n) {
  for (int i = 1; i < n; ++i) {
    if (t[i] == t[i - 1]) return i;
  }
  return -1;
}

// Which of the `n` rows (of `sizes`, rows per profile) the pass analyses:
// excluded rows leave, and so do rows without a concentration unless they
// are flagged BLQ (`is_blq` and `is_excluded` may be null: none). Per
// profile, the counts of missing and excluded rows; `kept`, the kept rows
// (NULL when all are); `offsets`, where each profile's kept rows start and
// end among them; `first_missing`, the first missing row (0 for none); and
// `repeated`, the first kept row whose time is that of the kept row before
// it in its profile (0 for none).
Rcpp::List kept_rows(const double* c, const double* t, const int* size,
                     R_xlen_t n_profiles, R_xlen_t n, const int* is_blq,
                     const int* is_excluded) {
  Rcpp::IntegerVector n_missing(n_profiles);
  Rcpp::IntegerVector n_excluded(n_profiles);
  Rcpp::IntegerVector offsets(n_profiles + 1);
  std::vector<int> kept;
  bool dropped = false;
  int first_missing = 0;
  int repeated = 0;
  R_xlen_t row = 0;
  for (R_xlen_t p = 0; p < n_profiles; ++p) {
    // Without flags, a profile with no missing concentration is counted in
    // one branch-free scan, as are nearly all of them.
    if (is_blq == nullptr && is_excluded == nullptr &&
        missing_count(c + row, size[p]) == 0) {
      if (dropped) {
        for (int j = 0; j < size[p]; ++j) kept.push_back(static_cast<int>(row + j + 1));
      }
      if (repeated == 0) {
        const int at = first_repeat(t + row, size[p]);
        if (at >= 0) repeated = static_cast<int>(row + at + 1);
      }
      row += size[p];
      offsets[p + 1] = offsets[p] + size[p];
      continue;
    }
    bool has_previous = false;
    double previous = 0;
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
      if (out || missing) continue;
      if (dropped) kept.push_back(static_cast<int>(row + 1));
      if (repeated == 0 && has_previous && t[row] == previous) {
        repeated = static_cast<int>(row + 1);
      }
      has_previous = true;
      previous = t[row];
    }
    offsets[p + 1] = offsets[p] + size[p] - n_missing[p] - n_excluded[p];
  }
  SEXP kept_list = dropped ? Rcpp::wrap(kept) : R_NilValue;
  return Rcpp::List::create(Rcpp::Named("n_missing") = n_missing,
                            Rcpp::Named("n_excluded") = n_excluded,
                            Rcpp::Named("kept") = kept_list,
                            Rcpp::Named("offsets") = offsets,
                            Rcpp::Named("first_missing") = first_missing,
                            Rcpp::Named("repeated") = repeated);
}

// The kept rows of `conc` and `time`, sorted, of `sizes` rows per profile,
// with their `blq` and `excluded` flags (each empty or NULL for none).
SEXP kept_samples(SEXP conc, SEXP time, SEXP sizes, SEXP blq, SEXP excluded) {
  if (TYPEOF(conc) != REALSXP || TYPEOF(time) != REALSXP ||
      Rf_xlength(time) != Rf_xlength(conc) || TYPEOF(sizes) != INTSXP) {
    Rcpp::stop("kept samples: `conc` and `time` must be doubles of one length and `sizes` integers");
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
  return kept_rows(REAL(conc), REAL(time), size, n_profiles, n,
                   row_flags(blq, n, "blq"), row_flags(excluded, n, "excluded"));
}

// The layout of the samples in sorted order, in one pass: the first row
// (1-based) and size of each profile, and the sample problems; with
// `count`, for a study without flags, its kept rows too (`samples`, as
// kept_rows() gives them). `time` and `conc` are in sorted order; the keys
// are read through `order`, or, without one, as they stand, and then NULL
// is returned unless the rows are already sorted by the keys and then by
// finite time (only a sort says where a time that is not a number goes).
SEXP sample_layout(SEXP keys, SEXP time, SEXP conc, SEXP order, SEXP count) {
  if (TYPEOF(keys) != VECSXP || TYPEOF(time) != REALSXP ||
      TYPEOF(conc) != REALSXP || Rf_xlength(time) != Rf_xlength(conc)) {
    Rcpp::stop("sample layout: `keys` must be a list, `time` and `conc` doubles of one length");
  }
  if (TYPEOF(count) != LGLSXP || Rf_xlength(count) != 1 ||
      LOGICAL(count)[0] == NA_LOGICAL) {
    Rcpp::stop("sample layout: `count` must be TRUE or FALSE");
  }
  const R_xlen_t n = Rf_xlength(time);
  const R_xlen_t n_keys = Rf_xlength(keys);
  const SortedRows row(order, n,
                       "sample layout: `order` must be NULL or a row number per time");
  std::vector<KeyColumn> columns;
  for (R_xlen_t k = 0; k < n_keys; ++k) {
    if (Rf_xlength(VECTOR_ELT(keys, k)) != n) {
      Rcpp::stop("sample layout: every key must have a row per time");
    }
    columns.push_back(key_column(VECTOR_ELT(keys, k), "sample layout"));
    if (!row.given() && !plain_text(VECTOR_ELT(keys, k))) return R_NilValue;
  }
  const double* t = REAL(time);
  const double* c = REAL(conc);
  SampleProblems problems;
  std::vector<int> starts;
  if (n > 0) {
    starts.push_back(1);
    problems.look_at(t[0], c[0], 0);
  }
  for (R_xlen_t i = 1; i < n; ++i) {
    int order_of_keys = 0;
    for (R_xlen_t k = 0; k < n_keys && order_of_keys == 0; ++k) {
      order_of_keys = compare_rows(columns[k], row[i], row[i - 1]);
    }
    if (!row.given() && (order_of_keys < 0 || (order_of_keys == 0 && !(t[i] >= t[i - 1])))) {
      return R_NilValue;
    }
    if (order_of_keys != 0) starts.push_back(static_cast<int>(i + 1));
    problems.look_at(t[i], c[i], i);
  }
  Rcpp::IntegerVector sizes = profile_sizes(starts, n);
  Rcpp::RObject samples;
  if (LOGICAL(count)[0] == TRUE) {
    samples = kept_rows(c, t, sizes.begin(), sizes.size(), n, nullptr, nullptr);
  }
  return Rcpp::List::create(
      Rcpp::Named("starts") = Rcpp::IntegerVector(starts.begin(), starts.end()),
      Rcpp::Named("sizes") = sizes, Rcpp::Named("bad_time") = problems.time,
      Rcpp::Named("bad_conc") = problems.conc, Rcpp::Named("samples") = samples);
}

}  // namespace

extern "C" SEXP _quenfold_sample_layout(SEXP keys, SEXP time, SEXP conc,
                                        SEXP order, SEXP count) {
  BEGIN_RCPP
  return sample_layout(keys, time, conc, order, count);
  END_RCPP
}

extern "C" SEXP _quenfold_kept_samples(SEXP conc, SEXP time, SEXP sizes,
                                       SEXP blq, SEXP excluded) {
  BEGIN_RCPP
  return kept_samples(conc, time, sizes, blq, excluded);
  END_RCPP
}
