#include "profile_analysis.h"

#include <algorithm>
#include <cmath>

namespace quenfold::core {

bool is_route(int code) {
  return code == route_extravascular || code == route_bolus ||
         code == route_infusion;
}

namespace {

// A bolus's concentration at time 0: the sample there, else back-extrapolated
// log-linearly from the first two samples when they fall, else the first
// positive concentration.
double bolus_c0(const double* t, const double* c, std::size_t n) {
  if (t[0] == 0) return c[0];
  if (n >= 2 && c[0] > c[1] && c[1] > 0) {
    const double slope = (std::log(c[1]) - std::log(c[0])) / (t[1] - t[0]);
    return std::exp(std::log(c[0]) - slope * t[0]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (c[i] > 0) return c[i];
  }
  return missing;
}

void summarise_exposure(const double* t, const double* c, std::size_t n,
                        ProfileResult& out) {
  out.nobs = static_cast<double>(n);
  if (n == 0) return;
  out.cmax = c[0];
  out.tmax = t[0];
  out.cmin = c[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (c[i] > out.cmax) {
      out.cmax = c[i];
      out.tmax = t[i];
    }
    if (c[i] < out.cmin) out.cmin = c[i];
  }
  for (std::size_t i = n; i-- > 0;) {
    if (c[i] > 0) {
      out.clast = c[i];
      out.tlast = t[i];
      return;
    }
  }
}

// The samples with the concentration at time 0 in front when the first
// sample comes later.
void build_curve(const double* t, const double* c, std::size_t n, double c0,
                 ProfileWorkspace& work) {
  work.curve_t.clear();
  work.curve_c.clear();
  if (t[0] > 0) {
    work.curve_t.push_back(0);
    work.curve_c.push_back(c0);
  }
  work.curve_t.insert(work.curve_t.end(), t, t + n);
  work.curve_c.insert(work.curve_c.end(), c, c + n);
}

double area(const ProfileWorkspace& work, const AnalysisSettings& settings,
            double tmax, double lower, double upper, bool aumc) {
  return curve_area(work.curve_t.data(), work.curve_c.data(),
                    work.curve_t.size(), settings.method, tmax, lower, upper,
                    aumc, segment_ends::sampled);
}

// The samples that may belong to the terminal phase: positive, after Cmax
// (or from it), after `start_after` and not before an infusion ends.
void select_candidates(const double* t, const double* c, std::size_t n,
                       const AnalysisSettings& settings, double tmax,
                       ProfileWorkspace& work) {
  const double infusion_end =
      (settings.route == route_infusion) ? settings.duration : -INFINITY;
  work.candidate_t.clear();
  work.candidate_c.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const bool after_cmax = settings.exclude_cmax ? t[i] > tmax : t[i] >= tmax;
    if (after_cmax && c[i] > 0 && t[i] > settings.start_after &&
        t[i] >= infusion_end) {
      work.candidate_t.push_back(t[i]);
      work.candidate_c.push_back(c[i]);
    }
  }
}

// Observed area of each window up to TLST, plus the terminal exponential
// clast * exp(-lambda * (t - tlast)) integrated over the rest of it.
void partial_areas(const AnalysisSettings& settings,
                   const ProfileWorkspace& work, ProfileResult& out) {
  const double lambda = out.terminal.lambda;
  for (std::size_t j = 0; j < settings.partial_start.size(); ++j) {
    const double start = settings.partial_start[j];
    const double end = settings.partial_end[j];
    const double observed = area(work, settings, out.tmax, start,
                                 std::min(end, out.tlast), false);
    if (!(end > out.tlast)) {
      out.partial[j] = observed;
    } else if (std::isnan(lambda)) {
      out.partial[j] = missing;
    } else {
      const double from = std::max(start, out.tlast);
      const double tail = out.clast *
                          (std::exp(-lambda * (from - out.tlast)) -
                           std::exp(-lambda * (end - out.tlast))) /
                          lambda;
      out.partial[j] = observed + tail;
    }
  }
}

}  // namespace

void analyse_profile(const double* t, const double* c, std::size_t n,
                     const AnalysisSettings& settings, ProfileWorkspace& work,
                     ProfileResult& out) {
  out = ProfileResult();
  out.partial.assign(settings.partial_start.size(), missing);
  summarise_exposure(t, c, n, out);
  if (std::isnan(out.tlast)) {
    out.note = note_no_positive;
    return;
  }
  const bool bolus = settings.route == route_bolus;
  out.c0 = bolus ? bolus_c0(t, c, n) : 0;
  build_curve(t, c, n, out.c0, work);
  out.auclst = area(work, settings, out.tmax, 0, out.tlast, false);
  out.aucall = (t[n - 1] > out.tlast)
                   ? area(work, settings, out.tmax, 0, INFINITY, false)
                   : out.auclst;
  out.aumclst = area(work, settings, out.tmax, 0, out.tlast, true);
  if (bolus) out.aucback = area(work, settings, out.tmax, 0, t[0], false);

  select_candidates(t, c, n, settings, out.tmax, work);
  if (work.candidate_t.size() < settings.terminal.min_points) {
    out.note = note_few_points;
  } else {
    out.terminal = best_fit_window(work.candidate_t.data(),
                                   work.candidate_c.data(),
                                   work.candidate_t.size(), settings.terminal,
                                   work.fit);
    if (std::isnan(out.terminal.lambda)) out.note = note_no_lambda;
  }
  partial_areas(settings, work, out);
}

}  // namespace quenfold::core
