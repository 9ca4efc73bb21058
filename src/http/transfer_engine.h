// SPDX-License-Identifier: MIT
// Several requests at once on one thread, over libcurl's multi interface:
// each request is the same exchange http_fetch makes (headers, redirects,
// time-outs), and connections are kept and shared between them. HTTP/2
// multiplexes requests on one connection where the server negotiates it.
//
// One thread owns an engine and makes every call on it; the done callbacks
// run on that thread, inside run().
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "http/http_request.h"

namespace skupix {

class TransferEngine {
 public:
  // max_transfers: connections open at once in all; max_per_host: to one
  // host. Requests beyond that wait inside the engine for a connection.
  TransferEngine(int max_transfers, int max_per_host);
  // Abandons every transfer still running, without calling back.
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  using Done = std::function<void(HttpResponse)>;
  // Starts a request. The views and pointers in args (texts, body sink) must
  // stay valid until done is called or the transfer is abandoned. The
  // response's body stays empty when args name a body sink.
  void start(std::string address, const HttpRequestArgs& args, Done done);
  // Transfers started and not yet done.
  std::size_t active() const;

  // Moves the transfers on until at least one is done or wait_ms passed.
  // proceed is called first and from inside every transfer; it may block
  // (a pause: nothing moves meanwhile, and none of it counts as idle time).
  // When it says stop, every transfer is abandoned without a callback and
  // run returns false.
  bool run(const std::function<bool()>& proceed, int wait_ms);
  // Ends every transfer at once, without a callback.
  void abandon_all();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skupix
