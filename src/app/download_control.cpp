// SPDX-License-Identifier: MIT
#include "app/download_control.h"

#include <utility>

#include "app/control_host.h"
#include "app/events.h"
#include "app/settings.h"
#include "app/worker_thread.h"
#include "text/gbk.h"

namespace skupix {

RunOptions run_options_from_controls(ControlState& state, const SiteSettings& site, const RunFolders& folders) {
  RunOptions o;
  o.addresses = address_box_lines(state.get_text(controls::编辑框_目标网址));
  o.patterns = state.get_text(controls::编辑框_正则文本);
  o.save_folder = state.get_text(controls::编辑框_保存位置);
  o.attribute_images = state.get_checked(controls::选择框_属性图);
  o.description_images = state.get_checked(controls::选择框_描述图);
  o.colour_variants = state.get_checked(controls::选择框_下载其他颜色的主图);
  o.jobs = jobs_from_text(state.get_text(controls::调节框_同时下载));
  o.retries = retries_from_text(state.get_text(controls::调节框_重试次数));
  o.skip_existing = state.get_checked(controls::选择框_跳过已有);
  o.product_metadata = state.get_checked(controls::选择框_商品信息);
  o.site = site;
  o.folders = folders;
  return o;
}

// One started worker with the host it reads and writes through; the host
// outlives the thread.
struct DownloadControl::Run {
  Run(ControlState& state, const SiteSettings& site, const RunFolders& folders,
      const std::function<void(const ProgressEvent&)>& listener,
      const std::function<void(const Text&)>& save_failed_listener)
      : host(state), thread(host, run_options_from_controls(state, site, folders)) {
    // The thread waits at its start until release(), which orders this
    // before the run's first event.
    host.set_progress_listener(listener);
    host.set_save_failed_listener(save_failed_listener);
  }
  ControlStateHost host;
  WorkerThread thread;
};

DownloadControl::DownloadControl(ControlState& state, Prompter& prompter, RunFolders folders)
    : state_(state), prompter_(prompter), folders_(std::move(folders)) {}

DownloadControl::~DownloadControl() {
  if (current_) finished_.push_back(std::move(current_));
  for (const auto& run : finished_) run->thread.stop();
  finished_.clear();  // joins each thread
}

void DownloadControl::reap_finished() {
  // A thread that has left its body is joined without a wait on the UI thread.
  std::erase_if(finished_, [](const std::unique_ptr<Run>& run) { return run->thread.returned(); });
}

void DownloadControl::on_start_clicked() {
  if (state_.get_text(controls::编辑框_目标网址).empty()) {
    prompter_.inform(gbk("请输入网址"), gbk("信息："));
    state_.set_page(controls::选择夹1, 0);
    return;
  }
  if (!cookie_file_readable(site_.cookie_file)) {
    // The path is shown, never what the file holds.
    prompter_.inform(concat(gbk("无法读取 Cookie 文件："), site_.cookie_file), gbk("错误："));
    return;
  }
  if (start_listener_) start_listener_();
  state_.log_append(run_starting_text());

  reap_finished();
  if (current_) {
    // At most one worker at a time: a run that has not returned yet (it may
    // just be leaving after its last button state) is told to stop.
    if (!current_->thread.returned()) current_->thread.stop();
    finished_.push_back(std::move(current_));
  }
  // A thread that could not be made is not detected, as before: the buttons
  // switch and the log lines are written; the user can stop as usual.
  current_ = std::make_unique<Run>(state_, site_, folders_, progress_listener_, save_failed_listener_);

  show_running_buttons(state_);
  state_.log_append(run_started_text());
  process_pending_events();
  state_.set_page(controls::选择夹2, 1);
  current_->thread.release();
}

void DownloadControl::on_pause_clicked() {
  show_paused_buttons(state_);
  if (current_) current_->thread.control().suspend();
  state_.log_append(gbk("执行了暂停下载功能\r\n"));
}

void DownloadControl::on_resume_clicked() {
  show_resumed_buttons(state_);
  if (current_) current_->thread.control().resume();
  state_.log_append(gbk("执行了继续下载功能\r\n"));
}

void DownloadControl::on_stop_clicked() {
  // The worker stands still at its next checkpoint while the user decides.
  if (current_) current_->thread.control().suspend();
  if (prompter_.confirm(gbk("您真的要彻底结束下载么？"), gbk("警告！"))) {
    stop_now();
  } else if (current_) {
    current_->thread.control().resume();
  }
}

void DownloadControl::stop_now() {
  // The worker unwinds by itself; its thread is joined later, never here,
  // since it may be waiting for the thread that called this.
  if (current_) current_->thread.stop();
  show_idle_buttons(state_);
  state_.log_append(run_stopped_text());
}

bool DownloadControl::running() const { return current_ && !current_->thread.returned(); }

bool DownloadControl::threads_returned() const {
  if (running()) return false;
  for (const auto& run : finished_) {
    if (!run->thread.returned()) return false;
  }
  return true;
}

void DownloadControl::wait() {
  if (current_) current_->thread.join();
}

std::shared_ptr<WorkerControl> DownloadControl::worker_control() const {
  return current_ ? current_->thread.shared_control() : nullptr;
}

}  // namespace skupix
