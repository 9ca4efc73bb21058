// SPDX-License-Identifier: MIT
#include "window/run_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>

#include "text/gbk.h"
#include "ui/settings_controls.h"
#include "window/qt_text.h"

namespace skupix {

namespace {

// Shows a download run in widgets owned elsewhere. Events reach the summary inside display_
// through the listeners that start_run returns; a timer on this object calls refresh, which copies
// totals and lines out of that summary and writes them to the bar, status label and table. Table
// rows follow the order of the summary's lines, so a row index also serves to find the folder to
// open.
constexpr int kColumns = static_cast<int>(kResultColumnCount);

// Reuses the cell's item and writes only what differs, so a redraw leaves unchanged cells alone. A
// missing item, as in a newly added row, is created here and then belongs to the table.
void set_cell(QTableWidget* table, int row, int column, const QString& text, const QString& tooltip) {
  QTableWidgetItem* item = table->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    table->setItem(row, column, item);
  } else if (item->text() != text) {
    item->setText(text);
  }
  if (item->toolTip() != tooltip) item->setToolTip(tooltip);
}

}  // namespace

RunView::RunView(QProgressBar* bar, QLabel* status, QTableWidget* table, const RunSession& session, Prompter& prompter,
                 std::function<void()> show_results, QObject* parent)
    : QObject(parent),
      bar_(bar),
      status_(status),
      table_(table),
      prompter_(prompter),
      show_results_(std::move(show_results)),
      display_(session) {
  bar_->setRange(0, kProgressRange);
  bar_->setValue(0);
  bar_->setTextVisible(true);
  bar_->setFormat(QStringLiteral("%p%"));
  table_->setColumnCount(kColumns);
  QStringList headers;
  for (const ResultColumn& column : kResultColumns) headers << control_object_name(column.caption);
  table_->setHorizontalHeaderLabels(headers);
  table_->verticalHeader()->setVisible(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // The last column fills the remaining width, so its width from kResultColumns gives way to the
  // stretch.
  table_->horizontalHeader()->setStretchLastSection(true);
  for (int c = 0; c < kColumns; ++c) table_->setColumnWidth(c, kResultColumns[c].width);
  table_->verticalHeader()->setDefaultSectionSize(22);
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { open_row(row); });
  status_->setText(to_qstring(run_status_text(display_.summary().totals())));
  connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
  timer_.start(kRunRedrawMs);
}

RunListeners RunView::start_run(const Text& save_folder) {
  RunListeners listener = display_.start_run(save_folder);
  // Dropping the rows deletes their items, so nothing of the previous run stays in the table. The
  // status text below is read after display_.start_run, and so describes the new run.
  table_->setRowCount(0);
  bar_->setValue(0);
  status_->setText(to_qstring(run_status_text(display_.summary().totals())));
  return listener;
}

void RunView::refresh() {
  if (!display_.needs_redraw()) return;
  const RunTotals totals = display_.summary().totals();
  bar_->setValue(progress_value(totals));
  status_->setText(to_qstring(run_status_text(totals)));

  const std::vector<LineResult> lines = display_.summary().lines();
  const auto tooltips = result_tooltips(lines, display_.summary().failures());
  // The row count comes from the copied lines, which also bound the loop; going from 3 lines to 5
  // keeps the first three rows' items, and set_cell creates those of the new two.
  if (table_->rowCount() != static_cast<int>(lines.size())) table_->setRowCount(static_cast<int>(lines.size()));
  for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
    const auto cells = result_cells(lines[static_cast<std::size_t>(row)]);
    const auto& tips = tooltips[static_cast<std::size_t>(row)];
    for (int column = 0; column < kColumns; ++column) {
      set_cell(table_, row, column, to_qstring(cells[column]), to_widget_lines(tips[column]));
    }
  }
  // Both steps follow the table update, so the user is shown the results and the message with the
  // final rows already in place.
  if (display_.take_show_results() && show_results_) show_results_();
  if (const Text message = display_.take_end_message(); !message.empty()) prompter_.inform(message, gbk("警告！"));
}

void RunView::open_row(int row) {
  if (const auto folder = display_.row_folder(row)) open_folder_or_tell(prompter_, *folder);
}

void RunView::copy_failed_addresses() {
  QApplication::clipboard()->setText(to_widget_lines(display_.summary().failed_addresses()));
}

}  // namespace skupix
