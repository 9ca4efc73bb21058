// SPDX-License-Identifier: MIT
#include "ui/window_layout.h"

#include "app/settings_schema.h"
#include "site/site_profile.h"
#include "text/gbk.h"

namespace skupix::layout {

namespace {

// Every name once, and every container made before what it holds.
constexpr bool table_is_consistent() {
  for (std::size_t i = 0; i < kControlCount; ++i) {
    const Control& c = kControls[i];
    // control_index gives the first match, so a second control of the same name finds the earlier
    // index and fails here.
    if (control_index(c.name) != static_cast<int>(i)) return false;
    if (c.parent.empty()) continue;
    const int parent = control_index(c.parent);
    // The parent's index must be smaller than the control's own, since the window is built in
    // table order and a parent has to exist by then.
    if (parent < 0 || parent >= static_cast<int>(i)) return false;
    const Kind kind = kControls[static_cast<std::size_t>(parent)].kind;
    if (kind == Kind::TabControl) {
      if (c.page < 0 || c.page >= static_cast<int>(pages_of(c.parent).size())) return false;
    } else if (kind != Kind::GroupBox || c.page != -1) {
      return false;
    }
  }
  return true;
}
static_assert(table_is_consistent());

}  // namespace

SpinRange spin_range(std::string_view control) {
  const SettingRow* row = setting_of_control(control);
  // A control without a number setting gets the zeros of SpinRange, a range from 0 to 0.
  if (row == nullptr || row->type != SettingType::Number) return {};
  return {row->minimum, row->maximum, row->default_number};
}

}  // namespace skupix::layout

namespace skupix {

Text default_pattern_configuration() { return default_site_profile().default_pattern_configuration(); }

}  // namespace skupix
