// SPDX-License-Identifier: MIT
// The window's view of a run: the progress bar and status line below the
// run log, and the results table with one row per address line. Fed by the
// run's progress events through a RunSummary, redrawn at most ten times a
// second on the UI thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "app/prompter.h"
#include "app/run_display.h"
#include "app/run_summary.h"
#include "text/text.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QWidget;

namespace skupix {

class DownloadControl;

class RunView final : public QObject {
  Q_OBJECT

 public:
  // The widgets are the window's; download tells whether the run still runs.
  RunView(QProgressBar* bar, QLabel* status, QTableWidget* table, QPushButton* copy_failed, DownloadControl& download,
          Prompter& prompter, QObject* parent);

  // A run starts: a new summary for its events, and save_folder as the run
  // will read it. Returns the listener the run reports to; it holds the
  // summary, so a run that outlives this view still has it.
  std::function<void(const ProgressEvent&)> start_run(const Text& save_folder);

  // The summary of the current (or last) run.
  const RunSummary& summary() const { return display_.summary(); }
  // Redraws now, without waiting for the timer.
  void refresh();

 private:
  void open_row(int row);
  void copy_failed_addresses();

  QProgressBar* bar_;
  QLabel* status_;
  QTableWidget* table_;
  Prompter& prompter_;
  RunDisplay display_;
  QTimer timer_;
};

}  // namespace skupix
