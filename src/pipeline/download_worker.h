// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

namespace skupix {

class WorkerControl;

// The body of the worker thread: reads the pattern configuration and the
// address box once and handles every line. When control is given it becomes
// the checkpoint of the calling thread for the whole run; after a stop the
// run unwinds without another log line, file or button state.
void download_worker(std::shared_ptr<WorkerControl> control = nullptr);

}  // namespace skupix
