// The .Call wrapper of the dose timeline: R's 1-based vectors checked and
// handed to the core, the rows handed back 1-based.

#include <Rcpp.h>

#include "dose_timeline.h"
#include "entry_points.h"

namespace {

namespace core = quenfold::core;

// 1-based indices from R, each within [1, bound], as 0-based ones.
std::vector<std::size_t> indices(SEXP x, std::size_t bound, const char* name) {
  // Integers are required, not coerced: a double vector such as c(1, 2) stops here, before
  // INTEGER() reads it.
  if (TYPEOF(x) != INTSXP) {
    Rcpp::stop("dose timeline: `%s` must be an integer vector", name);
  }
  const R_xlen_t n = Rf_xlength(x);
  std::vector<std::size_t> out(static_cast<std::size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const int v = INTEGER(x)[i];
    // The v < 1 test has to catch 0, which would pass the bound test and then wrap to a huge index
    // once 1 is subtracted. With a bound of 0, any element is refused.
    if (v == NA_INTEGER || v < 1 || static_cast<std::size_t>(v) > bound) {
      Rcpp::stop("dose timeline: `%s` holds an index out of range at %d",
                 name, static_cast<int>(i + 1));
    }
    out[static_cast<std::size_t>(i)] = static_cast<std::size_t>(v - 1);
  }
  return out;
}

// The result points into R's own vector, so it is valid only while x stays alive. NA and NaN
// values are not looked for here.
const double* doubles(SEXP x, const char* name) {
  if (TYPEOF(x) != REALSXP) {
    Rcpp::stop("dose timeline: `%s` must be a double vector", name);
  }
  return REAL(x);
}

SEXP cut(SEXP order, SEXP time, SEXP subject, SEXP event_time, SEXP first,
         SEXP count, SEXP window) {
  const std::size_t n = static_cast<std::size_t>(Rf_xlength(time));
  const std::size_t n_events = static_cast<std::size_t>(Rf_xlength(event_time));
  const std::size_t n_subjects = static_cast<std::size_t>(Rf_xlength(first));
  // The core gets a single n for order, time and subject, so unequal lengths would let it read
  // past the shorter one.
  if (Rf_xlength(order) != Rf_xlength(time) ||
      Rf_xlength(subject) != Rf_xlength(time) ||
      Rf_xlength(count) != Rf_xlength(first)) {
    Rcpp::stop("dose timeline: the sample and subject vectors must match");
  }
  const double* t = doubles(time, "time");
  const double* d = doubles(event_time, "event_time");
  const std::vector<std::size_t> o = indices(order, n, "order");
  const std::vector<std::size_t> s = indices(subject, n_subjects, "subject");
  const std::vector<std::size_t> f = indices(first, n_events, "first");
  if (TYPEOF(count) != INTSXP) {
    Rcpp::stop("dose timeline: `count` must be an integer vector");
  }
  std::vector<std::size_t> c(n_subjects);
  for (std::size_t j = 0; j < n_subjects; ++j) {
    const int v = INTEGER(count)[j];
    // f[j] is already 0-based, so the sum is one past the subject's last event. With 5 events and
    // a `first` of 4, f[j] is 3: a count of 2 gives 5 and passes, 3 gives 6 and stops. A count of
    // 0 is refused, so each subject needs an event.
    if (v == NA_INTEGER || v < 1 || f[j] + static_cast<std::size_t>(v) > n_events) {
      Rcpp::stop("dose timeline: `count` of subject %d is out of range",
                 static_cast<int>(j + 1));
    }
    c[j] = static_cast<std::size_t>(v);
  }
  const double w = Rcpp::as<double>(window);
  core::DoseEvents events;
  // events only borrows these arrays, so f and c must outlive the core call.
  events.time = d;
  events.first = f.data();
  events.count = c.data();
  core::TimelineRows rows;
  core::cut_by_doses(o.data(), n, t, s.data(), events, w, rows);
  const std::size_t m = rows.sample.size();
  Rcpp::IntegerVector sample(m), dose(m), moved(m);
  for (std::size_t k = 0; k < m; ++k) {
    sample[k] = static_cast<int>(rows.sample[k] + 1);
    dose[k] = rows.dose[k];
    // The no_event marker is tested before 1 is added, and reaches R as NA.
    moved[k] = rows.moved_to[k] == core::TimelineRows::no_event
                   ? NA_INTEGER
                   : static_cast<int>(rows.moved_to[k] + 1);
  }
  return Rcpp::List::create(Rcpp::Named("row") = sample,
                            Rcpp::Named("number") = dose,
                            Rcpp::Named("moved_to") = moved);
}

}  // namespace

// Rcpp::stop throws, and the macros turn that into an R error after the vectors in cut are
// destroyed; no exception may cross into R's C code.
extern "C" SEXP _quenfold_cut_by_doses(SEXP order, SEXP time, SEXP subject,
                                       SEXP event_time, SEXP first, SEXP count,
                                       SEXP window) {
  BEGIN_RCPP
  return cut(order, time, subject, event_time, first, count, window);
  END_RCPP
}
