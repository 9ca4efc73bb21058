// SPDX-License-Identifier: MIT
#include "window/run_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <cstdio>

#include "app/download_control.h"
#include "app/settings.h"
#include "text/gbk.h"
#include "window/qt_text.h"

namespace skupix {

namespace {

constexpr int kRedrawMs = 100;  // at most ten redraws a second
enum Column { kLine, kAddress, kTitle, kImages, kStatus, kColumns };

std::string megabytes(double bytes) {
  char out[32];
  std::snprintf(out, sizeof out, "%.1f", bytes / 1e6);
  return out;
}

std::string clock_text(double seconds) {
  if (seconds < 0) return "--:--";
  const long s = static_cast<long>(seconds + 0.5);
  char out[32];
  if (s >= 3600) {
    std::snprintf(out, sizeof out, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(out, sizeof out, "%ld:%02ld", s / 60, s % 60);
  }
  return out;
}

void set_cell(QTableWidget* table, int row, int column, const QString& text) {
  QTableWidgetItem* item = table->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    table->setItem(row, column, item);
  } else if (item->text() != text) {
    item->setText(text);
  }
}

}  // namespace

Text run_status_text(const RunTotals& t) {
  return concat(gbk("商品 "), to_text(t.products_settled), "/", to_text(t.products), gbk("    图片 "),
                to_text(t.images_saved + t.images_failed), "/", to_text(t.images), "    ",
                megabytes(static_cast<double>(t.bytes)), " MB    ", megabytes(t.bytes_per_second), " MB/s    ",
                t.finished ? gbk("用时 ") : gbk("剩余 "), clock_text(t.finished ? t.seconds : t.seconds_left));
}

RunView::RunView(QProgressBar* bar, QLabel* status, QTableWidget* table, QPushButton* copy_failed,
                 DownloadControl& download, Prompter& prompter, QObject* parent)
    : QObject(parent), bar_(bar), status_(status), table_(table), download_(download), prompter_(prompter) {
  bar_->setRange(0, 1000);
  bar_->setValue(0);
  bar_->setTextVisible(true);
  bar_->setFormat(QStringLiteral("%p%"));
  table_->setColumnCount(kColumns);
  table_->setHorizontalHeaderLabels({QString::fromUtf8("行"), QString::fromUtf8("网址"), QString::fromUtf8("标题"),
                                     QString::fromUtf8("成功/失败"), QString::fromUtf8("状态")});
  table_->verticalHeader()->setVisible(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table_->horizontalHeader()->setStretchLastSection(true);
  const int widths[kColumns] = {40, 250, 230, 80, 60};
  for (int c = 0; c < kColumns; ++c) table_->setColumnWidth(c, widths[c]);
  table_->verticalHeader()->setDefaultSectionSize(22);
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { open_row(row); });
  connect(copy_failed, &QPushButton::clicked, this, [this] { copy_failed_addresses(); });
  status_->setText(to_qstring(run_status_text(summary_->totals())));
  connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
  timer_.start(kRedrawMs);
}

std::function<void(const ProgressEvent&)> RunView::start_run(const Text& save_folder) {
  summary_ = std::make_shared<RunSummary>();
  save_folder_ = save_folder;
  active_ = true;
  table_->setRowCount(0);
  bar_->setValue(0);
  drawn_version_ = ~std::uint64_t{0};
  status_->setText(to_qstring(run_status_text(summary_->totals())));
  // The worker thread feeds the summary; the UI thread only reads it.
  return [summary = summary_](const ProgressEvent& event) { summary->add(event); };
}

void RunView::refresh() {
  if (active_ && !download_.running()) {
    // The worker has returned: a stopped run leaves its undone lines stopped.
    const auto control = download_.worker_control();
    summary_->finish(control != nullptr && control->stop_requested());
    active_ = false;
  }
  const RunTotals totals = summary_->totals();
  // Speed and time left change with the clock alone while a run runs.
  const std::uint64_t version = summary_->version();
  if (version == drawn_version_ && !active_) return;
  drawn_version_ = version;

  bar_->setValue(static_cast<int>(totals.fraction * 1000 + 0.5));
  status_->setText(to_qstring(run_status_text(totals)));

  const std::vector<LineResult> lines = summary_->lines();
  if (table_->rowCount() != static_cast<int>(lines.size())) table_->setRowCount(static_cast<int>(lines.size()));
  for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
    const LineResult& r = lines[static_cast<std::size_t>(row)];
    set_cell(table_, row, kLine, QString::number(r.line));
    set_cell(table_, row, kAddress, to_qstring(r.address));
    set_cell(table_, row, kTitle, to_qstring(r.title));
    set_cell(table_, row, kImages, QStringLiteral("%1 / %2").arg(r.images_saved).arg(r.images_failed));
    set_cell(table_, row, kStatus, to_qstring(line_status_text(r.status)));
  }
}

void RunView::open_row(int row) {
  const std::vector<LineResult> lines = summary_->lines();
  if (row < 0 || row >= static_cast<int>(lines.size())) return;
  open_folder_or_tell(prompter_, product_folder(save_folder_, lines[static_cast<std::size_t>(row)].title));
}

void RunView::copy_failed_addresses() {
  QApplication::clipboard()->setText(to_widget_lines(summary_->failed_addresses()));
}

}  // namespace skupix
