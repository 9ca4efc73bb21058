// SPDX-License-Identifier: MIT
// The control state bound to the window's native controls, found by
// control name. Any thread may call it: calls run on the UI thread through
// the UI queue, writes without waiting, reads waiting (window-win32/ui_queue.h).
#pragma once

#include <windows.h>

#include <string_view>

#include "ui/control_state.h"
#include "ui/window_layout.h"
#include "window-win32/ui_queue.h"

namespace skupix::win32 {

// What the control state needs of the window. UI thread only.
class ControlWindows {
 public:
  virtual ~ControlWindows() = default;
  // The control's window, or null; for a spin box its edit box.
  virtual HWND control_window(std::string_view control) const = 0;
  // The up-down arrows of a spin box, or null.
  virtual HWND spin_arrows(std::string_view control) const = 0;
  // Shows a tab control's page as a click on its tab does.
  virtual void select_page(std::string_view tab_control, int index) = 0;
  // A control's size was changed.
  virtual void control_resized(std::string_view control) = 0;
};

class Win32ControlState final : public ControlState {
 public:
  Win32ControlState(UiQueue& queue, ControlWindows& windows) : queue_(queue), windows_(windows) {}

  Text get_text(std::string_view control) override;
  void set_text(std::string_view control, std::string_view text) override;
  bool get_checked(std::string_view check_box) override;
  void set_checked(std::string_view check_box, bool checked) override;
  void set_visible(std::string_view control, bool visible) override;
  int get_page(std::string_view tab_control) override;
  void set_page(std::string_view tab_control, int index) override;
  Size get_size(std::string_view control) override;
  void set_size(std::string_view control, Size size) override;
  void log_append(std::string_view text) override;

 private:
  UiQueue& queue_;
  ControlWindows& windows_;
};

}  // namespace skupix::win32
