// Numeric core, in the order of its header: profile evaluation, terminal
// phase (the segment areas are inline in the header).

#include "nca_core.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quenfold::core {

namespace {

// Built from its bits because an ordinary NAN carries another low word, and R would show it as NaN
// instead of NA.
double make_missing() {
  // High word 0x7FF00000, low word 1954: the bit pattern R reads as NA.
  const std::uint64_t bits = 0x7FF00000000007A2ULL;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// Set as the library loads; the initialiser of a static object in another source file must not
// count on it being ready.
const double missing = make_missing();

// ---------------------------------------------------------------------------
// Profile evaluation

double conc_at(const double* t, const double* c, std::size_t n, int method,
               double tmax, double time) {
  if (n == 0) return missing;
  // A time outside the samples by more than the tolerance is missing: nothing is extrapolated at
  // either end.
  if (t[0] - time_tolerance > time) return missing;
  if (time > t[n - 1] + time_tolerance) return missing;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The first segment that fits wins, so a time on a shared sample is read as the end of the
    // earlier segment.
    if (time >= t[i] - time_tolerance && time <= t[i + 1] + time_tolerance) {
      // The fraction of the segment covered: time 2 between samples at 1 and 3 gives 0.5. Two
      // samples at one time would divide by zero, so they take 0, the first of the pair.
      const double f = (t[i + 1] > t[i]) ? (time - t[i]) / (t[i + 1] - t[i]) : 0;
      const bool logarithmic =
          interp_uses_log(method, tmax, t[i], c[i], c[i + 1]);
      return interp_conc(c[i], c[i + 1], f, logarithmic);
    }
  }
  // A single sample forms no segment, so a time within the tolerance of it arrives here and gets
  // its concentration.
  return c[n - 1];
}

namespace {

// Calls add(lo, c_lo, hi, c_hi, logarithmic) for the piece of each segment
// that lies in [lower, upper].
template <typename Add>
void for_each_piece(const double* t, const double* c, std::size_t n,
                    int method, double tmax, double lower, double upper,
                    segment_ends ends, Cancel cancel, Add add) {
  const bool sampled = ends == segment_ends::sampled;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // A stop leaves the caller's sums partial, so whoever passes a live `cancel` must check it
    // before using them.
    if (cancel.stop_at(i)) return;
    const double ta = t[i];
    const double ca = c[i];
    const double tb = t[i + 1];
    const double cb = c[i + 1];
    const double lo = (ta > lower) ? ta : lower;
    const double hi = (tb < upper) ? tb : upper;
    // Drops segments outside the bounds and those of no length, which also keeps tb - ta above
    // zero in the divisions below. Samples at 0, 2 and 4 with bounds 1 and 3 yield the pieces 1 to
    // 2 and 2 to 3.
    if (!(hi > lo)) continue;
    // Decided from the whole segment, not the clipped piece, so that a bound falling inside it
    // does not change the shape of the curve.
    const bool logarithmic = interp_uses_log(method, tmax, ta, ca, cb);
    // In sampled mode an uncut end takes the measured concentration itself, as interpolating at a
    // segment's end may differ from it by rounding.
    const double c_lo = (sampled && lo == ta)
                            ? ca
                            : interp_conc(ca, cb, (lo - ta) / (tb - ta),
                                          logarithmic);
    const double c_hi = (sampled && hi == tb)
                            ? cb
                            : interp_conc(ca, cb, (hi - ta) / (tb - ta),
                                          logarithmic);
    add(lo, c_lo, hi, c_hi, logarithmic);
  }
}

}  // namespace

double curve_area(const double* t, const double* c, std::size_t n, int method,
                  double tmax, double lower, double upper, bool aumc,
                  segment_ends ends) {
  double sum = 0;
  for_each_piece(t, c, n, method, tmax, lower, upper, ends, Cancel(),
                 [&](double t1, double c1, double t2, double c2, bool log) {
                   sum += aumc ? seg_aumc(t1, c1, t2, c2, log)
                               : seg_auc(t1, c1, t2, c2, log);
                 });
  return sum;
}

