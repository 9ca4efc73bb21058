// SPDX-License-Identifier: MIT
#include "ui/control_handlers.h"

#include <vector>

#include "ui/settings_controls.h"
#include "ui/window_layout.h"

namespace skupix {

namespace {

// Builds the table in two steps: fixed buttons first, then the controls of the settings table. The
// order counts, because handle_control_event stops at the first entry that matches both name and
// event.
std::vector<ControlHandler> make_handlers() {
  std::vector<ControlHandler> h = {
      {controls::按钮_开始下载, ControlEvent::Clicked,
       [](WindowActions& a) {
         // Tested when the click arrives, not when the table is built, so a window that has begun
         // to close starts no new run.
         if (!a.closing) a.download.on_start_clicked();
       }},
      {controls::按钮_暂停线程, ControlEvent::Clicked, [](WindowActions& a) { a.download.on_pause_clicked(); }},
      {controls::按钮_继续下载, ControlEvent::Clicked, [](WindowActions& a) { a.download.on_resume_clicked(); }},
      {controls::按钮_结束下载, ControlEvent::Clicked, [](WindowActions& a) { a.download.on_stop_clicked(); }},
      {controls::按钮_选择位置, ControlEvent::Clicked,
       [](WindowActions& a) { on_choose_folder_clicked(a.state, a.files, a.prompter); }},
      {controls::按钮_打开目录, ControlEvent::Clicked,
       [](WindowActions& a) { on_open_folder_clicked(a.state, a.files, a.prompter); }},
      {controls::按钮_保存, ControlEvent::Clicked,
       [](WindowActions& a) { on_pattern_save_clicked(a.state, a.files, a.prompter); }},
      {controls::按钮_选择Cookie文件, ControlEvent::Clicked,
       [](WindowActions& a) { on_choose_cookie_file_clicked(a.state, a.files, a.prompter); }},
      {controls::按钮_选择浏览器, ControlEvent::Clicked,
       [](WindowActions& a) { on_choose_browser_clicked(a.state, a.files, a.prompter); }},
      {controls::按钮_登录商店, ControlEvent::Clicked,
       [](WindowActions& a) {
         if (!a.closing) a.download.on_sign_in_clicked();
       }},
      {controls::按钮_复制失败的网址, ControlEvent::Clicked, [](WindowActions& a) { a.copy_failed_addresses(); }},
      {controls::按钮_打开论坛, ControlEvent::Clicked, [](WindowActions& a) { a.open_forum(); }},
  };
  // A setting's control stores its value on the user's change, by the kind
  // of control the layout makes for it.
  for (const SettingRow& row : kSettingRows) {
    // A row without a control, or one not stored on change, gets no entry, so handle_control_event
    // finds no handler for it from this loop.
    if (row.control.empty() || !row.stored_on_change) continue;
    const layout::Control* c = layout::find_control(row.control);
    if (c == nullptr) continue;
    ControlEvent event = ControlEvent::Clicked;
    if (c->kind == layout::Kind::SpinBox) event = ControlEvent::Changed;
    // A line edit stores once when it is left, not at each keystroke.
    if (c->kind == layout::Kind::LineEdit) event = ControlEvent::EditingFinished;
    // Copies the setting's id into the handler; the state, files and prompter come from the
    // WindowActions of each call, so one table serves every window.
    const auto store = [setting = row.id](WindowActions& a) {
      on_setting_changed(a.state, a.files, a.prompter, setting);
    };
    // The entry holds only a view of the name, so the characters behind it must outlive the table.
    h.push_back({row.control, event, store});
    // The second control always reacts to a click, whatever event the first one uses, and stores
    // the same setting.
    if (!row.off_control.empty()) h.push_back({row.off_control, ControlEvent::Clicked, store});
  }
  return h;
}

}  // namespace

std::span<const ControlHandler> control_handlers() {
  // Built on the first call and not changed afterwards, which keeps the returned span valid.
  static const std::vector<ControlHandler> handlers = make_handlers();
  return handlers;
}

bool handle_control_event(WindowActions& actions, std::string_view control, ControlEvent event) {
  for (const ControlHandler& h : control_handlers()) {
    if (h.control == control && h.event == event) {
      h.handle(actions);
      // True means a handler was found and has run; it does not tell whether its action succeeded.
      return true;
    }
  }
  return false;
}

}  // namespace skupix
