// SPDX-License-Identifier: MIT
// The window's view of a run on native controls: the progress bar and
// status line below the run log, and the results list with one row per
// address line. Drawn from the ui room's RunDisplay on the window's timer.
// UI thread only.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/run_session.h"
#include "ui/prompter.h"
#include "ui/run_display.h"

namespace skupix::win32 {

class Win32RunView {
 public:
  // The controls are the window's; session tells whether the run still runs;
  // show_results brings the results list to the front, once a run in which
  // anything failed has ended.
  Win32RunView(HWND bar, HWND status, HWND list, const RunSession& session, Prompter& prompter,
               std::function<void()> show_results);
  ~Win32RunView();
  Win32RunView(const Win32RunView&) = delete;
  Win32RunView& operator=(const Win32RunView&) = delete;

  // A run starts: returns the listeners the run reports to.
  RunListeners start_run(const Text& save_folder);
  // Redraws when anything has changed; after a run that could not write
  // files besides its images, a message names them.
  void refresh();
  // A double click on a row: the product's folder opens.
  void open_row(int row);
  // For the list's tooltip: the tooltip of the cell under the mouse (the
  // whole address or title, or every failure of the row with its address
  // and reason), valid until the next call; empty for none.
  const wchar_t* tip_at_mouse();
  // Whether a tooltip request comes from the list's tooltip.
  bool is_list(UINT_PTR tool) const { return tool == reinterpret_cast<UINT_PTR>(list_); }
  // The addresses that did not complete go to the clipboard, one a line.
  void copy_failed_addresses(HWND owner);

  const RunSummary& summary() const { return display_.summary(); }

 private:
  using Row = std::array<std::wstring, kResultColumnCount>;

  // The list's cell under the mouse: row and column, -1 for none.
  std::pair<int, int> cell_at_mouse() const;
  // The list as the mouse moves over it: a tooltip shown for another cell
  // goes, so that the new cell's comes.
  static LRESULT CALLBACK list_proc(HWND list, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR self);

  HWND bar_;
  HWND status_;
  HWND list_;
  Prompter& prompter_;
  std::function<void()> show_results_;
  RunDisplay display_;
  std::vector<Row> shown_;  // the list's cells as drawn
  std::vector<Row> tips_;   // the cells' tooltips
  HWND tooltip_ = nullptr;
  std::pair<int, int> tip_cell_{-1, -1};
  std::wstring tip_;  // the text the tooltip shows
};

}  // namespace skupix::win32
