// SPDX-License-Identifier: MIT
// The run host of a window: a run writes the run log through the control
// state, its paths as the system writes them, and restores the buttons when
// it ends. Called on the worker thread.
#pragma once

#include <functional>
#include <utility>

#include "pipeline/run_host.h"
#include "ui/control_state.h"
#include "ui/shown_text.h"

namespace skupix {

class ControlStateHost final : public RunHost {
 public:
  // progress hears every progress event and save_failed that the run stopped
  // on a full or read-only disk, both on the worker thread; either may be
  // empty.
  ControlStateHost(ControlState& state, std::function<void(const ProgressEvent&)> progress,
                   std::function<void(const Text&)> save_failed)
      : state_(state), progress_(std::move(progress)), save_failed_(std::move(save_failed)) {}

  void log(std::string_view text) override { state_.log_append(shown_log_text(text)); }
  void run_finished() override { show_idle_buttons(state_); }
  void progress(const ProgressEvent& event) override {
    if (progress_) progress_(event);
  }
  void save_failed(const Text& save_folder) override {
    show_idle_buttons(state_);
    if (save_failed_) save_failed_(save_folder);
  }

 private:
  ControlState& state_;
  std::function<void(const ProgressEvent&)> progress_;
  std::function<void(const Text&)> save_failed_;
};

}  // namespace skupix
