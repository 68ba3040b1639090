// Routine table and module entry.

#include "coded_text.h"
#include "entry_points.h"

#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

// DL_FUNC erases the wrapper's signature; going through void (*)(), the one
// function type that converts to any other, says so without a warning.
template <typename Wrapper>
static DL_FUNC entry(Wrapper wrapper) {
  // The cast changes only the pointer's type. R later calls it as a function of as many SEXP
  // arguments as the table states, so a wrong count there would be undefined behaviour, not a
  // build error.
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(wrapper));
}

// A row gives the name R looks up, the wrapper and its argument count. R reads rows until it meets
// a NULL name, so the closing row must stay last.
static const R_CallMethodDef call_entries[] = {
    {"_quenfold_qf_seg_auc", entry(&_quenfold_qf_seg_auc), 5},
    {"_quenfold_qf_seg_aumc", entry(&_quenfold_qf_seg_aumc), 5},
    {"_quenfold_qf_curve_area", entry(&_quenfold_qf_curve_area), 7},
    {"_quenfold_qf_curve_conc_at", entry(&_quenfold_qf_curve_conc_at), 5},
    {"_quenfold_qf_fit_line", entry(&_quenfold_qf_fit_line), 3},
    {"_quenfold_qf_lz_windows", entry(&_quenfold_qf_lz_windows), 4},
    {"_quenfold_qf_exposure", entry(&_quenfold_qf_exposure), 2},
    {"_quenfold_nca_study", entry(&_quenfold_nca_study), 4},
    {"_quenfold_nca_sample_fates", entry(&_quenfold_nca_sample_fates), 4},
    {"_quenfold_nca_contract", entry(&_quenfold_nca_contract), 0},
    {"_quenfold_cut_by_doses", entry(&_quenfold_cut_by_doses), 7},
    {"_quenfold_run_sums", entry(&_quenfold_run_sums), 3},
    {"_quenfold_sparse_cells", entry(&_quenfold_sparse_cells), 4},
    {"_quenfold_auc_weights", entry(&_quenfold_auc_weights), 5},
    {"_quenfold_profile_starts", entry(&_quenfold_profile_starts), 2},
    {"_quenfold_fixed_text", entry(&_quenfold_fixed_text), 2},
    {"_quenfold_sample_layout", entry(&_quenfold_sample_layout), 5},
    {"_quenfold_kept_samples", entry(&_quenfold_kept_samples), 5},
    {"_quenfold_significant_text", entry(&_quenfold_significant_text), 2},
    {"_quenfold_recorded_precision", entry(&_quenfold_recorded_precision), 2},
    {"_quenfold_describe_groups", entry(&_quenfold_describe_groups), 5},
    {"_quenfold_coded_text", entry(&_quenfold_coded_text), 2},
    {"_quenfold_record_cells", entry(&_quenfold_record_cells), 4},
    {"_quenfold_record_values", entry(&_quenfold_record_values), 4},
    {NULL, NULL, 0}};

// The one symbol the library shows: the others are hidden (see Makevars).
extern "C" attribute_visible void R_init_quenfold(DllInfo* dll) {
  // The four tables are for .C, .Call, .Fortran and .External, in that order; only .Call has
  // routines here.
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  // With dynamic lookup off, a wrapper left out of call_entries cannot be found by its name.
  R_useDynamicSymbols(dll, FALSE);
  // Sets coded_class, which R_new_altrep() needs, so it must run before R can call
  // _quenfold_coded_text.
  register_coded_text(dll);
}
