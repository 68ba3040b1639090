// Jobs on threads of their own while R's thread waits for them, watching
// for the user's interrupt. The jobs touch nothing of R: R's API may be
// called from its own thread only.
#ifndef QUENFOLD_WORKERS_H
#define QUENFOLD_WORKERS_H

#include "nca_core.h"

#include <Rcpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quenfold::workers {

// Whether the user asked to interrupt; the request is taken, so the caller
// must raise it once nothing of its own runs any more. R's thread only.
bool interrupt_pending();

// How many jobs are still running, for a thread that waits for them all.
class Countdown {
 public:
  explicit Countdown(std::size_t n) : left_(n) {}

  void count_down() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --left_;
    }
    done_.notify_all();
  }

  // Whether every job was done within `wait`.
  bool wait_for(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, wait, [this] { return left_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t left_;
};

// How often R's thread looks for an interrupt while the jobs run.
constexpr std::chrono::milliseconds interrupt_poll{100};

inline void join_all(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

// Waits for every job; on an interrupt, asks them all to stop. Returns
// whether the user interrupted.
inline bool wait_watching(Countdown& running, std::atomic<bool>& cancel) {
  bool interrupted = false;
  while (!running.wait_for(interrupt_poll)) {
    if (!interrupted && interrupt_pending()) {
      interrupted = true;
      cancel.store(true);
    }
  }
  return interrupted;
}

// Runs job(k, cancel) for k = 0 .. n - 1, each on a thread of its own. An
// interrupt is raised in R only after every thread has been joined (R
// unwinds by a long jump, which must not cross a frame holding threads).
// Then the exception of the lowest job is rethrown: with jobs that take
// their work in order, the one a single thread would have met first.
template <typename Job>
void run_jobs(std::size_t n, const Job& job) {
  std::atomic<bool> cancel{false};
  std::vector<std::exception_ptr> errors(n);
  Countdown running(n);
  std::vector<std::thread> threads;
  threads.reserve(n);
  try {
    for (std::size_t k = 0; k < n; ++k) {
      threads.emplace_back([&, k] {
        try {
          job(k, core::Cancel(&cancel));
        } catch (...) {
          errors[k] = std::current_exception();
        }
        running.count_down();
      });
    }
  } catch (const std::system_error& e) {
    cancel.store(true);
    join_all(threads);
    throw std::runtime_error(std::string("could not start a thread: ") +
                             e.what());
  }
  const bool interrupted = wait_watching(running, cancel);
  join_all(threads);
  if (interrupted) throw Rcpp::internal::InterruptedException();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace quenfold::workers

#endif
