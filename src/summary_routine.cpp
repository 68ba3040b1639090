// The .Call wrapper of the summary statistics: the parameter columns and
// the rows of each group checked and handed to the core, one column per
// statistic handed back, a row per group and parameter.

#include <Rcpp.h>

#include <cstring>
#include <limits>

#include "entry_points.h"
#include "summary_stats.h"

namespace {

namespace core = quenfold::core;

// The statistics in the order of the core's Description.
const char* const statistic_names[] = {"n", "mean", "sd", "cv", "geo_n",
                                       "geo_mean", "geo_cv", "median", "min",
                                       "max"};
// A statistic's position in this array is its index in `Asked` and `Description`, so a new one
// needs the same place here as in the core's enum. The assertion catches a differing count, not a
// differing order.
static_assert(sizeof statistic_names / sizeof statistic_names[0] ==
                  core::n_statistics,
              "a name for each statistic");

// Returns pointers into R's own vectors, not copies, so they hold only while `columns` stays
// protected. Because every column must have `n_rows` elements, one check of a row index against
// `n_rows` covers them all.
std::vector<const double*> parameter_columns(SEXP columns, R_xlen_t n_rows) {
  if (TYPEOF(columns) != VECSXP) {
    Rcpp::stop("describe groups: `columns` must be a list of double vectors");
  }
  std::vector<const double*> out;
  for (R_xlen_t j = 0; j < Rf_xlength(columns); ++j) {
    SEXP column = VECTOR_ELT(columns, j);
    if (TYPEOF(column) != REALSXP || Rf_xlength(column) != n_rows) {
      Rcpp::stop("describe groups: `columns` must be double vectors of one length");
    }
    out.push_back(REAL(column));
  }
  return out;
}

// The rows of the groups, 0-based, checked against the columns' length.
std::vector<std::size_t> group_rows(SEXP rows, R_xlen_t n_rows) {
  if (TYPEOF(rows) != INTSXP) {
    Rcpp::stop("describe groups: `rows` must be an integer vector");
  }
  std::vector<std::size_t> out(static_cast<std::size_t>(Rf_xlength(rows)));
  const int* r = INTEGER(rows);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // With `n_rows` 5, the rows 1 to 5 pass and become 0 to 4. The position in the message counts
    // from 1, as R does.
    if (r[i] == NA_INTEGER || r[i] < 1 || r[i] > n_rows) {
      Rcpp::stop("describe groups: `rows` holds a row out of range at %d",
                 static_cast<int>(i + 1));
    }
    out[i] = static_cast<std::size_t>(r[i] - 1);
  }
  return out;
}

// The statistics each column asks for, by name.
std::vector<core::Asked> asked_statistics(SEXP asked, std::size_t n_columns) {
  if (TYPEOF(asked) != VECSXP || Rf_xlength(asked) != static_cast<R_xlen_t>(n_columns)) {
    Rcpp::stop("describe groups: `asked` must be a list with a vector of names per column");
  }
  std::vector<core::Asked> out(n_columns);
  for (std::size_t j = 0; j < n_columns; ++j) {
    SEXP names = VECTOR_ELT(asked, static_cast<R_xlen_t>(j));
    if (TYPEOF(names) != STRSXP) {
      Rcpp::stop("describe groups: `asked` must be a list with a vector of names per column");
    }
    out[j].fill(false);
    for (R_xlen_t k = 0; k < Rf_xlength(names); ++k) {
      const char* name = CHAR(STRING_ELT(names, k));
      // The search ends at `n_statistics` when no name matches. "cv" stops at 3 and sets flag 3; a
      // name given twice sets the same flag again.
      std::size_t s = 0;
      while (s < core::n_statistics && std::strcmp(name, statistic_names[s]) != 0) ++s;
      if (s == core::n_statistics) {
        Rcpp::stop("describe groups: `asked` names an unknown statistic \"%s\"", name);
      }
      out[j][s] = true;
    }
  }
  return out;
}

// The known values of `column` (times `factor`) at `rows`, in their order.
void known_values(const double* column, double factor, const std::size_t* rows,
                  std::size_t n, std::vector<double>& out) {
  out.clear();
  for (std::size_t i = 0; i < n; ++i) {
    // The test follows the multiplication, so it drops NA and NaN, which are both NaN to C++, and
    // also a product such as infinity times 0. Other infinite values stay.
    const double v = column[rows[i]] * factor;
    if (!std::isnan(v)) out.push_back(v);
  }
}

