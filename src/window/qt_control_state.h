// SPDX-License-Identifier: MIT
// The control state bound to the window's widgets, found by object name.
//
// Any thread may call it. Calls from the UI thread touch the widgets
// directly. From another thread (the download worker) a write is queued to
// the UI thread and returns at once; a read is queued behind the writes
// before it and waits until the UI thread has served it, so the UI thread
// must never wait for a worker that may be inside a read.
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/control_state.h"

namespace skupix {

class QtControlState final : public ControlState {
 public:
  // root: the window whose descendants carry the control names.
  explicit QtControlState(QWidget* root);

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
  // Runs f on the UI thread and returns its result.
  template <class F>
  auto on_ui_thread(F f) -> decltype(f());
  // Runs f on the UI thread, without waiting when called from another one.
  template <class F>
  void post_to_ui_thread(F f);
  QWidget* find(std::string_view control) const;

  QPointer<QWidget> root_;
};

}  // namespace skupix
