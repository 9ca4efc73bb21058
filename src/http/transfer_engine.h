// SPDX-License-Identifier: MIT
// Several requests at once on one thread, over libcurl's multi interface:
// each request is the same exchange http_fetch makes (headers, redirects,
// time-outs), and connections are kept and shared between them, across
// pages, documents and images, for the engine's whole life. HTTP/2
// multiplexes requests on one connection where the server negotiates it.
//
// An origin is a scheme, the address a host name resolves to and a port:
// two names of one address are one origin. Each name is resolved once, the
// first time a request needs it.
//
// One thread owns an engine and makes every call on it; the done callbacks
// run on that thread, inside run().
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "http/http_request.h"

namespace skupix {

class TransferEngine {
 public:
  // At most connections_per_origin connections to one origin at once, idle
  // ones included; there is no cap on all origins together. An HTTP/2
  // connection carries up to 4 x that many requests at once, at most 64.
  // Requests beyond that wait inside the engine for a connection.
  explicit TransferEngine(int connections_per_origin);
  // Abandons every transfer still running, without calling back.
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  using Done = std::function<void(HttpResponse)>;
  // Starts a request. The views and pointers in args (texts, body sink) must
  // stay valid until done is called or the transfer is abandoned. The
  // response's body stays empty when args name a body sink.
  void start(std::string address, const HttpRequestArgs& args, Done done);
  // Transfers started and not yet done, those waiting inside the engine
  // included.
  std::size_t active() const;
  // How many more transfers to address's origin (after connect_to, as in
  // HttpRequestArgs) could run at once now without waiting: the free
  // connections of the per-origin limit, or, once the origin answered over
  // HTTP/2, the free streams of its connections. A scheduler that keeps
  // this many more in flight keeps every connection busy.
  std::size_t room(std::string_view address, std::span<const std::string> connect_to = {}) const;
  // Whether address's origin answered over HTTP/2, so that room() counts
  // the free streams of its connections.
  bool multiplexes(std::string_view address, std::span<const std::string> connect_to = {}) const;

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
