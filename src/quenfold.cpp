// Numeric core of quenfold: segment kernels, profile evaluation and
// terminal-phase estimation. The kernels work on doubles, pointers and
// lengths; Rcpp types appear only in the qf_* entry points called from R.

#include "quenfold.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// Absolute slack added to sample times (never to differences of times) so
// that a time written with rounding noise still counts as the same instant.
constexpr double time_tolerance = 1e-12;

// False for NaN as well as for both infinities, because a comparison with NaN fails. The one test
// therefore also screens out missing values.
inline bool is_finite(double x) { return std::fabs(x) <= DBL_MAX; }

// Lengths are narrowed to int because the messages that print them use %d.
inline int as_count(R_xlen_t n) { return static_cast<int>(n); }

// The kernels take one length, that of `t`, and index `c` with it, so the entry points call this
// before handing over pointers; a shorter `c` would be read past its end.
void check_same_length(R_xlen_t nt, R_xlen_t nc) {
  if (nt != nc) {
    Rcpp::stop("`t` and `c` must have the same length (%d and %d)",
               as_count(nt), as_count(nc));
  }
}

// ---------------------------------------------------------------------------
// Segment kernels

// ln(a / b) through the relative difference, which keeps full precision when
// a and b are close; falls back to a difference of logarithms when the ratio
// under- or overflows.
double safe_log_ratio(double a, double b) {
  // The ratio can be lost at both extremes. With a = 1e300 and b = 1e-300, r overflows to
  // infinity. With a = 1e-300 and b = 1, r rounds to -1 and log1p gives minus infinity. Both cases
  // reach the difference of logarithms below, which stays finite for positive inputs.
  const double r = (a - b) / b;
  if (is_finite(r)) {
    const double l = std::log1p(r);
    if (is_finite(l)) return l;
  }
  return std::log(a) - std::log(b);
}

// (e^f - 1 - f) / f^2; the closed form cancels badly near 0, so a short
// Taylor series takes over there.
double log_moment_factor(double f) {
  if (std::fabs(f) < 0.1) {
    double s = 0.5;
    double term = 0.5;
    // Each pass turns f^(k-1)/(k+1)! into f^k/(k+2)!, so the sum runs 1/2 + f/6 + f^2/24 and so
    // on. With |f| below 0.1 the terms left out are far below double precision.
    for (int k = 1; k <= 13; ++k) {
      term = term * (f / (k + 2));
      s = s + term;
    }
    return s;
  }
  return (std::expm1(f) - f) / (f * f);
}

// A logarithm needs both ends positive, so a segment that touches zero falls back to the linear
// rule even when the caller asks for the logarithmic one.
inline bool log_rule_applies(double c1, double c2, bool use_log) {
  return use_log && c1 > 0 && c2 > 0;
}

// Area under the exponential through both ends, given l = ln(c1 / c2).
double log_auc(double c1, double c2, double dt, double l) {
  // Equal ends give l = 0 and would make the quotient 0/0; the area is then a plain rectangle.
  if (l == 0) return c2 * dt;
  return ((c1 - c2) * dt) / l;
}

}  // namespace

// From 100 to 50 over 2 time units, the logarithmic rule gives 50 * 2 / 0.6931 = 144.3, and the
// trapezoid gives 150.
double qf_seg_auc(double t1, double c1, double t2, double c2, bool use_log) {
  const double dt = t2 - t1;
  if (log_rule_applies(c1, c2, use_log)) {
    return log_auc(c1, c2, dt, safe_log_ratio(c1, c2));
  }
  return (c1 + c2) * 0.5 * dt;
}

// Area under time times concentration. The logarithmic form measures time from t1: the first term
// is the moment about t1, and t1 times the segment's area shifts it back to time zero. From 100 at
// time 0 to 50 at time 2, l = 0.6931, the moment factor is 0.6387 and the result is 50 * 4 *
// 0.6387 = 127.7.
double qf_seg_aumc(double t1, double c1, double t2, double c2, bool use_log) {
  const double dt = t2 - t1;
  if (log_rule_applies(c1, c2, use_log)) {
    const double l = safe_log_ratio(c1, c2);
    return (c2 * (dt * dt)) * log_moment_factor(l) +
           t1 * log_auc(c1, c2, dt, l);
  }
  return 0.5 * (t1 * c1 + t2 * c2) * dt;
}

