// SPDX-License-Identifier: MIT
// Where a request goes: the host and port of its address after the
// connect-to entries, and the address a host name resolves to, found on a
// thread of its own. Internal to the HTTP room.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skupix::http_detail {

// Scheme, host and port of an address as libcurl reads it: scheme and host
// in lower case, an IPv6 host in brackets, the port in digits (the
// scheme's own when the address names none).
struct UrlHost {
  std::string scheme, host, port;
};
std::optional<UrlHost> url_host(const std::string& address);

// The host and port the request connects to: those of the first connect-to
// entry ("HOST1:PORT1:HOST2:PORT2", empty fields match any and keep the
// address's own) that matches, as libcurl picks it; else the address's.
struct Target {
  std::string host, port;
};
Target connect_target(const UrlHost& url, std::span<const std::string> connect_to);

// The numeric text of an IP address host ("[::1]" or "127.0.0.1"), in the
// form inet_ntop writes; empty for a host name.
std::string ip_literal(std::string_view host);

// A host name's first address, resolved on a thread of its own: the names
// under localhost as libcurl takes them, any other by the system's
// resolver. The engine's poll is woken when it is known.
class Resolution {
 public:
  // multi must outlive the resolution or be let go with forget_multi first.
  Resolution(std::string host, CURLM* multi);
  ~Resolution();
  Resolution(const Resolution&) = delete;
  Resolution& operator=(const Resolution&) = delete;
  // Nothing until the thread is done; then the address, empty when the name
  // did not resolve.
  std::optional<std::string> result() const;
  // The multi handle is going: no wake-up after this.
  void forget_multi();

 private:
  struct Shared {
    mutable std::mutex mutex;
    bool done = false;
    std::string address;
    CURLM* multi = nullptr;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace skupix::http_detail
