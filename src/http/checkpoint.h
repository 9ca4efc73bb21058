// SPDX-License-Identifier: MIT
// A per-thread checkpoint through which a long-running thread can be paused
// and stopped from outside. The download worker installs one on its own
// thread; transfers call it from their progress callback and the pipeline
// calls it between steps.
#pragma once

#include <functional>

namespace skupix {

// Blocks while the thread is to wait; returns false once it is to stop.
using Checkpoint = std::function<bool()>;

// Installs cp for the calling thread (an empty function removes it).
void set_thread_checkpoint(Checkpoint cp);
// Calls the calling thread's checkpoint; true when none is installed.
bool pass_checkpoint();
// True when the calling thread's checkpoint has answered false (stop) once.
bool checkpoint_stopped();

}  // namespace skupix
