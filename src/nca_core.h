// Numeric core: segment areas, profile evaluation and terminal-phase fits
// over plain doubles, pointers and lengths. Nothing here knows about R, so
// every numeric rule lives in one place that both the single-profile
// routines and the study pass call.
#ifndef QUENFOLD_NCA_CORE_H
#define QUENFOLD_NCA_CORE_H

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quenfold::core {

// R's numeric NA, a NaN with a payload R recognises; results that cannot be
// computed carry it so that R shows them as NA rather than NaN.
extern const double missing;

// Absolute slack added to sample times (never to differences of times) so
// that a time written with rounding noise still counts as the same instant.
constexpr double time_tolerance = 1e-12;

// Inline: the study pass checks every sample with it.
inline bool is_finite(double x) { return std::fabs(x) <= DBL_MAX; }

// The name of a code, so that R reads every code table by name from here.
struct CodeName {
  int code;
  const char* name;
};

// A request to stop, made by another thread (the one that watches for the
// user's interrupt). Long loops look at it every cancel_stride iterations
// and return early; whoever set it discards everything computed after, so a
// cut-short result is never seen. A default token is never set.
class Cancel {
 public:
  Cancel() = default;
  explicit Cancel(const std::atomic<bool>* flag) : flag_(flag) {}

  bool requested() const {
    return flag_ != nullptr && flag_->load(std::memory_order_relaxed);
  }
  // At every cancel_stride-th iteration i of a loop: whether to stop.
  bool stop_at(std::size_t i) const {
    return (i & (cancel_stride - 1)) == 0 && requested();
  }

  // About 10^5 iterations: a fraction of a millisecond of the slowest loop,
  // and a power of two, so that the test costs a mask.
  static constexpr std::size_t cancel_stride = std::size_t{1} << 17;

 private:
  const std::atomic<bool>* flag_ = nullptr;
};

// ---------------------------------------------------------------------------
// Segment areas

// Defined here, inline: the study pass computes them for every segment, and
// a call per segment would cost as much as the arithmetic.

// Both areas of a segment at the price of one logarithm.
struct Areas {
  double auc = 0;
  double aumc = 0;
};

// ln(a / b) through the relative difference, which keeps full precision when
// a and b are close; falls back to a difference of logarithms when the ratio
// under- or overflows.
inline double safe_log_ratio(double a, double b) {
  const double r = (a - b) / b;
  if (is_finite(r)) {
    const double l = std::log1p(r);
    if (is_finite(l)) return l;
  }
  return std::log(a) - std::log(b);
}

// (e^f - 1 - f) / f^2; the closed form cancels badly near 0, so a short
// Taylor series takes over there.
inline double log_moment_factor(double f) {
  if (std::fabs(f) < 0.1) {
    double s = 0.5;
    double term = 0.5;
    for (int k = 1; k <= 13; ++k) {
      term = term * (f / (k + 2));
      s = s + term;
    }
    return s;
  }
  return (std::expm1(f) - f) / (f * f);
}

namespace detail {

inline bool log_rule_applies(double c1, double c2, bool use_log) {
  return use_log && c1 > 0 && c2 > 0;
}

// Area under the exponential through both ends, given l = ln(c1 / c2).
inline double log_auc(double c1, double c2, double dt, double l) {
  if (l == 0) return c2 * dt;
  return ((c1 - c2) * dt) / l;
}

}  // namespace detail

inline double seg_auc(double t1, double c1, double t2, double c2, bool use_log) {
  const double dt = t2 - t1;
  if (detail::log_rule_applies(c1, c2, use_log)) {
    return detail::log_auc(c1, c2, dt, safe_log_ratio(c1, c2));
  }
  return (c1 + c2) * 0.5 * dt;
}

inline double seg_aumc(double t1, double c1, double t2, double c2, bool use_log) {
  const double dt = t2 - t1;
  if (detail::log_rule_applies(c1, c2, use_log)) {
    const double l = safe_log_ratio(c1, c2);
    return (c2 * (dt * dt)) * log_moment_factor(l) +
           t1 * detail::log_auc(c1, c2, dt, l);
  }
  return 0.5 * (t1 * c1 + t2 * c2) * dt;
}

inline Areas seg_areas(double t1, double c1, double t2, double c2, bool use_log) {
  const double dt = t2 - t1;
  Areas out;
  if (detail::log_rule_applies(c1, c2, use_log)) {
    const double l = safe_log_ratio(c1, c2);
    out.auc = detail::log_auc(c1, c2, dt, l);
    out.aumc = (c2 * (dt * dt)) * log_moment_factor(l) + t1 * out.auc;
  } else {
    out.auc = (c1 + c2) * 0.5 * dt;
    out.aumc = 0.5 * (t1 * c1 + t2 * c2) * dt;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Profile evaluation

// Interpolation method codes. Any other code behaves as lin_up_log_down.
enum interp_method : int {
  interp_linear = 0,
  interp_log_after_tmax = 1,
  interp_lin_up_log_down = 2
};

// The default rule first, as users see the choices.
inline constexpr CodeName interp_method_names[] = {
    {interp_lin_up_log_down, "lin_up_log_down"},
    {interp_linear, "linear"},
    {interp_log_after_tmax, "log_after_tmax"}};

inline bool interp_uses_log(int method, double tmax, double t_start, double c_start,
                     double c_end) {
  if (!(c_start > 0)) return false;
  if (!(c_end > 0)) return false;
  if (c_start == c_end) return false;
  if (method == interp_linear) return false;
  if (method == interp_log_after_tmax) return t_start >= tmax - time_tolerance;
  return c_start > c_end;
}

inline double interp_conc(double c1, double c2, double f, bool logarithmic) {
  if (logarithmic) return std::pow(c2 / c1, f) * c1;
  return (c2 - c1) * f + c1;
}


double conc_at(const double* t, const double* c, std::size_t n, int method,
               double tmax, double time);

// Where a window bound falls on a segment's end, `interpolated` recomputes
// the end concentration from the formula (the routine's documented contract)
// and `sampled` uses the stored sample, so an area between sample times is
// the plain sum of trapezoids.
enum class segment_ends { interpolated, sampled };

double curve_area(const double* t, const double* c, std::size_t n, int method,
                  double tmax, double lower, double upper, bool aumc,
                  segment_ends ends = segment_ends::interpolated);
Areas curve_areas(const double* t, const double* c, std::size_t n, int method,
                  double tmax, double lower, double upper, segment_ends ends,
                  Cancel cancel = Cancel());

struct Exposure {
  double cmax = missing;
  double tmax = missing;
  double cmin = missing;
  double clast = missing;
  double tlast = missing;
  double auclast = missing;
  std::size_t nobs = 0;
};

// Drops pairs with a non-finite value and sorts the rest by time itself.
Exposure exposure_summary(const double* t, const double* c, std::size_t n);

// ---------------------------------------------------------------------------
// Terminal phase

struct LineFit {
  double intercept = missing;
  double slope = missing;
  double r2 = missing;
  double adj_r2 = missing;
  double slope_se = missing;
  double df = missing;
};

// Weighted least squares of y on x; `w` null means unit weights.
LineFit fit_line_weighted(const double* x, const double* y, std::size_t n,
                          const double* w, Cancel cancel = Cancel());

enum weighting_scheme : int { weight_none = 0, weight_inv_c = 1, weight_inv_c2 = 2 };

inline constexpr CodeName weighting_names[] = {
    {weight_none, "none"}, {weight_inv_c, "1/c"}, {weight_inv_c2, "1/c^2"}};

bool is_weighting(int code);
double fit_weight(int weighting, double conc);

struct WindowFit {
  double n = missing;
  double start = missing;
  double end = missing;
  double lambda = missing;
  double intercept = missing;
  double r2 = missing;
  double adj_r2 = missing;
};

// One fit of log concentration on time per size in `sizes` (a count of
// trailing samples) that can be fitted, in the order of `sizes`.
std::vector<WindowFit> terminal_windows(const double* t, const double* c,
                                        std::size_t n, const int* sizes,
                                        std::size_t n_sizes, int weighting);

struct BestFitRule {
  std::size_t min_points = 3;
  std::size_t max_points = 0;  // 0: no upper limit
  double tolerance = 1e-4;
  int weighting = weight_none;
};

// Buffers reused across profiles, so the study pass allocates nothing per
// profile once they have grown to the largest one.
struct FitWorkspace {
  std::vector<double> log_c;
  std::vector<double> weights;
  std::vector<double> adj_r2;
  std::vector<double> lambda;
};

// The fit of log concentration on time over all m samples, as a row of
// terminal_windows() would give it; n missing when it cannot be fitted.
WindowFit fit_samples(const double* t, const double* c, std::size_t m,
                      int weighting, FitWorkspace& work,
                      Cancel cancel = Cancel());

// The best-fit terminal phase over the candidate samples (times ascending,
// concentrations positive): among windows of the last min_points,
// min_points + 1, ... samples with a positive lambda, the largest adjusted
// R-squared, and within `tolerance` of it the window with the most points.
// Scored in one pass with running sums; the chosen window is refitted by
// fit_line_weighted, so its figures equal those of terminal_windows().
// Returns a fit with n missing when no window qualifies.
WindowFit best_fit_window(const double* t, const double* c, std::size_t m,
                          const BestFitRule& rule, FitWorkspace& work,
                          Cancel cancel = Cancel());

// ---------------------------------------------------------------------------
// Extrapolation to infinity

// What a terminal phase tells past its fit, from the observed (obs) or the
// predicted (pred) last concentration. Each value is the operations of R's
// vector arithmetic on the same figures, in the same order, so that it is
// the value R would compute, to the bit: NA wherever R's would be, NaN
// where R's would be NaN.
struct Extrapolation {
  double half_life = missing;
  double corr_xy = missing;  // of time and log concentration
  double span = missing;     // the fitted time range in half-lives
  double clast_pred = missing;
  double aucinf_obs = missing;
  double aucinf_pred = missing;
  double aumcinf_obs = missing;
  double aumcinf_pred = missing;
  double aucpe_obs = missing;  // percent of AUCinf beyond the last sample
  double aucpe_pred = missing;
  double aumcpe_obs = missing;
  double aumcpe_pred = missing;
};

// From the fit and the last positive sample (clast at tlast) with the areas
// to it; missing inputs give missing values.
Extrapolation extrapolate(const WindowFit& fit, double clast, double tlast,
                          double auclast, double aumclast);

}  // namespace quenfold::core

#endif
