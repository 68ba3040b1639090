// The cells of sparse samples: one per group and nominal time, with the
// count, mean and variance of its samples, and the trapezoidal weight of
// each cell's mean in AUCLST. Plain C++, like the numeric core: the rule
// lives here once, R only hands the vectors over.
#ifndef QUENFOLD_SPARSE_CELLS_H
#define QUENFOLD_SPARSE_CELLS_H

#include <cstddef>
#include <vector>

namespace quenfold::core {

// Cells in order of group and time. A sample's cell and its deviation from
// the cell's mean are kept at the sample's own index. A cell of one sample
// has no variance: NaN.
struct SparseCells {
  std::vector<int> group;
  std::vector<double> time;
  std::vector<int> count;
  std::vector<double> mean;
  std::vector<double> variance;
  std::vector<std::size_t> cell;
  std::vector<double> deviation;
};

// Samples visited in `order` (by group, then time; within a cell in the
// order of their indices, so that each sum is the one a plain loop over the
// cell's samples gives). A cell is a run of equal group and time.
void sparse_cells(const std::size_t* order, std::size_t n, const int* group,
                  const double* time, const double* conc, SparseCells& out);

// The weight of each cell's mean in the linear AUCLST of its group: cells
// (by group, then time) whose time after the dose is within 0 to TLST
// (`tlst` of the group, NaN for none), both ends by `tolerance`, weigh half
// the time between their neighbours in that window, the first reaching back
// to the dose and the last to its own time; the others weigh 0 and are
// outside. `dose_time` and `tlst` are indexed by group - 1.
void auc_weights(const int* group, const double* time, std::size_t n_cells,
                 const double* dose_time, const double* tlst,
                 double tolerance, std::vector<double>& weight,
                 std::vector<bool>& inside);

}  // namespace quenfold::core

#endif
