// SPDX-License-Identifier: MIT
// One download run on a thread of its own. The thread is held at its start
// until release(), so that whoever starts it can write its own first log
// lines before the run writes any. Pause and stop go through the run's
// WorkerControl; nothing ever acts on the thread from outside.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "pipeline/run_context.h"
#include "pipeline/run_host.h"
#include "pipeline/site_settings.h"
#include "pipeline/worker_control.h"
#include "text/text.h"

namespace skupix {

// The run log texts of starting and stopping a run, the same for every
// front end.
Text run_starting_text();  // before the thread starts
Text run_started_text();   // once it is set up
Text run_stopped_text();   // after a stop

class WorkerThread {
 public:
  // Starts the thread; it waits until release() or stop(). host must outlive
  // the thread. started() is false when no thread could be made.
  WorkerThread(RunHost& host, SiteSettings site, RunFolders folders);
  // Stops the run and joins the thread.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  bool started() const { return thread_.joinable(); }
  // Lets the run begin; once only.
  void release();
  // Stops the run. A stop may come while the thread is still held at its
  // start: it is let go as well, finds itself stopped and returns without
  // writing anything.
  void stop();
  WorkerControl& control() { return *control_; }
  const std::shared_ptr<WorkerControl>& shared_control() const { return control_; }
  // True once the thread has left the run (or never started).
  bool returned() const { return returned_.load(); }
  // Waits for the thread. Only for callers whose host does not need the
  // waiting thread to serve the run.
  void join();

 private:
  std::shared_ptr<WorkerControl> control_ = std::make_shared<WorkerControl>();
  // The start gate: a flag under a mutex, so that a release can never be
  // missed by the thread that waits for it.
  std::mutex go_mutex_;
  std::condition_variable go_;
  bool released_ = false;
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

}  // namespace skupix
