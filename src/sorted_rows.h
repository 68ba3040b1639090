// The rows of a study in the order of a sort, read without copying them.
#ifndef QUENFOLD_SORTED_ROWS_H
#define QUENFOLD_SORTED_ROWS_H

#include <Rcpp.h>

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

#endif
