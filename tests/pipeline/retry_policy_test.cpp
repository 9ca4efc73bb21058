// SPDX-License-Identifier: MIT
#include "pipeline/retry_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace skupix {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Checks the retry rules on hand-built responses: which outcomes earn another try, how a
// Retry-After header is read, and how long the pause before a retry lasts. A server's reply is
// built as header text, a status line plus the given header lines and a closing blank line, so
// each header passed in must bring its own CRLF. A transport failure carries just an error code.
// The current time is an argument of the code under test, so the date cases give the same result
// on any day.
HttpResponse answer(int status, std::string headers = {}) {
  HttpResponse r;
  r.status = status;
  r.headers = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "\r\n";
  return r;
}

HttpResponse failure(HttpError error) {
  HttpResponse r;
  r.error = error;
  return r;
}

TEST(RetryPolicy, WhatIsWorthAnotherTry) {
  struct Case {
    HttpResponse response;
    bool retry;
  } cases[] = {
      {failure(HttpError::Refused), true},
      {failure(HttpError::Timeout), true},
      {failure(HttpError::Protocol), true},
      {failure(HttpError::Tls), false},
      {failure(HttpError::TooManyRedirects), false},
      {failure(HttpError::Cancelled), false},
      {failure(HttpError::BadAddress), false},
      {answer(500), true},
      {answer(503), true},
      {answer(599), true},
      {answer(429), true},
      {answer(404), false},
      {answer(403), false},
      {answer(400), false},
      {answer(200), false},
      {answer(304), false},
  };
  for (const Case& c : cases) {
    // A row is told apart by its status or by its error, so both are traced.
    SCOPED_TRACE(c.response.status);
    SCOPED_TRACE(static_cast<int>(c.response.error));
    EXPECT_EQ(retryable(c.response), c.retry);
  }
}

TEST(RetryPolicy, RetryAfterInSecondsOrAsADateCappedAt30Seconds) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const system_clock::time_point now = std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) + std::chrono::hours(8) +
                                       std::chrono::minutes(49) + std::chrono::seconds(37);
  struct Case {
    std::string header;
    // No value means the header gives no usable pause, which differs from zero, a valid wish to
    // retry at once.
    std::optional<milliseconds> pause;
  } cases[] = {
      {"Retry-After: 3\r\n", milliseconds(3000)},
      {"retry-after:0\r\n", milliseconds(0)},
      {"RETRY-AFTER:   7 \r\n", milliseconds(7000)},
      {"Retry-After: 120\r\n", milliseconds(30000)},
      {"Retry-After: 99999999999999999999\r\n", milliseconds(30000)},
      {"Retry-After: Sun, 06 Nov 1994 08:49:49 GMT\r\n", milliseconds(12000)},
      {"Retry-After: Sun, 06 Nov 1994 09:49:37 GMT\r\n", milliseconds(30000)},
      {"Retry-After: Sun, 06 Nov 1994 08:00:00 GMT\r\n", milliseconds(0)},
      // Past what a nanosecond clock holds, still a long wait.
      {"Retry-After: Sat, 12 Apr 2262 00:00:00 GMT\r\n", milliseconds(30000)},
      {"Retry-After: Fri, 31 Dec 9999 23:59:59 GMT\r\n", milliseconds(30000)},
      {"Retry-After: Mon, 01 Jan 1001 00:00:00 GMT\r\n", milliseconds(0)},
      {"Retry-After: Mon, 31 Feb 1994 08:49:49 GMT\r\n", std::nullopt},
      {"Retry-After: soon\r\n", std::nullopt},
      {"Retry-After: -5\r\n", std::nullopt},
      {"Retry-After:\r\n", std::nullopt},
      {"X-Retry-After: 5\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // The pause is the header's date minus now: 08:49:49 less 08:49:37 gives 12000 ms, an hour
    // ahead is cut to 30000, and a past date gives 0 rather than a negative pause.
    EXPECT_EQ(retry_after(answer(503, c.header), now), c.pause);
  }
}

TEST(RetryPolicy, PausesGrowWithJitterAndYieldToTheServer) {
  const system_clock::time_point now = system_clock::now();
  const HttpResponse reset = failure(HttpError::Protocol);
  struct Case {
    int retry;
    // Runs from -1 to 1 and moves the pause by up to a fifth either way; 5 counts as 1, so 500
    // becomes 600.
    double jitter;
    long long ms;
  } cases[] = {
      {1, 0, 500},  {1, -1, 400},  {1, 1, 600},  {2, 0, 1000}, {2, -1, 800},  {2, 1, 1200},
      {3, 0, 2000}, {3, -1, 1600}, {3, 1, 2400}, {4, 0, 2000}, {10, 1, 2400}, {1, 5, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retry);
    SCOPED_TRACE(c.jitter);
    // The base doubles from 500 ms and stops at 2000, so retries 4 and 10 share it. Jitter comes
    // after that cap, which is why 2400 is possible.
    EXPECT_EQ(retry_pause(c.retry, reset, c.jitter, 1.0, now).count(), c.ms);
  }
  // A server's wish replaces the pause and its jitter; the scale shortens both.
  EXPECT_EQ(retry_pause(1, answer(429, "Retry-After: 5\r\n"), 1, 1.0, now).count(), 5000);
  // A zero wish must still win over the computed pause, which would be 2400 here.
  EXPECT_EQ(retry_pause(3, answer(503, "Retry-After: 0\r\n"), 1, 1.0, now).count(), 0);
  EXPECT_EQ(retry_pause(2, reset, 0, 0.01, now).count(), 10);
  EXPECT_EQ(retry_pause(1, answer(429, "Retry-After: 5\r\n"), 0, 0.01, now).count(), 50);
}

}  // namespace
}  // namespace skupix
