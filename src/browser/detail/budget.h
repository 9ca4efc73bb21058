// SPDX-License-Identifier: MIT
// A bound for a wait that does not count the time the caller's proceed
// callback blocks (a pause), and the one place that callback is asked.
#pragma once

#include <algorithm>
#include <chrono>

#include "browser/browser.h"

namespace skupix::browser_detail {

class Budget {
 public:
  using Clock = std::chrono::steady_clock;
  // bound_ms <= 0: no bound.
  Budget(int bound_ms, const browser::Proceed& proceed) : proceed_(proceed), bound_(bound_ms), started_(Clock::now()) {}

  // Stopped when proceed says so, Timeout once the bound has passed, else None.
  browser::BrowserError check() {
    if (proceed_) {
      const auto before = Clock::now();
      const bool go_on = proceed_();
      paused_ += Clock::now() - before;
      if (!go_on) return browser::BrowserError::Stopped;
    }
    if (bound_ > 0 && elapsed() >= std::chrono::milliseconds(bound_)) return browser::BrowserError::Timeout;
    return browser::BrowserError::None;
  }
  // How long to wait before the next check.
  std::chrono::milliseconds slice() const {
    const std::chrono::milliseconds most(50);
    if (bound_ <= 0) return most;
    const auto left = std::chrono::milliseconds(bound_) - elapsed();
    return std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(left), std::chrono::milliseconds(1), most);
  }
  // Milliseconds left, at least 1; a large number without a bound.
  int remaining_ms() const {
    if (bound_ <= 0) return 24 * 3600 * 1000;
    const auto left = std::chrono::milliseconds(bound_) - elapsed();
    return static_cast<int>(
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
  }

 private:
  Clock::duration elapsed() const { return Clock::now() - started_ - paused_; }

  const browser::Proceed& proceed_;
  int bound_;
  Clock::time_point started_;
  Clock::duration paused_{};
};

}  // namespace skupix::browser_detail
