// SPDX-License-Identifier: MIT
// The start, pause, resume and stop buttons of a window over a RunSession
// (app/run_session.h). Handlers run on the UI thread: a start reads the
// controls there into the run's options; the run never asks for them again.
#pragma once

#include <functional>
#include <memory>

#include "app/run_session.h"
#include "app/settings.h"
#include "app/sign_in_session.h"
#include "pipeline/run_host.h"
#include "pipeline/run_options.h"
#include "pipeline/worker_control.h"
#include "site/site_profile.h"
#include "ui/control_state.h"
#include "ui/prompter.h"
#include "ui/run_display.h"

namespace skupix {

// The options of a run started now: the address box, the patterns, the
// colour-variant box and every setting that has a control, over base (the
// settings without a control and the folders). On the UI thread.
RunOptions run_options_from_controls(ControlState& state, RunOptions base);

// The message of a run stopped because the save folder's disk is full or
// read-only (GBK).
Text save_failed_message(const Text& save_folder);

class DownloadControl {
 public:
  // files: the program's files; the settings without a control are taken
  // from its settings file now.
  DownloadControl(ControlState& state, Prompter& prompter, const ProgramFiles& files);
  DownloadControl(const DownloadControl&) = delete;
  DownloadControl& operator=(const DownloadControl&) = delete;

  // The site settings the next runs start with, under the settings that
  // have a control.
  void set_site_settings(SiteSettings site) { base_.site = std::move(site); }
  // The options a run started now would take.
  RunOptions run_options() { return run_options_from_controls(state_, base_); }

  // Called on the UI thread when a start has passed its checks (addresses,
  // the cookies file, a save folder that can be made), before the run is
  // made, with the run's options; it returns the listeners of the run
  // (called on the worker thread), either of them may be empty.
  void set_start_listener(std::function<RunListeners(const RunOptions&)> listener) {
    start_listener_ = std::move(listener);
  }
  // Hears, on the worker thread, that a run stopped because the save
  // folder's disk is full or read-only.
  void set_save_failed_listener(std::function<void(const Text&)> listener) {
    save_failed_listener_ = std::move(listener);
  }

  // With pages from the browser, a start checks that the browser can start
  // and ends an open sign-in first, whose browser holds the profile.
  void on_start_clicked();
  // 登录商店: the shop's sign-in page in the browser, on a thread of its
  // own; the run log tells how it ended.
  void on_sign_in_clicked();
  void on_pause_clicked();
  void on_resume_clicked();
  void on_stop_clicked();
  // Stops the run as a confirmed stop does, without asking, and without
  // waiting for its thread.
  void stop_now();

  RunSession& session() { return session_; }
  const RunSession& session() const { return session_; }
  bool running() const { return session_.running(); }
  bool threads_returned() const { return session_.threads_returned(); }
  void wait() { session_.wait(); }
  std::shared_ptr<WorkerControl> worker_control() const { return session_.worker_control(); }

 private:
  ControlState& state_;
  Prompter& prompter_;
  RunOptions base_;
  std::function<RunListeners(const RunOptions&)> start_listener_;
  std::function<void(const Text&)> save_failed_listener_;
  SignInSession sign_in_;
  RunSession session_;  // last: its runs' hosts use the members above
};

}  // namespace skupix
