// The study pass: nca() hands over every profile of a study at once, sorted,
// and gets back a column per figure, one value per profile, so that R's
// per-call costs are paid once per study. No random numbers are involved, so
// unlike the single-profile routines it opens no random-number scope.
//
// The profiles are analysed by worker threads, each over a contiguous chunk
// of them, writing only its own profiles' cells; R's API is called from R's
// thread alone, before the workers start and after they are joined.

#include "entry_points.h"
#include "profile_analysis.h"
#include "workers.h"

#include <Rcpp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace core = quenfold::core;
namespace workers = quenfold::workers;

namespace {

// The settings the pass reads, by the names R gives them: shared by every
// profile, one per profile (or one for all), and none or one per sample.
namespace key {
constexpr const char* method = "method";
constexpr const char* exclude_cmax = "exclude_cmax";
constexpr const char* max_points = "max_points";
constexpr const char* tolerance = "tolerance";
constexpr const char* weighting = "weighting";
constexpr const char* blq_leading = "blq_leading";
constexpr const char* blq_inner = "blq_inner";
constexpr const char* blq_trailing = "blq_trailing";
constexpr const char* partial_start = "partial_start";
constexpr const char* partial_end = "partial_end";
constexpr const char* end_tolerance = "end_tolerance";
constexpr const char* route = "route";
constexpr const char* duration = "duration";
constexpr const char* dose_time = "dose_time";
constexpr const char* tau = "tau";
constexpr const char* steady_state = "steady_state";
constexpr const char* after_earlier_dose = "after_earlier_dose";
constexpr const char* points_chosen = "points_chosen";
constexpr const char* min_points = "min_points";
constexpr const char* start_after = "start_after";
constexpr const char* range_start = "range_start";
constexpr const char* range_end = "range_end";
constexpr const char* blq = "blq";
constexpr const char* lloq = "lloq";
constexpr const char* lz_exclude = "lz_exclude";
constexpr const char* lz_include = "lz_include";
constexpr const char* threads = "threads";
constexpr const char* unread_figures = "unread_figures";
}  // namespace key

const char* const shared_settings[] = {
    key::method,      key::exclude_cmax,  key::max_points, key::tolerance,
    key::weighting,   key::blq_leading,   key::blq_inner,  key::blq_trailing,
    key::partial_start, key::partial_end, key::end_tolerance};
const char* const per_profile_settings[] = {
    key::route,      key::duration,   key::dose_time,
    key::tau,        key::steady_state, key::after_earlier_dose,
    key::points_chosen, key::min_points,
    key::start_after, key::range_start, key::range_end};
const char* const per_sample_settings[] = {key::blq, key::lloq,
                                           key::lz_exclude, key::lz_include};
// How the pass runs and which of its figures R reads, which changes none of
// their values.
const char* const run_settings[] = {key::threads, key::unread_figures};

// A fault of one profile's inputs, found by a worker: R's error is raised
// from it on R's thread.
class InvalidProfile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string profile_number(std::size_t p) { return std::to_string(p + 1); }

// Settings arrive as a named list; each is looked up by name and checked,
// since a wrong value here would be read as a wrong number later. The names
// are read once per call: a lookup compares texts of our own.
class Settings {
 public:
  explicit Settings(SEXP list) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    if (TYPEOF(list) != VECSXP || TYPEOF(names) != STRSXP) {
      Rcpp::stop("study pass: `settings` must be a named list");
    }
    const R_xlen_t n = Rf_xlength(list);
    names_.reserve(static_cast<std::size_t>(n));
    values_.reserve(static_cast<std::size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
      names_.push_back(CHAR(STRING_ELT(names, i)));
      values_.push_back(VECTOR_ELT(list, i));
    }
  }

  SEXP operator[](const char* name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i][0] == name[0] && std::strcmp(names_[i], name) == 0) {
        return values_[i];
      }
    }
    Rcpp::stop("study pass: `settings` has no `%s`", name);
  }

 private:
  std::vector<const char*> names_;
  std::vector<SEXP> values_;
};

double number_setting(const Settings& settings, const char* name) {
  SEXP x = settings[name];
  if (Rf_xlength(x) != 1 || (TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP)) {
    Rcpp::stop("study pass: `settings$%s` must be a single number", name);
  }
  if (TYPEOF(x) == INTSXP) {
    return INTEGER(x)[0] == NA_INTEGER ? NA_REAL : INTEGER(x)[0];
  }
  return REAL(x)[0];
}

// A whole number in [low, high]; an NA is `absent` when one is allowed.
int code_setting(const Settings& settings, const char* name, int low, int high,
                 bool allow_na = false, int absent = 0) {
  const double x = number_setting(settings, name);
  if (std::isnan(x) && allow_na) return absent;
  if (!(x >= low && x <= high) || x != std::floor(x)) {
    Rcpp::stop("study pass: `settings$%s` must be a whole number from %d to "
               "%d", name, low, high);
  }
  return static_cast<int>(x);
}

std::vector<double> numbers_setting(const Settings& settings, const char* name) {
  SEXP x = settings[name];
  if (TYPEOF(x) != REALSXP) {
    Rcpp::stop("study pass: `settings$%s` must be a double vector", name);
  }
  const double* v = REAL(x);
  return std::vector<double>(v, v + Rf_xlength(x));
}

