// SPDX-License-Identifier: MIT
#pragma once

#include "pipeline/run_context.h"

namespace skupix {

// The body of the worker thread: handles every address line of the run's
// options in order. After a stop the run unwinds without another log line,
// file or host call, but for the report of what was done (and its
// RecordFailed event when it cannot be written).
void download_worker(RunContext& ctx);

}  // namespace skupix
