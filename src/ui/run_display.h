// SPDX-License-Identifier: MIT
// What a window shows of a run, without widgets: the progress bar's value,
// the status line, the results table's columns and cells, and when to
// redraw them. Each window draws it with its own widgets, on its UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/run_session.h"
#include "app/run_summary.h"
#include "pipeline/run_host.h"
#include "text/text.h"

namespace skupix {

// At most ten redraws a second.
inline constexpr int kRunRedrawMs = 100;
// The progress bar's range is 0 to this.
inline constexpr int kProgressRange = 1000;

struct ResultColumn {
  std::string_view caption;  // UTF-8
  int width;                 // pixels
};
inline constexpr ResultColumn kResultColumns[] = {
    {"行", 36}, {"网址", 210}, {"标题", 200}, {"成功/失败", 70}, {"状态", 60}, {"原因", 110},
};
inline constexpr std::size_t kResultColumnCount = std::size(kResultColumns);
// The columns whose cells have a tooltip.
inline constexpr std::size_t kAddressColumn = 1;
inline constexpr std::size_t kTitleColumn = 2;
inline constexpr std::size_t kReasonColumn = 5;

// The status line's text for the totals of a run (GBK): while it runs the
// products and images done, the failed images apart, bytes, speed and the
// time left; at its end, or after a stop, what the command line's summary
// says.
Text run_status_text(const RunTotals& totals);
// The progress bar's value, 0 to kProgressRange.
int progress_value(const RunTotals& totals);
// A results row's cells, in the order of kResultColumns (GBK).
std::array<Text, kResultColumnCount> result_cells(const LineResult& line);
// Each results row's tooltips, in the order of kResultColumns (GBK, "\r\n"
// line breaks; empty for none): the whole address and title, and every
// failure of the row with its address and reason. lines as
// RunSummary::lines() and failures as RunSummary::failures() give them,
// both in the order of the address lines.
std::vector<std::array<Text, kResultColumnCount>> result_tooltips(const std::vector<LineResult>& lines,
                                                                  const std::vector<FailedItem>& failures);
// The message at the end of a run that could not write files besides its
// images, naming them; empty when every one was written (GBK).
Text unwritten_files_message(const RunSummary& summary);

// What a run tells its window, on the worker thread: its progress events,
// and that it stopped on a full or read-only disk.
struct RunListeners {
  std::function<void(const ProgressEvent&)> progress;
  std::function<void()> save_failed;
};

class RunDisplay {
 public:
  // session tells whether the run still runs.
  explicit RunDisplay(const RunSession& session) : session_(session) {}

  // A run starts: a new summary for its events, and save_folder as the run
  // will read it. Returns the listeners the run reports to; they hold the
  // summary, so a run that outlives the display still has it.
  RunListeners start_run(const Text& save_folder);
  // Called on the window's timer: notes the end of a run whose worker has
  // returned, and tells whether anything shown has changed since the last
  // redraw that was told (while a run runs, always: speed and time left
  // change with the clock alone).
  bool needs_redraw();
  // Once after the end of a run that could not write files besides its
  // images: the message naming them; else empty.
  Text take_end_message();
  // Once after the end of a run in which anything failed: true, for the
  // window to show its results.
  bool take_show_results();
  // The summary of the current (or last) run.
  const RunSummary& summary() const { return *summary_; }
  // The folder of a results row's product, as the run chose it; nothing for
  // no such row.
  std::optional<Text> row_folder(int row) const;

 private:
  const RunSession& session_;
  std::shared_ptr<RunSummary> summary_ = std::make_shared<RunSummary>();
  Text save_folder_;
  bool active_ = false;  // a run was started and its end not seen yet
  Text end_message_;
  bool show_results_ = false;
  std::uint64_t drawn_version_ = ~std::uint64_t{0};
};

}  // namespace skupix
