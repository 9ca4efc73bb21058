// SPDX-License-Identifier: MIT
// Every control value (edit-box text, check-box state, button visibility,
// tab page, size) is read and written by control name through this
// interface, which also owns the run log. The window binds it to its
// widgets; MemoryControlState holds the values for headless runs and tests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "text/text.h"

namespace skupix {

// Control names, equal to the object names of the window's widgets.
namespace controls {
inline constexpr std::string_view 编辑框_目标网址 = "编辑框_目标网址";
inline constexpr std::string_view 编辑框_保存位置 = "编辑框_保存位置";
inline constexpr std::string_view 编辑框_正则文本 = "编辑框_正则文本";
inline constexpr std::string_view 编辑框_操作记录 = "编辑框_操作记录";
inline constexpr std::string_view 选择框_主图 = "选择框_主图";
inline constexpr std::string_view 选择框_属性图 = "选择框_属性图";
inline constexpr std::string_view 选择框_描述图 = "选择框_描述图";
inline constexpr std::string_view 选择框_文件夹名包含ID = "选择框_文件夹名包含ID";
inline constexpr std::string_view 选择框_下载其他颜色的主图 = "选择框_下载其他颜色的主图";
inline constexpr std::string_view 按钮_开始下载 = "按钮_开始下载";
inline constexpr std::string_view 按钮_暂停线程 = "按钮_暂停线程";
inline constexpr std::string_view 按钮_继续下载 = "按钮_继续下载";
inline constexpr std::string_view 按钮_结束下载 = "按钮_结束下载";
inline constexpr std::string_view 选择夹1 = "选择夹1";
inline constexpr std::string_view 选择夹2 = "选择夹2";
inline constexpr std::string_view 超文本浏览框_论坛 = "超文本浏览框_论坛";
}  // namespace controls

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Texts are GBK. Every operation must be safe to call from the worker thread
// and the UI thread at once.
class ControlState {
 public:
  virtual ~ControlState() = default;
  virtual Text get_text(std::string_view control) = 0;
  virtual void set_text(std::string_view control, std::string_view text) = 0;
  virtual bool get_checked(std::string_view check_box) = 0;
  virtual void set_checked(std::string_view check_box, bool checked) = 0;
  virtual void set_visible(std::string_view control, bool visible) = 0;
  virtual int get_page(std::string_view tab_control) = 0;
  virtual void set_page(std::string_view tab_control, int index) = 0;
  virtual Size get_size(std::string_view control) = 0;
  virtual void set_size(std::string_view control, Size size) = 0;
  // Appends at the very end of the run log; never removes earlier text.
  virtual void log_append(std::string_view text) = 0;
};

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

// The process-wide control state that the pipeline and the handlers use.
// Install one before the first call; it must outlive every caller.
void install_control_state(ControlState* state);
ControlState* installed_control_state();

// Free functions over the installed state. Each first passes the calling
// thread's checkpoint (see http/checkpoint.h): a paused worker waits there,
// and once the worker is stopped the call does nothing and reads as empty.
Text get_text(std::string_view control);
void set_text(std::string_view control, std::string_view text);
bool get_checked(std::string_view check_box);
void set_checked(std::string_view check_box, bool checked);
void set_visible(std::string_view control, bool visible);
int get_page(std::string_view tab_control);
void set_page(std::string_view tab_control, int index);
Size get_size(std::string_view control);
void set_size(std::string_view control, Size size);
void log_append(std::string_view text);

}  // namespace skupix