// A BLQ rule as (action code, value); the value counts for blq_value only.
core::BlqRule blq_rule_setting(const Settings& settings, const char* name) {
  SEXP x = settings[name];
  if (TYPEOF(x) != REALSXP || Rf_xlength(x) != 2) {
    Rcpp::stop("study pass: `settings$%s` must be a double pair", name);
  }
  const double action = REAL(x)[0];
  const double value = REAL(x)[1];
  if (!(action >= core::blq_zero && action <= core::blq_value) ||
      action != std::floor(action) ||
      (action == core::blq_value && !(value >= 0 && core::is_finite(value)))) {
    Rcpp::stop("study pass: `settings$%s` is not a BLQ rule", name);
  }
  return {static_cast<int>(action), value};
}

// Per-sample flags or values: none, or one per sample, of the given type.
SEXP per_sample(const Settings& settings, const char* name, int type, R_xlen_t n_samples) {
  SEXP x = settings[name];
  if (TYPEOF(x) != type || (Rf_xlength(x) != 0 && Rf_xlength(x) != n_samples)) {
    Rcpp::stop("study pass: `settings$%s` must have none or one value per "
               "sample of its type", name);
  }
  return x;
}

const int* sample_flags(const Settings& settings, const char* name, R_xlen_t n_samples) {
  SEXP x = per_sample(settings, name, LGLSXP, n_samples);
  return Rf_xlength(x) == 0 ? nullptr : LOGICAL(x);
}

const double* sample_values(const Settings& settings, const char* name,
                            R_xlen_t n_samples) {
  SEXP x = per_sample(settings, name, REALSXP, n_samples);
  return Rf_xlength(x) == 0 ? nullptr : REAL(x);
}

core::AnalysisSettings read_settings(const Settings& settings) {
  using cmax_rule = core::AnalysisSettings::cmax_rule;
  core::AnalysisSettings s;
  s.method = code_setting(settings, key::method, core::interp_linear,
                          core::interp_lin_up_log_down);
  SEXP exclude_cmax = settings[key::exclude_cmax];
  if (TYPEOF(exclude_cmax) != LGLSXP || Rf_xlength(exclude_cmax) != 1) {
    Rcpp::stop("study pass: `settings$exclude_cmax` must be TRUE, FALSE or "
               "NA (by route)");
  }
  const int exclude = LOGICAL(exclude_cmax)[0];
  s.cmax = (exclude == NA_LOGICAL) ? cmax_rule::by_route
           : exclude               ? cmax_rule::exclude
                                   : cmax_rule::include;
  s.terminal.max_points = static_cast<std::size_t>(
      code_setting(settings, key::max_points, 2, INT_MAX, true, 0));
  s.blq.leading = blq_rule_setting(settings, key::blq_leading);
  s.blq.inner = blq_rule_setting(settings, key::blq_inner);
  s.blq.trailing = blq_rule_setting(settings, key::blq_trailing);
  s.terminal.tolerance = number_setting(settings, key::tolerance);
  if (!(s.terminal.tolerance >= 0) || !core::is_finite(s.terminal.tolerance)) {
    Rcpp::stop("study pass: `settings$tolerance` must be finite and not "
               "negative");
  }
  s.terminal.weighting = code_setting(settings, key::weighting, core::weight_none,
                                      core::weight_inv_c2);
  s.end_tolerance = number_setting(settings, key::end_tolerance);
  if (!(s.end_tolerance >= 0) || !core::is_finite(s.end_tolerance)) {
    Rcpp::stop("study pass: `settings$end_tolerance` must be finite and not "
               "negative");
  }
  s.partial_start = numbers_setting(settings, key::partial_start);
  s.partial_end = numbers_setting(settings, key::partial_end);
  if (s.partial_start.size() != s.partial_end.size()) {
    Rcpp::stop("study pass: `settings$partial_start` and `partial_end` must "
               "have the same length");
  }
  for (std::size_t j = 0; j < s.partial_start.size(); ++j) {
    if (std::isnan(s.partial_start[j]) || std::isnan(s.partial_end[j])) {
      Rcpp::stop("study pass: partial window %d has a missing bound",
                 static_cast<int>(j + 1));
    }
  }
  return s;
}

// A per-profile value: one for every profile, or one for all.
class PerProfile {
 public:
  PerProfile(const Settings& settings, const char* name, std::size_t n_profiles)
      : name_(name) {
    SEXP x = settings[name];
    const R_xlen_t n = Rf_xlength(x);
    if ((TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP) ||
        (n != 1 && n != static_cast<R_xlen_t>(n_profiles))) {
      Rcpp::stop("study pass: `settings$%s` must be numeric, with one value "
                 "or one per profile", name);
    }
    if (TYPEOF(x) == INTSXP) {
      integers_ = INTEGER(x);
    } else {
      doubles_ = REAL(x);
    }
    shared_ = n == 1;
  }

  // Read by the workers: plain memory, no call into R.
  double operator[](std::size_t p) const {
    const std::size_t i = shared_ ? 0 : p;
    if (integers_ != nullptr) {
      return integers_[i] == NA_INTEGER ? core::missing : integers_[i];
    }
    return doubles_[i];
  }

  const char* name() const { return name_; }
  bool shared() const { return shared_; }

 private:
  const char* name_;
  const int* integers_ = nullptr;
  const double* doubles_ = nullptr;
  bool shared_ = true;
};

[[noreturn]] void invalid_value(const PerProfile& value, std::size_t p) {
  throw InvalidProfile(std::string("study pass: `settings$") + value.name() +
                       "` is invalid for profile " + profile_number(p));
}