// ---------------------------------------------------------------------------
// Profile evaluation

namespace {

// These codes are compared in interp_uses_log, where a method code other than these two gets the
// last rule: logarithmic on falling segments, linear on rising ones.
constexpr int interp_linear = 0;
constexpr int interp_log_after_tmax = 1;

// Whether the segment from (t_start, c_start) to its end concentration is
// interpolated exponentially under the method code.
bool interp_uses_log(int method, double tmax, double t_start, double c_start,
                     double c_end) {
  // Written as a negated comparison so that a NaN concentration is refused along with zero and
  // negative ones.
  if (!(c_start > 0)) return false;
  if (!(c_end > 0)) return false;
  if (c_start == c_end) return false;
  if (method == interp_linear) return false;
  // The tolerance keeps the segment that starts at tmax itself on the logarithmic side despite
  // rounding in either time.
  if (method == interp_log_after_tmax) return t_start >= tmax - time_tolerance;
  return c_start > c_end;
}

// `f` is the fraction of the segment already passed. Halfway from 100 to 25 the exponential gives
// 100 * 0.25^0.5 = 50, while the line gives 62.5. The logarithmic branch divides by c1, so callers
// first ask interp_uses_log, which demands positive ends.
double interp_conc(double c1, double c2, double f, bool logarithmic) {
  if (logarithmic) return std::pow(c2 / c1, f) * c1;
  return (c2 - c1) * f + c1;
}

// Expects ascending times, since the first and last are taken as the limits of the curve and
// nothing is sorted here. Outside those limits, beyond the tolerance, the result is NA; the curve
// is not extrapolated.
double curve_conc_at(const double* t, const double* c, R_xlen_t n, int method,
                     double tmax, double time) {
  // An unknown time has an unknown concentration.
  if (n == 0 || std::isnan(time)) return NA_REAL;
  if (t[0] - time_tolerance > time) return NA_REAL;
  if (time > t[n - 1] + time_tolerance) return NA_REAL;
  for (R_xlen_t i = 0; i + 1 < n; ++i) {
    // The widened segments overlap at an inner sample, and the earlier one wins. There f is 1, so
    // the result is still that sample's concentration up to rounding.
    if (time >= t[i] - time_tolerance && time <= t[i + 1] + time_tolerance) {
      // Two samples at one time would divide by zero; f = 0 then picks the first of them.
      const double f = (t[i + 1] > t[i]) ? (time - t[i]) / (t[i + 1] - t[i]) : 0;
      const bool logarithmic =
          interp_uses_log(method, tmax, t[i], c[i], c[i + 1]);
      return interp_conc(c[i], c[i + 1], f, logarithmic);
    }
  }
  // With a single sample there is no segment to search, so a time within the tolerance of it gets
  // its concentration.
  return c[n - 1];
}

// Sums the parts of the segments that lie inside [lower, upper]. Parts of the window beyond the
// samples add nothing, so a window that misses the curve, or a curve of fewer than two samples,
// gives 0. Times are expected in ascending order.
double curve_area(const double* t, const double* c, R_xlen_t n, int method,
                  double tmax, double lower, double upper, bool aumc) {
  // An unknown bound makes the area unknown, not zero.
  if (std::isnan(lower) || std::isnan(upper)) return NA_REAL;
  double sum = 0;
  for (R_xlen_t i = 0; i + 1 < n; ++i) {
    const double ta = t[i];
    const double ca = c[i];
    const double tb = t[i + 1];
    const double cb = c[i + 1];
    const double lo = (ta > lower) ? ta : lower;
    const double hi = (tb < upper) ? tb : upper;
    // Skips segments outside the window and also those of zero length, which keeps the divisions
    // by tb - ta below away from zero.
    if (!(hi > lo)) continue;
    const double f_lo = (lo - ta) / (tb - ta);
    const double f_hi = (hi - ta) / (tb - ta);
    // The rule is chosen from the whole segment, not from the clipped piece, and then used for
    // both the interpolation and the area, so the piece follows the same curve. For a rise from 0
    // at time 0 to 10 at time 2 and a window from 1 to 5, the piece runs from 5 to 10 and adds
    // 7.5.
    const bool logarithmic = interp_uses_log(method, tmax, ta, ca, cb);
    const double c_lo = interp_conc(ca, cb, f_lo, logarithmic);
    const double c_hi = interp_conc(ca, cb, f_hi, logarithmic);
    sum += aumc ? qf_seg_aumc(lo, c_lo, hi, c_hi, logarithmic)
                : qf_seg_auc(lo, c_lo, hi, c_hi, logarithmic);
  }
  return sum;
}

// One usable observation, holding time and concentration together so that sorting cannot separate
// them.
struct Sample {
  double time;
  double conc;
};

// Fields start as NA, so a profile without usable samples reports nothing but a count of 0, and
// one without a positive concentration keeps clast, tlast and auclast missing.
struct Exposure {
  double cmax = NA_REAL;
  double tmax = NA_REAL;
  double cmin = NA_REAL;
  double clast = NA_REAL;
  double tlast = NA_REAL;
  double auclast = NA_REAL;
  double nobs = 0;
};

// Drops samples with a missing or infinite time or concentration, then sorts by time. The sort is
// stable, so samples at the same time keep their input order, and results that depend on that
// order are repeatable.
std::vector<Sample> kept_samples(const double* t, const double* c,
                                 R_xlen_t n) {
  std::vector<Sample> kept;
  kept.reserve(static_cast<std::size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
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
  std::vector<Sample> area;
  area.reserve(kept.size() + 1);
  // The curve is taken to rise from zero at time zero when sampling starts later. Samples of 10 at
  // time 1 and 5 at time 2 give a triangle of 5 plus 5 / 0.6931 = 7.21, or 12.21 in total.
  if (kept.front().time > 0) area.push_back({0, 0});
  area.insert(area.end(), kept.begin(), kept.end());
  double sum = 0;
  if (area.size() < 2) return sum;
  const double limit = tlast + time_tolerance;
  for (std::size_t i = 1; i < area.size(); ++i) {
    if (area[i].time > limit) break;
    const Sample& a = area[i - 1];
    const Sample& b = area[i];
    sum += qf_seg_auc(a.time, a.conc, b.time, b.conc, b.conc < a.conc);
  }
  return sum;
}

// Unlike the curve functions, this accepts unsorted input with gaps, because it works on the
// cleaned copy from kept_samples.
Exposure exposure_summary(const double* t, const double* c, R_xlen_t n) {
  Exposure out;
  const std::vector<Sample> kept = kept_samples(t, c, n);
  if (kept.empty()) return out;

  double cmax = -INFINITY;
  double tmax = NA_REAL;
  double cmin = INFINITY;
  for (const Sample& s : kept) {
    // The strict comparison keeps the earliest time when the maximum occurs more than once.
    if (s.conc > cmax) {
      cmax = s.conc;
      tmax = s.time;
    }
    if (s.conc < cmin) cmin = s.conc;
  }
  out.cmax = cmax;
  out.tmax = tmax;
  out.cmin = cmin;
  out.nobs = static_cast<double>(kept.size());

  // Walks back from the end to the last positive concentration, so trailing zeros count towards
  // nobs and cmin but do not extend the area.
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

}  // namespace

double qf_curve_conc_at(Rcpp::NumericVector t, Rcpp::NumericVector c,
                        int method, double tmax, double time) {
  check_same_length(t.size(), c.size());
  return curve_conc_at(t.begin(), c.begin(), t.size(), method, tmax, time);
}

double qf_curve_area(Rcpp::NumericVector t, Rcpp::NumericVector c, int method,
                     double tmax, double lower, double upper, bool aumc) {
  check_same_length(t.size(), c.size());
  return curve_area(t.begin(), c.begin(), t.size(), method, tmax, lower, upper,
                    aumc);
}

Rcpp::NumericVector qf_exposure(Rcpp::NumericVector t, Rcpp::NumericVector c) {
  check_same_length(t.size(), c.size());
  const Exposure e = exposure_summary(t.begin(), c.begin(), t.size());
  Rcpp::NumericVector out = Rcpp::NumericVector::create(
      Rcpp::Named("cmax") = e.cmax, Rcpp::Named("tmax") = e.tmax,
      Rcpp::Named("cmin") = e.cmin, Rcpp::Named("clast") = e.clast,
      Rcpp::Named("tlast") = e.tlast, Rcpp::Named("auclast") = e.auclast,
      Rcpp::Named("nobs") = e.nobs);
  return out;
}

// ---------------------------------------------------------------------------
// Terminal-phase estimation

namespace {

using line_fit = std::array<double, 6>;
// Names the first four slots of a line_fit; the remaining two hold the standard error of the slope
// and the residual degrees of freedom.
enum line_fit_field { fit_intercept, fit_slope, fit_r2, fit_adj_r2 };

// The result for a line that cannot be fitted. Callers recognise it by its NaN slope.
line_fit missing_fit() {
  line_fit fit;
  fit.fill(NA_REAL);
  return fit;
}

// Weighted least squares of y on x over n points; `w` may be null for unit
// weights, which leaves every product below exactly as in the unweighted
// formulas.
line_fit fit_line_weighted(const double* x, const double* y, R_xlen_t n,
                           const double* w) {
  if (n < 2) return missing_fit();
  auto weight = [w](R_xlen_t i) { return w ? w[i] : 1.0; };

  double sw = 0, sx = 0, sy = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    const double wi = weight(i);
    sw += wi;
    sx += x[i] * wi;
    sy += wi * y[i];
  }
  if (!(sw > 0)) return missing_fit();
  const double x_mean = sx / sw;
  const double y_mean = sy / sw;

  double sxx = 0, sxy = 0, syy = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    const double wi = weight(i);
    const double dx = x[i] - x_mean;
    const double dy = y[i] - y_mean;
    sxx += dx * (dx * wi);
    sxy += (dx * wi) * dy;
    syy += (wi * dy) * dy;
  }
  // Fails when all x coincide, where no slope exists, and when a NaN has entered the sums.
  if (!(sxx > 0)) return missing_fit();
  const double slope = sxy / sxx;
  const double intercept = y_mean - x_mean * slope;

  double ss_res = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    const double r = (y[i] - intercept) - x[i] * slope;
    ss_res += r * (r * weight(i));
  }
  // Constant y leaves no variation to explain, and the flat line fits it, so r2 is set to 1
  // instead of dividing by zero.
  const double r2 = (syy > 0) ? 1 - ss_res / syy : 1;
  const double nd = static_cast<double>(n);
  double adj_r2 = NA_REAL;
  double slope_se = NA_REAL;
  // Two points leave no residual degrees of freedom, so both values stay NA. For n = 4 and r2 =
  // 0.9 the adjusted value is 1 - 0.1 * 3 / 2 = 0.85.
  if (n > 2) {
    adj_r2 = 1 - ((1 - r2) * (nd - 1)) / (nd - 2);
    slope_se = std::sqrt((ss_res / (nd - 2)) / sxx);
  }
  return {intercept, slope, r2, adj_r2, slope_se, nd - 2};
}

