// SPDX-License-Identifier: MIT
#include "ui/events.h"

#include <utility>

namespace skupix {

namespace {

// Set by the window on the UI thread before any handler runs.
std::function<void()>& pending_events_handler() {
  static std::function<void()> handler;
  return handler;
}

}  // namespace

void process_pending_events() {
  if (const auto& handler = pending_events_handler()) handler();
}

void set_pending_events_handler(std::function<void()> handler) { pending_events_handler() = std::move(handler); }

}  // namespace skupix
