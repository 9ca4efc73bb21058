// SPDX-License-Identifier: MIT
// When a failed transfer is made again, and after how long a pause: a
// refused or reset connection, a time-out, a body cut short, HTTP 5xx and
// HTTP 429 are worth another try; any other answer is final.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "http/http_request.h"

namespace skupix {

// Retries when the host names none, and the most a host may ask for.
inline constexpr int kDefaultRetries = 3;
inline constexpr int kMaxRetries = 10;

// How the pauses are drawn. The defaults are the real ones; tests make the
// pauses short and the jitter fixed.
struct RetryTiming {
  // Multiplies every pause, also one a server asked for.
  double scale = 1.0;
  // A value in [-1, 1] that sets the jitter of one pause; empty: random.
  std::function<double()> jitter;
};

// True when the response is worth another request.
bool retryable(const HttpResponse& response);

// What a Retry-After header of the response asks for (a number of seconds,
// or an HTTP date measured from now), capped at 30 s; none without a header
// that reads as either.
std::optional<std::chrono::milliseconds> retry_after(const HttpResponse& response,
                                                     std::chrono::system_clock::time_point now);

// The pause before retry number `retry` (1-based): 0.5 s, 1 s, then 2 s for
// every further one, each ±20 % by jitter (in [-1, 1]); a server's
// Retry-After instead when it gave one. Scaled by timing.scale.
std::chrono::milliseconds retry_pause(int retry, const HttpResponse& response, double jitter, double scale,
                                      std::chrono::system_clock::time_point now);

}  // namespace skupix
