// The .Call wrappers of the sparse cells: R's vectors checked and handed to
// the core, the cells handed back with R's NA and 1-based indices.

#include <Rcpp.h>

#include "entry_points.h"
#include "sparse_cells.h"

namespace {

namespace core = quenfold::core;

// Returns a pointer into R's own vector, not a copy, so it is valid only while `x` is. Integers
// are refused rather than converted, since REAL() needs a double vector.
const double* doubles(SEXP x, R_xlen_t n, const char* name) {
  if (TYPEOF(x) != REALSXP || Rf_xlength(x) != n) {
    Rcpp::stop("sparse cells: `%s` must be a double vector of length %d",
               name, static_cast<int>(n));
  }
  return REAL(x);
}

const int* integers(SEXP x, R_xlen_t n, const char* name) {
  if (TYPEOF(x) != INTSXP || Rf_xlength(x) != n) {
    Rcpp::stop("sparse cells: `%s` must be an integer vector of length %d",
               name, static_cast<int>(n));
  }
  return INTEGER(x);
}

// Group codes 1..n_groups, as the core indexes its per-group vectors.
void check_groups(const int* group, R_xlen_t n, R_xlen_t n_groups) {
  // The core subtracts 1 from a code and indexes the dose times and TLST with it unchecked, so a
  // code of 0 or above `n_groups` would read outside them.
  for (R_xlen_t i = 0; i < n; ++i) {
    if (group[i] == NA_INTEGER || group[i] < 1 || group[i] > n_groups) {
      Rcpp::stop("sparse cells: `group` holds a code out of range at %d",
                 static_cast<int>(i + 1));
    }
  }
}

// Turns R's 1-based order into 0-based indices, runs the core and converts its cells back. The
// length of `conc` sets the sample count that the other vectors must match. Group codes are not
// range-checked here because the core only compares them for equality.
SEXP cells(SEXP order, SEXP group, SEXP time, SEXP conc) {
  const R_xlen_t n = Rf_xlength(conc);
  const int* o = integers(order, n, "order");
  std::vector<std::size_t> visit(static_cast<std::size_t>(n));
  std::vector<bool> seen(static_cast<std::size_t>(n));
  for (R_xlen_t k = 0; k < n; ++k) {
    // The range tests come first because `seen` is indexed by the same value. With n entries, all
    // in range and none repeated, every sample is visited, so each one gets its cell and
    // deviation. For n = 3, the order 2, 2, 3 stops at position 2.
    if (o[k] == NA_INTEGER || o[k] < 1 || o[k] > n ||
        seen[static_cast<std::size_t>(o[k] - 1)]) {
      Rcpp::stop("sparse cells: `order` must visit each sample once (at %d)",
                 static_cast<int>(k + 1));
    }
    seen[static_cast<std::size_t>(o[k] - 1)] = true;
    visit[static_cast<std::size_t>(k)] = static_cast<std::size_t>(o[k] - 1);
  }
  core::SparseCells out;
  core::sparse_cells(visit.data(), visit.size(), integers(group, n, "group"),
                     doubles(time, n, "time"), doubles(conc, n, "conc"), out);
  const std::size_t m = out.group.size();
  Rcpp::NumericVector variance(out.variance.begin(), out.variance.end());
  // The core marks the variance of a single sample as NaN; R tells NA from NaN, so it is replaced
  // by R's own missing value.
  for (std::size_t c = 0; c < m; ++c) {
    if (out.count[c] < 2) variance[c] = NA_REAL;
  }
  Rcpp::IntegerVector cell(out.cell.size());
  for (std::size_t i = 0; i < out.cell.size(); ++i) {
    cell[i] = static_cast<int>(out.cell[i] + 1);
  }
  return Rcpp::List::create(
      Rcpp::Named("group") = Rcpp::IntegerVector(out.group.begin(), out.group.end()),
      Rcpp::Named("time") = Rcpp::NumericVector(out.time.begin(), out.time.end()),
      Rcpp::Named("n") = Rcpp::IntegerVector(out.count.begin(), out.count.end()),
      Rcpp::Named("mean") = Rcpp::NumericVector(out.mean.begin(), out.mean.end()),
      Rcpp::Named("variance") = variance, Rcpp::Named("cell") = cell,
      Rcpp::Named("deviation") =
          Rcpp::NumericVector(out.deviation.begin(), out.deviation.end()));
}

SEXP weights(SEXP group, SEXP time, SEXP dose_time, SEXP tlst,
             SEXP tolerance) {
  const R_xlen_t n = Rf_xlength(time);
  const R_xlen_t n_groups = Rf_xlength(dose_time);
  const int* g = integers(group, n, "group");
  check_groups(g, n, n_groups);
  const double* t = doubles(time, n, "time");
  // The weights take the cells sorted by group, and by time within it.
  for (R_xlen_t i = 1; i < n; ++i) {
    // The negated comparison also refuses equal times and NaN. Times 1, 2, 2 in one group stop at
    // position 3, while a new group may start at an earlier time.
    if (g[i] < g[i - 1] || (g[i] == g[i - 1] && !(t[i] > t[i - 1]))) {
      Rcpp::stop("sparse cells: the cells must be sorted by group and time (at %d)",
                 static_cast<int>(i + 1));
    }
  }
  std::vector<double> weight;
  std::vector<bool> inside;
  core::auc_weights(g, t,
                    static_cast<std::size_t>(n),
                    doubles(dose_time, n_groups, "dose_time"),
                    doubles(tlst, n_groups, "tlst"),
                    Rcpp::as<double>(tolerance), weight, inside);
  Rcpp::LogicalVector within(inside.begin(), inside.end());
  return Rcpp::List::create(
      Rcpp::Named("weight") = Rcpp::NumericVector(weight.begin(), weight.end()),
      Rcpp::Named("inside") = within);
}

}  // namespace

extern "C" SEXP _quenfold_sparse_cells(SEXP order, SEXP group, SEXP time,
                                       SEXP conc) {
  // These macros turn C++ exceptions, including those of Rcpp::stop, into R errors, since an
  // exception must not leave a function called from C.
  BEGIN_RCPP
  return cells(order, group, time, conc);
  END_RCPP
}

extern "C" SEXP _quenfold_auc_weights(SEXP group, SEXP time, SEXP dose_time,
                                      SEXP tlst, SEXP tolerance) {
  BEGIN_RCPP
  return weights(group, time, dose_time, tlst, tolerance);
  END_RCPP
}
