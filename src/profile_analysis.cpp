#include "profile_analysis.h"

#include <algorithm>
#include <cmath>

namespace quenfold::core {

bool is_route(int code) {
  return code == route_extravascular || code == route_bolus ||
         code == route_infusion;
}

namespace {

inline bool flag(const int* flags, std::size_t i) {
  return flags != nullptr && flags[i] == 1;
}

// A flag of a sample after the dose; none is set when the study has none.
inline bool flag(const std::vector<char>& flags, std::size_t i) {
  return !flags.empty() && flags[i];
}

// Empties a buffer, with room for n values when it will be used.
template <typename Buffer>
void clear_buffer(Buffer& buffer, bool used, std::size_t n) {
  buffer.clear();
  if (used) buffer.reserve(n);
}

// Empties the buffers of a profile's samples, with room for n: grown value by
// value, the fresh memory of a long profile is mapped in the loops that
// look for a stop, never in one long copy. The buffers of flags the study
// does not have stay empty.
void clear_samples(ProfileWorkspace& work, const ProfileSamples& in) {
  const std::size_t n = in.n;
  clear_buffer(work.fate, true, n);
  clear_buffer(work.origin, true, n);
  work.t.clear(n);
  work.c.clear(n);
  clear_buffer(work.blq, in.blq != nullptr, n);
  clear_buffer(work.lloq, in.blq != nullptr, n);
  clear_buffer(work.lz_exclude, in.lz_exclude != nullptr, n);
  clear_buffer(work.lz_include, in.lz_include != nullptr, n);
}

// Shortens a buffer of flags to n, unless the study has none.
template <typename T>
void keep_first(std::vector<T>& flags, std::size_t n) {
  if (!flags.empty()) flags.resize(n);
}

// The samples after the dose, on time after dose, with their flags. Earlier
// samples are pre-dose, and so is a bolus's sample at dose time unless it
// is positive and quantifiable: the curve of a bolus starts from C0 there.
// After an earlier dose that sample is always the trough drawn before the
// bolus.
void post_dose_samples(const ProfileSamples& in, const Dosing& dosing,
                       Cancel cancel, ProfileWorkspace& work,
                       ProfileResult& out) {
  const bool bolus = dosing.route == route_bolus;
  clear_samples(work, in);
  for (std::size_t i = 0; i < in.n; ++i) {
    if (cancel.stop_at(i)) return;
    double after_dose = in.t[i] - dosing.dose_time;
    // Rounding noise must not move a sample off the dose: every later rule
    // sees exactly 0.
    if (std::fabs(after_dose) <= time_tolerance) after_dose = 0;
    // Made in place: a copy of a fate built aside costs more than its fields.
    SampleFate& fate = work.fate.emplace_back();
    fate.time_after_dose = after_dose;
    const bool blq = flag(in.blq, i);
    if (after_dose < 0 ||
        (bolus && after_dose == 0 &&
         (dosing.after_earlier_dose || blq || !(in.c[i] > 0)))) {
      out.n_predose += 1;
      fate.predose = true;
      continue;
    }
    work.origin.push_back(i);
    work.t.push_back(after_dose);
    work.c.push_back(in.c[i]);
    if (in.blq != nullptr) {
      work.blq.push_back(blq);
      work.lloq.push_back(in.lloq ? in.lloq[i] : missing);
    }
    if (in.lz_exclude != nullptr) {
      work.lz_exclude.push_back(flag(in.lz_exclude, i));
    }
    if (in.lz_include != nullptr) {
      work.lz_include.push_back(flag(in.lz_include, i));
    }
  }
}

int position_of(std::size_t i, std::size_t first_quantified,
                std::size_t last_quantified) {
  if (i < first_quantified) return blq_leading;
  if (i > last_quantified) return blq_trailing;
  return blq_inner;
}

const BlqRule& rule_for(const BlqRules& rules, int position) {
  if (position == blq_leading) return rules.leading;
  if (position == blq_trailing) return rules.trailing;
  return rules.inner;
}

// Without BLQ flags every sample is used as it was measured.
void use_measured(Cancel cancel, ProfileWorkspace& work) {
  for (std::size_t i = 0; i < work.t.size(); ++i) {
    if (cancel.stop_at(i)) return;
    work.fate[work.origin[i]].conc_used = work.c[i];
  }
}

// Each BLQ sample becomes what the rule for its position says, or is
// dropped. Without any quantifiable sample every BLQ sample is leading.
void apply_blq_rules(const BlqRules& rules, Cancel cancel,
                     ProfileWorkspace& work, ProfileResult& out) {
  if (work.blq.empty()) {
    use_measured(cancel, work);
    return;
  }
  const std::size_t n = work.t.size();
  std::size_t first = n;
  std::size_t last = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (cancel.stop_at(i)) return;
    if (!work.blq[i]) {
      if (first == n) first = i;
      last = i;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (cancel.stop_at(i)) return;
    if (work.blq[i]) {
      out.n_blq += 1;
      const int position = position_of(i, first, last);
      work.fate[work.origin[i]].blq = position;
      const BlqRule& rule = rule_for(rules, position);
      if (rule.action == blq_drop) {
        out.n_dropped += 1;
        continue;
      }
      work.c[i] = rule.action == blq_zero        ? 0
                  : rule.action == blq_lloq      ? work.lloq[i]
                  : rule.action == blq_half_lloq ? work.lloq[i] / 2
                                                 : rule.value;
    }
    work.fate[work.origin[i]].conc_used = work.c[i];
    work.origin[kept] = work.origin[i];
    work.t[kept] = work.t[i];
    work.c[kept] = work.c[i];
    if (!work.lz_exclude.empty()) work.lz_exclude[kept] = work.lz_exclude[i];
    if (!work.lz_include.empty()) work.lz_include[kept] = work.lz_include[i];
    ++kept;
  }
  work.origin.resize(kept);
  work.t.resize(kept);
  work.c.resize(kept);
  keep_first(work.lz_exclude, kept);
  keep_first(work.lz_include, kept);
}

// Extravascular lag: the time of the last sample before the first positive
// concentration, 0 when the first sample is positive.
double lag_time(const ProfileWorkspace& work) {
  for (std::size_t i = 0; i < work.t.size(); ++i) {
    if (work.c[i] > 0) return (i == 0) ? 0 : work.t[i - 1];
  }
  return missing;
}

// Cmax and Cmin with the first times they are reached, over the samples of
// the dosing interval when there is one and over all samples otherwise; Clast
// and Tlast over all samples. Without a positive concentration there is no
// peak, hence no Tmax.
void summarise_exposure(const ProfileWorkspace& work, const Dosing& dosing,
                        Cancel cancel, ProfileResult& out) {
  const std::size_t n = work.t.size();
  out.nobs = static_cast<double>(n);
  std::size_t in_interval = n;
  if (dosing.has_interval()) {
    in_interval = static_cast<std::size_t>(
        std::upper_bound(work.t.begin(), work.t.end(),
                         dosing.tau + time_tolerance) -
        work.t.begin());
  }
  for (std::size_t i = 0; i < in_interval; ++i) {
    if (cancel.stop_at(i)) return;
    if (i == 0 || work.c[i] > out.cmax) {
      out.cmax = work.c[i];
      out.tmax = work.t[i];
    }
    if (i == 0 || work.c[i] < out.cmin) {
      out.cmin = work.c[i];
      out.tmin = work.t[i];
    }
  }
  if (!(out.cmax > 0)) out.tmax = missing;
  for (std::size_t i = n; i-- > 0;) {
    if (cancel.stop_at(i)) return;
    if (work.c[i] > 0) {
      out.clast = work.c[i];
      out.tlast = work.t[i];
      return;
    }
  }
}

// A bolus's C0 without a sample at dose time: back-extrapolated log-linearly
// from the first two samples when they fall, else the first positive
// concentration.
double back_extrapolated_c0(const ProfileWorkspace& work) {
  const SlottedValues& t = work.t;
  const SlottedValues& c = work.c;
  if (t.size() >= 2 && c[0] > c[1] && c[1] > 0) {
    const double slope = (std::log(c[1]) - std::log(c[0])) / (t[1] - t[0]);
    return std::exp(std::log(c[0]) - slope * t[0]);
  }
  for (double conc : c) {
    if (conc > 0) return conc;
  }
  return missing;
}

// Without a sample at dose time: C0 for a bolus, the smallest concentration
// of the interval at steady state (the pre-dose level is not 0 there), and
// 0 after a single dose.
double dose_time_conc(const ProfileWorkspace& work, const Dosing& dosing,
                      const ProfileResult& out) {
  if (work.t.front() == 0) return work.c.front();
  if (dosing.route == route_bolus) return back_extrapolated_c0(work);
  if (dosing.steady_state) return out.cmin;
  return 0;
}

// CTAU falls between Tlast and the zero sample after it: the curve there is
// the straight line towards that zero.
bool tau_towards_zero(const ProfileWorkspace& work, const ProfileResult& out,
                      double tau) {
  if (!(tau > out.tlast + time_tolerance)) return false;
  const auto next = std::upper_bound(work.t.begin(), work.t.end(),
                                     out.tlast + time_tolerance);
  return next != work.t.end() && tau < *next - time_tolerance;
}

// The profile's curve: its samples with the concentration at dose time in
// front, so that it starts at 0. Under log_after_tmax a bolus's first
// segment, the fall from its peak at dose time, is logarithmic like any fall
// after Tmax.
struct Curve {
  const double* t;
  const double* c;
  std::size_t n;
  int method;
  double tmax;
  bool bolus_head;
  Cancel cancel;
  // Both areas from the dose to each point, once sweep_areas() has run.
  const Areas* from_dose = nullptr;

