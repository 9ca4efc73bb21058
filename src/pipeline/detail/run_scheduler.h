// SPDX-License-Identifier: MIT
// The run over its units of work (a product page, a colour variant's page,
// a given sheet) with several transfers at once, and the same result as a
// run that makes one request at a time:
// - the log is written in the order such a run writes it: a step's line
//   when every step before it is done, an image step done when its file is;
// - transfers start in that run's order, the earliest waiting first, so one
//   transfer at a time makes exactly its requests in its order;
// - a product's folders are set up only when every product before it is
//   analysed and none still in work shares its folder, so what one writes
//   into a folder comes after what the ones before it wrote there;
// - the page dump holds the last page in that order.
// A failed page, description document or image waits on a timer before it
// is made again. A unit whose log lines are all written is let go.
// Worker thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "pipeline/detail/product_sheet.h"
#include "pipeline/run_context.h"
#include "text/text.h"

namespace skupix {

// An address line: its 1-based number and its page address (empty for an
// empty line).
struct AddressLine {
  std::size_t line = 0;
  Text address;
};

class RunScheduler {
 public:
  // The address lines in order, one per call, nothing after the last.
  using LineSource = std::function<std::optional<AddressLine>()>;

  // patterns: the run's pattern configuration. jobs: transfers at once (1..kMaxJobs).
  RunScheduler(RunContext& ctx, Text patterns, int jobs);
  ~RunScheduler();
  RunScheduler(const RunScheduler&) = delete;
  RunScheduler& operator=(const RunScheduler&) = delete;

  // An address line: its line is logged, then its page is fetched,
  // analysed and its images saved (and its colour variants, when the
  // options ask for them). address empty: an empty line.
  void add_line(std::size_t line, Text address);
  // Address lines after those added, taken from next only as the run gets
  // to them, so that what the run holds does not grow with their number.
  void add_lines(LineSource next);
  // A sheet whose images are saved as they are. folder_title empty: the
  // sheet's title names the folder.
  void add_sheet(std::size_t line, ProductSheet sheet, Text folder_title);

  // Runs every unit to its end, then writes the report (also after a stop).
  // False when the run was stopped.
  bool run();

  // Units not yet let go.
  std::size_t units_held() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skupix
