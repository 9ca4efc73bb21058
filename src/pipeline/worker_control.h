// SPDX-License-Identifier: MIT
// Pause, resume and stop of the download worker, shared between the worker
// thread and the thread that controls it. Suspend and resume count like
// thread suspension does: two suspends need two resumes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace skupix {

class WorkerControl {
 public:
  // Any thread.
  void suspend();
  // Lowers the suspension count when it is above zero.
  void resume();
  // Wakes a waiting worker; from now on checkpoint() answers false.
  void stop();
  int suspend_count() const;
  bool stop_requested() const;

  // Worker thread: waits while the count is above zero and no stop is
  // requested; false once stop is requested.
  bool checkpoint();
  // Worker thread: waits up to ms, returning at once on a stop, then passes
  // a checkpoint.
  bool wait_for(int ms);
  // Worker thread: waits up to ms, returning at once on a stop.
  void sleep(int ms);
  // True while the worker waits at a checkpoint because the run is
  // suspended: a pause has taken hold.
  bool worker_waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int suspend_count_ = 0;
  bool stop_ = false;
  bool waiting_ = false;
};

}  // namespace skupix
