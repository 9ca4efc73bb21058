// SPDX-License-Identifier: MIT
#include "http/checkpoint.h"

#include <utility>

namespace skupix {
namespace {

// Each thread has its own checkpoint; only the thread itself touches it.
thread_local Checkpoint t_checkpoint;
thread_local bool t_stopped = false;

}  // namespace

void set_thread_checkpoint(Checkpoint cp) {
  t_checkpoint = std::move(cp);
  t_stopped = false;
}

bool pass_checkpoint() {
  if (!t_checkpoint) return true;
  if (t_stopped) return false;  // a stop is final for this checkpoint
  if (!t_checkpoint()) t_stopped = true;
  return !t_stopped;
}

bool checkpoint_stopped() { return t_stopped; }

}  // namespace skupix
