// SPDX-License-Identifier: MIT
#pragma once

#include "pipeline/run_context.h"

namespace skupix {

// The body of the worker thread: reads the pattern configuration and the
// address text once and handles every line. After a stop the run unwinds
// without another log line, file or host call.
void download_worker(RunContext& ctx);

}  // namespace skupix
