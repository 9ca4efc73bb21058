// SPDX-License-Identifier: MIT
// Letting the window handle its waiting events in the middle of a handler,
// so that a log line or a button change shows before the handler goes on.
#pragma once

#include <functional>

namespace skupix {

// Handles the events waiting for the calling thread. The core has no event
// loop of its own: the window installs a handler that processes its pending
// events on the UI thread; without one this does nothing.
void process_pending_events();
void set_pending_events_handler(std::function<void()> handler);

}  // namespace skupix
