// SPDX-License-Identifier: MIT
// The child-window ID of every control of the layout table: its index in
// the table after kFirstControlId, named after the control.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "app/window_layout.h"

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

enum ControlId : int {
  IDC_选择夹1 = control_id("选择夹1"),
  IDC_标签8 = control_id("标签8"),
  IDC_编辑框_目标网址 = control_id("编辑框_目标网址"),
  IDC_按钮_开始下载 = control_id("按钮_开始下载"),
  IDC_按钮_暂停线程 = control_id("按钮_暂停线程"),
  IDC_按钮_继续下载 = control_id("按钮_继续下载"),
  IDC_按钮_结束下载 = control_id("按钮_结束下载"),
  IDC_标签_保存路径 = control_id("标签_保存路径"),
  IDC_编辑框_保存位置 = control_id("编辑框_保存位置"),
  IDC_按钮_选择位置 = control_id("按钮_选择位置"),
  IDC_按钮_打开目录 = control_id("按钮_打开目录"),
  IDC_选择夹2 = control_id("选择夹2"),
  IDC_标签_公告 = control_id("标签_公告"),
  IDC_编辑框_操作记录 = control_id("编辑框_操作记录"),
  IDC_进度条_下载 = control_id("进度条_下载"),
  IDC_标签_进度 = control_id("标签_进度"),
  IDC_表格_下载结果 = control_id("表格_下载结果"),
  IDC_按钮_复制失败的网址 = control_id("按钮_复制失败的网址"),
  IDC_标签_结果提示 = control_id("标签_结果提示"),
  IDC_分组框1 = control_id("分组框1"),
  IDC_选择框_主图 = control_id("选择框_主图"),
  IDC_选择框_属性图 = control_id("选择框_属性图"),
  IDC_选择框_描述图 = control_id("选择框_描述图"),
  IDC_选择框_文件夹名包含ID = control_id("选择框_文件夹名包含ID"),
  IDC_选择框_下载其他颜色的主图 = control_id("选择框_下载其他颜色的主图"),
  IDC_标签_同时下载 = control_id("标签_同时下载"),
  IDC_调节框_同时下载 = control_id("调节框_同时下载"),
  IDC_标签_重试次数 = control_id("标签_重试次数"),
  IDC_调节框_重试次数 = control_id("调节框_重试次数"),
  IDC_选择框_跳过已有 = control_id("选择框_跳过已有"),
  IDC_选择框_商品信息 = control_id("选择框_商品信息"),
  IDC_分隔条1 = control_id("分隔条1"),
  IDC_选择框_详情描述图 = control_id("选择框_详情描述图"),
  IDC_分组框2 = control_id("分组框2"),
  IDC_标签1 = control_id("标签1"),
  IDC_编辑框_正则文本 = control_id("编辑框_正则文本"),
  IDC_按钮_保存 = control_id("按钮_保存"),
  IDC_标签_Cookie文件 = control_id("标签_Cookie文件"),
  IDC_编辑框_Cookie文件 = control_id("编辑框_Cookie文件"),
  IDC_按钮_选择Cookie文件 = control_id("按钮_选择Cookie文件"),
  IDC_超文本浏览框_论坛 = control_id("超文本浏览框_论坛"),
  IDC_按钮_打开论坛 = control_id("按钮_打开论坛"),
};

// Every name above is in the table, each control once, in the table's order.
constexpr bool ids_cover_the_table() {
  constexpr ControlId ids[] = {
      IDC_选择夹1,
      IDC_标签8,
      IDC_编辑框_目标网址,
      IDC_按钮_开始下载,
      IDC_按钮_暂停线程,
      IDC_按钮_继续下载,
      IDC_按钮_结束下载,
      IDC_标签_保存路径,
      IDC_编辑框_保存位置,
      IDC_按钮_选择位置,
      IDC_按钮_打开目录,
      IDC_选择夹2,
      IDC_标签_公告,
      IDC_编辑框_操作记录,
      IDC_进度条_下载,
      IDC_标签_进度,
      IDC_表格_下载结果,
      IDC_按钮_复制失败的网址,
      IDC_标签_结果提示,
      IDC_分组框1,
      IDC_选择框_主图,
      IDC_选择框_属性图,
      IDC_选择框_描述图,
      IDC_选择框_文件夹名包含ID,
      IDC_选择框_下载其他颜色的主图,
      IDC_标签_同时下载,
      IDC_调节框_同时下载,
      IDC_标签_重试次数,
      IDC_调节框_重试次数,
      IDC_选择框_跳过已有,
      IDC_选择框_商品信息,
      IDC_分隔条1,
      IDC_选择框_详情描述图,
      IDC_分组框2,
      IDC_标签1,
      IDC_编辑框_正则文本,
      IDC_按钮_保存,
      IDC_标签_Cookie文件,
      IDC_编辑框_Cookie文件,
      IDC_按钮_选择Cookie文件,
      IDC_超文本浏览框_论坛,
      IDC_按钮_打开论坛,
  };
  if (std::size(ids) != layout::kControlCount) return false;
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    if (ids[i] != kFirstControlId + static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(ids_cover_the_table());

}  // namespace skupix::win32