// The sizes cut `rows` into consecutive runs, so their sum must match its length or the caller
// would read past the end or leave rows out. Sizes 2, 0 and 3 need 5 rows; the 0 is a group
// without values.
std::vector<std::size_t> group_sizes(SEXP sizes, std::size_t n_rows) {
  if (TYPEOF(sizes) != INTSXP) {
    Rcpp::stop("describe groups: `sizes` must be an integer vector");
  }
  std::vector<std::size_t> out;
  std::size_t total = 0;
  for (R_xlen_t g = 0; g < Rf_xlength(sizes); ++g) {
    const int size = INTEGER(sizes)[g];
    if (size == NA_INTEGER || size < 0) {
      Rcpp::stop("describe groups: `sizes` must be counts of rows");
    }
    out.push_back(static_cast<std::size_t>(size));
    total += out.back();
  }
  if (total != n_rows) {
    Rcpp::stop("describe groups: `sizes` must add up to the length of `rows`");
  }
  return out;
}

SEXP describe_groups(SEXP columns, SEXP factors, SEXP asked, SEXP rows,
                     SEXP sizes) {
  // The type is tested before the length and first element are read, since `parameter_columns()`
  // has not yet checked the list.
  const bool any_column = TYPEOF(columns) == VECSXP && Rf_xlength(columns) > 0;
  // Without columns no row is read: any row is in range.
  const R_xlen_t n_rows = any_column ? Rf_xlength(VECTOR_ELT(columns, 0))
                                     : std::numeric_limits<int>::max();
  const std::vector<const double*> column = parameter_columns(columns, n_rows);
  if (TYPEOF(factors) != REALSXP ||
      Rf_xlength(factors) != static_cast<R_xlen_t>(column.size())) {
    Rcpp::stop("describe groups: `factors` must be one double per column");
  }
  const std::vector<core::Asked> wanted = asked_statistics(asked, column.size());
  const std::vector<std::size_t> row = group_rows(rows, n_rows);
  const std::vector<std::size_t> size = group_sizes(sizes, row.size());
  const double* factor = REAL(factors);
  const R_xlen_t n_out = static_cast<R_xlen_t>(size.size() * column.size());
  Rcpp::List out(core::n_statistics);
  // Raw pointers to the result vectors, which `out` keeps alive once each is stored in it.
  std::vector<double*> cell(core::n_statistics);
  for (std::size_t s = 0; s < core::n_statistics; ++s) {
    Rcpp::NumericVector statistic(n_out);
    cell[s] = REAL(statistic);
    out[s] = statistic;
  }
  std::vector<double> values;
  std::vector<double> logs;
  // The output row runs through the columns within each group: with 3 columns, the third column of
  // the second group lands in row 1 * 3 + 2 = 5, counted from 0.
  R_xlen_t at = 0;
  std::size_t first = 0;
  for (std::size_t n : size) {
    for (std::size_t j = 0; j < column.size(); ++j, ++at) {
      // Refilled for every column and group, because `describe()` may reorder `values` for the
      // median. Both buffers are reused to save allocations.
      known_values(column[j], factor[j], row.data() + first, n, values);
      const core::Description d =
          core::describe(values, wanted[j], logs, NA_REAL);
      for (std::size_t s = 0; s < core::n_statistics; ++s) cell[s][at] = d[s];
    }
    // For sizes 2, 0 and 3 the groups start at 0, 2 and 2.
    first += n;
  }
  out.names() = Rcpp::CharacterVector(statistic_names,
                                      statistic_names + core::n_statistics);
  return out;
}

}  // namespace

extern "C" SEXP _quenfold_describe_groups(SEXP columns, SEXP factors,
                                          SEXP asked, SEXP rows, SEXP sizes) {
  // These macros turn C++ exceptions, those of `Rcpp::stop()` included, into R errors after the
  // destructors have run; none may escape into R's C code.
  BEGIN_RCPP
  return describe_groups(columns, factors, asked, rows, sizes);
  END_RCPP
}
