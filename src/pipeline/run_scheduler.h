// SPDX-License-Identifier: MIT
// The run over its units of work (a product page, a colour variant's page,
// a given sheet) with several transfers at once, and the same result as a
// run that makes one request at a time:
// - the log is written in the order such a run writes it: a step's text
//   when every step before it is done, an image step done when its file is;
// - transfers start in that run's order, the earliest waiting first, so one
//   transfer at a time makes exactly its requests in its order;
// - a product's folders are set up only when every product before it is
//   analysed and none still in work shares its folder, so what one writes
//   into a folder comes after what the ones before it wrote there;
// - the page dump holds the last page in that order.
// Worker thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "pipeline/detail/product_sheet.h"
#include "pipeline/run_context.h"
#include "text/text.h"

namespace skupix {

class RunScheduler {
 public:
  // jobs: transfers at once (1..16).
  RunScheduler(RunContext& ctx, Text patterns, int jobs);
  ~RunScheduler();
  RunScheduler(const RunScheduler&) = delete;
  RunScheduler& operator=(const RunScheduler&) = delete;

  // An address line: its text is logged, then its page is fetched,
  // analysed and its images saved (and its colour variants, when the host
  // asks for them). address empty: the text alone.
  void add_line(std::size_t line, Text text, Text address);
  // A sheet whose images are saved as they are. folder_title empty: the
  // sheet's title names the folder.
  void add_sheet(std::size_t line, ProductSheet sheet, Text folder_title);

  // Runs every unit to its end. False when the run was stopped.
  bool run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skupix