// The dosing of profile p, checked: a known route, a finite dose time and
// duration, a positive finite interval or none, and the flags of its
// history 0 or 1.
core::Dosing profile_dosing(const PerProfile& route, const PerProfile& duration,
                            const PerProfile& dose_time, const PerProfile& tau,
                            const PerProfile& steady_state,
                            const PerProfile& after_earlier_dose,
                            std::size_t p) {
  core::Dosing d;
  const double code = route[p];
  // The range test must stand before the cast, because converting NaN or a double beyond int's
  // range is undefined in C++. The `||` stops at the first failure, so is_route sees whole numbers
  // that fit an int.
  if (!(code >= INT_MIN && code <= INT_MAX) || code != std::floor(code) ||
      !core::is_route(static_cast<int>(code))) {
    invalid_value(route, p);
  }
  d.route = static_cast<int>(code);
  d.duration = duration[p];
  // Zero is a valid duration; a negative, NaN or infinite one is not.
  if (!(d.duration >= 0) || !core::is_finite(d.duration)) {
    invalid_value(duration, p);
  }
  d.dose_time = dose_time[p];
  if (!core::is_finite(d.dose_time)) invalid_value(dose_time, p);
  d.tau = tau[p];
  // NaN is let through and stands for no interval. Any number given must be above zero and finite,
  // so 24 passes while 0 and infinity are refused.
  if (!std::isnan(d.tau) && (!(d.tau > 0) || !core::is_finite(d.tau))) {
    invalid_value(tau, p);
  }
  const double steady = steady_state[p];
  // NaN differs from both 0 and 1, so a missing flag is refused here instead of being taken as
  // false.
  if (steady != 0 && steady != 1) invalid_value(steady_state, p);
  d.steady_state = steady == 1;
  const double earlier = after_earlier_dose[p];
  if (earlier != 0 && earlier != 1) invalid_value(after_earlier_dose, p);
  d.after_earlier_dose = earlier == 1;
  return d;
}

// The terminal phase asked for profile p: chosen samples or not, at least 2
// points, a known start_after (-Inf for none), and a range with both ends or
// neither.
core::TerminalChoice terminal_choice(const PerProfile& points_chosen,
                                     const PerProfile& min_points,
                                     const PerProfile& start_after,
                                     const PerProfile& range_start,
                                     const PerProfile& range_end,
                                     std::size_t p) {
  core::TerminalChoice choice;
  const double chosen = points_chosen[p];
  if (chosen != 0 && chosen != 1) invalid_value(points_chosen, p);
  choice.points_chosen = chosen == 1;
  const double points = min_points[p];
  // A line needs two points, hence the lower limit. The upper limit and the whole-number test keep
  // the cast to size_t exact.
  if (!(points >= 2 && points <= INT_MAX) || points != std::floor(points)) {
    invalid_value(min_points, p);
  }
  choice.min_points = static_cast<std::size_t>(points);
  choice.start_after = start_after[p];
  // Infinity is deliberately not refused, since -Inf is how a caller asks for no lower limit.
  if (std::isnan(choice.start_after)) invalid_value(start_after, p);
  choice.range_start = range_start[p];
  choice.range_end = range_end[p];
  // With both ends NaN the first test finds them alike and the comparison is false, so no range
  // passes. 4 with NA fails the first test, 8 to 4 fails the second, and 4 to 4 passes. The error
  // names range_start whichever end is at fault.
  if (std::isnan(choice.range_start) != std::isnan(choice.range_end) ||
      choice.range_start > choice.range_end) {
    invalid_value(range_start, p);
  }
  return choice;
}

// Profile p holds samples offsets[p] to offsets[p + 1] - 1, checked to rise
// from 0 to the number of samples. Integer offsets, as R hands them, are
// read where they are: a copy of a million would cost its page faults.
// Doubles are copied as integers, which count every sample R hands over.
class Offsets {
 public:
  Offsets(SEXP offsets, R_xlen_t n_samples) {
    const R_xlen_t n = Rf_xlength(offsets);
    if ((TYPEOF(offsets) != INTSXP && TYPEOF(offsets) != REALSXP) || n < 1) {
      Rcpp::stop("study pass: `offsets` must be a non-empty numeric vector");
    }
    if (n - 1 > INT_MAX) Rcpp::stop("study pass: too many profiles");
    if (n_samples > INT_MAX) Rcpp::stop("study pass: too many samples");
    const bool integer = TYPEOF(offsets) == INTSXP;
    if (!integer) copied_.resize(static_cast<std::size_t>(n));
    double previous = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
      const double o = integer ? (INTEGER(offsets)[i] == NA_INTEGER
                                      ? NA_REAL
                                      : INTEGER(offsets)[i])
                               : REAL(offsets)[i];
      if (!(o >= previous) || o != std::floor(o) ||
          o > static_cast<double>(n_samples) || (i == 0 && o != 0)) {
        Rcpp::stop("study pass: `offsets` must rise from 0 to the number of "
                   "samples (fault at position %d)", static_cast<int>(i + 1));
      }
      if (!integer) copied_[static_cast<std::size_t>(i)] = static_cast<int>(o);
      previous = o;
    }
    values_ = integer ? INTEGER(offsets) : copied_.data();
    size_ = static_cast<std::size_t>(n);
    if (back() != static_cast<std::size_t>(n_samples)) {
      Rcpp::stop("study pass: the last offset must be the number of samples");
    }
  }
  // A copy would point into the original's copied offsets.
  Offsets(const Offsets&) = delete;
  Offsets& operator=(const Offsets&) = delete;

  std::size_t operator[](std::size_t i) const {
    return static_cast<std::size_t>(values_[i]);
  }
  std::size_t size() const { return size_; }
  std::size_t back() const { return (*this)[size_ - 1]; }

  // The first of offsets[first] to offsets[last - 1] not below `target`
  // (last when none is).
  std::size_t lower_bound(std::size_t first, std::size_t last,
                          std::size_t target) const {
    return static_cast<std::size_t>(
        std::lower_bound(values_ + first, values_ + last, target,
                         [](int offset, std::size_t t) {
                           return static_cast<std::size_t>(offset) < t;
                         }) -
        values_);
  }

 private:
  const int* values_ = nullptr;
  std::vector<int> copied_;
  std::size_t size_ = 0;
};

