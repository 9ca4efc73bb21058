// SPDX-License-Identifier: MIT
#include "window-win32/win32_run_view.h"

#include <commctrl.h>

#include <cstring>
#include <memory>
#include <utility>

#include "text/gbk.h"
#include "ui/settings_controls.h"
#include "window-win32/win32_text.h"

namespace skupix::win32 {

namespace {

// The clipboard, open while this lives.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
  ~OpenClipboardScope() {
    if (open_) CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  bool open() const { return open_; }

 private:
  bool open_;
};

struct GlobalFreer {
  void operator()(void* memory) const { GlobalFree(memory); }
};
using GlobalMemory = std::unique_ptr<void, GlobalFreer>;

void set_cell(HWND list, int row, int column, const std::wstring& text) {
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

}  // namespace

Win32RunView::Win32RunView(HWND bar, HWND status, HWND list, const RunSession& session, Prompter& prompter,
                           std::function<void()> show_results)
    : bar_(bar),
      status_(status),
      list_(list),
      prompter_(prompter),
      show_results_(std::move(show_results)),
      display_(session) {
  SendMessageW(bar_, PBM_SETRANGE32, 0, kProgressRange);
  SendMessageW(bar_, PBM_SETPOS, 0, 0);
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  for (std::size_t c = 0; c < kResultColumnCount; ++c) {
    const std::wstring caption = wide_caption(kResultColumns[c].caption);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.cx = kResultColumns[c].width;
    column.pszText = const_cast<wchar_t*>(caption.c_str());
    column.iSubItem = static_cast<int>(c);
    SendMessageW(list_, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
  }
  set_window_text(status_, run_status_text(display_.summary().totals()));

  // One tooltip over the whole list, asking the window for the text of the
  // cell under the mouse each time it shows.
  HWND window = GetAncestor(list_, GA_ROOT);
  tooltip_ =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, nullptr, nullptr);
  if (tooltip_ != nullptr) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(list_);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Lines of their own for the failures.
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 700);
    SetWindowSubclass(list_, list_proc, 0, reinterpret_cast<DWORD_PTR>(this));
  }
}

Win32RunView::~Win32RunView() {
  if (tooltip_ == nullptr) return;
  RemoveWindowSubclass(list_, list_proc, 0);
  DestroyWindow(tooltip_);
}

std::pair<int, int> Win32RunView::cell_at_mouse() const {
  LVHITTESTINFO hit{};
  if (!GetCursorPos(&hit.pt) || !ScreenToClient(list_, &hit.pt)) return {-1, -1};
  if (SendMessageW(list_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0) return {-1, -1};
  return {hit.iItem, hit.iSubItem};
}

const wchar_t* Win32RunView::tip_at_mouse() {
  const auto [row, column] = cell_at_mouse();
  tip_cell_ = {row, column};
  tip_.clear();
  if (row >= 0 && column >= 0 && static_cast<std::size_t>(row) < tips_.size() &&
      static_cast<std::size_t>(column) < kResultColumnCount) {
    tip_ = tips_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }
  return tip_.c_str();
}

LRESULT CALLBACK Win32RunView::list_proc(HWND list, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
  if (message == WM_MOUSEMOVE) {
    auto* self = reinterpret_cast<Win32RunView*>(data);
    if (self->cell_at_mouse() != self->tip_cell_) SendMessageW(self->tooltip_, TTM_POP, 0, 0);
  }
  return DefSubclassProc(list, message, w, l);
}

RunListeners Win32RunView::start_run(const Text& save_folder) {
  RunListeners listener = display_.start_run(save_folder);
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
  shown_.clear();
  tips_.clear();
  SendMessageW(bar_, PBM_SETPOS, 0, 0);
  set_window_text(status_, run_status_text(display_.summary().totals()));
  return listener;
}

void Win32RunView::refresh() {
  if (!display_.needs_redraw()) return;
  const RunTotals totals = display_.summary().totals();
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(progress_value(totals)), 0);
  set_window_text(status_, run_status_text(totals));

  const std::vector<LineResult> lines = display_.summary().lines();
  const auto tooltips = result_tooltips(lines, display_.summary().failures());
  while (shown_.size() > lines.size()) {
    SendMessageW(list_, LVM_DELETEITEM, shown_.size() - 1, 0);
    shown_.pop_back();
  }
  while (shown_.size() < lines.size()) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(shown_.size());
    item.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    shown_.emplace_back();
  }
  tips_.resize(lines.size());
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const auto cells = result_cells(lines[row]);
    for (std::size_t column = 0; column < kResultColumnCount; ++column) {
      std::wstring text = to_wide(cells[column]);
      if (text == shown_[row][column]) continue;
      set_cell(list_, static_cast<int>(row), static_cast<int>(column), text);
      shown_[row][column] = std::move(text);
    }
    for (std::size_t column = 0; column < kResultColumnCount; ++column) {
      tips_[row][column] = to_edit_lines(tooltips[row][column]);
    }
  }
  if (display_.take_show_results() && show_results_) show_results_();
  if (const Text message = display_.take_end_message(); !message.empty()) prompter_.inform(message, gbk("警告！"));
}

void Win32RunView::open_row(int row) {
  if (const auto folder = display_.row_folder(row)) open_folder_or_tell(prompter_, *folder);
}

void Win32RunView::copy_failed_addresses(HWND owner) {
  // Windows' clipboard text keeps the "\r\n" line breaks.
  const std::wstring text = to_edit_lines(display_.summary().failed_addresses());
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  GlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!memory) return;
  void* target = GlobalLock(memory.get());
  if (target == nullptr) return;
  std::memcpy(target, text.c_str(), bytes);
  GlobalUnlock(memory.get());
  const OpenClipboardScope clipboard(owner);
  if (!clipboard.open() || !EmptyClipboard()) return;
  // The clipboard owns the memory once it has taken it.
  if (SetClipboardData(CF_UNICODETEXT, memory.get()) != nullptr) memory.release();
}

}  // namespace skupix::win32
