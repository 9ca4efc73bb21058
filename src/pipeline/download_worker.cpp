// SPDX-License-Identifier: MIT
// The worker thread's run over the address lines. Pause and stop reach it
// through the run's checkpoint, passed where each step begins and inside
// every transfer; after a stop the run returns at the next step without
// writing anything more.
#include "pipeline/download_worker.h"

#include "pipeline/detail/run_log.h"
#include "pipeline/detail/run_scheduler.h"

namespace skupix {

void download_worker(RunContext& ctx) {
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
  for (std::size_t i = 1; i <= addresses.size(); ++i) scheduler.add_line(i, addresses[i - 1]);
  if (!scheduler.run()) return;

  if (!ctx.log(log_text({.what = LogLine::Kind::RunFinished}))) return;
  if (!ctx.checkpoint()) return;
  ctx.host().run_finished();
}

}  // namespace skupix
