// SPDX-License-Identifier: MIT
// The start, pause, resume and stop buttons. Handlers run on the UI thread;
// the worker runs on a thread of its own and is paused and stopped through
// its WorkerControl, never from outside the thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/control_state.h"
#include "app/prompter.h"
#include "pipeline/run_context.h"
#include "pipeline/run_host.h"
#include "pipeline/worker_control.h"
#include "site/site_profile.h"

namespace skupix {

class DownloadControl {
 public:
  // folders: the folder of the page dump, and the save folder when the box
  // is empty.
  DownloadControl(ControlState& state, Prompter& prompter, RunFolders folders);
  // Stops every worker and waits for their threads.
  ~DownloadControl();
  DownloadControl(const DownloadControl&) = delete;
  DownloadControl& operator=(const DownloadControl&) = delete;

  // The site settings the next run starts with.
  void set_site_settings(SiteSettings site) { site_ = std::move(site); }
  const SiteSettings& site_settings() const { return site_; }
  // Receives the progress events of the runs started from now on, on the
  // worker thread.
  void set_progress_listener(std::function<void(const ProgressEvent&)> listener) {
    progress_listener_ = std::move(listener);
  }
  // Called on the UI thread when a start has passed its checks, before the
  // run is made; it may set the progress listener for that run.
  void set_start_listener(std::function<void()> listener) { start_listener_ = std::move(listener); }
  // Hears, on the worker thread, that a run started from now on stopped
  // because the save folder's disk is full or read-only.
  void set_save_failed_listener(std::function<void(const Text&)> listener) {
    save_failed_listener_ = std::move(listener);
  }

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
  // state does not need the waiting thread to serve the worker (tests with
  // MemoryControlState).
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
  ControlState& state_;
  Prompter& prompter_;
  RunFolders folders_;
  SiteSettings site_;
  std::function<void(const ProgressEvent&)> progress_listener_;
  std::function<void()> start_listener_;
  std::function<void(const Text&)> save_failed_listener_;
  std::unique_ptr<Run> current_;
  std::vector<std::unique_ptr<Run>> finished_;  // stopped runs still unwinding
};

}  // namespace skupix
