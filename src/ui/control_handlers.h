// SPDX-License-Identifier: MIT
// What each control of a window does: one table from a control's name and
// event to its handler, which every window dispatches its controls' events
// through. The settings' controls come from the settings table.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "app/settings.h"
#include "ui/control_state.h"
#include "ui/download_control.h"
#include "ui/prompter.h"

namespace skupix {

enum class ControlEvent {
  Clicked,          // a button pressed, a check box clicked
  Changed,          // a spin box's value changed by the user
  EditingFinished,  // a line edit left after an edit
};

// What the handlers act on. A window makes one and fills in its own steps.
class WindowActions {
 public:
  WindowActions(ControlState& control_state, Prompter& window_prompter, const ProgramFiles& program_files,
                DownloadControl& download_control)
      : state(control_state), prompter(window_prompter), files(program_files), download(download_control) {}
  virtual ~WindowActions() = default;
  WindowActions(const WindowActions&) = delete;
  WindowActions& operator=(const WindowActions&) = delete;

  // 复制失败的网址: the addresses that did not complete to the clipboard.
  virtual void copy_failed_addresses() = 0;
  // The native window's forum button.
  virtual void open_forum() {}

  ControlState& state;
  Prompter& prompter;
  const ProgramFiles& files;
  DownloadControl& download;
  // A close waits for the runs to return: no new run may start then.
  bool closing = false;
};

struct ControlHandler {
  std::string_view control;
  ControlEvent event;
  std::function<void(WindowActions&)> handle;
};

// Every control that has a handler, with its event.
std::span<const ControlHandler> control_handlers();
// Runs the handler of that control and event; false when it has none.
bool handle_control_event(WindowActions& actions, std::string_view control, ControlEvent event);

}  // namespace skupix
