// SPDX-License-Identifier: MIT
// The child-window ID of every control of the layout table: its index in
// the table after kFirstControlId.
#pragma once

#include <cstddef>
#include <string_view>

#include "ui/window_layout.h"

namespace skupix::win32 {

inline constexpr int kFirstControlId = 1000;

// The ID of the control of that name; kFirstControlId - 1 for no such control.
constexpr int control_id(std::string_view name) { return kFirstControlId + layout::control_index(name); }

// The control of that ID, or null.
constexpr const layout::Control* control_of_id(int id) {
  const int index = id - kFirstControlId;
  if (index < 0 || index >= static_cast<int>(layout::kControlCount)) return nullptr;
  return &layout::kControls[index];
}

}  // namespace skupix::win32
