// NCA of one profile on the numeric core: the samples after the dose, the
// concentration at dose time, exposure, areas, partial windows, the dosing
// interval of a steady state and the best-fit terminal phase. Plain C++, like
// the core; the study pass runs it over every profile of a study.
#ifndef QUENFOLD_PROFILE_ANALYSIS_H
#define QUENFOLD_PROFILE_ANALYSIS_H

#include "nca_core.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace quenfold::core {

enum route_code : int {
  route_extravascular = 0,
  route_bolus = 1,
  route_infusion = 2
};

bool is_route(int code);

// Why a profile has no terminal phase.
enum note_code : int {
  note_none = 0,
  note_no_positive = 1,
  note_few_points = 2,
  note_no_lambda = 3,
  note_chosen_too_few = 4,    // fewer than 2 positive chosen samples
  note_chosen_no_lambda = 5,  // the chosen samples do not decline
  note_no_samples = 6,        // no sample after the dose
  note_empty_interval = 7     // no sample in the dosing interval
};

// How the terminal phase was chosen.
enum lambda_z_method : int {
  lz_none = 0,
  lz_best_fit = 1,
  lz_range = 2,
  lz_points = 3
};

// What a sample below the limit of quantification becomes.
enum blq_action : int {
  blq_zero = 0,
  blq_drop = 1,
  blq_lloq = 2,
  blq_half_lloq = 3,
  blq_value = 4
};

struct BlqRule {
  int action;
  double value;  // for blq_value
};

// By position: before the first quantifiable sample, between quantifiable
// samples, after the last one.
struct BlqRules {
  BlqRule leading{blq_zero, 0};
  BlqRule inner{blq_drop, 0};
  BlqRule trailing{blq_zero, 0};
};

// Settings shared by every profile of a study.
struct AnalysisSettings {
  int method = interp_lin_up_log_down;
  // Whether the Cmax sample is left out of the terminal phase; by route when
  // not given (kept for a bolus, whose curve peaks at dose time).
  enum class cmax_rule { by_route, exclude, include } cmax = cmax_rule::by_route;
  BestFitRule terminal;  // min_points is set per profile
  BlqRules blq;
  std::vector<double> partial_start;
  std::vector<double> partial_end;
  // A dosing interval that ends at most this long after the last sample,
  // where no terminal phase can extrapolate, ends with that sample's
  // concentration carried to tau (0: never).
  double end_tolerance = 0;
};

inline constexpr CodeName route_names[] = {
    {route_extravascular, "extravascular"},
    {route_bolus, "bolus"},
    {route_infusion, "infusion"}};

inline constexpr CodeName note_names[] = {
    {note_no_positive, "no_positive"},
    {note_few_points, "few_points"},
    {note_no_lambda, "no_lambda"},
    {note_chosen_too_few, "chosen_too_few"},
    {note_chosen_no_lambda, "chosen_no_lambda"},
    {note_no_samples, "no_samples"},
    {note_empty_interval, "empty_interval"}};

inline constexpr CodeName lambda_z_method_names[] = {
    {lz_best_fit, "best fit"}, {lz_range, "range"}, {lz_points, "points"}};

inline constexpr CodeName blq_action_names[] = {
    {blq_zero, "zero"},
    {blq_drop, "drop"},
    {blq_lloq, "lloq"},
    {blq_half_lloq, "half_lloq"},
    {blq_value, "value"}};

// One profile's samples. The flag arrays (1 for true) may be null when the
// study has none; a concentration may be NaN only for a BLQ sample.
struct ProfileSamples {
  const double* t = nullptr;
  const double* c = nullptr;
  std::size_t n = 0;
  const int* blq = nullptr;
  const double* lloq = nullptr;
  const int* lz_exclude = nullptr;  // never in the terminal phase
  const int* lz_include = nullptr;  // the terminal phase, when any is set
};

// The terminal phase asked for one profile: the best fit among samples
// after `start_after`, or the samples of [range_start, range_end].
struct TerminalChoice {
  bool points_chosen = false;  // the analyst flagged samples to fit
  std::size_t min_points = 3;
  double start_after = -INFINITY;
  double range_start = NAN;
  double range_end = NAN;
  bool has_range() const { return !std::isnan(range_start); }
};

// How one profile was dosed. Times of the samples are on the study's axis;
// everything the analysis reports is time after `dose_time`.
struct Dosing {
  int route = route_extravascular;
  double duration = 0;     // of an infusion
  double dose_time = 0;
  double tau = NAN;        // dosing interval; NaN: none
  // At steady state the pre-dose level is not 0. A first dose may have an
  // interval without being at steady state.
  bool steady_state = false;
  // An earlier dose came before this one, so a sample at the dose time is
  // the trough drawn before it: for a bolus, no C0.
  bool after_earlier_dose = false;
  bool has_interval() const { return !std::isnan(tau); }
};

