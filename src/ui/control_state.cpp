// SPDX-License-Identifier: MIT
#include "ui/control_state.h"

namespace skupix {

// Sets all four buttons, so it gives the same result from any earlier state.
void show_idle_buttons(ControlState& state) {
  state.set_visible(controls::按钮_开始下载, true);
  state.set_visible(controls::按钮_暂停线程, false);
  state.set_visible(controls::按钮_继续下载, false);
  state.set_visible(controls::按钮_结束下载, false);
}

void show_running_buttons(ControlState& state) {
  state.set_visible(controls::按钮_开始下载, false);
  state.set_visible(controls::按钮_暂停线程, true);
  state.set_visible(controls::按钮_继续下载, false);
  state.set_visible(controls::按钮_结束下载, true);
}

// Leaves 按钮_结束下载 as it was: after show_running_buttons it stays visible, so a paused run can still
// be ended.
void show_paused_buttons(ControlState& state) {
  state.set_visible(controls::按钮_开始下载, false);
  state.set_visible(controls::按钮_暂停线程, false);
  state.set_visible(controls::按钮_继续下载, true);
}

// Gives the same picture as show_running_buttons only if 按钮_结束下载 is already visible, since it is
// not set here.
void show_resumed_buttons(ControlState& state) {
  state.set_visible(controls::按钮_开始下载, false);
  state.set_visible(controls::按钮_暂停线程, true);
  state.set_visible(controls::按钮_继续下载, false);
}

}  // namespace skupix
