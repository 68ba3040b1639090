/*
 * Assigns samples to dose intervals by a binary search among the subject's dose times, and writes
 * one to three rows per sample. The search relies on dose times ascending within a subject. Rows
 * come out in the order the samples are visited, the earlier dose first.
 */
#include "dose_timeline.h"

#include <algorithm>
#include <cmath>

#include "nca_core.h"

namespace quenfold::core {

namespace {

void add_row(TimelineRows& out, std::size_t sample, int dose,
             std::size_t moved_to) {
  out.sample.push_back(sample);
  out.dose.push_back(dose);
  out.moved_to.push_back(moved_to);
}

}  // namespace

void cut_by_doses(const std::size_t* order, std::size_t n, const double* time,
                  const std::size_t* subject, const DoseEvents& events,
                  double window, TimelineRows& out) {
  out.sample.clear();
  out.dose.clear();
  out.moved_to.clear();
  out.sample.reserve(n + n / 8);
  out.dose.reserve(n + n / 8);
  out.moved_to.reserve(n + n / 8);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    const std::size_t s = subject[i];
    const double* doses = events.time + events.first[s];
    const std::size_t m = events.count[s];
    const double t = time[i];
    // Doses at or before the sample: a dose sorts before a sample at its time.
    const std::size_t before =
        static_cast<std::size_t>(std::upper_bound(doses, doses + m,
                                                  t + time_tolerance) -
                                 doses);
    // A sample before the first dose has before = 0 and is counted under dose 1.
    const int dose = static_cast<int>(std::max<std::size_t>(before, 1));
    // With doses at 0 and 24, a sample at 24 has before = 2 and gets a row for dose 1, then one
    // for dose 2.
    if (before >= 2 && std::fabs(t - doses[before - 1]) <= time_tolerance) {
      add_row(out, i, dose - 1, TimelineRows::no_event);
    }
    const bool has_next = before >= 1 && before < m;
    const double to_next = has_next ? doses[before] - t : 0;
    if (has_next && to_next <= window && to_next > time_tolerance) {
      // Position in the shared event arrays, not within the subject.
      const std::size_t next = events.first[s] + before;
      add_row(out, i, dose, next);
      add_row(out, i, dose + 1, next);
    } else {
      add_row(out, i, dose, TimelineRows::no_event);
    }
  }
}

}  // namespace quenfold::core
