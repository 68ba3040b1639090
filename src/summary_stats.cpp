// Descriptive statistics as R computes them; see summary_stats.h.

#include "summary_stats.h"

#include <algorithm>
#include <cmath>

namespace quenfold::core {

namespace {

// The mean in long double, before R rounds it to a double.
long double long_mean(const double* x, std::size_t n) {
  long double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += x[i];
  long double mean = sum / static_cast<long double>(n);
  if (!std::isfinite(static_cast<double>(mean))) return mean;
  long double deviation = 0;
  for (std::size_t i = 0; i < n; ++i) deviation += x[i] - mean;
  return mean + deviation / static_cast<long double>(n);
}

// min() and max(): the first value, replaced only by a strictly smaller
// (larger) one.
double r_min(const std::vector<double>& x) {
  double out = x[0];
  for (double v : x) if (v < out) out = v;
  return out;
}

double r_max(const std::vector<double>& x) {
  double out = x[0];
  for (double v : x) if (v > out) out = v;
  return out;
}

// median(): the middle value, or the mean() of the middle two.
double r_median(std::vector<double>& x) {
  const std::size_t n = x.size();
  const std::size_t half = (n + 1) / 2 - 1;
  std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(half),
                   x.end());
  if (n % 2 == 1) return x[half];
  const auto above = x.begin() + static_cast<std::ptrdiff_t>(half) + 1;
  const double middle[] = {x[half], *std::min_element(above, x.end())};
  return r_mean(middle, 2);
}

// The CV (%) of a log-normal quantity from the variance of its logs.
double cv_percent(double log_variance) {
  return 100 * std::sqrt(std::exp(log_variance) - 1);
}

}  // namespace

double r_mean(const double* x, std::size_t n) {
  return static_cast<double>(long_mean(x, n));
}

double r_var(const double* x, std::size_t n, double mean) {
  // R keeps the mean as a double and takes the deviations from it in long
  // double: far from zero (1e12 and a small spread) the last bits differ.
  const long double centre = mean;
  long double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += (x[i] - centre) * (x[i] - centre);
  return static_cast<double>(sum / static_cast<long double>(n - 1));
}

Description describe(std::vector<double>& values, const Asked& asked,
                     std::vector<double>& logs, double missing) {
  using namespace statistic;
  const std::size_t count = values.size();
  Description out;
  out.fill(missing);
  out[n] = static_cast<double>(count);
  if (count == 0) return out;
  // The mean is summed once, for itself and for the SD.
  if (asked[mean] || asked[sd] || asked[cv]) {
    out[mean] = r_mean(values.data(), count);
  }
  if ((asked[sd] || asked[cv]) && count > 1) {
    out[sd] = std::sqrt(r_var(values.data(), count, out[mean]));
  }
  if (asked[cv] && out[mean] != 0) out[cv] = out[sd] / out[mean] * 100;
  if (asked[min]) out[min] = r_min(values);
  if (asked[max]) out[max] = r_max(values);
  if (asked[geo_n] || asked[geo_mean] || asked[geo_cv]) {
    logs.clear();
    for (double v : values) if (v > 0) logs.push_back(std::log(v));
    out[geo_n] = static_cast<double>(logs.size());
    if (!logs.empty()) {
      const double log_mean = r_mean(logs.data(), logs.size());
      out[geo_mean] = std::exp(log_mean);
      if (logs.size() > 1) {
        out[geo_cv] = cv_percent(r_var(logs.data(), logs.size(), log_mean));
      }
    }
  }
  if (asked[median]) out[median] = r_median(values);
  // What was computed only on the way (the mean and SD of a CV, the
  // geometric statistics beside the one asked) is not reported.
  for (std::size_t s = 0; s < n_statistics; ++s) {
    if (!asked[s]) out[s] = missing;
  }
  return out;
}

}  // namespace quenfold::core
