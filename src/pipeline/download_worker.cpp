// SPDX-License-Identifier: MIT
// The worker thread's run over the address lines. Pause and stop reach it
// through the run's checkpoint, passed where each step begins and inside
// every transfer; after a stop the run returns at the next step without
// writing anything more.
#include "pipeline/download_worker.h"

#include <optional>

#include "pipeline/detail/run_log.h"
#include "pipeline/detail/run_scheduler.h"

namespace skupix {

void download_worker(RunContext& ctx) {
  if (!ctx.checkpoint()) return;
  const RunOptions& options = ctx.options();
  // A bare SKU number stands for its product page.
  const auto address_of = [&ctx, &options](std::size_t line) {
    return ctx.sites().first().pasted_line_address(options.addresses[line - 1]);
  };
  for (std::size_t i = 1; i <= options.addresses.size(); ++i) {
    ctx.report({.type = ProgressEvent::Type::ProductQueued, .line = i, .address = address_of(i)});
  }

  RunScheduler scheduler(ctx, options.patterns, options.jobs);
  std::size_t taken = 0;
  scheduler.add_lines([&]() -> std::optional<AddressLine> {
    if (taken == options.addresses.size()) return std::nullopt;
    ++taken;
    return AddressLine{taken, address_of(taken)};
  });
  if (!scheduler.run()) return;

  if (!ctx.log(log_text({.what = LogLine::Kind::RunFinished}))) return;
  if (!ctx.checkpoint()) return;
  ctx.host().run_finished();
}

}  // namespace skupix