// Gathers both areas in one walk over the segments, where curve_area() would need a walk for each.
Areas curve_areas(const double* t, const double* c, std::size_t n, int method,
                  double tmax, double lower, double upper, segment_ends ends,
                  Cancel cancel) {
  Areas sum;
  for_each_piece(t, c, n, method, tmax, lower, upper, ends, cancel,
                 [&](double t1, double c1, double t2, double c2, bool log) {
                   const Areas piece = seg_areas(t1, c1, t2, c2, log);
                   sum.auc += piece.auc;
                   sum.aumc += piece.aumc;
                 });
  return sum;
}

namespace {

struct Sample {
  double time;
  double conc;
};

// Drops samples whose time or concentration is not finite. The sort is stable, so samples at one
// time keep their input order, which decides which of them counts as the last one.
std::vector<Sample> kept_samples(const double* t, const double* c,
                                 std::size_t n) {
  std::vector<Sample> kept;
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (is_finite(t[i]) && is_finite(c[i])) kept.push_back({t[i], c[i]});
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Sample& a, const Sample& b) {
                     return a.time < b.time;
                   });
  return kept;
}

// Area from time zero (or the first sample, if earlier) up to tlast,
// linear up and logarithmic down.
double auc_to_last(const std::vector<Sample>& kept, double tlast) {
  // `kept` must not be empty, since its front is read, and must be sorted, since the loop stops at
  // the first time past the limit.
  std::vector<Sample> area;
  area.reserve(kept.size() + 1);
  // A profile that starts after time zero is given a zero sample there: a first sample of 10 at
  // time 1 adds a triangle of 5.
  if (kept.front().time > 0) area.push_back({0, 0});
  area.insert(area.end(), kept.begin(), kept.end());
  double sum = 0;
  const double limit = tlast + time_tolerance;
  for (std::size_t i = 1; i < area.size(); ++i) {
    if (area[i].time > limit) break;
    const Sample& a = area[i - 1];
    const Sample& b = area[i];
    sum += seg_auc(a.time, a.conc, b.time, b.conc, b.conc < a.conc);
  }
  return sum;
}

}  // namespace

Exposure exposure_summary(const double* t, const double* c, std::size_t n) {
  Exposure out;
  const std::vector<Sample> kept = kept_samples(t, c, n);
  if (kept.empty()) return out;

  double cmax = -INFINITY;
  double tmax = missing;
  double cmin = INFINITY;
  for (const Sample& s : kept) {
    // Strictly greater, so the earliest of equal peaks gives tmax: 5, 9, 9 at times 1, 2, 3 gives
    // 2.
    if (s.conc > cmax) {
      cmax = s.conc;
      tmax = s.time;
    }
    if (s.conc < cmin) cmin = s.conc;
  }
  out.cmax = cmax;
  out.tmax = tmax;
  out.cmin = cmin;
  out.nobs = kept.size();

  // Walks back to the last positive concentration: 8, 3, 0 at times 1, 2, 4 gives tlast 2. With
  // none positive, clast, tlast and auclast keep their defaults.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it->conc > 0) {
      out.clast = it->conc;
      out.tlast = it->time;
      out.auclast = auc_to_last(kept, it->time);
      break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Terminal phase

LineFit fit_line_weighted(const double* x, const double* y, std::size_t n,
                          const double* w, Cancel cancel) {
  if (n < 2) return LineFit();
  auto weight = [w](std::size_t i) { return w ? w[i] : 1.0; };

  double sw = 0, sx = 0, sy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (cancel.stop_at(i)) return LineFit();
    const double wi = weight(i);
    sw += wi;
    sx += x[i] * wi;
    sy += wi * y[i];
  }
  // Written as a negation so that a NaN sum is refused along with a zero one; the test of sxx
  // below works the same way, and there also catches x values that are all equal.
  if (!(sw > 0)) return LineFit();
  const double x_mean = sx / sw;
  const double y_mean = sy / sw;

  double sxx = 0, sxy = 0, syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (cancel.stop_at(i)) return LineFit();
    const double wi = weight(i);
    const double dx = x[i] - x_mean;
    const double dy = y[i] - y_mean;
    sxx += dx * (dx * wi);
    sxy += (dx * wi) * dy;
    syy += (wi * dy) * dy;
  }
  if (!(sxx > 0)) return LineFit();

  LineFit fit;
  // For x 1, 2, 3 and y 5, 3, 1 the means are 2 and 3, sxx is 2 and sxy is -4, giving slope -2 and
  // intercept 7.
  fit.slope = sxy / sxx;
  fit.intercept = y_mean - x_mean * fit.slope;
  double ss_res = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (cancel.stop_at(i)) return LineFit();
    const double r = (y[i] - fit.intercept) - x[i] * fit.slope;
    ss_res += r * (r * weight(i));
  }
  // Equal y values leave no variation to explain, and the flat line meets them all, so the fit
  // counts as perfect instead of dividing by zero.
  fit.r2 = (syy > 0) ? 1 - ss_res / syy : 1;
  const double nd = static_cast<double>(n);
  // Two points leave no degrees of freedom, so both figures keep their defaults. With 5 points and
  // r2 0.9, adj_r2 is 1 - 0.1 * 4 / 3, about 0.867.
  if (n > 2) {
    fit.adj_r2 = 1 - ((1 - fit.r2) * (nd - 1)) / (nd - 2);
    fit.slope_se = std::sqrt((ss_res / (nd - 2)) / sxx);
  }
  fit.df = nd - 2;
  return fit;
}

