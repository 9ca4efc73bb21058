// SPDX-License-Identifier: MIT
// The run host of the window: a run writes the run log through the control
// state and restores the buttons when it ends. Called on the worker thread.
#pragma once

#include <functional>

#include "app/control_state.h"
#include "pipeline/run_host.h"
#include "pipeline/run_options.h"

namespace skupix {

// The options of a run started now, from the window's controls; on the UI
// thread. site and folders come from the start-up settings.
RunOptions run_options_from_controls(ControlState& state, const SiteSettings& site, const RunFolders& folders);

class ControlStateHost final : public RunHost {
 public:
  explicit ControlStateHost(ControlState& state) : state_(state) {}

  void log(std::string_view text) override { state_.log_append(text); }
  void run_finished() override { show_idle_buttons(state_); }
  void progress(const ProgressEvent& event) override {
    if (listener_) listener_(event);
  }
  void save_failed(const Text& save_folder) override {
    show_idle_buttons(state_);
    if (save_failed_listener_) save_failed_listener_(save_folder);
  }

  // Receives every progress event, on the worker thread. Set before the run.
  void set_progress_listener(std::function<void(const ProgressEvent&)> listener) { listener_ = std::move(listener); }
  // Hears, on the worker thread, that the run stopped on a full or read-only
  // disk. Set before the run.
  void set_save_failed_listener(std::function<void(const Text&)> listener) {
    save_failed_listener_ = std::move(listener);
  }

 private:
  ControlState& state_;
  std::function<void(const ProgressEvent&)> listener_;
  std::function<void(const Text&)> save_failed_listener_;
};

}  // namespace skupix
