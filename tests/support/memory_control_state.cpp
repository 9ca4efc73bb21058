// SPDX-License-Identifier: MIT
#include "support/memory_control_state.h"

#include <utility>

namespace skupix {

// MemoryControlState: the worker thread and the UI thread call these at the
// same time; every value sits behind mutex_, and listeners are called after
// it is released so that they may read values themselves.

Text MemoryControlState::get_text(std::string_view control) {
  std::lock_guard lock(mutex_);
  const auto it = texts_.find(control);
  return it == texts_.end() ? Text() : it->second;
}

void MemoryControlState::set_text(std::string_view control, std::string_view text) {
  std::lock_guard lock(mutex_);
  texts_.insert_or_assign(std::string(control), Text(text));
}

bool MemoryControlState::get_checked(std::string_view check_box) {
  std::lock_guard lock(mutex_);
  const auto it = checked_.find(check_box);
  return it != checked_.end() && it->second;
}

void MemoryControlState::set_checked(std::string_view check_box, bool checked) {
  std::lock_guard lock(mutex_);
  checked_.insert_or_assign(std::string(check_box), checked);
}

void MemoryControlState::set_visible(std::string_view control, bool visible) {
  std::lock_guard order(notify_mutex_);
  std::function<void(std::string_view, bool)> listener;
  {
    std::lock_guard lock(mutex_);
    visible_.insert_or_assign(std::string(control), visible);
    listener = visibility_listener_;
  }
  if (listener) listener(control, visible);
}

int MemoryControlState::get_page(std::string_view tab_control) {
  std::lock_guard lock(mutex_);
  const auto it = pages_.find(tab_control);
  return it == pages_.end() ? 0 : it->second;
}

void MemoryControlState::set_page(std::string_view tab_control, int index) {
  std::lock_guard lock(mutex_);
  pages_.insert_or_assign(std::string(tab_control), index);
}

Size MemoryControlState::get_size(std::string_view control) {
  std::lock_guard lock(mutex_);
  const auto it = sizes_.find(control);
  return it == sizes_.end() ? Size{} : it->second;
}

void MemoryControlState::set_size(std::string_view control, Size size) {
  std::lock_guard lock(mutex_);
  sizes_.insert_or_assign(std::string(control), size);
}

void MemoryControlState::log_append(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard order(notify_mutex_);
  std::function<void(std::string_view)> listener;
  {
    std::lock_guard lock(mutex_);
    texts_[std::string(controls::编辑框_操作记录)].append(text);
    listener = log_listener_;
  }
  if (listener) listener(text);
}

bool MemoryControlState::is_visible(std::string_view control) {
  std::lock_guard lock(mutex_);
  const auto it = visible_.find(control);
  return it != visible_.end() && it->second;
}

Text MemoryControlState::log_text() { return get_text(controls::编辑框_操作记录); }

void MemoryControlState::set_log_listener(std::function<void(std::string_view)> listener) {
  std::lock_guard lock(mutex_);
  log_listener_ = std::move(listener);
}

void MemoryControlState::set_visibility_listener(std::function<void(std::string_view, bool)> listener) {
  std::lock_guard lock(mutex_);
  visibility_listener_ = std::move(listener);
}

}  // namespace skupix
