// SPDX-License-Identifier: MIT
// One synchronous HTTP request with the system's default headers, time-outs
// and cookie bookkeeping, on libcurl.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "text/text.h"

namespace skupix {

// A reusable client (one libcurl handle). A caller may keep one and pass it
// to several requests; without one, http_request uses a client kept per
// thread, so consecutive requests share connections. Each request still
// starts from the defaults: no cookie, header or credential carries over.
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

  struct Handle;
  Handle* handle() const { return handle_.get(); }

 private:
  std::unique_ptr<Handle> handle_;
};

// Every argument after the address; members left out take their default.
// Pointers are the caller's variables for out and in/out arguments.
struct HttpRequestArgs {
  int method = 0;                    // 0 GET, 1 POST, 2 HEAD; other values GET
  std::string_view body_text{};      // sent when body_bytes is empty
  Text* cookies = nullptr;           // in/out: jar sent as "Cookie", then merged
  Text* new_cookies = nullptr;       // out: cookies this response set, ";"-separated
  Text* headers = nullptr;           // in/out: extra header block, completed with defaults
  Text* response_headers = nullptr;  // out: raw response header block
  int* status = nullptr;             // out: HTTP status, 0 without response
  bool no_redirect = false;          // true: return a 3xx response itself
  std::string_view body_bytes{};     // request body, preferred over body_text
  std::string_view proxy{};          // proxy address; empty: none
  int timeout_seconds = 15;          // per phase; below 1 means 15, -1 sets none
  std::string_view proxy_user{};     // credentials, only used with a proxy
  std::string_view proxy_password{};
  int credentials_for = 1;            // 1 the proxy, 0 the server
  HttpClient* http_object = nullptr;  // client to use instead of the thread's own
};

// Returns the response body, empty when the request failed. Never throws.
Bytes http_request(std::string_view address, const HttpRequestArgs& args = {});

// Once, before any thread makes a request.
void http_global_init();
// An extra CA file (PEM) trusted besides the system's; empty for none.
// Certificates are always verified.
void set_http_ca_file(std::string path);

}  // namespace skupix