  int segment_method(std::size_t i) const {
    return (bolus_head && i == 0) ? interp_lin_up_log_down : method;
  }
};

// The samples' own buffers, with the dose-time point put in their free slot
// when the first sample comes after the dose.
Curve build_curve(const Dosing& dosing, const AnalysisSettings& settings,
                  const ProfileResult& out, Cancel cancel,
                  ProfileWorkspace& work) {
  const bool prepended = work.t.front() > 0;
  const bool bolus_head = prepended && dosing.route == route_bolus &&
                          settings.method == interp_log_after_tmax;
  if (!prepended) {
    return {work.t.begin(), work.c.begin(), work.t.size(), settings.method,
            out.tmax, bolus_head, cancel};
  }
  work.t.slotted()[0] = 0;
  work.c.slotted()[0] = out.c0;
  return {work.t.slotted(), work.c.slotted(), work.t.size() + 1,
          settings.method, out.tmax, bolus_head, cancel};
}

// Both areas of the piece of segment i (from point i to i + 1) that ends at
// `hi`, after the segment's start and not after its end, as curve_areas()
// sums a piece that starts at the segment's start. Always inlined: returned
// from a call, the pair of areas went through memory at a cost near that of
// the arithmetic.
[[gnu::always_inline]] inline Areas piece_to(const Curve& curve, std::size_t i,
                                             double hi) {
  const double ta = curve.t[i];
  const double ca = curve.c[i];
  const double tb = curve.t[i + 1];
  const double cb = curve.c[i + 1];
  const bool logarithmic =
      interp_uses_log(curve.segment_method(i), curve.tmax, ta, ca, cb);
  const double c_hi = (hi == tb) ? cb
                                 : interp_conc(ca, cb, (hi - ta) / (tb - ta),
                                               logarithmic);
  return seg_areas(ta, ca, hi, c_hi, logarithmic);
}

// AUC added to AUC, AUMC to AUMC.
Areas plus(Areas a, Areas b) { return {a.auc + b.auc, a.aumc + b.aumc}; }

// The segment a bolus's curve starts with is summed on its own (see areas()).
std::size_t first_summed(const Curve& curve) {
  return curve.bolus_head ? 1 : 0;
}

// One sweep over the segments for every area that starts at the dose: the
// running sums, in the order in which curve_areas() adds the segments.
// Cut short by `cancel`, they are incomplete: nothing may read them.
void sweep_areas(Curve& curve, std::vector<Areas>& from_dose) {
  const std::size_t first = first_summed(curve);
  from_dose.clear();
  from_dose.reserve(curve.n);
  // Two plain sums rather than an Areas, so that they stay in registers.
  double auc = 0;
  double aumc = 0;
  for (std::size_t k = 0; k < curve.n; ++k) {
    if (curve.cancel.stop_at(k)) return;
    if (k > first) {
      const Areas piece = piece_to(curve, k - 1, curve.t[k]);
      auc += piece.auc;
      aumc += piece.aumc;
    }
    from_dose.push_back({auc, aumc});
  }
  curve.from_dose = from_dose.data();
}

// AUC and AUMC over [0, upper], read from the sweep: the same sums as
// areas(curve, 0, upper).
Areas areas_to(const Curve& curve, double upper) {
  if (!(upper >= 0)) return Areas();
  const std::size_t first = first_summed(curve);
  // The last point at or before `upper`; the curve starts at 0.
  const std::size_t j = static_cast<std::size_t>(
      std::upper_bound(curve.t, curve.t + curve.n, upper) - curve.t) - 1;
  Areas rest;
  if (j >= first) {
    rest = curve.from_dose[j];
    if (j + 1 < curve.n && upper > curve.t[j]) {
      rest = plus(rest, piece_to(curve, j, upper));
    }
  }
  if (!curve.bolus_head) return rest;
  Areas head;
  if (upper > 0) {
    head = plus(head, piece_to(curve, 0, std::min(upper, curve.t[1])));
  }
  return plus(head, rest);
}

// AUC and AUMC over [lower, upper].
Areas areas(const Curve& curve, double lower, double upper) {
  if (!curve.bolus_head) {
    return curve_areas(curve.t, curve.c, curve.n, curve.method, curve.tmax,
                       lower, upper, segment_ends::sampled, curve.cancel);
  }
  const Areas head = curve_areas(curve.t, curve.c, 2, curve.segment_method(0),
                                 curve.tmax, lower, upper,
                                 segment_ends::sampled);
  const Areas rest = curve_areas(curve.t + 1, curve.c + 1, curve.n - 1,
                                 curve.method, curve.tmax, lower, upper,
                                 segment_ends::sampled, curve.cancel);
  return {head.auc + rest.auc, head.aumc + rest.aumc};
}

// The sample at time x, else the curve interpolated by its rule; missing
// outside the curve.
double conc_on_curve(const Curve& curve, double x) {
  const double* end = curve.t + curve.n;
  const std::size_t i = static_cast<std::size_t>(
      std::lower_bound(curve.t, end, x - time_tolerance) - curve.t);
  if (i < curve.n && curve.t[i] <= x + time_tolerance) return curve.c[i];
  if (i == 0 || i == curve.n) return missing;
  const std::size_t a = i - 1;
  const bool logarithmic = interp_uses_log(
      curve.segment_method(a), curve.tmax, curve.t[a], curve.c[a], curve.c[i]);
  return interp_conc(curve.c[a], curve.c[i],
                     (x - curve.t[a]) / (curve.t[i] - curve.t[a]), logarithmic);
}

// Integral of t^k * clast * exp(-lambda * (t - tlast)) from a to b, k = 0
// (AUC) or 1 (AUMC): the terminal phase beyond the last sample.
double terminal_tail(const ProfileResult& out, double a, double b, bool aumc) {
  const double lambda = out.terminal.lambda;
  const double ea = std::exp(-lambda * (a - out.tlast));
  const double eb = std::exp(-lambda * (b - out.tlast));
  if (!aumc) return out.clast * (ea - eb) / lambda;
  const double inv = 1 / lambda;
  return out.clast * (ea * (a * inv + inv * inv) - eb * (b * inv + inv * inv));
}

// Beyond the last sample the curve follows the terminal phase when the last
// sample is positive (it is then Tlast), and stays at 0 after a trailing
// zero. Nothing is known of it when no sample was drawn after the dose.
bool tail_needs_lambda(const Curve& curve) {
  return curve.c[curve.n - 1] > 0;
}

bool sampled_after_dose(const Curve& curve) { return curve.t[curve.n - 1] > 0; }

// Area over [start, end]: the observed curve (trailing zeros included) up to
// the last sample, then the extrapolated rest. A window from the dose (or
// before it: the curve starts there) reads its observed part from the sweep.
double window_area(const Curve& curve, const ProfileResult& out, double start,
                   double end, bool aumc) {
  const double last = curve.t[curve.n - 1];
  const double upper = std::min(end, last);
  const Areas observed_areas =
      (start <= 0) ? areas_to(curve, upper) : areas(curve, start, upper);
  const double observed = aumc ? observed_areas.aumc : observed_areas.auc;
  if (!(end > last)) return observed;
  if (!sampled_after_dose(curve)) return missing;
  if (!tail_needs_lambda(curve)) return observed;
  if (std::isnan(out.terminal.lambda)) return missing;
  return observed + terminal_tail(out, std::max(start, last), end, aumc);
}

double window_conc(const Curve& curve, const ProfileResult& out, double x) {
  if (x <= curve.t[curve.n - 1] + time_tolerance) return conc_on_curve(curve, x);
  if (!sampled_after_dose(curve)) return missing;
  if (!tail_needs_lambda(curve)) return 0;
  if (std::isnan(out.terminal.lambda)) return missing;
  return out.clast * std::exp(-out.terminal.lambda * (x - out.tlast));
}

// The interval ends a little after the last sample, which no terminal phase
// can bridge: within the tolerance, the last concentration stands for the
// rest of the interval (a stated convention, never a silent rounding).
void carry_to_tau(const Curve& curve, double tau, double tolerance,
                  ProfileResult& out) {
  const double last = curve.t[curve.n - 1];
  const double gap = tau - last;
  if (!(gap > 0) || gap > tolerance + time_tolerance) return;
  const double c_last = curve.c[curve.n - 1];
  const Areas to_last = areas_to(curve, last);
  out.auctau = to_last.auc + c_last * gap;
  // The moment of a constant c over [last, tau].
  out.aumctau = to_last.aumc + c_last * (tau * tau - last * last) / 2;
  out.ctau = c_last;
  out.ctau_carried = true;
}

bool excludes_cmax(const AnalysisSettings& settings, const Dosing& dosing) {
  switch (settings.cmax) {
    case AnalysisSettings::cmax_rule::exclude:
      return true;
    case AnalysisSettings::cmax_rule::include:
      return false;
    default:
      return dosing.route != route_bolus;
  }
}

// The samples a terminal phase is fitted to, with the sample each came from.
struct Candidates {
  const double* t = nullptr;
  const double* c = nullptr;
  const std::size_t* origin = nullptr;
  std::size_t n = 0;
};

// The candidates copied into the workspace by add_candidate().
Candidates copied_candidates(const ProfileWorkspace& work) {
  return {work.candidate_t.data(), work.candidate_c.data(),
          work.candidate_origin.data(), work.candidate_t.size()};
}

void clear_candidates(ProfileWorkspace& work) {
  work.candidate_t.clear();
  work.candidate_t.reserve(work.t.size());
  work.candidate_c.clear();
  work.candidate_c.reserve(work.t.size());
  work.candidate_origin.clear();
  work.candidate_origin.reserve(work.t.size());
}

void add_candidate(ProfileWorkspace& work, std::size_t i) {
  work.candidate_t.push_back(work.t[i]);
  work.candidate_c.push_back(work.c[i]);
  work.candidate_origin.push_back(work.origin[i]);
}

// The fitted samples are the last `n` candidates: a window of the best fit,
// or all chosen ones.
void mark_terminal_samples(const ProfileResult& out, const Candidates& fitted,
                           ProfileWorkspace& work) {
  if (out.note != note_none) return;
  const std::size_t m = fitted.n;
  const std::size_t n = static_cast<std::size_t>(out.terminal.n);
  for (std::size_t k = m - n; k < m; ++k) {
    work.fate[fitted.origin[k]].lambda_z = true;
  }
}

// The samples that may belong to the best-fit terminal phase: positive,
// not excluded from it, after Cmax (or from it), after `start_after` and not
// before an infusion ends. When they are all the samples from the first of
// them on, as in most profiles, they are read where they are, not copied.
Candidates best_fit_candidates(const AnalysisSettings& settings,
                               const Dosing& dosing,
                               const TerminalChoice& choice, double tmax,
                               Cancel cancel, ProfileWorkspace& work) {
  const bool exclude_cmax = excludes_cmax(settings, dosing);
  const double infusion_end =
      (dosing.route == route_infusion) ? dosing.duration : -INFINITY;
  const auto candidate = [&](std::size_t i) {
    const double t = work.t[i];
    const bool after_cmax = exclude_cmax ? t > tmax : t >= tmax;
    return after_cmax && work.c[i] > 0 && !flag(work.lz_exclude, i) &&
           t > choice.start_after && t >= infusion_end;
  };
  const std::size_t n = work.t.size();
  std::size_t first = n;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (cancel.stop_at(i)) return Candidates();
    if (!candidate(i)) continue;
    if (first == n) first = i;
    ++count;
  }
  if (first + count == n) {
    return {work.t.begin() + first, work.c.begin() + first,
            work.origin.data() + first, count};
  }
  clear_candidates(work);
  for (std::size_t i = first; i < n; ++i) {
    if (cancel.stop_at(i)) return Candidates();
    if (candidate(i)) add_candidate(work, i);
  }
  return copied_candidates(work);
}

// The positive samples the analyst chose: those flagged for inclusion, or
// those within the range; a sample excluded from the terminal phase stays
// out of it.
void chosen_samples(const TerminalChoice& choice, bool by_flag, Cancel cancel,
                    ProfileWorkspace& work) {
  clear_candidates(work);
  for (std::size_t i = 0; i < work.t.size(); ++i) {
    if (cancel.stop_at(i)) return;
    const double t = work.t[i];
    const bool chosen = by_flag ? flag(work.lz_include, i)
                                : (t >= choice.range_start - time_tolerance &&
                                   t <= choice.range_end + time_tolerance);
    if (chosen && work.c[i] > 0 && !flag(work.lz_exclude, i)) {
      add_candidate(work, i);
    }
  }
}

// The fit of exactly the chosen samples; it must decline to be a terminal
// phase.
void fit_chosen(const AnalysisSettings& settings, const Candidates& chosen,
                Cancel cancel, ProfileWorkspace& work, ProfileResult& out) {
  const std::size_t m = chosen.n;
  if (m < 2) {
    out.note = note_chosen_too_few;
    return;
  }
  const WindowFit fit = fit_samples(chosen.t, chosen.c, m,
                                    settings.terminal.weighting, work.fit,
                                    cancel);
  if (!(fit.lambda > 0)) {
    out.note = note_chosen_no_lambda;
    return;
  }
  out.terminal = fit;
}

// The analyst's choice holds even when none of the chosen samples is left
// (all BLQ, pre-dose or excluded): the profile then has too few, never a
// best fit in their place. Returns the samples it fitted to.
Candidates fit_terminal_phase(const AnalysisSettings& settings,
                              const Dosing& dosing,
                              const TerminalChoice& choice, Cancel cancel,
                              ProfileWorkspace& work, ProfileResult& out) {
  const bool by_flag = choice.points_chosen;
  if (by_flag || choice.has_range()) {
    out.lz_method = by_flag ? lz_points : lz_range;
    chosen_samples(choice, by_flag, cancel, work);
    if (cancel.requested()) return Candidates();
    const Candidates chosen = copied_candidates(work);
    fit_chosen(settings, chosen, cancel, work, out);
    return chosen;
  }
  out.lz_method = lz_best_fit;
  out.cmax_excluded = excludes_cmax(settings, dosing);
  const Candidates candidates =
      best_fit_candidates(settings, dosing, choice, out.tmax, cancel, work);
  if (cancel.requested()) return Candidates();
  if (candidates.n < choice.min_points) {
    out.note = note_few_points;
    return candidates;
  }
  BestFitRule rule = settings.terminal;
  rule.min_points = choice.min_points;
  out.terminal = best_fit_window(candidates.t, candidates.c, candidates.n,
                                 rule, work.fit, cancel);
  if (std::isnan(out.terminal.lambda)) out.note = note_no_lambda;
  return candidates;
}

// The areas and the concentrations at dose time and at the end of the
// interval, over the samples settle_samples() left and its terminal phase.
void profile_areas(const Dosing& dosing, const AnalysisSettings& settings,
                   Cancel cancel, ProfileWorkspace& work, ProfileResult& out) {
  const bool positive = !std::isnan(out.tlast);
  out.tlag = lag_time(work);
  out.c0 = dose_time_conc(work, dosing, out);
  // A profile of zeros has zero areas, and no C0 to start a bolus from.
  if (!positive && std::isnan(out.c0)) out.c0 = 0;
  Curve curve = build_curve(dosing, settings, out, cancel, work);
  sweep_areas(curve, work.from_dose);
  if (cancel.requested()) return;
  if (positive) {
    const Areas to_last = areas_to(curve, out.tlast);
    out.auclst = to_last.auc;
    out.aumclst = to_last.aumc;
    out.aucall = (work.t.back() > out.tlast) ? areas_to(curve, INFINITY).auc
                                             : out.auclst;
    if (dosing.route == route_bolus) {
      out.aucback = areas_to(curve, work.t[0]).auc;
    }
  } else {
    out.auclst = out.aumclst = out.aucall = 0;
    if (dosing.route == route_bolus) out.c0 = missing;
  }
  for (std::size_t j = 0; j < settings.partial_start.size(); ++j) {
    out.partial[j] = window_area(curve, out, settings.partial_start[j],
                                 settings.partial_end[j], false);
  }
  if (dosing.has_interval()) {
    out.auctau = window_area(curve, out, 0, dosing.tau, false);
    out.aumctau = window_area(curve, out, 0, dosing.tau, true);
    out.ctau = window_conc(curve, out, dosing.tau);
    out.ctau_towards_zero = positive && tau_towards_zero(work, out, dosing.tau);
    if (std::isnan(out.ctau)) {
      carry_to_tau(curve, dosing.tau, settings.end_tolerance, out);
    }
  }
}

}  // namespace

