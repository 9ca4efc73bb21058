// SPDX-License-Identifier: MIT
#include "ui/download_control.h"

#include <utility>

#include "pipeline/browser_source.h"
#include "text/gbk.h"
#include "ui/detail/control_host.h"
#include "ui/events.h"
#include "ui/settings_controls.h"
#include "ui/shown_text.h"

namespace skupix {

namespace {

// Whether the browser of the options can start; a message box tells why not.
bool browser_usable(const RunOptions& options, Prompter& prompter) {
  // Shared by the download and sign-in handlers, which both give up on false. The user has then
  // already been told why, so the callers show nothing more.
  const browser::Status st = check_browser(options);
  if (st.ok()) return true;
  const Text message =
      st.error == browser::BrowserError::NeedsNoSandbox
          ? concat(gbk("程序以 root 身份运行，浏览器的沙盒无法启用。请以普通用户运行，或设置环境变量 "),
                   browser::kNoSandboxVariable, gbk("=1 让浏览器不用沙盒运行。"))
          : gbk("找不到浏览器，请在设置里填写浏览器路径。");
  prompter.inform(message, gbk("错误："));
  return false;
}

}  // namespace

// base is taken by value, so what the controls add to one run never gets into the
// DownloadControl's base_ and the next run starts from clean base settings.
RunOptions run_options_from_controls(ControlState& state, RunOptions base) {
  RunOptions o = std::move(base);
  o.addresses = address_box_lines(state.get_text(controls::编辑框_目标网址));
  o.patterns = state.get_text(controls::编辑框_正则文本);
  o.colour_variants = state.get_checked(controls::选择框_下载其他颜色的主图);
  for (const SettingRow& row : kSettingRows) {
    // A row with no control name has nothing to read in the window and keeps the value it came
    // with in base.
    if (!row.control.empty()) apply_setting(row, setting_from_control(state, row), o, o.use_browser);
  }
  return o;
}

Text save_failed_message(const Text& save_folder) {
  return concat(gbk("保存失败，磁盘已满或只读："), shown_path(save_folder));
}

// The log callback captures the ControlState that the parameter refers to, not the parameter
// itself, so it stays valid after the constructor returns for as long as the window's state lives.
DownloadControl::DownloadControl(ControlState& state, Prompter& prompter, const ProgramFiles& files)
    : state_(state), prompter_(prompter), session_([&state](std::string_view text) { state.log_append(text); }) {
  apply_settings(load_settings(files), base_);
  // Set after the settings are loaded, so the folders come from files whatever the settings file
  // holds.
  base_.folders = {files.folder, files.default_save_folder};
}

void DownloadControl::on_start_clicked() {
  if (state_.get_text(controls::编辑框_目标网址).empty()) {
    prompter_.inform(gbk("请输入网址"), gbk("信息："));
    state_.set_page(controls::选择夹1, 0);
    return;
  }
  // One snapshot serves the checks, the listener and the run, so a control changed later cannot
  // make the run differ from what was checked.
  RunOptions options = run_options();
  if (!cookie_file_readable(options.site.cookie_file)) {
    // The path is shown, never what the file holds.
    prompter_.inform(concat(gbk("无法读取 Cookie 文件："), shown_path(options.site.cookie_file)), gbk("错误："));
    return;
  }
  if (options.use_browser) {
    if (!browser_usable(options, prompter_)) return;
    // The window's browser has a window: a check page waits for the user.
    options.verify_in_browser = !options.headless;
    sign_in_.stop();
  }
  // A folder that cannot be made would let the run fetch every image and
  // save none.
  const Text save_folder = options.save_folder.empty() ? options.folders.default_save : options.save_folder;
  // An empty save folder in the options means the default one, so the check is made on the folder
  // that stands in for it.
  if (const int error = save_folder_error(save_folder); error != 0) {
    prompter_.inform(concat(gbk("无法创建保存位置："), shown_path(save_folder), "\r\n", error_caption(error)),
                     gbk("错误："));
    return;
  }
  RunListeners listeners;
  // Asked only once every check has passed, so a refused start does not reset what the window
  // shows of the last run. It must come before the options are moved into the session.
  if (start_listener_) listeners = start_listener_(options);
  // The run's own listener hears a full disk before the window's.
  std::function<void(const Text&)> save_failed = [run = std::move(listeners.save_failed),
                                                  window = save_failed_listener_](const Text& folder) {
    // The order lets the run's summary note the failure before the window reacts to it.
    if (run) run();
    if (window) window(folder);
  };
  auto host = std::make_shared<ControlStateHost>(state_, std::move(listeners.progress), std::move(save_failed));
  session_.start(std::move(options), std::move(host), [this] {
    show_running_buttons(state_);
    // Lets the new buttons be painted before the page changes; it does nothing when no handler is
    // installed.
    process_pending_events();
    state_.set_page(controls::选择夹2, 1);
  });
}

void DownloadControl::on_sign_in_clicked() {
  if (session_.running()) {
    prompter_.inform(gbk("正在下载，结束下载后再登录商店。"), gbk("信息："));
    return;
  }
  if (sign_in_.running()) {
    prompter_.inform(gbk("登录商店的浏览器已经打开。"), gbk("信息："));
    return;
  }
  const RunOptions options = run_options();
  if (!cookie_file_readable(options.site.cookie_file)) {
    prompter_.inform(concat(gbk("无法读取 Cookie 文件："), options.site.cookie_file), gbk("错误："));
    return;
  }
  if (!browser_usable(options, prompter_)) return;
  // The callback takes the control state alone and not this, because it runs on another thread and
  // needs no other member.
  ControlState& state = state_;
  (void)sign_in_.start(options, [&state](const browser::Status& st) {
    // On the sign-in thread; the log takes text from any thread.
    switch (st.error) {
      case browser::BrowserError::None:
        state.log_append(gbk("\r\n登录商店：已登录\r\n"));
        break;
      // A sign-in that was stopped leaves no line in the log.
      case browser::BrowserError::Stopped:
        break;
      case browser::BrowserError::Closed:
      case browser::BrowserError::Gone:
        state.log_append(gbk("\r\n登录商店：浏览器已关闭，没有登录\r\n"));
        break;
      default:
        // The status message is UTF-8 while the log takes GBK, hence the conversion.
        state.log_append(concat(gbk("\r\n登录商店："), utf8_to_gbk(st.message), "\r\n"));
        break;
    }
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
    // Undoes the hold above when the user declines. Each hold must be followed by either this or a
    // stop, or the run would stay at its checkpoint.
    session_.let_go();
  }
}

void DownloadControl::stop_now() {
  // The idle buttons are handed over as a callback, so the session decides when in the stop they
  // appear.
  session_.stop([this] { show_idle_buttons(state_); });
}

}  // namespace skupix
