// A character vector held as codes into a pool of texts: element i is
// pool[codes[i]] (codes from 1); NA, as R's pool[codes] has it, for a code
// NA or past the pool, and here also for one below 1. A pool may also be a
// list of character vectors of one length, read end to end as unlist()
// would put them, which spares making that one long vector. The columns of PP
// and ADPP repeat a few texts (a code, a unit, a subject) on millions of
// records; written out, each would be millions of pointers for R's garbage
// collector to walk at every collection, where the codes are one integer
// vector shared by several columns. R sees an ordinary character vector: it
// is written out once, in full, the first time R asks for its data or a
// change, and saved as the texts it holds.

#include "coded_text.h"

#include <Rcpp.h>
#include <R_ext/Altrep.h>

#include "entry_points.h"

namespace {

R_altrep_class_t coded_class;

// data1 is the pair (codes, pool); data2 the vector written out, or NULL.
SEXP codes_of(SEXP x) { return VECTOR_ELT(R_altrep_data1(x), 0); }
SEXP pool_of(SEXP x) { return VECTOR_ELT(R_altrep_data1(x), 1); }

// Codes are checked as they are read, not in a pass of their own: a
// column's codes are many, and several columns share them.
SEXP text_of(SEXP pool, int code) {
  if (code < 1) return NA_STRING;
  R_xlen_t at = static_cast<R_xlen_t>(code) - 1;
  if (TYPEOF(pool) == VECSXP) {
    const R_xlen_t parts = XLENGTH(pool);
    const R_xlen_t size = parts == 0 ? 0 : XLENGTH(VECTOR_ELT(pool, 0));
    if (size == 0 || at / size >= parts) return NA_STRING;
    pool = VECTOR_ELT(pool, at / size);
    at %= size;
  }
  return at < XLENGTH(pool) ? STRING_ELT(pool, at) : NA_STRING;
}

// Text, or a list of texts of one length.
bool is_pool(SEXP pool) {
  if (TYPEOF(pool) == STRSXP) return true;
  if (TYPEOF(pool) != VECSXP) return false;
  for (R_xlen_t j = 0; j < XLENGTH(pool); ++j) {
    SEXP part = VECTOR_ELT(pool, j);
    if (TYPEOF(part) != STRSXP || XLENGTH(part) != XLENGTH(VECTOR_ELT(pool, 0))) return false;
  }
  return true;
}

R_xlen_t coded_length(SEXP x) { return XLENGTH(codes_of(x)); }

SEXP written_out(SEXP x) {
  SEXP full = R_altrep_data2(x);
  if (full != R_NilValue) return full;
  SEXP codes = codes_of(x);
  SEXP pool = pool_of(x);
  const R_xlen_t n = XLENGTH(codes);
  full = PROTECT(Rf_allocVector(STRSXP, n));
  const int* code = INTEGER(codes);
  for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(full, i, text_of(pool, code[i]));
  R_set_altrep_data2(x, full);
  UNPROTECT(1);
  return full;
}

SEXP coded_elt(SEXP x, R_xlen_t i) {
  SEXP full = R_altrep_data2(x);
  if (full != R_NilValue) return STRING_ELT(full, i);
  return text_of(pool_of(x), INTEGER(codes_of(x))[i]);
}

// Writing the vector out allocates: `value` may be a text the caller has
// just made and not protected.
void coded_set_elt(SEXP x, R_xlen_t i, SEXP value) {
  PROTECT(value);
  SET_STRING_ELT(written_out(x), i, value);
  UNPROTECT(1);
}

void* coded_dataptr(SEXP x, Rboolean) { return DATAPTR(written_out(x)); }

const void* coded_dataptr_or_null(SEXP x) {
  SEXP full = R_altrep_data2(x);
  return full == R_NilValue ? nullptr : DATAPTR(full);
}

// The codes and the pool are never changed, so a copy may share them; a
// vector already written out is copied as R copies any other.
SEXP coded_duplicate(SEXP x, Rboolean) {
  if (R_altrep_data2(x) != R_NilValue) return nullptr;
  return R_new_altrep(coded_class, R_altrep_data1(x), R_NilValue);
}

Rboolean coded_inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  Rprintf(" coded text of %lld codes, %lld texts%s\n",
          static_cast<long long>(XLENGTH(codes_of(x))),
          static_cast<long long>(XLENGTH(pool_of(x))),
          R_altrep_data2(x) == R_NilValue ? "" : ", written out");
  return TRUE;
}

SEXP coded_text(SEXP pool, SEXP codes) {
  if (!is_pool(pool) || TYPEOF(codes) != INTSXP) {
    Rcpp::stop("coded text: `pool` must be text or a list of texts of one length, and `codes` integers");
  }
  // Codes that are themselves a compact sequence are expanded now, so that
  // reading an element never allocates.
  INTEGER(codes);
  SEXP data = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(data, 0, codes);
  SET_VECTOR_ELT(data, 1, pool);
  SEXP out = R_new_altrep(coded_class, data, R_NilValue);
  UNPROTECT(1);
  return out;
}

}  // namespace

void register_coded_text(DllInfo* dll) {
  coded_class = R_make_altstring_class("coded_text", "quenfold", dll);
  R_set_altrep_Length_method(coded_class, coded_length);
  R_set_altrep_Duplicate_method(coded_class, coded_duplicate);
  R_set_altrep_Inspect_method(coded_class, coded_inspect);
  R_set_altvec_Dataptr_method(coded_class, coded_dataptr);
  R_set_altvec_Dataptr_or_null_method(coded_class, coded_dataptr_or_null);
  R_set_altstring_Elt_method(coded_class, coded_elt);
  R_set_altstring_Set_elt_method(coded_class, coded_set_elt);
}

extern "C" SEXP _quenfold_coded_text(SEXP pool, SEXP codes) {
  BEGIN_RCPP
  return coded_text(pool, codes);
  END_RCPP
}
