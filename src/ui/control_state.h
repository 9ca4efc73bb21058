// SPDX-License-Identifier: MIT
// Every control value (edit-box text, check-box state, button visibility,
// tab page, size) is read and written by control name through this
// interface, which also owns the run log. The window binds it to its
// widgets; the tests hold the values in memory.
#pragma once

#include <string_view>

#include "app/settings_schema.h"
#include "text/text.h"

namespace skupix {

// Control names, equal to the object names of the window's widgets. A
// control that shows a setting has the name of the settings table's row.
namespace controls {
inline constexpr std::string_view 编辑框_目标网址 = "编辑框_目标网址";
inline constexpr std::string_view 编辑框_保存位置 = setting_row(Setting::SaveFolder).control;
inline constexpr std::string_view 编辑框_正则文本 = "编辑框_正则文本";
inline constexpr std::string_view 编辑框_操作记录 = "编辑框_操作记录";
inline constexpr std::string_view 选择框_主图 = setting_row(Setting::MainImages).control;
inline constexpr std::string_view 选择框_属性图 = setting_row(Setting::AttributeImages).control;
inline constexpr std::string_view 选择框_描述图 = setting_row(Setting::DescriptionImages).control;
inline constexpr std::string_view 选择框_文件夹名包含ID = setting_row(Setting::FolderNameWithId).control;
inline constexpr std::string_view 选择框_下载其他颜色的主图 = "选择框_下载其他颜色的主图";
inline constexpr std::string_view 调节框_同时下载 = setting_row(Setting::Jobs).control;
inline constexpr std::string_view 选择框_详情描述图 = setting_row(Setting::DetailDescription).control;
inline constexpr std::string_view 编辑框_Cookie文件 = setting_row(Setting::CookieFile).control;
inline constexpr std::string_view 调节框_重试次数 = setting_row(Setting::Retries).control;
inline constexpr std::string_view 单选框_浏览器 = setting_row(Setting::PageSource).control;
inline constexpr std::string_view 单选框_直接 = setting_row(Setting::PageSource).off_control;
inline constexpr std::string_view 编辑框_浏览器路径 = setting_row(Setting::BrowserPath).control;
inline constexpr std::string_view 选择框_跳过已有 = setting_row(Setting::SkipExisting).control;
inline constexpr std::string_view 选择框_商品信息 = setting_row(Setting::ProductMetadata).control;
inline constexpr std::string_view 选择框_主图视频 = setting_row(Setting::MainVideo).control;
inline constexpr std::string_view 选择框_图片使用HTTPS = setting_row(Setting::HttpsImages).control;
inline constexpr std::string_view 按钮_开始下载 = "按钮_开始下载";
inline constexpr std::string_view 按钮_暂停线程 = "按钮_暂停线程";
inline constexpr std::string_view 按钮_继续下载 = "按钮_继续下载";
inline constexpr std::string_view 按钮_结束下载 = "按钮_结束下载";
inline constexpr std::string_view 按钮_选择位置 = "按钮_选择位置";
inline constexpr std::string_view 按钮_打开目录 = "按钮_打开目录";
inline constexpr std::string_view 按钮_保存 = "按钮_保存";
inline constexpr std::string_view 按钮_选择Cookie文件 = "按钮_选择Cookie文件";
inline constexpr std::string_view 按钮_选择浏览器 = "按钮_选择浏览器";
inline constexpr std::string_view 按钮_登录商店 = "按钮_登录商店";
inline constexpr std::string_view 按钮_复制失败的网址 = "按钮_复制失败的网址";
inline constexpr std::string_view 按钮_打开论坛 = "按钮_打开论坛";
inline constexpr std::string_view 表格_下载结果 = "表格_下载结果";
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
// and the UI thread at once. Writes from another thread than the UI thread
// may be queued; reads return the value after every earlier write of the
// calling thread.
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

// The download buttons' idle row: only 一键下载 shown.
void show_idle_buttons(ControlState& state);
// The row while a run goes: 暂停下载 and 结束下载.
void show_running_buttons(ControlState& state);
// While paused: 继续下载 in place of 暂停下载, and back.
void show_paused_buttons(ControlState& state);
void show_resumed_buttons(ControlState& state);

}  // namespace skupix
