// SPDX-License-Identifier: MIT
#include "window-win32/win32_control_state.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "app/settings_schema.h"
#include "window-win32/win32_text.h"

namespace skupix::win32 {

namespace {

// Reads and writes the window's controls by name, from whichever thread asks. The getters go
// through the queue's call and wait for their result, while the setters go through post, which
// from another thread returns before the change is made. Both share one queue, so a getter sees
// the writes its own thread made before it. The window handle is looked up inside the queued
// function, on the UI thread. A control without a window reads as empty, false or zero, and writes
// to it do nothing.
layout::Kind kind_of(std::string_view control) {
  const layout::Control* c = layout::find_control(control);
  return c != nullptr ? c->kind : layout::Kind::Viewer;
}

bool has_text(layout::Kind kind) {
  switch (kind) {
    case layout::Kind::Label:
    case layout::Kind::MultiLineEdit:
    case layout::Kind::LineEdit:
    case layout::Kind::Button:
    case layout::Kind::CheckBox:
    case layout::Kind::RadioButton:
      return true;
    default:
      return false;
  }
}

bool checkable(layout::Kind kind) { return kind == layout::Kind::CheckBox || kind == layout::Kind::RadioButton; }

}  // namespace

Text Win32ControlState::get_text(std::string_view control) {
  // Capturing the view without copying its characters is enough, since call returns only once the
  // function has run or been dropped.
  return queue_.call([this, control]() -> Text {
    HWND w = windows_.control_window(control);
    if (w == nullptr) return {};
    const layout::Kind kind = kind_of(control);
    if (kind == layout::Kind::SpinBox) {
      HWND arrows = windows_.spin_arrows(control);
      if (arrows == nullptr) return {};
      BOOL error = FALSE;
      // The value in range, also while the box holds a half-typed number.
      const auto value = static_cast<int>(SendMessageW(arrows, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)));
      return to_text(value);
    }
    return has_text(kind) ? window_gbk_text(w) : Text();
  });
}

void Win32ControlState::set_text(std::string_view control, std::string_view text) {
  // Both strings are copied because the function may run after the caller's own buffers are gone.
  queue_.post([this, control = std::string(control), text = Text(text)] {
    HWND w = windows_.control_window(control);
    if (w == nullptr) return;
    const layout::Kind kind = kind_of(control);
    if (kind == layout::Kind::SpinBox) {
      const SettingRow* row = setting_of_control(control);
      HWND arrows = windows_.spin_arrows(control);
      // A spin box is set through its arrows, and only if it has a settings row, which
      // number_from_text needs to turn the text into a number.
      if (row != nullptr && arrows != nullptr) SendMessageW(arrows, UDM_SETPOS32, 0, number_from_text(*row, text));
    } else if (kind == layout::Kind::MultiLineEdit) {
      SetWindowTextW(w, to_edit_lines(text).c_str());
    } else if (has_text(kind)) {
      set_window_text(w, text);
    }
  });
}

bool Win32ControlState::get_checked(std::string_view check_box) {
  return queue_.call([this, check_box] {
    HWND w = windows_.control_window(check_box);
    // The kind is tested before the message is sent, so only check boxes and radio buttons get it.
    // An indeterminate box counts as not checked.
    return w != nullptr && checkable(kind_of(check_box)) && SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED;
  });
}

void Win32ControlState::set_checked(std::string_view check_box, bool checked) {
  queue_.post([this, check_box = std::string(check_box), checked] {
    HWND w = windows_.control_window(check_box);
    if (w != nullptr && checkable(kind_of(check_box))) {
      SendMessageW(w, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  });
}

void Win32ControlState::set_visible(std::string_view control, bool visible) {
  queue_.post([this, control = std::string(control), visible] {
    // SW_SHOWNA shows the control without activating it.
    if (HWND w = windows_.control_window(control)) ShowWindow(w, visible ? SW_SHOWNA : SW_HIDE);
  });
}

int Win32ControlState::get_page(std::string_view tab_control) {
  return queue_.call([this, tab_control] {
    HWND w = windows_.control_window(tab_control);
    if (w == nullptr || kind_of(tab_control) != layout::Kind::TabControl) return 0;
    const auto page = static_cast<int>(SendMessageW(w, TCM_GETCURSEL, 0, 0));
    // TCM_GETCURSEL gives -1 when no tab is selected, which becomes page 0.
    return std::max(page, 0);
  });
}

void Win32ControlState::set_page(std::string_view tab_control, int index) {
  queue_.post([this, tab_control = std::string(tab_control), index] {
    if (kind_of(tab_control) == layout::Kind::TabControl) windows_.select_page(tab_control, index);
  });
}

Size Win32ControlState::get_size(std::string_view control) {
  return queue_.call([this, control] {
    HWND w = windows_.control_window(control);
    RECT r{};
    if (w == nullptr || !GetWindowRect(w, &r)) return Size{};
    // This is the outer size, borders included, which is also what set_size sets: edges at 10 and
    // 210 give a width of 200.
    return Size{r.right - r.left, r.bottom - r.top};
  });
}

void Win32ControlState::set_size(std::string_view control, Size size) {
  queue_.post([this, control = std::string(control), size] {
    HWND w = windows_.control_window(control);
    if (w == nullptr) return;
    SetWindowPos(w, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Comes after the resize, so that whatever follows this control's size finds the new one.
    windows_.control_resized(control);
  });
}

void Win32ControlState::log_append(std::string_view text) {
  queue_.post([this, text = Text(text)] {
    HWND log = windows_.control_window(controls::编辑框_操作记录);
    if (log == nullptr || text.empty()) return;
    // The text goes to the very end. A selection of the user's stays
    // selected for copying, where it is; else the caret follows the end.
    DWORD first = 0;
    DWORD last = 0;
    // Read before the caret moves, as the next EM_SETSEL replaces the user's selection.
    SendMessageW(log, EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
    const int end = GetWindowTextLengthW(log);
    // Equal start and end select nothing, so EM_REPLACESEL inserts there and overwrites no text.
    SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
    const std::wstring lines = to_edit_lines(text);
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(lines.c_str()));
    if (first != last) {
      // Text added at the end shifts no earlier position: a selection from 5 to 9 still covers the
      // same characters.
      SendMessageW(log, EM_SETSEL, first, last);
    } else {
      SendMessageW(log, EM_SCROLLCARET, 0, 0);
    }
  });
}

}  // namespace skupix::win32