// Only a BLQ sample may lack its concentration.
void check_profile(const double* t, const double* c, const int* blq,
                   std::size_t first, std::size_t end, std::size_t profile) {
  for (std::size_t i = first; i < end; ++i) {
    const bool known_blq = blq != nullptr && blq[i] == 1 && std::isnan(c[i]);
    if (!core::is_finite(t[i]) || (!core::is_finite(c[i]) && !known_blq)) {
      throw InvalidProfile("study pass: profile " + profile_number(profile) +
                           " has a non-finite sample");
    }
    if (i > first && !(t[i] > t[i - 1])) {
      throw InvalidProfile("study pass: times of profile " +
                           profile_number(profile) + " do not increase");
    }
  }
}

// A column handed back to R: its name, how to read it from a row (a
// profile's result), and whether it is a count, code or flag, handed back
// as integers (NA for a missing value), which R keeps as they are.
template <typename Row>
struct Column {
  const char* name;
  double (*value)(const Row&);
  bool whole = false;
};

// Writes the value of `column` for `row` at `at` of the R vector `to`.
// Inlined even into a row of many columns, where the compiler would stop
// and call each column's reader through its pointer.
template <typename Row>
__attribute__((always_inline)) inline void write_cell(const Column<Row>& column,
                                                      const Row& row, void* to,
                                                      std::size_t at) {
  const double value = column.value(row);
  if (column.whole) {
    static_cast<int*>(to)[at] =
        std::isnan(value) ? NA_INTEGER : static_cast<int>(value);
  } else {
    static_cast<double*>(to)[at] = value;
  }
}

// Writes the row's value of each column j of `table` at columns[j][at]:
// unrolled over the table, so that each column's reader is inlined rather
// than called through its pointer.
template <typename Row, std::size_t N, std::size_t... J>
void write_row(const Column<Row> (&table)[N], const Row& row,
               void* const* columns, std::size_t at,
               std::index_sequence<J...>) {
  (write_cell(table[J], row, columns[J], at), ...);
}

template <typename Row, std::size_t N>
void write_row(const Column<Row> (&table)[N], const Row& row,
               void* const* columns, std::size_t at) {
  write_row(table, row, columns, at, std::make_index_sequence<N>());
}

// Which columns of `table` are whole numbers, with `extra` double columns
// after them.
template <typename Row, std::size_t N>
std::vector<bool> whole_columns(const Column<Row> (&table)[N],
                                std::size_t extra = 0) {
  std::vector<bool> whole(N + extra, false);
  for (std::size_t j = 0; j < N; ++j) whole[j] = table[j].whole;
  return whole;
}

// The names of a table of columns, first to last.
template <typename Row, std::size_t N>
Rcpp::CharacterVector column_names_of(const Column<Row> (&table)[N],
                                      std::size_t extra = 0) {
  // The `extra` places at the end are left as empty strings for the caller to fill.
  Rcpp::CharacterVector names(static_cast<R_xlen_t>(N + extra));
  for (std::size_t j = 0; j < N; ++j) names[j] = table[j].name;
  return names;
}

using Result = core::ProfileResult;