struct ProfileResult {
  double cmax = missing;
  double tmax = missing;
  double cmin = missing;
  double tmin = missing;
  double clast = missing;
  double tlast = missing;
  double nobs = 0;
  double n_predose = 0;
  double c0 = missing;       // concentration at dose time
  double auclst = missing;
  double aucall = missing;
  double aumclst = missing;
  double aucback = missing;  // a bolus's area before its first sample
  double tlag = missing;
  double n_blq = 0;
  double n_dropped = 0;  // by the BLQ rules
  double auctau = missing;
  double aumctau = missing;
  double ctau = missing;
  // CTAU lies between Tlast and a later zero sample, so it was interpolated
  // linearly towards that zero rather than along the terminal phase.
  bool ctau_towards_zero = false;
  bool ctau_carried = false;  // by the end tolerance, from the last sample
  bool cmax_excluded = false;  // the Cmax sample was no best-fit candidate
  int note = note_none;
  int lz_method = lz_none;
  WindowFit terminal;
  Extrapolation extrapolation;  // of the terminal phase, missing without one
  std::vector<double> partial;
};

// What became of one sample of a profile, for a reviewer's table.
enum blq_position : int {
  blq_none = 0,
  blq_leading = 1,
  blq_inner = 2,
  blq_trailing = 3
};

inline constexpr CodeName blq_position_names[] = {
    {blq_leading, "leading"}, {blq_inner, "inner"}, {blq_trailing, "trailing"}};

struct SampleFate {
  double time_after_dose = missing;  // 0 within the time tolerance of the dose
  bool predose = false;
  int blq = blq_none;
  double conc_used = missing;  // missing when pre-dose or dropped
  bool lambda_z = false;       // in the terminal phase
};

// Values of the samples after the dose behind one free slot, where the
// profile's curve puts its point at dose time when it has no sample there:
// the curve is then this same memory, and no copy of the samples.
class SlottedValues {
 public:
  // Empty, with room for n values, which are then pushed one at a time.
  void clear(std::size_t n) {
    v_.clear();
    v_.reserve(n + 1);
    v_.push_back(0);
  }
  void push_back(double x) { v_.push_back(x); }
  void resize(std::size_t n) { v_.resize(n + 1); }
  std::size_t size() const { return v_.size() - 1; }
  bool empty() const { return v_.size() == 1; }
  double& operator[](std::size_t i) { return v_[i + 1]; }
  double operator[](std::size_t i) const { return v_[i + 1]; }
  const double* begin() const { return v_.data() + 1; }
  const double* end() const { return v_.data() + v_.size(); }
  double front() const { return v_[1]; }
  double back() const { return v_.back(); }
  // The free slot, followed by the values.
  double* slotted() { return v_.data(); }

 private:
  std::vector<double> v_{0.0};
};

struct ProfileWorkspace {
  std::vector<SampleFate> fate;  // one per sample handed to the analysis
  std::vector<std::size_t> origin;  // the sample each post-dose one came from
  std::vector<std::size_t> candidate_origin;
  SlottedValues t;  // the samples after the dose, time after dose
  SlottedValues c;
  // Flags of the samples after the dose, left empty when the study has none
  // of the kind (lloq goes with blq).
  std::vector<char> blq;
  std::vector<double> lloq;
  std::vector<char> lz_exclude;
  std::vector<char> lz_include;
  std::vector<Areas> from_dose;  // both areas from the dose to each curve point
  std::vector<double> candidate_t;
  std::vector<double> candidate_c;
  FitWorkspace fit;
};

// Times ascending and unique, every value finite but the concentrations of
// BLQ samples. What became of each sample is left in `work.fate`. Once
// `cancel` is requested it returns early, and `out` and `work` mean nothing.
void analyse_profile(const ProfileSamples& samples, const Dosing& dosing,
                     const TerminalChoice& choice,
                     const AnalysisSettings& settings, ProfileWorkspace& work,
                     ProfileResult& out, Cancel cancel = Cancel());

// The steps of analyse_profile() that decide what becomes of each sample:
// which come after the dose, what the BLQ rules make of them, and which the
// terminal phase is fitted to. The areas, and the figures read from them,
// are left unset. Returns whether the profile has any left to compute.
bool settle_samples(const ProfileSamples& samples, const Dosing& dosing,
                    const TerminalChoice& choice,
                    const AnalysisSettings& settings, ProfileWorkspace& work,
                    ProfileResult& out, Cancel cancel = Cancel());

}  // namespace quenfold::core

#endif
