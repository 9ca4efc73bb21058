// SPDX-License-Identifier: MIT
// What a run's scheduler stands on: the transfers it makes and the clock of
// its timers. A run uses the transfer engine and the system's clocks; a test
// puts in its own (RunContext::set_transfers, RunContext::set_clock), so
// that order, pause and retry can be looked at without sockets or sleeps.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "http/http_request.h"
#include "pipeline/worker_control.h"

namespace skupix {

// Several requests at once, on the worker thread; as http/transfer_engine.h.
class Transfers {
 public:
  virtual ~Transfers() = default;
  using Done = std::function<void(HttpResponse)>;
  // Starts a request. The views and pointers in args must stay valid until
  // done is called or the transfer is abandoned; a body sink receives the
  // body instead of the response.
  virtual void start(std::string address, const HttpRequestArgs& args, Done done) = 0;
  // Transfers started and not yet done.
  virtual std::size_t active() const = 0;
  // How many more transfers to the address's origin (after connect_to)
  // could start now as further streams on its HTTP/2 connections, without
  // a connection more; 0 while the origin is not known to speak HTTP/2.
  virtual std::size_t shared_room(std::string_view /*address*/, std::span<const std::string> /*connect_to*/) const {
    return 0;
  }
  // Moves the transfers on until at least one is done (its done called) or
  // wait_ms passed. proceed is called first and may block (a pause); when
  // it says stop, every transfer is abandoned without a callback and run
  // returns false.
  virtual bool run(const std::function<bool()>& proceed, int wait_ms) = 0;
  // Ends every transfer at once, without a callback.
  virtual void abandon_all() = 0;
};

// The transfer engine behind the interface: at most connections_per_origin
// connections to one origin (scheme, address, port).
std::unique_ptr<Transfers> engine_transfers(int connections_per_origin);

class RunClock {
 public:
  virtual ~RunClock() = default;
  // For the run's timers.
  virtual std::chrono::steady_clock::time_point now() = 0;
  // For dates a server names (Retry-After) and the records' run time.
  virtual std::chrono::system_clock::time_point calendar_now() = 0;
  // Lets ms pass, or less when a stop comes first.
  virtual void wait(WorkerControl& control, int ms) = 0;
};

// The system's clocks; a wait sleeps on the control.
RunClock& system_run_clock();

}  // namespace skupix