constexpr int weight_none = 0;
constexpr int weight_inv_c = 1;
constexpr int weight_inv_c2 = 2;

using window_row = std::array<double, 7>;

// Every window is a suffix of the profile, so the log concentrations and
// weights of the longest one serve all the others.
std::vector<window_row> terminal_windows(const double* t, const double* c,
                                         R_xlen_t n, const int* sizes,
                                         R_xlen_t n_sizes, int weighting) {
  R_xlen_t longest = 0;
  for (R_xlen_t k = 0; k < n_sizes; ++k) {
    // Sizes below 2 or above n are ignored here and skipped again below; an NA size from R is a
    // negative int and goes the same way.
    if (sizes[k] > 1 && sizes[k] <= n) longest = std::max<R_xlen_t>(longest, sizes[k]);
  }
  const R_xlen_t first = n - longest;
  std::vector<double> log_c(static_cast<std::size_t>(longest));
  std::vector<double> w;
  for (R_xlen_t j = first; j < n; ++j) log_c[j - first] = std::log(c[j]);
  if (weighting != weight_none) {
    w.resize(static_cast<std::size_t>(longest));
    for (R_xlen_t j = first; j < n; ++j) {
      w[j - first] = (weighting == weight_inv_c) ? 1 / c[j] : 1 / (c[j] * c[j]);
    }
  }

  std::vector<window_row> rows;
  for (R_xlen_t k = 0; k < n_sizes; ++k) {
    const int s = sizes[k];
    if (!(s > 1 && s <= n)) continue;
    // Position of this window inside the shared arrays. With n = 8 and sizes 3 and 5, those arrays
    // start at sample 5 - 2 = 3 counted from zero, and the window of 3 starts 2 further on, at
    // sample 5.
    const R_xlen_t offset = longest - s;
    const line_fit fit = fit_line_weighted(
        t + n - s, log_c.data() + offset, s,
        weighting != weight_none ? w.data() + offset : nullptr);
    // A zero or negative concentration makes its logarithm infinite or NaN, which spreads to the
    // slope, so a window containing one yields no row. The result can thus be shorter than
    // `sizes`; the first column tells which size a row belongs to.
    if (std::isnan(fit[fit_slope])) continue;
    // The slope is negated so that a declining phase has a positive lambda. Windows with a rising
    // slope are kept too, with a negative lambda.
    rows.push_back({static_cast<double>(s), t[n - s], t[n - 1],
                    -fit[fit_slope], fit[fit_intercept], fit[fit_r2],
                    fit[fit_adj_r2]});
  }
  return rows;
}

}  // namespace

