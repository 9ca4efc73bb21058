// SPDX-License-Identifier: MIT
#include "ui/download_control.h"

#include <utility>

#include "text/gbk.h"
#include "ui/detail/control_host.h"
#include "ui/events.h"
#include "ui/settings_controls.h"
#include "ui/shown_text.h"

namespace skupix {

RunOptions run_options_from_controls(ControlState& state, RunOptions base) {
  RunOptions o = std::move(base);
  o.addresses = address_box_lines(state.get_text(controls::编辑框_目标网址));
  o.patterns = state.get_text(controls::编辑框_正则文本);
  o.colour_variants = state.get_checked(controls::选择框_下载其他颜色的主图);
  for (const SettingRow& row : kSettingRows) {
    if (!row.control.empty()) apply_setting(row, setting_from_control(state, row), o);
  }
  return o;
}

Text save_failed_message(const Text& save_folder) {
  return concat(gbk("保存失败，磁盘已满或只读："), shown_path(save_folder));
}

DownloadControl::DownloadControl(ControlState& state, Prompter& prompter, const ProgramFiles& files)
    : state_(state), prompter_(prompter), session_([&state](std::string_view text) { state.log_append(text); }) {
  apply_settings(load_settings(files), base_);
  base_.folders = {files.folder, files.default_save_folder};
}

void DownloadControl::on_start_clicked() {
  if (state_.get_text(controls::编辑框_目标网址).empty()) {
    prompter_.inform(gbk("请输入网址"), gbk("信息："));
    state_.set_page(controls::选择夹1, 0);
    return;
  }
  RunOptions options = run_options();
  if (!cookie_file_readable(options.site.cookie_file)) {
    // The path is shown, never what the file holds.
    prompter_.inform(concat(gbk("无法读取 Cookie 文件："), shown_path(options.site.cookie_file)), gbk("错误："));
    return;
  }
  // A folder that cannot be made would let the run fetch every image and
  // save none.
  const Text save_folder = options.save_folder.empty() ? options.folders.default_save : options.save_folder;
  if (const int error = save_folder_error(save_folder); error != 0) {
    prompter_.inform(concat(gbk("无法创建保存位置："), shown_path(save_folder), "\r\n", error_caption(error)),
                     gbk("错误："));
    return;
  }
  RunListeners listeners;
  if (start_listener_) listeners = start_listener_(options);
  // The run's own listener hears a full disk before the window's.
  std::function<void(const Text&)> save_failed = [run = std::move(listeners.save_failed),
                                                  window = save_failed_listener_](const Text& folder) {
    if (run) run();
    if (window) window(folder);
  };
  auto host = std::make_shared<ControlStateHost>(state_, std::move(listeners.progress), std::move(save_failed));
  session_.start(std::move(options), std::move(host), [this] {
    show_running_buttons(state_);
    process_pending_events();
    state_.set_page(controls::选择夹2, 1);
  });
}

void DownloadControl::on_pause_clicked() {
  show_paused_buttons(state_);
  session_.pause();
}

void DownloadControl::on_resume_clicked() {
  show_resumed_buttons(state_);
  session_.resume();
}

void DownloadControl::on_stop_clicked() {
  // The run stands still at its next checkpoint while the user decides.
  session_.hold();
  if (prompter_.confirm(gbk("您真的要彻底结束下载么？"), gbk("警告！"))) {
    stop_now();
  } else {
    session_.let_go();
  }
}

void DownloadControl::stop_now() {
  session_.stop([this] { show_idle_buttons(state_); });
}

}  // namespace skupix
