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
    {"行", 40}, {"网址", 250}, {"标题", 230}, {"成功/失败", 80}, {"状态", 60},
};
inline constexpr std::size_t kResultColumnCount = std::size(kResultColumns);

// The status line's text for the totals of a run (GBK).
Text run_status_text(const RunTotals& totals);
// The progress bar's value, 0 to kProgressRange.
int progress_value(const RunTotals& totals);
// A results row's cells, in the order of kResultColumns (GBK).
std::array<Text, kResultColumnCount> result_cells(const LineResult& line);
// The message at the end of a run that could not write files besides its
// images, naming them; empty when every one was written (GBK).
Text unwritten_files_message(const RunSummary& summary);

class RunDisplay {
 public:
  // session tells whether the run still runs.
  explicit RunDisplay(const RunSession& session) : session_(session) {}

  // A run starts: a new summary for its events, and save_folder as the run
  // will read it. Returns the listener the run reports to; it holds the
  // summary, so a run that outlives the display still has it.
  std::function<void(const ProgressEvent&)> start_run(const Text& save_folder);
  // Called on the window's timer: notes the end of a run whose worker has
  // returned, and tells whether anything shown has changed since the last
  // redraw that was told (while a run runs, always: speed and time left
  // change with the clock alone).
  bool needs_redraw();
  // Once after the end of a run that could not write files besides its
  // images: the message naming them; else empty.
  Text take_end_message();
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
  std::uint64_t drawn_version_ = ~std::uint64_t{0};
};

}  // namespace skupix