// Returns intercept, slope, r2, adjusted r2, slope standard error and degrees of freedom, unnamed
// and in that order, so R code must read them by position.
Rcpp::NumericVector qf_fit_line(Rcpp::NumericVector x, Rcpp::NumericVector y,
                                Rcpp::Nullable<Rcpp::NumericVector> w) {
  if (x.size() != y.size()) {
    Rcpp::stop("`x` and `y` must have the same length (%d and %d)",
               as_count(x.size()), as_count(y.size()));
  }
  line_fit fit;
  if (w.isNull()) {
    fit = fit_line_weighted(x.begin(), y.begin(), x.size(), nullptr);
  } else {
    const Rcpp::NumericVector wv(w.get());
    if (wv.size() != x.size()) {
      Rcpp::stop("`w` must have the same length as `x` (%d and %d)",
                 as_count(wv.size()), as_count(x.size()));
    }
    fit = fit_line_weighted(x.begin(), y.begin(), x.size(), wv.begin());
  }
  return Rcpp::NumericVector(fit.begin(), fit.end());
}

Rcpp::NumericMatrix qf_lz_windows(Rcpp::NumericVector t, Rcpp::NumericVector c,
                                  Rcpp::IntegerVector sizes, int weighting) {
  check_same_length(t.size(), c.size());
  if (weighting != weight_none && weighting != weight_inv_c &&
      weighting != weight_inv_c2) {
    Rcpp::stop("`weighting` must be 0, 1 or 2 (got %d)", weighting);
  }
  const std::vector<window_row> rows = terminal_windows(
      t.begin(), c.begin(), t.size(), sizes.begin(), sizes.size(), weighting);
  const R_xlen_t k = static_cast<R_xlen_t>(rows.size());
  Rcpp::NumericMatrix out(static_cast<int>(k), 7);
  for (R_xlen_t i = 0; i < k; ++i) {
    // R matrices are stored column by column, so row i of column j sits at i + k * j.
    for (R_xlen_t j = 0; j < 7; ++j) out[i + k * j] = rows[i][j];
  }
  Rcpp::colnames(out) = Rcpp::CharacterVector::create(
      "n", "start", "end", "lambda", "intercept", "r2", "adj_r2");
  return out;
}