bool settle_samples(const ProfileSamples& samples, const Dosing& dosing,
                    const TerminalChoice& choice,
                    const AnalysisSettings& settings, ProfileWorkspace& work,
                    ProfileResult& out, Cancel cancel) {
  out = ProfileResult();
  out.partial.assign(settings.partial_start.size(), missing);
  // A step cut short leaves its buffers half made: no later step reads them.
  post_dose_samples(samples, dosing, cancel, work, out);
  if (cancel.requested()) return false;
  apply_blq_rules(settings.blq, cancel, work, out);
  if (cancel.requested()) return false;
  if (work.t.empty()) {
    out.note = note_no_samples;
    return false;
  }
  summarise_exposure(work, dosing, cancel, out);
  if (cancel.requested()) return false;
  if (dosing.has_interval() && std::isnan(out.cmax)) {
    out.note = note_empty_interval;
    return false;
  }
  Candidates fitted;
  if (std::isnan(out.tlast)) {
    out.note = note_no_positive;
  } else {
    fitted = fit_terminal_phase(settings, dosing, choice, cancel, work, out);
    if (cancel.requested()) return false;
  }
  // A chosen phase that could not be fitted still says how it was chosen.
  if (out.note != note_none && out.note != note_chosen_too_few &&
      out.note != note_chosen_no_lambda) {
    out.lz_method = lz_none;
  }
  mark_terminal_samples(out, fitted, work);
  return true;
}

void analyse_profile(const ProfileSamples& samples, const Dosing& dosing,
                     const TerminalChoice& choice,
                     const AnalysisSettings& settings, ProfileWorkspace& work,
                     ProfileResult& out, Cancel cancel) {
  if (settle_samples(samples, dosing, choice, settings, work, out, cancel)) {
    profile_areas(dosing, settings, cancel, work, out);
  }
  out.extrapolation = extrapolate(out.terminal, out.clast, out.tlast,
                                  out.auclst, out.aumclst);
}

}  // namespace quenfold::core