// The figures handed back per profile, by column name; R reads them by name.
constexpr Column<Result> columns[] = {
    {"cmax", [](const Result& r) { return r.cmax; }},
    {"tmax", [](const Result& r) { return r.tmax; }},
    {"cmin", [](const Result& r) { return r.cmin; }},
    {"tmin", [](const Result& r) { return r.tmin; }},
    {"clast", [](const Result& r) { return r.clast; }},
    {"tlast", [](const Result& r) { return r.tlast; }},
    {"nobs", [](const Result& r) { return r.nobs; }, true},
    {"n_predose", [](const Result& r) { return r.n_predose; }, true},
    {"c0", [](const Result& r) { return r.c0; }},
    {"auclst", [](const Result& r) { return r.auclst; }},
    {"aucall", [](const Result& r) { return r.aucall; }},
    {"aumclst", [](const Result& r) { return r.aumclst; }},
    {"aucback", [](const Result& r) { return r.aucback; }},
    {"tlag", [](const Result& r) { return r.tlag; }},
    {"n_blq", [](const Result& r) { return r.n_blq; }, true},
    {"n_dropped", [](const Result& r) { return r.n_dropped; }, true},
    {"auctau", [](const Result& r) { return r.auctau; }},
    {"aumctau", [](const Result& r) { return r.aumctau; }},
    {"ctau", [](const Result& r) { return r.ctau; }},
    {"ctau_towards_zero",
     [](const Result& r) { return r.ctau_towards_zero ? 1.0 : 0.0; }, true},
    {"ctau_carried", [](const Result& r) { return r.ctau_carried ? 1.0 : 0.0; },
     true},
    {"cmax_excluded",
     [](const Result& r) { return r.cmax_excluded ? 1.0 : 0.0; }, true},
    {"note", [](const Result& r) { return static_cast<double>(r.note); }, true},
    {"lz_method", [](const Result& r) { return static_cast<double>(r.lz_method); },
     true},
    {"lz_n", [](const Result& r) { return r.terminal.n; }, true},
    {"lz_start", [](const Result& r) { return r.terminal.start; }},
    {"lz_end", [](const Result& r) { return r.terminal.end; }},
    {"lz_lambda", [](const Result& r) { return r.terminal.lambda; }},
    {"lz_intercept", [](const Result& r) { return r.terminal.intercept; }},
    {"lz_r2", [](const Result& r) { return r.terminal.r2; }},
    {"lz_adj_r2", [](const Result& r) { return r.terminal.adj_r2; }},
    {"lz_half_life", [](const Result& r) { return r.extrapolation.half_life; }},
    {"lz_corr_xy", [](const Result& r) { return r.extrapolation.corr_xy; }},
    {"lz_span", [](const Result& r) { return r.extrapolation.span; }},
    {"clast_pred", [](const Result& r) { return r.extrapolation.clast_pred; }},
    {"aucinf_obs", [](const Result& r) { return r.extrapolation.aucinf_obs; }},
    {"aucinf_pred", [](const Result& r) { return r.extrapolation.aucinf_pred; }},
    {"aumcinf_obs", [](const Result& r) { return r.extrapolation.aumcinf_obs; }},
    {"aumcinf_pred",
     [](const Result& r) { return r.extrapolation.aumcinf_pred; }},
    {"aucpe_obs", [](const Result& r) { return r.extrapolation.aucpe_obs; }},
    {"aucpe_pred", [](const Result& r) { return r.extrapolation.aucpe_pred; }},
    {"aumcpe_obs", [](const Result& r) { return r.extrapolation.aumcpe_obs; }},
    {"aumcpe_pred", [](const Result& r) { return r.extrapolation.aumcpe_pred; }},
};
// Counted from the table itself, so adding a row there widens the matrix and its names together.
constexpr std::size_t n_columns = sizeof columns / sizeof columns[0];

// A study of fewer samples takes about a millisecond: it is analysed on R's
// thread, where no interrupt is looked for, rather than paying to start a
// thread. A worker gets at least as many.
constexpr std::size_t samples_per_worker = 1 << 14;

// What the pass reads per profile and per sample, checked as it is read.
class StudyInputs {
 public:
  StudyInputs(SEXP time, SEXP conc, const Settings& settings,
              std::size_t n_profiles)
      : t_(REAL(time)),
        c_(REAL(conc)),
        route_(settings, key::route, n_profiles),
        duration_(settings, key::duration, n_profiles),
        dose_time_(settings, key::dose_time, n_profiles),
        tau_(settings, key::tau, n_profiles),
        steady_state_(settings, key::steady_state, n_profiles),
        after_earlier_dose_(settings, key::after_earlier_dose, n_profiles),
        points_chosen_(settings, key::points_chosen, n_profiles),
        min_points_(settings, key::min_points, n_profiles),
        start_after_(settings, key::start_after, n_profiles),
        range_start_(settings, key::range_start, n_profiles),
        range_end_(settings, key::range_end, n_profiles),
        blq_(sample_flags(settings, key::blq, Rf_xlength(time))),
        lloq_(sample_values(settings, key::lloq, Rf_xlength(time))),
        lz_exclude_(sample_flags(settings, key::lz_exclude, Rf_xlength(time))),
        lz_include_(sample_flags(settings, key::lz_include, Rf_xlength(time))) {}

  // The samples first to first + n - 1, which make profile p.
  core::ProfileSamples samples(std::size_t p, std::size_t first,
                               std::size_t n) const {
    // Runs before the pointers are handed out, so the analysis starts from finite, rising times.
    check_profile(t_, c_, blq_, first, first + n, p);
    core::ProfileSamples out;
    out.t = t_ + first;
    out.c = c_ + first;
    out.n = n;
    // A null pointer must stay null, because it means that no flags were given; adding an offset
    // to it would lose that meaning. With offsets 0, 3, 7, profile 1 has `first` = 3, and its
    // element 0 is sample 3 of the study.
    out.blq = blq_ ? blq_ + first : nullptr;
    out.lloq = lloq_ ? lloq_ + first : nullptr;
    out.lz_exclude = lz_exclude_ ? lz_exclude_ + first : nullptr;
    out.lz_include = lz_include_ ? lz_include_ + first : nullptr;
    return out;
  }

  core::Dosing dosing(std::size_t p) const {
    return profile_dosing(route_, duration_, dose_time_, tau_, steady_state_,
                          after_earlier_dose_, p);
  }

  core::TerminalChoice choice(std::size_t p) const {
    return terminal_choice(points_chosen_, min_points_, start_after_,
                           range_start_, range_end_, p);
  }

  // Whether every profile has the same dosing and terminal choice.
  bool same_for_all() const {
    for (const PerProfile* value :
         {&route_, &duration_, &dose_time_, &tau_, &steady_state_,
          &after_earlier_dose_, &points_chosen_, &min_points_, &start_after_,
          &range_start_, &range_end_}) {
      if (!value->shared()) return false;
    }
    return true;
  }

 private:
  const double* t_;
  const double* c_;
  PerProfile route_, duration_, dose_time_, tau_, steady_state_,
      after_earlier_dose_;
  PerProfile points_chosen_, min_points_, start_after_, range_start_,
      range_end_;
  const int* blq_;
  const double* lloq_;
  const int* lz_exclude_;
  const int* lz_include_;
};

