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
  note_no_lambda = 3
};

// Settings shared by every profile of a study.
struct AnalysisSettings {
  int method = interp_lin_up_log_down;
  // Whether the Cmax sample is left out of the terminal phase; by route when
  // not given (kept for a bolus, whose curve peaks at dose time).
  enum class cmax_rule { by_route, exclude, include } cmax = cmax_rule::by_route;
  double start_after = -INFINITY;
  BestFitRule terminal;
  std::vector<double> partial_start;
  std::vector<double> partial_end;
};

// How one profile was dosed. Times of the samples are on the study's axis;
// everything the analysis reports is time after `dose_time`.
struct Dosing {
  int route = route_extravascular;
  double duration = 0;     // of an infusion
  double dose_time = 0;
  double tau = NAN;        // dosing interval at steady state; NaN: single dose
  bool steady_state() const { return !std::isnan(tau); }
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
  double auctau = missing;
  double aumctau = missing;
  double ctau = missing;
  int note = note_none;
  WindowFit terminal;
  std::vector<double> partial;
};

struct ProfileWorkspace {
  std::vector<double> t;  // the samples after the dose, time after dose
  std::vector<double> c;
  std::vector<double> curve_t;  // the same with the dose-time concentration
  std::vector<double> curve_c;
  std::vector<double> candidate_t;
  std::vector<double> candidate_c;
  FitWorkspace fit;
};

// `t` ascending and unique, every value finite.
void analyse_profile(const double* t, const double* c, std::size_t n,
                     const Dosing& dosing, const AnalysisSettings& settings,
                     ProfileWorkspace& work, ProfileResult& out);

}  // namespace quenfold::core

#endif
