// SPDX-License-Identifier: MIT
#include "app/download_control.h"

#include <atomic>
#include <latch>
#include <system_error>
#include <utility>

#include "app/control_state.h"
#include "pipeline/download_worker.h"
#include "pipeline/worker_control.h"
#include "text/gbk.h"

namespace skupix {

// One started worker. The thread waits at `go` until the start handler has
// written its own log lines, so the log always begins with them.
struct DownloadControl::Run {
  std::shared_ptr<WorkerControl> control = std::make_shared<WorkerControl>();
  std::latch go{1};
  std::atomic<bool> released{false};
  std::atomic<bool> returned{false};
  std::thread thread;

  // Lets the thread begin; once only.
  void release() {
    if (!released.exchange(true)) go.count_down();
  }
  // A stop may come while the start handler still holds the thread at `go`
  // (a stop or a close among the events it lets through): the thread is let
  // go as well, finds itself stopped and returns without writing anything.
  void stop() {
    control->stop();
    release();
  }
};

namespace {

void show_idle_buttons() {
  set_visible(controls::按钮_开始下载, true);
  set_visible(controls::按钮_暂停线程, false);
  set_visible(controls::按钮_继续下载, false);
  set_visible(controls::按钮_结束下载, false);
}

}  // namespace

DownloadControl::DownloadControl(Prompter& prompter) : prompter_(prompter) {}

DownloadControl::~DownloadControl() {
  if (current_) finished_.push_back(std::move(current_));
  for (const auto& run : finished_) run->stop();
  for (const auto& run : finished_) {
    if (run->thread.joinable()) run->thread.join();
  }
}

void DownloadControl::reap_finished() {
  std::erase_if(finished_, [](const std::shared_ptr<Run>& run) {
    if (!run->returned.load()) return false;
    if (run->thread.joinable()) run->thread.join();  // the thread has left its body: no wait on the UI thread
    return true;
  });
}

void DownloadControl::on_start_clicked() {
  if (get_text(controls::编辑框_目标网址).empty()) {
    prompter_.inform(gbk("请输入网址"), gbk("信息："));
    set_page(controls::选择夹1, 0);
    return;
  }
  log_append(gbk("正努力获，耐心等待哈！\r\n\r\n"));

  reap_finished();
  if (current_) {
    // At most one worker at a time: a run that has not returned yet (it may
    // just be leaving after its last button state) is told to stop.
    if (!current_->returned.load()) current_->stop();
    finished_.push_back(std::move(current_));
  }
  auto run = std::make_shared<Run>();
  try {
    run->thread = std::thread([r = run.get(), control = run->control] {
      r->go.wait();
      download_worker(control);
      r->returned.store(true);
    });
  } catch (const std::system_error&) {
    // Not detected, as before: the buttons switch and the log lines are
    // written; the user can stop as usual.
    run->returned.store(true);
  }
  current_ = run;

  set_visible(controls::按钮_开始下载, false);
  set_visible(controls::按钮_暂停线程, true);
  set_visible(controls::按钮_继续下载, false);
  set_visible(controls::按钮_结束下载, true);
  log_append(gbk("启动了下载\r\n"));
  process_pending_events();
  set_page(controls::选择夹2, 1);
  run->release();
}

void DownloadControl::on_pause_clicked() {
  set_visible(controls::按钮_开始下载, false);
  set_visible(controls::按钮_暂停线程, false);
  set_visible(controls::按钮_继续下载, true);
  if (current_) current_->control->suspend();
  log_append(gbk("执行了暂停下载功能\r\n"));
}

void DownloadControl::on_resume_clicked() {
  set_visible(controls::按钮_开始下载, false);
  set_visible(controls::按钮_暂停线程, true);
  set_visible(controls::按钮_继续下载, false);
  if (current_) current_->control->resume();
  log_append(gbk("执行了继续下载功能\r\n"));
}

void DownloadControl::on_stop_clicked() {
  // The worker stands still at its next checkpoint while the user decides.
  if (current_) current_->control->suspend();
  if (prompter_.confirm(gbk("您真的要彻底结束下载么？"), gbk("警告！"))) {
    stop_now();
  } else if (current_) {
    current_->control->resume();
  }
}

void DownloadControl::stop_now() {
  // The worker unwinds by itself; its thread is joined later, never here,
  // since it may be waiting for the thread that called this.
  if (current_) current_->stop();
  show_idle_buttons();
  log_append(gbk("执行了结束下载\r\n"));
}

bool DownloadControl::running() const { return current_ && !current_->returned.load(); }

bool DownloadControl::threads_returned() const {
  if (running()) return false;
  for (const auto& run : finished_) {
    if (!run->returned.load()) return false;
  }
  return true;
}

void DownloadControl::wait() {
  if (current_ && current_->thread.joinable()) current_->thread.join();
}

std::shared_ptr<WorkerControl> DownloadControl::worker_control() const {
  return current_ ? current_->control : nullptr;
}

}  // namespace skupix
