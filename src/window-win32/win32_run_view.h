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

  // A run starts: returns the listeners the run reports to.
  RunListeners start_run(const Text& save_folder);
  // Redraws when anything has changed; after a run that could not write
  // files besides its images, a message names them.
  void refresh();
  // A double click on a row: the product's folder opens.
  void open_row(int row);
  // The tooltip of a row: its whole address and title, and every failure
  // with its address and reason; empty for no such row.
  std::wstring row_tip(int row) const;
  // The addresses that did not complete go to the clipboard, one a line.
  void copy_failed_addresses(HWND owner);

  const RunSummary& summary() const { return display_.summary(); }

 private:
  using Row = std::array<std::wstring, kResultColumnCount>;

  HWND bar_;
  HWND status_;
  HWND list_;
  Prompter& prompter_;
  std::function<void()> show_results_;
  RunDisplay display_;
  std::vector<Row> shown_;          // the list's cells as drawn
  std::vector<std::wstring> tips_;  // each row's tooltip
};

}  // namespace skupix::win32