bool is_weighting(int code) {
  return code == weight_none || code == weight_inv_c || code == weight_inv_c2;
}

// Any code other than weight_inv_c gets the squared form, weight_none included, so callers must
// handle the unweighted case first, as window_data() does.
double fit_weight(int weighting, double conc) {
  return (weighting == weight_inv_c) ? 1 / conc : 1 / (conc * conc);
}

namespace {

// Log concentrations and weights of the last `count` samples, the data of
// every window that ends at the last sample. Grown value by value, so that
// the system's mapping of fresh memory for a long profile happens in the
// loop, where a stop is looked for.
void window_data(const double* c, std::size_t n, std::size_t count,
                 int weighting, std::vector<double>& log_c,
                 std::vector<double>& weights, Cancel cancel = Cancel()) {
  // `count` must not exceed `n`, or the unsigned difference wraps. With 10 samples and a count of
  // 4 the data start at index 6.
  const std::size_t first = n - count;
  log_c.clear();
  log_c.reserve(count);
  for (std::size_t j = 0; j < count; ++j) {
    // A stop leaves the vector shorter than `count`; callers must check `cancel` before they index
    // it.
    if (cancel.stop_at(j)) return;
    log_c.push_back(std::log(c[first + j]));
  }
  weights.clear();
  // Empty weights mean an unweighted fit: fit_window() then passes a null pointer and
  // best_fit_window() uses 1.
  if (weighting == weight_none) return;
  weights.reserve(count);
  for (std::size_t j = 0; j < count; ++j) {
    if (cancel.stop_at(j)) return;
    weights.push_back(fit_weight(weighting, c[first + j]));
  }
}

// Fit of the last `s` of the `count` samples held by window_data().
WindowFit fit_window(const double* t, std::size_t n, std::size_t count,
                     std::size_t s, const std::vector<double>& log_c,
                     const std::vector<double>& weights,
                     Cancel cancel = Cancel()) {
  // Both vectors begin at sample n - count, while `t` begins at the first sample. For a count of 6
  // and a window of 3, the fit reads from log_c[3] and t[n - 3].
  const std::size_t offset = count - s;
  const LineFit fit = fit_line_weighted(
      t + n - s, log_c.data() + offset, s,
      weights.empty() ? nullptr : weights.data() + offset, cancel);
  WindowFit row;
  // A failed fit returns the default row, which terminal_windows() recognises by its NaN lambda.
  if (std::isnan(fit.slope)) return row;
  row.n = static_cast<double>(s);
  row.start = t[n - s];
  row.end = t[n - 1];
  row.lambda = -fit.slope;
  row.intercept = fit.intercept;
  row.r2 = fit.r2;
  row.adj_r2 = fit.adj_r2;
  return row;
}

// The test above 1 comes first, so a negative size is never cast to a huge unsigned one.
inline bool fits_size(int s, std::size_t n) {
  return s > 1 && static_cast<std::size_t>(s) <= n;
}

}  // namespace

