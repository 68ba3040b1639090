// The key columns of a study's rows, compared row with row as the sort
// orders them.
#ifndef QUENFOLD_KEY_COLUMNS_H
#define QUENFOLD_KEY_COLUMNS_H

#include <Rcpp.h>

#include <cstring>

// One key column, read through a typed pointer so that the row loop does
// not look up the column and its type again at every row.
struct KeyColumn {
  int type;
  const int* codes;
  const double* numbers;
  SEXP text;
};

// `routine` names the caller in the refusal of a key of another type.
inline KeyColumn key_column(SEXP key, const char* routine) {
  switch (TYPEOF(key)) {
    case INTSXP:
    case LGLSXP:
      return {INTSXP, INTEGER(key), nullptr, key};
    case REALSXP:
      return {REALSXP, nullptr, REAL(key), key};
    case STRSXP:
      return {STRSXP, nullptr, nullptr, key};
    default:
      Rcpp::stop("%s: a key must hold numbers, codes or text", routine);
  }
}

// How row a of a key compares with row b: -1 before it, 0 equal, 1 after.
// Text is compared by its bytes, as order(method = "radix") sorts UTF-8
// text; factor codes and logicals as integers.
inline int compare_rows(const KeyColumn& key, R_xlen_t a, R_xlen_t b) {
  if (key.type == INTSXP) {
    return (key.codes[a] > key.codes[b]) - (key.codes[a] < key.codes[b]);
  }
  if (key.type == REALSXP) {
    return (key.numbers[a] > key.numbers[b]) - (key.numbers[a] < key.numbers[b]);
  }
  SEXP x = STRING_ELT(key.text, a);
  SEXP y = STRING_ELT(key.text, b);
  if (x == y) return 0;
  const int c = std::strcmp(CHAR(x), CHAR(y));
  return (c > 0) - (c < 0);
}

#endif
