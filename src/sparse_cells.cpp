/*
 * Groups sparse samples into cells and weighs each cell's mean for a linear area under the curve.
 * The two functions share no state: one summarises runs of the visiting order, the other takes a
 * group code and time per cell. Neither checks its input, so indices and group codes must arrive
 * in range.
 */
#include "sparse_cells.h"

#include <cmath>
#include <limits>

namespace quenfold::core {

namespace {

// The per-sample vectors are written by index, not appended to, so they need all n places
// beforehand.
void clear(SparseCells& out, std::size_t n) {
  out.group.clear();
  out.time.clear();
  out.count.clear();
  out.mean.clear();
  out.variance.clear();
  out.cell.assign(n, 0);
  out.deviation.assign(n, 0.0);
}

}  // namespace

void sparse_cells(const std::size_t* order, std::size_t n, const int* group,
                  const double* time, const double* conc, SparseCells& out) {
  clear(out, n);
  std::size_t start = 0;
  while (start < n) {
    const int g = group[order[start]];
    const double t = time[order[start]];
    // Starting one past `start` consumes a sample on each pass, even one whose NaN time equals
    // nothing and so forms its own cell.
    std::size_t end = start + 1;
    while (end < n && group[order[end]] == g && time[order[end]] == t) ++end;
    const std::size_t c = out.group.size();
    double total = 0;
    for (std::size_t k = start; k < end; ++k) total += conc[order[k]];
    const int count = static_cast<int>(end - start);
    const double mean = total / count;
    double squares = 0;
    for (std::size_t k = start; k < end; ++k) {
      const std::size_t i = order[k];
      out.cell[i] = c;
      out.deviation[i] = conc[i] - mean;
      squares += out.deviation[i] * out.deviation[i];
    }
    out.group.push_back(g);
    out.time.push_back(t);
    out.count.push_back(count);
    out.mean.push_back(mean);
    out.variance.push_back(count < 2 ? std::numeric_limits<double>::quiet_NaN()
                                     : squares / (count - 1));
    start = end;
  }
}

void auc_weights(const int* group, const double* time, std::size_t n_cells,
                 const double* dose_time, const double* tlst,
                 double tolerance, std::vector<double>& weight,
                 std::vector<bool>& inside) {
  weight.assign(n_cells, 0.0);
  inside.assign(n_cells, false);
  std::vector<double> after(n_cells);
  for (std::size_t c = 0; c < n_cells; ++c) {
    const std::size_t g = static_cast<std::size_t>(group[c] - 1);
    after[c] = time[c] - dose_time[g];
    // A time a rounding error before the dose would otherwise fail the test for 0 below.
    if (std::fabs(after[c]) <= tolerance) after[c] = 0;
    inside[c] = !std::isnan(tlst[g]) && after[c] >= 0 &&
                after[c] <= tlst[g] + tolerance;
  }
  // Times ascend within a group, so its cells inside form one run.
  std::size_t c = 0;
  while (c < n_cells) {
    if (!inside[c]) {
      ++c;
      continue;
    }
    std::size_t end = c + 1;
    while (end < n_cells && inside[end] && group[end] == group[c]) ++end;
    // Cells at 1, 2 and 4 after the dose weigh (2 - 0) / 2 = 1, (4 - 1) / 2 = 1.5 and (4 - 2) / 2
    // = 1. A lone cell at 3 weighs 1.5.
    for (std::size_t k = c; k < end; ++k) {
      const double before = k == c ? 0 : after[k - 1];
      const double next = k + 1 == end ? after[k] : after[k + 1];
      weight[k] = (next - before) / 2;
    }
    c = end;
  }
}

}  // namespace quenfold::core
