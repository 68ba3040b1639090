// NCA of one profile on the numeric core: exposure, C0, areas, partial
// windows and the best-fit terminal phase. Plain C++, like the core; the
// study pass runs it over every profile of a study.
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

struct AnalysisSettings {
  int method = interp_lin_up_log_down;
  int route = route_extravascular;
  double duration = 0;  // of an infusion
  bool exclude_cmax = true;
  double start_after = -INFINITY;
  BestFitRule terminal;
  std::vector<double> partial_start;
  std::vector<double> partial_end;
};

struct ProfileResult {
  double cmax = missing;
  double tmax = missing;
  double cmin = missing;
  double clast = missing;
  double tlast = missing;
  double nobs = 0;
  double c0 = missing;
  double auclst = missing;
  double aucall = missing;
  double aumclst = missing;
  double aucback = missing;  // a bolus's area before its first sample
  int note = note_none;
  WindowFit terminal;
  std::vector<double> partial;
};

struct ProfileWorkspace {
  std::vector<double> curve_t;
  std::vector<double> curve_c;
  std::vector<double> candidate_t;
  std::vector<double> candidate_c;
  FitWorkspace fit;
};

// `t` ascending and unique, every value finite.
void analyse_profile(const double* t, const double* c, std::size_t n,
                     const AnalysisSettings& settings, ProfileWorkspace& work,
                     ProfileResult& out);

}  // namespace quenfold::core

#endif
