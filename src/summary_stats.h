// Descriptive statistics of a group of values by the steps R takes for
// mean(), var(), median(), min() and max(), so that a summary computed here
// agrees with R's to the last bit. Plain C++: R only hands the columns over.
#ifndef QUENFOLD_SUMMARY_STATS_H
#define QUENFOLD_SUMMARY_STATS_H

#include <array>
#include <cstddef>
#include <vector>

namespace quenfold::core {

// The statistics of a group, over its known values; the geometric ones are
// over the positive values, geo_n of them.
namespace statistic {
enum Index : std::size_t { n, mean, sd, cv, geo_n, geo_mean, geo_cv, median, min, max };
}
constexpr std::size_t n_statistics = 10;
using Description = std::array<double, n_statistics>;
using Asked = std::array<bool, n_statistics>;

// mean(x) as R computes it: a long double sum, divided, then mended by the
// long double sum of the deviations from it.
double r_mean(const double* x, std::size_t n);

// var(x) of n >= 2 values as R computes it: the squared deviations from
// their r_mean(), `mean`, summed in long double, over n - 1.
double r_var(const double* x, std::size_t n, double mean);

// The statistics `asked` of `values` (none missing), which the median
// reorders; `logs` is room for the logs of the positive ones. A statistic
// not asked for or that cannot be computed is `missing`: all but n of a
// group without values, the SD of one value, the CV of a zero mean.
Description describe(std::vector<double>& values, const Asked& asked,
                     std::vector<double>& logs, double missing);

}  // namespace quenfold::core

#endif
