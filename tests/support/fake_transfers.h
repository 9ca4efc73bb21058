// SPDX-License-Identifier: MIT
// A run without sockets or sleeps: a clock that moves only when the run
// waits, and transfers that answer from a table after a delay on that
// clock. Every request is recorded with the moment it started.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/run_context.h"
#include "pipeline/transfers.h"

namespace skupix::testing {

class ManualClock final : public RunClock {
 public:
  std::chrono::steady_clock::time_point now() override;
  std::chrono::system_clock::time_point calendar_now() override;
  // Moves on by ms unless a stop is requested.
  void wait(WorkerControl& control, int ms) override;

  void advance(std::chrono::milliseconds by);
  std::chrono::milliseconds elapsed() const;

 private:
  mutable std::mutex mutex_;
  std::chrono::milliseconds elapsed_{0};
};

// One answer of the fake shop.
struct FakeAnswer {
  int status = 200;
  HttpError error = HttpError::None;  // not None: no response at all
  std::string body;
  std::string content_type = "text/html; charset=gbk";
  std::string extra_headers{};  // raw header lines, each ending in CR LF
  int delay_ms = 10;            // from the start of the request to its end
  std::string final_url{};      // where redirects ended; empty: the address
};

struct FakeRequest {
  std::string address;
  std::chrono::milliseconds started;
  std::string headers;  // the extra header block the request sent
  std::uint64_t max_body_bytes = 0;
  int deadline_seconds = 0;
  bool keep_partial_body = false;
};

// The shop behind the fake transfers: what it answers to each address, and
// what it was asked.
class FakeShop {
 public:
  explicit FakeShop(ManualClock& clock) : clock_(clock) {}

  // The answers to an address, one per request in turn from now on; the
  // last one stands for every further request.
  void serve(const std::string& address, std::vector<FakeAnswer> answers);
  void serve(const std::string& address, FakeAnswer answer) { serve(address, std::vector<FakeAnswer>{answer}); }
  // The answer to an address the table does not hold; 404 unless set.
  void otherwise(FakeAnswer answer);
  // The addresses that start with prefix share connections that carry up to
  // streams transfers at once, as an HTTP/2 origin does once it answered.
  void multiplex(const std::string& prefix, std::size_t streams);

  // Puts this shop's transfers and the clock into a run.
  void attach(RunContext& ctx);

  std::vector<FakeRequest> requests() const;
  std::vector<std::string> addresses() const;
  // The most transfers that were in flight at once.
  std::size_t peak() const;

 private:
  friend class FakeTransfers;
  FakeAnswer answer(const std::string& address, const HttpRequestArgs& args);
  void ended();
  // in_flight: the addresses of the transfers in flight.
  std::size_t shared_room(std::string_view address, const std::vector<std::string_view>& in_flight) const;

  ManualClock& clock_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<FakeAnswer>> table_;
  std::map<std::string, std::size_t> asked_;
  FakeAnswer otherwise_{404, HttpError::None, "not found", "text/plain"};
  std::vector<FakeRequest> requests_;
  std::size_t in_flight_ = 0;
  std::size_t peak_ = 0;
  std::string multiplexed_;  // empty: none
  std::size_t streams_ = 0;
};

}  // namespace skupix::testing
