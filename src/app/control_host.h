// SPDX-License-Identifier: MIT
// The run host of the window: a run reads the address box, the pattern box,
// the save folder and the option boxes, and writes the run log, through the
// control state. Called on the worker thread.
#pragma once

#include <functional>

#include "app/control_state.h"
#include "app/settings.h"
#include "pipeline/run_host.h"

namespace skupix {

class ControlStateHost final : public RunHost {
 public:
  explicit ControlStateHost(ControlState& state) : state_(state) {}

  Text address_text() override { return state_.get_text(controls::编辑框_目标网址); }
  Text pattern_text() override { return state_.get_text(controls::编辑框_正则文本); }
  Text save_folder() override { return state_.get_text(controls::编辑框_保存位置); }
  bool attribute_images() override { return state_.get_checked(controls::选择框_属性图); }
  bool description_images() override { return state_.get_checked(controls::选择框_描述图); }
  bool colour_variants() override { return state_.get_checked(controls::选择框_下载其他颜色的主图); }
  int jobs() override { return jobs_from_text(state_.get_text(controls::调节框_同时下载)); }
  int retries() override { return retries_from_text(state_.get_text(controls::调节框_重试次数)); }
  bool skip_existing() override { return state_.get_checked(controls::选择框_跳过已有); }
  bool product_metadata() override { return state_.get_checked(controls::选择框_商品信息); }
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
