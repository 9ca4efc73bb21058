// SPDX-License-Identifier: MIT
#include "ui/settings_controls.h"

#include "fs/data_dirs.h"
#include "fs/directories.h"
#include "fs/files.h"
#include "text/gbk.h"
#include "ui/events.h"
#include "ui/shown_text.h"

namespace skupix {

namespace {

// Stores a value; a file that cannot be written is named in a message, so
// that no setting is lost without the user knowing.
void store_or_tell(const ProgramFiles& files, Prompter& prompter, Setting setting, std::string_view value) {
  if (!store_setting(files, setting, value)) {
    prompter.inform(concat(gbk("无法写入设置文件："), shown_path(files.settings_file)), gbk("错误："));
  }
}

void show_setting(ControlState& state, const SettingRow& row, const SettingValues& values) {
  switch (row.type) {
    case SettingType::Flag:
      state.set_checked(row.control, values.flag(row.id));
      break;
    case SettingType::Choice: {
      // The radio button of the value first: checking it unchecks the other
      // where the window does that itself.
      const bool on = values.flag(row.id);
      state.set_checked(on ? row.control : row.off_control, true);
      state.set_checked(on ? row.off_control : row.control, false);
      break;
    }
    case SettingType::Number:
      state.set_text(row.control, to_text(values.number(row.id)));
      break;
    case SettingType::Plain:
    case SettingType::Path:
      state.set_text(row.control, values.text(row.id));
      break;
  }
}

}  // namespace

Text setting_from_control(ControlState& state, const SettingRow& row) {
  switch (row.type) {
    case SettingType::Flag:
    case SettingType::Choice:
      return flag_text(row, state.get_checked(row.control));
    case SettingType::Number:
      return to_text(number_from_text(row, state.get_text(row.control)));
    case SettingType::Plain:
    case SettingType::Path:
      break;
  }
  return state.get_text(row.control);
}

void on_window_created(ControlState& state, const ProgramFiles& files) {
  const SettingValues values = load_settings(files);
  for (const SettingRow& row : kSettingRows) {
    if (!row.control.empty()) show_setting(state, row, values);
  }
  process_pending_events();
  state.set_text(controls::编辑框_正则文本, read_pattern_file(files));
  process_pending_events();
}

void on_setting_changed(ControlState& state, const ProgramFiles& files, Prompter& prompter, Setting setting) {
  store_or_tell(files, prompter, setting, setting_from_control(state, setting_row(setting)));
}

void on_choose_cookie_file_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter) {
  const Text current = state.get_text(controls::编辑框_Cookie文件);
  const Text path =
      prompter.choose_file(gbk("选择 Cookie 文件（cookies.txt）"), current.empty() ? home_directory() : current);
  if (path.empty()) return;  // cancelled: the line stays as it was
  state.set_text(controls::编辑框_Cookie文件, path);
  on_setting_changed(state, files, prompter, Setting::CookieFile);
}

void on_choose_browser_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter) {
  const Text current = state.get_text(controls::编辑框_浏览器路径);
  const Text path = prompter.choose_file(gbk("选择浏览器程序"), current.empty() ? home_directory() : current);
  if (path.empty()) return;  // cancelled: the line stays as it was
  state.set_text(controls::编辑框_浏览器路径, path);
  on_setting_changed(state, files, prompter, Setting::BrowserPath);
}

void on_pattern_save_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter) {
  const Text text = state.get_text(controls::编辑框_正则文本);
  if (write_file(files.pattern_file, to_bytes(text))) prompter.inform(gbk("保存成功"), gbk("信息："));
}

void on_choose_folder_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter) {
  // The dialog opens at the current save folder when it exists, else at home.
  const Text current = state.get_text(controls::编辑框_保存位置);
  const Text initial = is_directory(current) ? current : home_directory();
  const Text path = prompter.choose_folder(gbk("选择相册的存放位置"), initial);
  if (path.empty()) return;  // cancelled: the box and the settings file stay as they were
  state.set_text(controls::编辑框_保存位置, path);
  store_or_tell(files, prompter, Setting::SaveFolder, path);
}

void on_open_folder_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter) {
  Text folder = state.get_text(controls::编辑框_保存位置);
  if (folder.empty()) folder = files.default_save_folder;
  open_folder_or_tell(prompter, folder);
}

void open_folder_or_tell(Prompter& prompter, const Text& folder) {
  if (!prompter.open_folder(folder))
    prompter.inform(concat(gbk("无法打开文件夹："), shown_path(folder)), gbk("信息："));
}

void on_run_starting(ControlState& state, const ProgramFiles& files, Prompter& prompter) {
  store_or_tell(files, prompter, Setting::SaveFolder, state.get_text(controls::编辑框_保存位置));
}

}  // namespace skupix