// The column of partial window j is named partial_prefix followed by j.
const std::string partial_prefix = "partial_";

// The names of `columns`, made once: making 30 texts is a good part of a
// one-profile call.
SEXP figure_names() {
  static SEXP names = [] {
    SEXP made = column_names_of(columns);
    R_PreserveObject(made);
    return made;
  }();
  return names;
}

Rcpp::CharacterVector column_names(std::size_t n_partial) {
  if (n_partial == 0) return Rcpp::CharacterVector(figure_names());
  Rcpp::CharacterVector names = column_names_of(columns, n_partial);
  for (std::size_t j = 0; j < n_partial; ++j) {
    names[n_columns + j] = partial_prefix + std::to_string(j + 1);
  }
  return names;
}

// The profiles first to last - 1, which one worker analyses in order.
struct Chunk {
  std::size_t first;
  std::size_t last;
};

// Workers asked for, no more than the machine runs at once, nor than the
// study has profiles or samples to keep busy; 0 to stay on R's thread.
std::size_t worker_count(std::size_t asked, std::size_t n_profiles,
                         std::size_t n_samples) {
  if (n_samples < samples_per_worker) return 0;
  const std::size_t cores = std::thread::hardware_concurrency();
  if (cores > 0) asked = std::min(asked, cores);
  return std::max<std::size_t>(
      1, std::min({asked, n_profiles, n_samples / samples_per_worker}));
}

// Contiguous chunks of about equal numbers of samples, in the order of the
// profiles; none is empty.
std::vector<Chunk> chunks_of(const Offsets& offsets, std::size_t n_workers) {
  const std::size_t n_profiles = offsets.size() - 1;
  const std::size_t n_samples = offsets.back();
  std::vector<Chunk> out;
  std::size_t first = 0;
  for (std::size_t k = 1; k <= n_workers && first < n_profiles; ++k) {
    std::size_t last = n_profiles;
    if (k < n_workers) {
      const std::size_t target = n_samples / n_workers * k;
      last = offsets.lower_bound(first, n_profiles, target);
    }
    if (last > first) out.push_back({first, last});
    first = std::max(first, last);
  }
  return out;
}

// What a pass computes of each profile: all its figures, or only what
// becomes of its samples.
enum class Scope { figures, fates };

// Analyses the profiles of `chunk` in order and hands each one's result and
// workspace, with its first sample, to `use`. Runs on a worker: R's API is
// not called.
template <typename Use>
void analyse_chunk(const StudyInputs& inputs,
                   const Offsets& offsets,
                   const core::AnalysisSettings& settings, Scope scope,
                   Chunk chunk, core::Cancel cancel, const Use& use) {
  core::ProfileWorkspace work;
  core::ProfileResult result;
  const bool same_for_all = inputs.same_for_all();
  core::Dosing dosing;
  core::TerminalChoice choice;
  for (std::size_t p = chunk.first; p < chunk.last; ++p) {
    if (cancel.requested()) return;
    // Checked in this order, so that a profile with several faults always
    // names the same one. Settings shared by all are read (and checked)
    // with the chunk's first profile only.
    const core::ProfileSamples samples =
        inputs.samples(p, offsets[p], offsets[p + 1] - offsets[p]);
    if (p == chunk.first || !same_for_all) {
      dosing = inputs.dosing(p);
      choice = inputs.choice(p);
    }
    if (scope == Scope::fates) {
      core::settle_samples(samples, dosing, choice, settings, work, result,
                           cancel);
    } else {
      core::analyse_profile(samples, dosing, choice, settings, work, result,
                            cancel);
    }
    if (cancel.requested()) return;
    use(p, offsets[p], result, work);
  }
}

// Analyses every profile of the study on `threads` workers at most, to the
// `scope` asked for; `use` must write only what belongs to the profile it is
// handed.
template <typename Use>
void analyse_profiles(SEXP time, SEXP conc, SEXP offsets_s,
                      const Settings& settings_s,
                      Scope scope, const Use& use) {
  if (TYPEOF(time) != REALSXP || TYPEOF(conc) != REALSXP) {
    Rcpp::stop("study pass: `time` and `conc` must be double vectors");
  }
  if (Rf_xlength(time) != Rf_xlength(conc)) {
    Rcpp::stop("study pass: `time` and `conc` must have the same length");
  }
  const Offsets offsets(offsets_s, Rf_xlength(time));
  const core::AnalysisSettings settings = read_settings(settings_s);
  const std::size_t threads = static_cast<std::size_t>(
      code_setting(settings_s, key::threads, 1, INT_MAX));
  const std::size_t n_profiles = offsets.size() - 1;
  const StudyInputs inputs(time, conc, settings_s, n_profiles);
  const std::size_t n_workers =
      worker_count(threads, n_profiles, offsets.back());
  if (n_workers == 0) {
    analyse_chunk(inputs, offsets, settings, scope, {0, n_profiles},
                  core::Cancel(), use);
    return;
  }
  const std::vector<Chunk> chunks = chunks_of(offsets, n_workers);
  workers::run_jobs(chunks.size(), [&](std::size_t k, core::Cancel cancel) {
    analyse_chunk(inputs, offsets, settings, scope, chunks[k], cancel, use);
  });
}

std::size_t profile_count(SEXP offsets) {
  // Called before read_offsets has checked anything. Subtracting 1 from a length of 0 and casting
  // would give a huge row count, so an empty vector yields 0 here and is refused later with a
  // proper message.
  return Rf_xlength(offsets) > 0 ? static_cast<std::size_t>(Rf_xlength(offsets) - 1)
                                 : 0;
}

