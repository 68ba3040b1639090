// A subject's samples cut by its dose events: which dose each sample
// follows, and which samples serve two intervals. Plain C++, like the
// numeric core: the rule lives here once, R only hands the vectors over.
#ifndef QUENFOLD_DOSE_TIMELINE_H
#define QUENFOLD_DOSE_TIMELINE_H

#include <cstddef>
#include <vector>

namespace quenfold::core {

// The dose events of every subject, one after another, times ascending
// within a subject: subject s holds events first[s] to first[s] + count[s] - 1.
struct DoseEvents {
  const double* time = nullptr;
  const std::size_t* first = nullptr;
  const std::size_t* count = nullptr;
};

// One row of the timeline: a sample, the number of the dose whose interval
// it is in (1 for the subject's first), and the event whose time it is
// taken at when a pre-dose window moved it (none: no_event).
struct TimelineRows {
  static constexpr std::size_t no_event = static_cast<std::size_t>(-1);
  std::vector<std::size_t> sample;
  std::vector<int> dose;
  std::vector<std::size_t> moved_to;
};

// Samples visited in `order` (by subject, then time). A sample follows the
// last dose at or before it (within the time tolerance); those before the
// first dose are its pre-dose samples. A sample at a later dose's time
// also ends the interval before; one drawn within `window` before a dose is
// taken at that dose's time and ends the interval it lies in as well as
// starting the dose's own. Rows come by subject, dose and time.
void cut_by_doses(const std::size_t* order, std::size_t n, const double* time,
                  const std::size_t* subject, const DoseEvents& events,
                  double window, TimelineRows& out);

}  // namespace quenfold::core

#endif
