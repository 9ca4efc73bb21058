// SPDX-License-Identifier: MIT
#include "ui/download_control.h"

#include <utility>

#include "text/gbk.h"
#include "ui/detail/control_host.h"
#include "ui/events.h"
#include "ui/settings_controls.h"

namespace skupix {

RunOptions run_options_from_controls(ControlState& state, RunOptions base) {
  RunOptions o = std::move(base);
  o.addresses = address_list(address_box_lines(state.get_text(controls::编辑框_目标网址)));
  o.patterns = state.get_text(controls::编辑框_正则文本);
  o.colour_variants = state.get_checked(controls::选择框_下载其他颜色的主图);
  for (const SettingRow& row : kSettingRows) {
    if (!row.control.empty()) apply_setting(row, setting_from_control(state, row), o);
  }
  return o;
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
    prompter_.inform(concat(gbk("无法读取 Cookie 文件："), options.site.cookie_file), gbk("错误："));
    return;
  }
  std::function<void(const ProgressEvent&)> progress;
  if (start_listener_) progress = start_listener_(options);
  auto host = std::make_shared<ControlStateHost>(state_, std::move(progress), save_failed_listener_);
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