std::vector<WindowFit> terminal_windows(const double* t, const double* c,
                                        std::size_t n, const int* sizes,
                                        std::size_t n_sizes, int weighting) {
  // Logs and weights are computed once for the longest usable window, and the shorter ones read
  // its tail.
  std::size_t longest = 0;
  for (std::size_t k = 0; k < n_sizes; ++k) {
    if (fits_size(sizes[k], n)) {
      longest = std::max(longest, static_cast<std::size_t>(sizes[k]));
    }
  }
  std::vector<double> log_c;
  std::vector<double> weights;
  window_data(c, n, longest, weighting, log_c, weights);

  std::vector<WindowFit> rows;
  for (std::size_t k = 0; k < n_sizes; ++k) {
    // Unusable sizes and failed fits give no row, so rows cannot be matched to `sizes` by
    // position; row.n tells the size.
    if (!fits_size(sizes[k], n)) continue;
    const WindowFit row = fit_window(t, n, longest,
                                     static_cast<std::size_t>(sizes[k]), log_c,
                                     weights);
    if (!std::isnan(row.lambda)) rows.push_back(row);
  }
  return rows;
}

namespace {

// Weighted sums of a growing window, updated one point at a time (West's
// algorithm): centred on the running means, so they stay accurate however
// far the times lie from zero.
struct RunningFit {
  double w = 0, x_mean = 0, y_mean = 0, sxx = 0, sxy = 0, syy = 0;

  // The deviations are taken before the means move and multiplied by those taken after; this
  // pairing makes the update exact. Times 3 then 1 at weight 1 move the mean from 3 to 2 and add
  // -2 * -1 = 2 to sxx, the same as 1 + 1 summed directly. The first weight must be above zero, or
  // wi / w is 0 / 0.
  void add(double x, double y, double wi) {
    w += wi;
    const double dx = x - x_mean;
    const double dy = y - y_mean;
    x_mean += dx * (wi / w);
    y_mean += dy * (wi / w);
    sxx += wi * dx * (x - x_mean);
    sxy += wi * dx * (y - y_mean);
    syy += wi * dy * (y - y_mean);
  }
};

// The adjusted R-squared of a window of s points, NaN when it cannot be
// chosen: fewer than `smallest` or 3 points, or no positive lambda.
double window_score(const RunningFit& sums, std::size_t s,
                    std::size_t smallest) {
  if (s < smallest || s < 3 || !(sums.w > 0) || !(sums.sxx > 0)) return NAN;
  const double slope = sums.sxy / sums.sxx;
  if (!(-slope > 0)) return NAN;
  // Rounding can take this difference just below zero on a near-perfect line, which would push r2
  // above 1.
  const double ss_res = std::max(sums.syy - slope * sums.sxy, 0.0);
  const double r2 = (sums.syy > 0) ? 1 - ss_res / sums.syy : 1;
  const double nd = static_cast<double>(s);
  return 1 - ((1 - r2) * (nd - 1)) / (nd - 2);
}

}  // namespace

WindowFit fit_samples(const double* t, const double* c, std::size_t m,
                      int weighting, FitWorkspace& work, Cancel cancel) {
  window_data(c, m, m, weighting, work.log_c, work.weights, cancel);
  // After a stop log_c may be short, and fit_window() would read past its end.
  if (cancel.requested()) return WindowFit();
  return fit_window(t, m, m, m, work.log_c, work.weights, cancel);
}

