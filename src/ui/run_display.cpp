// SPDX-License-Identifier: MIT
#include "ui/run_display.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fs/name_fit.h"
#include "text/gbk.h"
#include "ui/shown_text.h"

namespace skupix {

namespace {

// Decimal megabytes with one place: 1500000 bytes give "1.5".
std::string megabytes(double bytes) {
  char out[32];
  std::snprintf(out, sizeof out, "%.1f", bytes / 1e6);
  return out;
}

std::string clock_text(double seconds) {
  // A negative time stands for one that is not known.
  if (seconds < 0) return "--:--";
  // Rounded to whole seconds before it is split, so 59.6 gives "1:00" and never "0:60"; 3725 gives
  // "1:02:05".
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
  // Comes first because nothing else in the line matters until the user has acted in the browser.
  if (t.awaiting_verification) return gbk("请在浏览器窗口中完成验证");
  const Text bytes = concat(megabytes(static_cast<double>(t.bytes)), " MB");
  if (!t.finished) {
    // The failed count is left out while it is zero.
    const Text failed = t.images_failed > 0 ? concat(gbk("，失败 "), to_text(t.images_failed)) : Text();
    return concat(gbk("商品 "), to_text(t.products_settled), "/", to_text(t.products), gbk("    图片 "),
                  to_text(t.images_saved), "/", to_text(t.images), failed, "    ", bytes, "    ",
                  megabytes(t.bytes_per_second), gbk(" MB/s    剩余 "), clock_text(t.seconds_left));
  }
  // A stop counts the products settled before it.
  const std::size_t settled = t.stopped ? t.products_settled - t.products_stopped : t.products_settled;
  // products_failed includes the partly failed products, so these are subtracted to keep the two
  // figures apart: 5 failed with 2 of them partial reads as 2 partial and 3 failed.
  return concat(t.stopped ? gbk("已停止：商品 ") : gbk("下载完毕：商品 "), to_text(settled), "/", to_text(t.products),
                gbk("（完成 "), to_text(t.products_done), gbk("，部分失败 "), to_text(t.products_partial),
                gbk("，失败 "), to_text(t.products_failed - t.products_partial), gbk("，跳过 "),
                to_text(t.products_skipped), gbk("）   图片 "), to_text(t.images_saved), "/", to_text(t.images),
                gbk("（失败 "), to_text(t.images_failed), gbk("，已有 "), to_text(t.images_skipped), gbk("）   "),
                bytes, gbk("   用时 "), clock_text(t.seconds));
}

// Adding 0.5 rounds to the nearest step: a fraction of 0.4567 gives 457. The fraction has to lie
// between 0 and 1 for the result to stay in the bar's range.
int progress_value(const RunTotals& totals) { return static_cast<int>(totals.fraction * kProgressRange + 0.5); }

std::array<Text, kResultColumnCount> result_cells(const LineResult& r) {
  return {to_text(r.line),
          r.address,
          r.title,
          concat(to_text(r.images_saved), " / ", to_text(r.failed())),
          line_status_text(r.status),
          r.reason ? reason_caption(*r.reason) : Text()};
}

std::vector<std::array<Text, kResultColumnCount>> result_tooltips(const std::vector<LineResult>& lines,
                                                                  const std::vector<FailedItem>& failures) {
  std::vector<std::array<Text, kResultColumnCount>> rows(lines.size());
  // Both follow the address lines: one walk through the failures.
  std::size_t next = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineResult& r = lines[i];
    std::array<Text, kResultColumnCount>& tips = rows[i];
    tips[kAddressColumn] = r.address;
    tips[kTitleColumn] = r.title;
    while (next < failures.size() && failures[next].line < r.line) ++next;
    for (; next < failures.size() && failures[next].line == r.line; ++next) {
      const FailedItem& f = failures[next];
      // The break goes between failures only, so the first one has none before it.
      if (!tips[kReasonColumn].empty()) tips[kReasonColumn] += "\r\n";
      tips[kReasonColumn] +=
          concat(f.image ? gbk("图片 ") : gbk("网页 "), f.address, gbk("："), reason_caption(f.reason));
    }
  }
  return rows;
}

Text unwritten_files_message(const RunSummary& summary) {
  const std::vector<RecordFailure> failures = summary.record_failures();
  if (failures.empty()) return {};
  Text message = gbk("以下文件未能写入：");
  for (const RecordFailure& f : failures) message += concat("\r\n", shown_path(f.path));
  return message;
}

RunListeners RunDisplay::start_run(const Text& save_folder) {
  // A new object instead of a cleared one: listeners of an earlier run still hold the old summary
  // and cannot write into this one.
  summary_ = std::make_shared<RunSummary>();
  save_folder_ = save_folder;
  active_ = true;
  show_results_ = false;
  // The highest value means that nothing has been drawn yet for this summary.
  drawn_version_ = ~std::uint64_t{0};
  // The worker thread feeds the summary; the UI thread only reads it.
  return {[summary = summary_](const ProgressEvent& event) { summary->add(event); },
          [summary = summary_] { summary->note_save_failed(); }};
}

bool RunDisplay::needs_redraw() {
  // This branch runs once per run, as it clears active_. start_run() sets active_ before the
  // session runs, so the timer must not come in between, or the run would be taken as ended.
  if (active_ && !session_.running()) {
    // The worker has returned: a stopped run leaves its undone lines stopped.
    const auto control = session_.worker_control();
    // Has to precede the message and the totals below, which describe the finished run. Without a
    // worker control the run counts as not stopped.
    summary_->finish(control != nullptr && control->stop_requested());
    active_ = false;
    end_message_ = unwritten_files_message(*summary_);
    const RunTotals totals = summary_->totals();
    // Files that could not be written also count as a failure here, even when every image was
    // saved.
    show_results_ = totals.products_failed > 0 || totals.images_failed > 0 || !end_message_.empty();
  }
  // Read before the window draws, so an event that arrives during the drawing gives a newer
  // version and another redraw at the next call.
  const std::uint64_t version = summary_->version();
  if (version == drawn_version_ && !active_) return false;
  drawn_version_ = version;
  return true;
}

// The exchange empties the message as it is returned, so a window asking on every tick shows it
// once.
Text RunDisplay::take_end_message() { return std::exchange(end_message_, Text()); }

bool RunDisplay::take_show_results() { return std::exchange(show_results_, false); }

std::optional<Text> RunDisplay::row_folder(int row) const {
  const std::vector<LineResult> lines = summary_->lines();
  // Rows count from 0. The sign is tested before the cast to an unsigned index, which would turn
  // -1 into a huge number.
  if (row < 0 || row >= static_cast<int>(lines.size())) return std::nullopt;
  const LineResult& line = lines[static_cast<std::size_t>(row)];
  if (!line.folder.empty()) return line.folder;
  // A run that names no folder for the line saves under its title.
  if (line.title.empty()) return concat(save_folder_, "\\");
  return concat(save_folder_, "\\", fit_path(line.title), "\\");
}

}  // namespace skupix
