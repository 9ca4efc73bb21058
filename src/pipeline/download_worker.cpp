// SPDX-License-Identifier: MIT
// The worker thread's run over the address text. Pause and stop reach it
// through the run's checkpoint, passed where each step begins and inside
// every transfer; after a stop the run returns at the next step without
// writing anything more.
#include "pipeline/download_worker.h"

#include "pipeline/run_scheduler.h"
#include "text/gbk.h"

namespace skupix {

void download_worker(RunContext& ctx) {
  static const Text kProductLine = gbk("\r\n获取商品：");
  static const Text kPatience = gbk("\r\n\r\n耐心等待取决于网速通常要3-5秒\r\n");
  static const Text kLineNumber = gbk("\r\n第");
  static const Text kEmptyLine = gbk("行为空或者网址不对\r\n");
  static const Text kDone = gbk("商品下载完毕");

  if (!ctx.checkpoint()) return;
  const RunOptions& options = ctx.options();
  // A bare SKU number stands for its product page.
  TextArray addresses;
  for (const Text& line : options.addresses) {
    addresses.push_back(ctx.sites().first().pasted_line_address(line));
  }
  for (std::size_t i = 1; i <= addresses.size(); ++i) {
    ctx.report({.type = ProgressEvent::Type::ProductQueued, .line = i, .address = addresses[i - 1]});
  }

  RunScheduler scheduler(ctx, options.patterns, options.jobs);
  for (std::size_t i = 1; i <= addresses.size(); ++i) {
    const Text& line = addresses[i - 1];
    if (line.empty()) {
      scheduler.add_line(i, concat("\r\n", line, kLineNumber, to_text(i), kEmptyLine), {});
    } else {
      scheduler.add_line(i, concat(kProductLine, line, kPatience), line);
    }
  }
  if (!scheduler.run()) return;

  if (!ctx.log(concat("\r\n", kDone, "\r\n"))) return;
  if (!ctx.checkpoint()) return;
  ctx.host().run_finished();
}

}  // namespace skupix
