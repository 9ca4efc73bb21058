// SPDX-License-Identifier: MIT
#include "pipeline/worker_control.h"

namespace skupix {

// One mutex guards the count and both flags, and resume() and stop() wake the worker through one
// condition variable. suspend() notifies nobody, as a higher count releases no waiter; the worker
// notices it at its next checkpoint().
void WorkerControl::suspend() {
  std::lock_guard lock(mutex_);
  ++suspend_count_;
}

void WorkerControl::resume() {
  {
    std::lock_guard lock(mutex_);
    // A surplus resume is dropped, so the next suspend still pauses.
    if (suspend_count_ == 0) return;
    --suspend_count_;
  }
  changed_.notify_all();
}

void WorkerControl::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
}

int WorkerControl::suspend_count() const {
  std::lock_guard lock(mutex_);
  return suspend_count_;
}

bool WorkerControl::stop_requested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

bool WorkerControl::checkpoint() {
  std::unique_lock lock(mutex_);
  waiting_ = !stop_ && suspend_count_ > 0;
  changed_.wait(lock, [this] { return stop_ || suspend_count_ == 0; });
  waiting_ = false;
  return !stop_;
}

bool WorkerControl::wait_for(int ms) {
  sleep(ms);
  return checkpoint();
}

void WorkerControl::sleep(int ms) {
  std::unique_lock lock(mutex_);
  // The count is not tested, so a resume's wake-up goes back to waiting for the remaining time.
  changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

bool WorkerControl::worker_waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace skupix
