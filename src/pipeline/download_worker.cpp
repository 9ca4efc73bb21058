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
  AddressSource* const source = options.addresses.get();
  // A bare SKU number stands for its product page.
  const SiteProfile& site = ctx.sites().first();
  // The lines of a list are announced before the first product starts, so
  // a display can show them all from the start; a stream's as each is read.
  const TextArray* const all = source != nullptr ? source->all_lines() : nullptr;
  if (all != nullptr) {
    for (std::size_t i = 1; i <= all->size(); ++i) {
      ctx.report(
          {.type = ProgressEvent::Type::ProductQueued, .line = i, .address = site.pasted_line_address((*all)[i - 1])});
    }
  }

  RunScheduler scheduler(ctx, options.patterns, options.jobs);
  std::size_t lines = 0;
  scheduler.set_line_feed([&](int wait_ms) {
    if (source == nullptr) return AddressSource::Read::End;
    Text line;
    const AddressSource::Read read = source->next(line, wait_ms);
    if (read != AddressSource::Read::Line) return read;
    Text address = site.pasted_line_address(line);
    ++lines;
    if (all == nullptr) ctx.report({.type = ProgressEvent::Type::ProductQueued, .line = lines, .address = address});
    scheduler.add_line(lines, std::move(address));
    return read;
  });
  if (!scheduler.run()) return;

  if (!ctx.log(log_text({.what = LogLine::Kind::RunFinished}))) return;
  if (!ctx.checkpoint()) return;
  ctx.host().run_finished();
}

}  // namespace skupix