WindowFit best_fit_window(const double* t, const double* c, std::size_t m,
                          const BestFitRule& rule, FitWorkspace& work,
                          Cancel cancel) {
  // A line needs two points whatever the rule says, and a max_points of 0 sets no upper limit.
  const std::size_t smallest = std::max<std::size_t>(rule.min_points, 2);
  const std::size_t largest =
      (rule.max_points > 0) ? std::min(m, rule.max_points) : m;
  if (smallest > largest) return WindowFit();
  window_data(c, m, largest, rule.weighting, work.log_c, work.weights, cancel);
  if (cancel.requested()) return WindowFit();

  // Score every window, adj_r2[s] for s points (none has 0).
  work.adj_r2.assign(1, NAN);
  work.adj_r2.reserve(largest + 1);
  RunningFit sums;
  for (std::size_t s = 1; s <= largest; ++s) {
    if (cancel.stop_at(s)) return WindowFit();
    // Windows grow backwards from the last sample. With 10 samples and a largest window of 6, step
    // 2 adds t[8] and log_c[4], which are the same sample.
    const std::size_t j = largest - s;
    sums.add(t[m - s], work.log_c[j],
             work.weights.empty() ? 1.0 : work.weights[j]);
    work.adj_r2.push_back(window_score(sums, s, smallest));
  }

  double best = -INFINITY;
  for (std::size_t s = smallest; s <= largest; ++s) {
    if (cancel.stop_at(s)) return WindowFit();
    if (work.adj_r2[s] > best) best = work.adj_r2[s];
  }
  // Longest first, so the largest window within the tolerance of the best wins: at tolerance 0.01,
  // 5 points scoring 0.990 beat 3 points scoring 0.995. If no window could be scored, the
  // comparison with NaN fails throughout and the default row is returned. `smallest` is at least
  // 2, so the unsigned counter cannot wrap.
  for (std::size_t s = largest; s >= smallest; --s) {
    if (cancel.stop_at(s)) return WindowFit();
    if (work.adj_r2[s] >= best - rule.tolerance) {
      // Fitted afresh, as the running sums serve only to choose the window; the reported figures
      // come from the same two-pass fit as fit_samples() uses.
      return fit_window(t, m, largest, s, work.log_c, work.weights, cancel);
    }
  }
  return WindowFit();
}

// ---------------------------------------------------------------------------
// Extrapolation to infinity

namespace {

// A total of 200 with 150 observed gives 25.
double percent_beyond(double total, double observed) {
  return (total - observed) / total * 100;
}

}  // namespace

Extrapolation extrapolate(const WindowFit& fit, double clast, double tlast,
                          double auclast, double aumclast) {
  Extrapolation out;
  const double lambda = fit.lambda;
  // Takes a positive lambda for granted: zero would divide by zero and a negative one would give a
  // negative half-life.
  out.half_life = std::log(2.0) / lambda;
  // R's sqrt() hands a missing value back as it is, where std::sqrt quiets
  // R's NA and so changes its bits.
  out.corr_xy = -(std::isnan(fit.r2) ? fit.r2 : std::sqrt(fit.r2));
  out.span = (fit.end - fit.start) / out.half_life;
  // R rounds the product before it subtracts it, which a fused multiply-add
  // would not.
  const volatile double decline = lambda * tlast;
  out.clast_pred = std::exp(fit.intercept - decline);
  // The tail beyond tlast is clast / lambda: 100 observed, clast 2 and lambda 0.1 give 120. The
  // predicted form starts the tail from the fitted line's value at tlast instead.
  out.aucinf_obs = auclast + clast / lambda;
  out.aucinf_pred = auclast + out.clast_pred / lambda;
  // R's lambda^2 is lambda * lambda.
  const double square = lambda * lambda;
  // The moment's tail has two terms: clast 2, tlast 10 and lambda 0.1 add 200 + 200.
  out.aumcinf_obs = aumclast + clast * tlast / lambda + clast / square;
  out.aumcinf_pred =
      aumclast + out.clast_pred * tlast / lambda + out.clast_pred / square;
  out.aucpe_obs = percent_beyond(out.aucinf_obs, auclast);
  out.aucpe_pred = percent_beyond(out.aucinf_pred, auclast);
  out.aumcpe_obs = percent_beyond(out.aumcinf_obs, aumclast);
  out.aumcpe_pred = percent_beyond(out.aumcinf_pred, aumclast);
  return out;
}

}  // namespace quenfold::core
