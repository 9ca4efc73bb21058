// SPDX-License-Identifier: MIT
// A control state whose values are held in memory, for tests and headless
// use.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "ui/control_state.h"

namespace skupix {

// Values held in memory behind one mutex. Unknown names read as empty,
// unchecked, hidden, page 0 and size 0 x 0.
class MemoryControlState : public ControlState {
 public:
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

  // For front ends and tests.
  bool is_visible(std::string_view control);
  Text log_text();
  // Called with every appended text, on the appending thread, outside the lock.
  void set_log_listener(std::function<void(std::string_view)> listener);
  // Called with (control, visible) on every set_visible, on the calling thread.
  void set_visibility_listener(std::function<void(std::string_view, bool)> listener);

 private:
  std::mutex mutex_;
  // Held around an append or a visibility change and its listener call, so
  // listeners see the changes in the order the values took them; recursive
  // so that a listener may itself append.
  std::recursive_mutex notify_mutex_;
  std::map<std::string, Text, std::less<>> texts_;
  std::map<std::string, bool, std::less<>> checked_;
  std::map<std::string, bool, std::less<>> visible_;
  std::map<std::string, int, std::less<>> pages_;
  std::map<std::string, Size, std::less<>> sizes_;
  std::function<void(std::string_view)> log_listener_;
  std::function<void(std::string_view, bool)> visibility_listener_;
};

}  // namespace skupix
