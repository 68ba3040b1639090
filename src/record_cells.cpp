// The records of PP and ADPP, one per row and parameter that applies to
// it, in one pass: in R the same took a logical matrix, its transpose and
// some ten full-length vectors of arithmetic on millions of records.

#include <Rcpp.h>

#include <climits>
#include <vector>

#include "entry_points.h"

namespace {

// Each parameter's mask, read in the inner loop: null for a parameter
// that applies to every row.
std::vector<const int*> mask_values(SEXP masks) {
  std::vector<const int*> out(static_cast<std::size_t>(Rf_xlength(masks)), nullptr);
  for (std::size_t j = 0; j < out.size(); ++j) {
    SEXP mask = VECTOR_ELT(masks, static_cast<R_xlen_t>(j));
    if (mask != R_NilValue) out[j] = LOGICAL(mask);
  }
  return out;
}

// Whether a parameter applies to row r (from 0).
bool applies_to(const int* mask, R_xlen_t r) { return mask == nullptr || mask[r] == TRUE; }

SEXP record_cells(SEXP masks, SEXP n_rows, SEXP rows, SEXP owners) {
  if (TYPEOF(masks) != VECSXP || TYPEOF(rows) != INTSXP || TYPEOF(n_rows) != INTSXP ||
      TYPEOF(owners) != INTSXP || Rf_xlength(n_rows) != 1 ||
      INTEGER(n_rows)[0] == NA_INTEGER || INTEGER(n_rows)[0] < 0) {
    Rcpp::stop("record cells: `masks` must be a list, `n` a count, `rows` and `owner` integers");
  }
  const R_xlen_t n = INTEGER(n_rows)[0];
  const R_xlen_t k = Rf_xlength(masks);
  for (R_xlen_t j = 0; j < k; ++j) {
    SEXP mask = VECTOR_ELT(masks, j);
    if (mask != R_NilValue && (TYPEOF(mask) != LGLSXP || Rf_xlength(mask) != n)) {
      Rcpp::stop("record cells: each mask must be NULL or logical, one value per row");
    }
  }
  if (static_cast<double>(n) * static_cast<double>(k) > INT_MAX) {
    Rcpp::stop("record cells: more rows and parameters than an integer can number");
  }
  if (Rf_xlength(owners) != n) Rcpp::stop("record cells: `owner` must have `n` rows");
  const std::vector<const int*> mask = mask_values(masks);
  const int* row = INTEGER(rows);
  const R_xlen_t visited = Rf_xlength(rows);
  R_xlen_t total = 0;
  for (R_xlen_t i = 0; i < visited; ++i) {
    if (row[i] == NA_INTEGER || row[i] < 1 || row[i] > n) {
      Rcpp::stop("record cells: `rows` must be rows from 1 to `n`");
    }
    for (R_xlen_t j = 0; j < k; ++j) total += applies_to(mask[j], row[i] - 1);
  }
  const int* owner = INTEGER(owners);
  Rcpp::IntegerVector row_vector(total), column_vector(total), cell_vector(total),
      sequence_vector(total);
  int* out_row = row_vector.begin();
  int* out_column = column_vector.begin();
  int* out_cell = cell_vector.begin();
  int* out_sequence = sequence_vector.begin();
  R_xlen_t at = 0;
  int counted = 0;
  for (R_xlen_t i = 0; i < visited; ++i) {
    const R_xlen_t r = row[i] - 1;
    if (i > 0 && owner[r] != owner[row[i - 1] - 1]) counted = 0;
    for (R_xlen_t j = 0; j < k; ++j) {
      if (!applies_to(mask[j], r)) continue;
      out_row[at] = row[i];
      out_column[at] = static_cast<int>(j + 1);
      out_cell[at] = static_cast<int>(j * n + r + 1);
      out_sequence[at] = ++counted;
      ++at;
    }
  }
  return Rcpp::List::create(Rcpp::Named("row") = row_vector,
                            Rcpp::Named("column") = column_vector,
                            Rcpp::Named("cell") = cell_vector,
                            Rcpp::Named("sequence") = sequence_vector);
}

// The value of each record, `columns[[column]][row] * factor[column]`
// (both from 1; NA for a place outside the columns), as R multiplies.
// Columns of numbers, integer or double, of one length.
SEXP record_values(SEXP columns, SEXP column_codes, SEXP row_codes, SEXP factors) {
  if (TYPEOF(columns) != VECSXP || TYPEOF(column_codes) != INTSXP ||
      TYPEOF(row_codes) != INTSXP || Rf_xlength(column_codes) != Rf_xlength(row_codes) ||
      TYPEOF(factors) != REALSXP || Rf_xlength(factors) != Rf_xlength(columns)) {
    Rcpp::stop("record values: `columns` must be a list, `column` and `row` integers of one "
               "length, `factor` doubles, one per column");
  }
  const double* factor = REAL(factors);
  const R_xlen_t k = Rf_xlength(columns);
  const R_xlen_t n = k == 0 ? 0 : Rf_xlength(VECTOR_ELT(columns, 0));
  // Each column's numbers, read in the loop: doubles, or else integers.
  std::vector<const double*> doubles(static_cast<std::size_t>(k), nullptr);
  std::vector<const int*> integers(static_cast<std::size_t>(k), nullptr);
  for (R_xlen_t j = 0; j < k; ++j) {
    SEXP column = VECTOR_ELT(columns, j);
    if ((TYPEOF(column) != REALSXP && TYPEOF(column) != INTSXP) ||
        Rf_xlength(column) != n) {
      Rcpp::stop("record values: each column must hold numbers, all of one length");
    }
    if (TYPEOF(column) == REALSXP) {
      doubles[static_cast<std::size_t>(j)] = REAL(column);
    } else {
      integers[static_cast<std::size_t>(j)] = INTEGER(column);
    }
  }
  const int* column = INTEGER(column_codes);
  const int* row = INTEGER(row_codes);
  const R_xlen_t m = Rf_xlength(row_codes);
  Rcpp::NumericVector out_vector(m);
  double* out = out_vector.begin();
  for (R_xlen_t i = 0; i < m; ++i) {
    // NA codes are negative, so outside too.
    if (column[i] < 1 || column[i] > k || row[i] < 1 || row[i] > n) {
      out[i] = NA_REAL;
      continue;
    }
    const std::size_t j = static_cast<std::size_t>(column[i] - 1);
    if (doubles[j] != nullptr) {
      out[i] = doubles[j][row[i] - 1] * factor[j];
    } else {
      const int v = integers[j][row[i] - 1];
      out[i] = (v == NA_INTEGER ? NA_REAL : static_cast<double>(v)) * factor[j];
    }
  }
  return out_vector;
}

}  // namespace

extern "C" SEXP _quenfold_record_values(SEXP columns, SEXP column, SEXP row, SEXP factor) {
  BEGIN_RCPP
  return record_values(columns, column, row, factor);
  END_RCPP
}

extern "C" SEXP _quenfold_record_cells(SEXP masks, SEXP n, SEXP rows, SEXP owner) {
  BEGIN_RCPP
  return record_cells(masks, n, rows, owner);
  END_RCPP
}