// On Linux, huge pages are asked for a large column, which would otherwise
// be faulted in 4 KB at a time at a cost near that of its analysis.
void advise_huge_pages(void* values, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // A column smaller than a huge page (2 MB on x86-64) cannot hold one.
  constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
  if (bytes < huge_page_bytes) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(values);
  const std::uintptr_t end = begin + bytes;
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = end / page * page;
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)values;
  (void)bytes;
#endif
}

// A column of `rows` cells of R type `Type`, allocated on R's thread and
// left unfilled by R: the pass writes every cell, or fails and hands back
// nothing. The workers write its cells without R.
template <int Type>
struct FilledColumn {
  explicit FilledColumn(std::size_t rows)
      : vector(Rcpp::no_init(static_cast<R_xlen_t>(rows))),
        cells(vector.begin()) {}

  Rcpp::Vector<Type> vector;
  typename Rcpp::traits::storage_type<Type>::type* cells;
};

// The texts of `unread`, the names of the figures R does not read (none
// when NULL), and whether a name is among them.
class UnreadFigures {
 public:
  explicit UnreadFigures(SEXP unread) {
    if (unread == R_NilValue) return;
    for (R_xlen_t k = 0; k < Rf_xlength(unread); ++k) {
      names_.push_back(CHAR(STRING_ELT(unread, k)));
    }
  }

  bool has(const char* name) const {
    for (const char* unread : names_) {
      if (unread[0] == name[0] && std::strcmp(unread, name) == 0) return true;
    }
    return false;
  }

 private:
  std::vector<const char*> names_;
};

// The columns the pass fills, a list of vectors by name (integers where
// `whole`, else doubles), allocated on R's thread and left unfilled by R:
// the pass writes every cell, or fails and hands back nothing. The workers
// write through data(), without R. Columns named in `unread` (text; none
// when NULL), which R does not read, are written to scratch columns of our
// own, not to R's heap, and left out of the list.
class ResultColumns {
 public:
  ResultColumns(std::size_t rows, const Rcpp::CharacterVector& names,
                const std::vector<bool>& whole, SEXP unread = R_NilValue)
      : data_(static_cast<std::size_t>(names.size())) {
    const UnreadFigures unread_figures(unread);
    std::vector<R_xlen_t> read;
    for (std::size_t j = 0; j < data_.size(); ++j) {
      const R_xlen_t at = static_cast<R_xlen_t>(j);
      if (!unread_figures.has(CHAR(STRING_ELT(names, at)))) {
        read.push_back(at);
      } else if (whole[j]) {
        whole_scratch_.resize(rows);
        data_[j] = whole_scratch_.data();
      } else {
        scratch_.resize(rows);
        data_[j] = scratch_.data();
      }
    }
    list_ = Rcpp::List(static_cast<R_xlen_t>(read.size()));
    Rcpp::CharacterVector read_names(static_cast<R_xlen_t>(read.size()));
    const R_xlen_t length = static_cast<R_xlen_t>(rows);
    for (std::size_t k = 0; k < read.size(); ++k) {
      const std::size_t j = static_cast<std::size_t>(read[k]);
      // Each column is held by the list as soon as it is made.
      SEXP column = Rf_allocVector(whole[j] ? INTSXP : REALSXP, length);
      SET_VECTOR_ELT(list_, static_cast<R_xlen_t>(k), column);
      data_[j] = whole[j] ? static_cast<void*>(INTEGER(column))
                          : static_cast<void*>(REAL(column));
      advise_huge_pages(data_[j], rows * (whole[j] ? sizeof(int) : sizeof(double)));
      read_names[static_cast<R_xlen_t>(k)] = names[read[k]];
    }
    list_.names() = read_names;
  }

  void* const* data() const { return data_.data(); }
  Rcpp::List list() const { return list_; }

 private:
  Rcpp::List list_;
  std::vector<void*> data_;
  std::vector<double> scratch_;
  std::vector<int> whole_scratch_;
};

SEXP unread_setting(const Settings& settings) {
  SEXP x = settings[key::unread_figures];
  if (TYPEOF(x) != STRSXP) {
    Rcpp::stop("study pass: `settings$%s` must be text", key::unread_figures);
  }
  return x;
}

Rcpp::List analyse_study(SEXP time, SEXP conc, SEXP offsets,
                         const Settings& settings) {
  const std::size_t n_profiles = profile_count(offsets);
  const std::size_t n_partial = Rf_xlength(settings[key::partial_start]);
  const ResultColumns out(n_profiles, column_names(n_partial),
                          whole_columns(columns, n_partial),
                          unread_setting(settings));
  void* const* values = out.data();
  analyse_profiles(time, conc, offsets, settings, Scope::figures,
                   [=](std::size_t p, std::size_t, const Result& result,
                       const core::ProfileWorkspace&) {
                     write_row(columns, result, values, p);
                     for (std::size_t j = 0; j < n_partial; ++j) {
                       static_cast<double*>(values[n_columns + j])[p] =
                           result.partial[j];
                     }
                   });
  return out.list();
}

using Fate = core::SampleFate;

// Takes the array by reference so that its length is deduced; passed as a pointer, the length
// would be lost.
template <std::size_t N>
Rcpp::CharacterVector name_list(const char* const (&names)[N]) {
  Rcpp::CharacterVector out(N);
  for (std::size_t i = 0; i < N; ++i) out[i] = names[i];
  return out;
}

