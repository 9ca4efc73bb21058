// SPDX-License-Identifier: MIT
// The window's layout, without widgets: every control's name, kind, page,
// position, size, caption and look, for each front end to build its window
// from. Positions inside a tab page count from the tab control's own
// top-left corner, tab row included; inside a group box from the box's.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "text/text.h"

namespace skupix::layout {

enum class Kind {
  Label,
  MultiLineEdit,
  LineEdit,
  Button,
  CheckBox,
  RadioButton,  // one of the radio buttons of its container, which exclude each other
  SpinBox,
  GroupBox,
  TabControl,
  ProgressBar,
  Table,
  Viewer,
  Separator,  // a sunken vertical line
};

// Looks beyond the kind's own.
enum Style : unsigned {
  kPlain = 0,
  kBoldTabFont = 1u << 0,          // the tab row in a bold 16 px font
  kLogColours = 1u << 1,           // black background, text RGB(128, 224, 0)
  kCentred = 1u << 2,              // text centred horizontally
  kHorizontalScrollBar = 1u << 3,  // lines do not wrap; a horizontal scroll bar always shows
  kWordWrap = 1u << 4,             // a label whose text wraps, from the top-left corner
  kFillsPage = 1u << 5,            // grows to its page's bottom-right corner
  kFrameless = 1u << 6,            // a tab control without a frame of its own around its pages
  kNativeOnly = 1u << 7,           // only in the native Windows window
  kInTabRow = 1u << 8,             // in its tab control's tab row, right of the tabs, shown with its page
  kReadOnly = 1u << 9,             // an edit whose text can be selected and copied, not changed
};

// Multi-line edits always show their vertical scroll bar.
struct Control {
  std::string_view name;  // the control name (ui/control_state.h), also the widget's object name
  Kind kind;
  // The container the position counts from: a tab control or a group box;
  // empty for the window itself.
  std::string_view parent;
  int page;  // the page of the parent tab control; -1 in a group box or the window
  int left, top, width, height;
  std::string_view caption;  // UTF-8; for edits and labels their first text
  unsigned style;
};

// A tab control's page, in order.
struct Page {
  std::string_view tab_control;
  std::string_view caption;  // UTF-8
};

// The window in its normal state: a fixed size.
inline constexpr int kWindowWidth = 744;
inline constexpr int kWindowHeight = 550;
// Followed by the program's version.
inline constexpr std::string_view kWindowTitle = "skupix 商品图片批量下载 V";
inline constexpr unsigned char kLogText[3] = {128, 224, 0};  // red, green, blue
inline constexpr int kTabFontPixels = 16;

inline constexpr Page kPages[] = {
    {"选择夹1", "首页  "},   {"选择夹1", "设置   "},  {"选择夹1", "论坛"},
    {"选择夹2", "使用说明"}, {"选择夹2", "运行日志"}, {"选择夹2", "下载结果"},
};

// In the order the controls are made: a container before what it holds.
inline constexpr Control kControls[] = {
    {"选择夹1", Kind::TabControl, "", -1, 0, 0, 750, 600, "", kBoldTabFont},

    // Home: the addresses, the download buttons and the save folder.
    {"标签8", Kind::Label, "选择夹1", 0, 16, 42, 600, 14, "下面输入网址： 每行一个网址中间不要留空,网址必须以http开头 ",
     kPlain},
    {"编辑框_目标网址", Kind::MultiLineEdit, "选择夹1", 0, 10, 64, 622, 96, "", kPlain},
    {"按钮_开始下载", Kind::Button, "选择夹1", 0, 656, 59, 64, 32, "一键下载", kPlain},
    {"按钮_暂停线程", Kind::Button, "选择夹1", 0, 656, 106, 64, 31, "暂停下载", kPlain},
    {"按钮_继续下载", Kind::Button, "选择夹1", 0, 656, 107, 64, 31, "继续下载", kPlain},
    {"按钮_结束下载", Kind::Button, "选择夹1", 0, 656, 143, 64, 32, "结束下载", kPlain},
    {"标签_保存路径", Kind::Label, "选择夹1", 0, 8, 190, 64, 32, "保存位置：", kPlain},
    {"编辑框_保存位置", Kind::LineEdit, "选择夹1", 0, 80, 193, 512, 29, "", kPlain},
    {"按钮_选择位置", Kind::Button, "选择夹1", 0, 600, 190, 55, 32, "选择", kPlain},
    {"按钮_打开目录", Kind::Button, "选择夹1", 0, 667, 190, 53, 32, "打开", kPlain},
    // The inner tab control takes the page's whole width and reaches down to
    // its bottom edge; it draws no frame of its own, so that no second line
    // stands beside the page's.
    {"选择夹2", Kind::TabControl, "选择夹1", 0, 2, 248, 730, 290, "", kFrameless},
    {"标签_公告", Kind::Label, "选择夹2", 0, 9, 48, 708, 176,
     "使用方法：\n"
     "1. 在上面的输入框里粘贴商品网址，每行一个，网址必须以http开头。\n"
     "2. 点“选择”挑一个保存位置（不选就保存在程序所在的文件夹），点“打开”可以查看下载好的图片。\n"
     "3. 点“一键下载”开始下载；每个商品一个文件夹，主图、属性图、描述图各放一个子文件夹。\n"
     "4. 下载过程中可以暂停、继续或结束，进度显示在“运行日志”里。\n"
     "5. 在“设置”里选择要下载的图片种类；正则文本不懂就不要修改，清空后使用默认正则。",
     kWordWrap},
    {"编辑框_操作记录", Kind::MultiLineEdit, "选择夹2", 1, 10, 31, 710, 190, "", kLogColours | kCentred | kReadOnly},
    {"进度条_下载", Kind::ProgressBar, "选择夹2", 1, 10, 226, 710, 18, "", kPlain},
    {"标签_进度", Kind::Label, "选择夹2", 1, 10, 248, 710, 20, "", kPlain},
    {"表格_下载结果", Kind::Table, "选择夹2", 2, 10, 31, 710, 200, "", kPlain},
    {"按钮_复制失败的网址", Kind::Button, "选择夹2", 2, 10, 237, 120, 28, "复制失败的网址", kPlain},
    {"标签_结果提示", Kind::Label, "选择夹2", 2, 144, 237, 400, 28, "双击一行打开该商品的文件夹", kPlain},

    // Settings: the options.
    {"分组框1", Kind::GroupBox, "选择夹1", 1, 10, 40, 720, 216, "", kPlain},
    {"选择框_主图", Kind::CheckBox, "分组框1", -1, 10, 16, 267, 24, "下载主图", kPlain},
    {"选择框_属性图", Kind::CheckBox, "分组框1", -1, 9, 57, 267, 24, "下载属性图（分类图）", kPlain},
    {"选择框_描述图", Kind::CheckBox, "分组框1", -1, 8, 95, 212, 24, "下载描述图", kPlain},
    {"选择框_文件夹名包含ID", Kind::CheckBox, "分组框1", -1, 9, 138, 469, 24,
     "文件夹名里包含商品ID （开发中，看用户需求是否再添加）", kPlain},
    {"选择框_下载其他颜色的主图", Kind::CheckBox, "分组框1", -1, 9, 176, 352, 24,
     "增强功能：同时下载，其他颜色分类的主图（测试中）", kPlain},
    // The product's main video, and image addresses over HTTPS.
    {"选择框_主图视频", Kind::CheckBox, "分组框1", -1, 290, 16, 190, 24, "下载主图视频", kPlain},
    {"选择框_图片使用HTTPS", Kind::CheckBox, "分组框1", -1, 290, 95, 190, 24, "图片使用HTTPS", kPlain},
    // Right of the separator: transfers at once, retries and the run options.
    {"标签_同时下载", Kind::Label, "分组框1", -1, 510, 16, 80, 24, "同时下载：", kPlain},
    {"调节框_同时下载", Kind::SpinBox, "分组框1", -1, 590, 14, 64, 28, "", kPlain},
    {"标签_重试次数", Kind::Label, "分组框1", -1, 510, 57, 80, 24, "重试次数：", kPlain},
    {"调节框_重试次数", Kind::SpinBox, "分组框1", -1, 590, 55, 64, 28, "", kPlain},
    {"选择框_跳过已有", Kind::CheckBox, "分组框1", -1, 510, 95, 200, 24, "跳过已下载的图片", kPlain},
    {"选择框_商品信息", Kind::CheckBox, "分组框1", -1, 510, 138, 200, 24, "保存商品信息", kPlain},
    {"分隔条1", Kind::Separator, "分组框1", -1, 492, 15, 1, 168, "", kPlain},
    // Where the description images come from.
    {"选择框_详情描述图", Kind::CheckBox, "分组框1", -1, 510, 176, 200, 24, "描述图取自商品详情", kPlain},

    // Settings: the patterns, the cookies file and the page source.
    {"分组框2", Kind::GroupBox, "选择夹1", 1, 10, 255, 720, 264, "", kPlain},
    {"标签1", Kind::Label, "分组框2", -1, 16, 31, 353, 24, "正则表文本<主图正则>xxx</主图正则>...(不懂就不要修改)：",
     kPlain},
    {"编辑框_正则文本", Kind::MultiLineEdit, "分组框2", -1, 9, 63, 621, 104, "", kHorizontalScrollBar},
    {"按钮_保存", Kind::Button, "分组框2", -1, 641, 73, 69, 64, "保存", kPlain},
    {"标签_Cookie文件", Kind::Label, "分组框2", -1, 16, 185, 86, 24, "Cookie 文件：", kPlain},
    {"编辑框_Cookie文件", Kind::LineEdit, "分组框2", -1, 104, 182, 526, 29, "", kPlain},
    {"按钮_选择Cookie文件", Kind::Button, "分组框2", -1, 641, 180, 69, 32, "选择", kPlain},
    // Where product pages come from: fetched directly, or from a browser
    // with skupix's own profile, in which the user signs in to the shop.
    {"标签_页面获取方式", Kind::Label, "分组框2", -1, 16, 224, 92, 24, "页面获取方式：", kPlain},
    {"单选框_直接", Kind::RadioButton, "分组框2", -1, 108, 224, 56, 24, "直接", kPlain},
    {"单选框_浏览器", Kind::RadioButton, "分组框2", -1, 166, 224, 70, 24, "浏览器", kPlain},
    {"标签_浏览器路径", Kind::Label, "分组框2", -1, 246, 224, 80, 24, "浏览器路径：", kPlain},
    {"编辑框_浏览器路径", Kind::LineEdit, "分组框2", -1, 326, 221, 230, 29, "", kPlain},
    {"按钮_选择浏览器", Kind::Button, "分组框2", -1, 562, 219, 69, 32, "选择", kPlain},
    {"按钮_登录商店", Kind::Button, "分组框2", -1, 641, 219, 69, 32, "登录商店", kPlain},

    // Forum: the help page or the configured page.
    {"超文本浏览框_论坛", Kind::Viewer, "选择夹1", 2, 2, 31, 730, 507, "", kFillsPage},
    // The native window's viewer shows text only; this opens the page itself.
    {"按钮_打开论坛", Kind::Button, "选择夹1", 2, 560, 2, 170, 24, "在浏览器中打开论坛", kNativeOnly | kInTabRow},
};

inline constexpr std::size_t kControlCount = std::size(kControls);

// The control of that name, or null.
constexpr const Control* find_control(std::string_view name) {
  for (const Control& c : kControls) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Its index in kControls, or -1.
constexpr int control_index(std::string_view name) {
  for (std::size_t i = 0; i < kControlCount; ++i) {
    if (kControls[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// The pages of a tab control, in order.
constexpr std::span<const Page> pages_of(std::string_view tab_control) {
  std::size_t first = 0;
  while (first < std::size(kPages) && kPages[first].tab_control != tab_control) ++first;
  std::size_t end = first;
  while (end < std::size(kPages) && kPages[end].tab_control == tab_control) ++end;
  return std::span<const Page>(kPages).subspan(first, end - first);
}

// The range and first value of a spin box: its setting's.
struct SpinRange {
  int minimum = 0;
  int maximum = 0;
  int value = 0;
};
SpinRange spin_range(std::string_view control);

}  // namespace skupix::layout

namespace skupix {

// The pattern configuration in effect while the pattern box is empty, as the
// box shows it then (GBK, "\r\n" line breaks).
Text default_pattern_configuration();

}  // namespace skupix
