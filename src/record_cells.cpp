// The records of PP and ADPP, one per row and parameter that applies to
// it, in one pass: in R the same took a logical matrix, its transpose and
// some ten full-length vectors of arithmetic on millions of records.

#include <Rcpp.h>

#include <climits>

#include "entry_points.h"

namespace {

// Whether parameter j applies to row r (from 0): a parameter without a
// mask applies to every row.
bool applies_to(SEXP masks, R_xlen_t j, R_xlen_t r) {
  SEXP mask = VECTOR_ELT(masks, j);
  return mask == R_NilValue || LOGICAL(mask)[r] == TRUE;
}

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
  const int* row = INTEGER(rows);
  const R_xlen_t visited = Rf_xlength(rows);
  R_xlen_t total = 0;
  for (R_xlen_t i = 0; i < visited; ++i) {
    if (row[i] == NA_INTEGER || row[i] < 1 || row[i] > n) {
      Rcpp::stop("record cells: `rows` must be rows from 1 to `n`");
    }
    for (R_xlen_t j = 0; j < k; ++j) total += applies_to(masks, j, row[i] - 1);
  }
  const int* owner = INTEGER(owners);
  Rcpp::IntegerVector out_row(total), out_column(total), out_cell(total), out_sequence(total);
  R_xlen_t at = 0;
  int counted = 0;
  for (R_xlen_t i = 0; i < visited; ++i) {
    const R_xlen_t r = row[i] - 1;
    if (i > 0 && owner[r] != owner[row[i - 1] - 1]) counted = 0;
    for (R_xlen_t j = 0; j < k; ++j) {
      if (!applies_to(masks, j, r)) continue;
      out_row[at] = row[i];
      out_column[at] = static_cast<int>(j + 1);
      out_cell[at] = static_cast<int>(j * n + r + 1);
      out_sequence[at] = ++counted;
      ++at;
    }
  }
  return Rcpp::List::create(Rcpp::Named("row") = out_row,
                            Rcpp::Named("column") = out_column,
                            Rcpp::Named("cell") = out_cell,
                            Rcpp::Named("sequence") = out_sequence);
}

// The value of each cell (from 1) among `columns` put end to end, as
// unlist(columns)[cells] has it, without making the long vector. Columns
// of numbers, integer or double, of one length.
SEXP cell_values(SEXP columns, SEXP cells) {
  if (TYPEOF(columns) != VECSXP || TYPEOF(cells) != INTSXP) {
    Rcpp::stop("cell values: `columns` must be a list and `cells` integers");
  }
  const R_xlen_t k = Rf_xlength(columns);
  const R_xlen_t n = k == 0 ? 0 : Rf_xlength(VECTOR_ELT(columns, 0));
  for (R_xlen_t j = 0; j < k; ++j) {
    SEXP column = VECTOR_ELT(columns, j);
    if ((TYPEOF(column) != REALSXP && TYPEOF(column) != INTSXP) ||
        Rf_xlength(column) != n) {
      Rcpp::stop("cell values: each column must hold numbers, all of one length");
    }
  }
  const int* cell = INTEGER(cells);
  const R_xlen_t m = Rf_xlength(cells);
  Rcpp::NumericVector out(m);
  for (R_xlen_t i = 0; i < m; ++i) {
    const R_xlen_t at = static_cast<R_xlen_t>(cell[i]) - 1;
    if (cell[i] == NA_INTEGER || at < 0 || n == 0 || at / n >= k) {
      out[i] = NA_REAL;
      continue;
    }
    SEXP column = VECTOR_ELT(columns, at / n);
    if (TYPEOF(column) == REALSXP) {
      out[i] = REAL(column)[at % n];
    } else {
      const int v = INTEGER(column)[at % n];
      out[i] = v == NA_INTEGER ? NA_REAL : static_cast<double>(v);
    }
  }
  return out;
}

}  // namespace

extern "C" SEXP _quenfold_cell_values(SEXP columns, SEXP cells) {
  BEGIN_RCPP
  return cell_values(columns, cells);
  END_RCPP
}

extern "C" SEXP _quenfold_record_cells(SEXP masks, SEXP n, SEXP rows, SEXP owner) {
  BEGIN_RCPP
  return record_cells(masks, n, rows, owner);
  END_RCPP
}
