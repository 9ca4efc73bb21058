// SPDX-License-Identifier: MIT
#include "ui/run_display.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fs/name_fit.h"
#include "text/gbk.h"

namespace skupix {

namespace {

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

}  // namespace

Text run_status_text(const RunTotals& t) {
  if (t.awaiting_verification) return gbk("请在浏览器窗口中完成验证");
  return concat(gbk("商品 "), to_text(t.products_settled), "/", to_text(t.products), gbk("    图片 "),
                to_text(t.images_saved + t.images_failed), "/", to_text(t.images), "    ",
                megabytes(static_cast<double>(t.bytes)), " MB    ", megabytes(t.bytes_per_second), " MB/s    ",
                t.finished ? gbk("用时 ") : gbk("剩余 "), clock_text(t.finished ? t.seconds : t.seconds_left));
}

int progress_value(const RunTotals& totals) { return static_cast<int>(totals.fraction * kProgressRange + 0.5); }

std::array<Text, kResultColumnCount> result_cells(const LineResult& r) {
  return {to_text(r.line), r.address, r.title, concat(to_text(r.images_saved), " / ", to_text(r.images_failed)),
          line_status_text(r.status)};
}

Text unwritten_files_message(const RunSummary& summary) {
  const std::vector<RecordFailure> failures = summary.record_failures();
  if (failures.empty()) return {};
  Text message = gbk("以下文件未能写入：");
  for (const RecordFailure& f : failures) message += concat("\r\n", f.path);
  return message;
}

std::function<void(const ProgressEvent&)> RunDisplay::start_run(const Text& save_folder) {
  summary_ = std::make_shared<RunSummary>();
  save_folder_ = save_folder;
  active_ = true;
  drawn_version_ = ~std::uint64_t{0};
  // The worker thread feeds the summary; the UI thread only reads it.
  return [summary = summary_](const ProgressEvent& event) { summary->add(event); };
}

bool RunDisplay::needs_redraw() {
  if (active_ && !session_.running()) {
    // The worker has returned: a stopped run leaves its undone lines stopped.
    const auto control = session_.worker_control();
    summary_->finish(control != nullptr && control->stop_requested());
    active_ = false;
    end_message_ = unwritten_files_message(*summary_);
  }
  const std::uint64_t version = summary_->version();
  if (version == drawn_version_ && !active_) return false;
  drawn_version_ = version;
  return true;
}

Text RunDisplay::take_end_message() { return std::exchange(end_message_, Text()); }

std::optional<Text> RunDisplay::row_folder(int row) const {
  const std::vector<LineResult> lines = summary_->lines();
  if (row < 0 || row >= static_cast<int>(lines.size())) return std::nullopt;
  const LineResult& line = lines[static_cast<std::size_t>(row)];
  if (!line.folder.empty()) return line.folder;
  // A run that names no folder for the line saves under its title.
  if (line.title.empty()) return concat(save_folder_, "\\");
  return concat(save_folder_, "\\", fit_path(line.title), "\\");
}

}  // namespace skupix
