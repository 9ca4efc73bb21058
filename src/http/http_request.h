// SPDX-License-Identifier: MIT
// One synchronous HTTP request with the system's default headers, time-outs
// and cookie bookkeeping, on libcurl.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "text/text.h"

namespace skupix {

// How far an address reaches: Private for this host and its networks
// (loopback, private, link-local, shared, multicast, reserved and the other
// ranges that are not globally reachable), Documentation for the ranges
// set aside for examples and test networks, Public for the rest. Ordered.
enum class AddressReach { Private, Documentation, Public };

// Why a request got no response. A response of any HTTP status is None.
enum class HttpError {
  None,
  Refused,           // no connection: refused, unreachable, or the name did not resolve
  Timeout,           // a phase outlasted the time-out, the connection stood idle that long, or the deadline passed
  TooManyRedirects,  // more than ten redirects in a row
  Tls,               // the handshake failed or the certificate was not trusted
  Protocol,          // the peer broke off or answered something that is no HTTP response
  Cancelled,         // the caller's proceed callback said stop
  TooLarge,          // the body would pass the request's max_body_bytes
  TooSlow,           // bytes kept coming, but below the speed floor (low_speed_seconds)
  Blocked,           // the address is private and the request may not go there
  BadAddress,        // the address is malformed: no request could be made of it
  Encoded,           // a successful answer came in a content coding not asked for, or one that did not decode
};

// The outcome of one request, redirects followed.
struct HttpResponse {
  int status = 0;                // HTTP status of the last response; 0 without one
  std::string final_url;         // address of the last request made (libcurl's effective URL)
  Text headers;                  // header lines of the last response, each ending in CR LF, then CR LF
  Bytes body;                    // empty without a response, and when a body sink took it
  std::uint64_t body_bytes = 0;  // bytes of the body received, also those a body sink took
  HttpError error = HttpError::None;
  std::string message;  // libcurl's description of the error; empty for None
  // The reach of the address the last response came from; Private without
  // a response.
  AddressReach peer = AddressReach::Private;
  // A failed request that keeps partial bodies: how many bytes of the whole
  // body its sink holds from 2xx answers cut short (an earlier part the
  // request resumed included), and the validator of the answer they came
  // with (its ETag, else its Last-Modified) for a request of the rest; 0 and
  // empty when the sink holds nothing.
  std::uint64_t kept_bytes = 0;
  std::string kept_validator;

  // True when a response arrived, whatever its status.
  bool received() const { return error == HttpError::None; }
};

struct HttpRequestArgs;

// Takes the body of a response as it arrives, instead of the response's
// body text. Called on the requesting thread.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // A new response begins (a redirect was followed, or the request made
  // again): whatever came before is dropped. Also called when the request
  // ends without a response, so nothing of a body stays (unless the
  // request keeps partial bodies).
  virtual void restart() = 0;
  virtual void write(std::string_view bytes) = 0;
};

// A reusable client (one libcurl handle and its connection cache). A caller
// may keep one and pass it to several requests; without one, the request
// uses a client kept per thread, so consecutive requests share connections.
// Each request still starts from the defaults: no header carries over, and
// only the requests with the same cookies file share its cookies. One
// thread at a time.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  // False when the handle could not be created.
  bool valid() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend HttpResponse http_fetch(std::string_view, const HttpRequestArgs&);
};

// Every argument after the address; members left out take their default.
// Pointers are the caller's variables for out and in/out arguments.
struct HttpRequestArgs {
  Text* headers = nullptr;            // in/out: extra header block, completed with defaults
  Text* response_headers = nullptr;   // out: raw response header block
  int* status = nullptr;              // out: HTTP status, 0 without response
  bool no_redirect = false;           // true: return a 3xx response itself
  int timeout_seconds = 15;           // per phase; below 1 means 15, -1 sets none
  HttpClient* http_object = nullptr;  // client to use instead of the thread's own
  std::string_view ca_file{};         // extra CA file (PEM, native path) trusted besides the system's
  // A Netscape-format cookies file (native path), read once per client or
  // engine into a cookie store that also keeps what responses set from then
  // on (a redirect's for the next hop too); never written. The cookies that
  // match each address are sent. Empty: no cookies at all.
  std::string_view cookie_file{};
  std::string_view user_agent{};  // replaces the default User-Agent line; empty: the default
  // "HOST1:PORT1:HOST2:PORT2" entries: connect there instead of the
  // address's host and port (an empty HOST1 or PORT1 matches any); the
  // first matching entry wins.
  std::span<const std::string> connect_to{};
  // Called on the requesting thread while the transfer runs (many times a
  // second). It may block, for a pause, which does not count as idle time;
  // false cancels the transfer.
  std::function<bool()> proceed{};
  BodySink* body_sink = nullptr;  // receives the body instead of HttpResponse::body
  bool allow_http2 = true;        // HTTP/2 where the server offers it over TLS; else HTTP/1.1
  // True: the request asks for every content coding libcurl decodes (gzip,
  // deflate, br, zstd as built) and the body comes decoded. False, or where
  // libcurl decodes none: it asks for identity, and a successful answer in
  // another coding fails with Encoded before its body is read.
  bool decode_content = true;
  // A response whose body (announced or, decoded, received) passes this many
  // bytes fails with TooLarge as soon as that shows; 0 for no limit.
  std::uint64_t max_body_bytes = 0;
  // The speed floor: a transfer that receives bytes (headers or body), but
  // fewer than 1024 a second averaged over this many seconds, fails with
  // TooSlow. A connection that receives nothing is left to the idle
  // time-out. 0: no floor.
  int low_speed_seconds = 30;
  // The most the whole transfer may take, redirects included and pauses of
  // the proceed callback not counted; past it the transfer fails with
  // Timeout. Pages and documents take the default; images take 30 minutes
  // for their 256 MiB, and a larger body scales that. 0: none.
  int deadline_seconds = 300;
  // The sink already holds this many bytes of the body, from an earlier
  // answer cut short: the request asks for the rest (Range, and If-Range
  // with resume_validator when that names the earlier answer). A 206 answer
  // of exactly that rest goes on behind them; any other answer restarts the
  // sink as usual, and a 206 of another range fails with Protocol. The
  // bodies of redirects in between never reach the sink. 0: the whole body.
  std::uint64_t resume_from = 0;
  std::string_view resume_validator{};
  // A failed request leaves in its sink what 2xx answers brought of the
  // body, instead of restarting it: see HttpResponse::kept_bytes.
  bool keep_partial_body = false;
  // Called on the requesting thread as the body comes, from where proceed
  // is called: the bytes of the whole body so far and its whole length, 0
  // while unknown; both count resume_from.
  std::function<void(std::uint64_t received, std::uint64_t total)> body_progress{};
  // The reach of the page that named the address: a request that a public
  // page directs connects only to public addresses, one that a page on a
  // documentation address directs to no private one, on any hop, and
  // otherwise fails with Blocked; Private (the user's own addresses, a page
  // on this network) lets it go anywhere. Whatever this says, each answered
  // hop holds the redirects after it to its own peer's reach.
  AddressReach named_by = AddressReach::Private;
};

// The whole outcome of the request. Never throws.
HttpResponse http_fetch(std::string_view address, const HttpRequestArgs& args = {});

// The response body, empty when the request failed. Never throws.
Bytes http_request(std::string_view address, const HttpRequestArgs& args = {});

// Once, before any thread makes a request.
void http_global_init();

}  // namespace skupix
