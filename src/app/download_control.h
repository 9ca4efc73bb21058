// SPDX-License-Identifier: MIT
// The start, pause, resume and stop buttons. Handlers run on the UI thread;
// the worker runs on a thread of its own and is paused and stopped through a
// WorkerControl, never from outside the thread.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "app/prompter.h"

namespace skupix {

class WorkerControl;

class DownloadControl {
 public:
  explicit DownloadControl(Prompter& prompter);
  // Stops the running worker and waits for its thread.
  ~DownloadControl();
  DownloadControl(const DownloadControl&) = delete;
  DownloadControl& operator=(const DownloadControl&) = delete;

  void on_start_clicked();
  void on_pause_clicked();
  void on_resume_clicked();
  void on_stop_clicked();

  // True while the current worker thread has not returned.
  bool running() const;
  // True when no worker thread, current or stopped earlier, is still in its
  // body. A front end whose control state needs its own thread to serve the
  // worker keeps serving until this holds, then destroys the control.
  bool threads_returned() const;
  // Waits for the current worker thread. Only for callers whose control
  // state does not need the waiting thread to serve the worker (the command
  // line, tests with MemoryControlState).
  void wait();
  // Stops the worker as a confirmed stop does, without asking, and without
  // waiting for its thread.
  void stop_now();
  // The control of the current (most recently started) worker, or null.
  std::shared_ptr<WorkerControl> worker_control() const;

 private:
  struct Run;
  // Joins the stopped runs whose threads have returned.
  void reap_finished();
  Prompter& prompter_;
  std::shared_ptr<Run> current_;
  std::vector<std::shared_ptr<Run>> finished_;  // stopped runs still unwinding
};

}  // namespace skupix