// What became of each sample, by the names of FateColumns::list(), in its
// order; R reads them by name.
const char* const fate_names[] = {"time_after_dose", "predose", "blq_position",
                                  "conc_used", "lambda_z"};

// One column per fate, typed as the table of samples shows it: times and
// concentrations as doubles, whether pre-dose and in the terminal phase as
// logicals, and the code of the BLQ position (blq_none when not BLQ) as an
// integer. No huge pages are asked for these columns, one cell per sample:
// where memory is fragmented the kernel compacts it before handing one out,
// which cost a study of 1.6 million samples some 40 ms more, where faulting
// them in 4 KB at a time costs about 12.
class FateColumns {
 public:
  explicit FateColumns(std::size_t rows)
      : time_after_dose_(rows), predose_(rows), blq_position_(rows),
        conc_used_(rows), lambda_z_(rows) {}

  void write(const Fate& fate, std::size_t at) const {
    time_after_dose_.cells[at] = fate.time_after_dose;
    predose_.cells[at] = fate.predose;
    blq_position_.cells[at] = fate.blq;
    conc_used_.cells[at] = fate.conc_used;
    lambda_z_.cells[at] = fate.lambda_z;
  }

  Rcpp::List list() const {
    Rcpp::List out = Rcpp::List::create(
        time_after_dose_.vector, predose_.vector, blq_position_.vector,
        conc_used_.vector, lambda_z_.vector);
    out.names() = name_list(fate_names);
    return out;
  }

 private:
  FilledColumn<REALSXP> time_after_dose_;
  FilledColumn<LGLSXP> predose_;
  FilledColumn<INTSXP> blq_position_;
  FilledColumn<REALSXP> conc_used_;
  FilledColumn<LGLSXP> lambda_z_;
};

// One value per sample in each column: what became of it in the analysis.
Rcpp::List sample_fates(SEXP time, SEXP conc, SEXP offsets,
                        const Settings& settings) {
  const FateColumns out(static_cast<std::size_t>(Rf_xlength(time)));
  analyse_profiles(time, conc, offsets, settings, Scope::fates,
                   [&out](std::size_t, std::size_t first, const Result&,
                          const core::ProfileWorkspace& work) {
                     for (std::size_t i = 0; i < work.fate.size(); ++i) {
                       out.write(work.fate[i], first + i);
                     }
                   });
  return out.list();
}

// Gives a named integer vector, so R can look up a code by its name. The table's length is part of
// the argument type and cannot disagree with the table.
template <std::size_t N>
Rcpp::IntegerVector code_table(const core::CodeName (&table)[N]) {
  Rcpp::IntegerVector codes(N);
  Rcpp::CharacterVector names(N);
  for (std::size_t i = 0; i < N; ++i) {
    codes[i] = table[i].code;
    names[i] = table[i].name;
  }
  codes.names() = names;
  return codes;
}

// Everything R must know to talk to the pass, stated here once: the code
// tables, the settings it reads and the columns it returns.
Rcpp::List contract() {
  return Rcpp::List::create(
      Rcpp::Named("auc_methods") = code_table(core::interp_method_names),
      Rcpp::Named("weightings") = code_table(core::weighting_names),
      Rcpp::Named("routes") = code_table(core::route_names),
      Rcpp::Named("notes") = code_table(core::note_names),
      Rcpp::Named("lambda_z_methods") =
          code_table(core::lambda_z_method_names),
      Rcpp::Named("blq_actions") = code_table(core::blq_action_names),
      Rcpp::Named("blq_positions") = code_table(core::blq_position_names),
      Rcpp::Named("figures") = column_names_of(columns),
      Rcpp::Named("partial_figure_prefix") = partial_prefix,
      Rcpp::Named("time_tolerance") = core::time_tolerance,
      Rcpp::Named("fates") = name_list(fate_names),
      Rcpp::Named("shared_settings") = name_list(shared_settings),
      Rcpp::Named("per_profile_settings") = name_list(per_profile_settings),
      Rcpp::Named("per_sample_settings") = name_list(per_sample_settings),
      Rcpp::Named("run_settings") = name_list(run_settings));
}

}  // namespace

// Runs `pass`, with a fault of a profile raised on R's thread and a lack of
// memory said in our own words.
template <typename Pass>
SEXP guarded(Pass pass, SEXP time) {
  try {
    return pass();
  } catch (const InvalidProfile& e) {
    Rcpp::stop(std::string(e.what()));
  } catch (const std::bad_alloc&) {
    Rcpp::stop("not enough memory to analyse a study of %.0f samples",
               static_cast<double>(Rf_xlength(time)));
  }
}

extern "C" SEXP _quenfold_nca_study(SEXP time, SEXP conc, SEXP offsets,
                                    SEXP settings) {
  BEGIN_RCPP
  return guarded(
      [&] { return analyse_study(time, conc, offsets, Settings(settings)); },
                 time);
  END_RCPP
}

extern "C" SEXP _quenfold_nca_sample_fates(SEXP time, SEXP conc, SEXP offsets,
                                           SEXP settings) {
  BEGIN_RCPP
  return guarded(
      [&] { return sample_fates(time, conc, offsets, Settings(settings)); },
                 time);
  END_RCPP
}

extern "C" SEXP _quenfold_nca_contract() {
  // Needs no study data and keeps no state, so R can call it at any time, including before the
  // first analysis.
  BEGIN_RCPP
  return contract();
  END_RCPP
}
