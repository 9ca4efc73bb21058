// SPDX-License-Identifier: MIT
// The window's view of a run: the progress bar and status line below the
// run log, and the results table with one row per address line. Fed by the
// run's progress events through a RunSummary, redrawn at most ten times a
// second on the UI thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/run_session.h"
#include "app/run_summary.h"
#include "text/text.h"
#include "ui/prompter.h"
#include "ui/run_display.h"

class QLabel;
class QProgressBar;
class QTableWidget;
class QWidget;

namespace skupix {

class RunView final : public QObject {
  Q_OBJECT

 public:
  // The widgets are the window's; session tells whether the run still runs;
  // show_results brings the results table to the front, once a run in which
  // anything failed has ended.
  RunView(QProgressBar* bar, QLabel* status, QTableWidget* table, const RunSession& session, Prompter& prompter,
          std::function<void()> show_results, QObject* parent);

  // A run starts: a new summary for its events, and save_folder as the run
  // will read it. Returns the listeners the run reports to; they hold the
  // summary, so a run that outlives this view still has it.
  RunListeners start_run(const Text& save_folder);

  // The summary of the current (or last) run.
  const RunSummary& summary() const { return display_.summary(); }
  // Redraws now, without waiting for the timer; after a run that could not
  // write files besides its images, a message names them.
  void refresh();
  // The addresses that did not complete go to the clipboard, one a line.
  void copy_failed_addresses();

 private:
  void open_row(int row);

  QProgressBar* bar_;
  QLabel* status_;
  QTableWidget* table_;
  Prompter& prompter_;
  std::function<void()> show_results_;
  RunDisplay display_;
  QTimer timer_;
};

}  // namespace skupix
