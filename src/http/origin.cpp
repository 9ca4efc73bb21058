// SPDX-License-Identifier: MIT
#include "http/detail/origin.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cctype>
#include <system_error>
#include <thread>
#include <utility>

namespace skupix::http_detail {

namespace {

// Works out where a request really connects, so that names reaching the same address can count as
// one origin. url_host splits an address into scheme, host and port, and connect_target passes
// these through the connect-to entries. When ip_literal finds that the target host is no numeric
// address, the engine creates a Resolution, which looks the name up on its own thread. That thread
// and the Resolution share one mutex-guarded state, and the engine polls it through result.
struct UrlFree {
  void operator()(CURLU* p) const { curl_url_cleanup(p); }
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool same_host(std::string_view a, std::string_view b) { return lower(std::string(a)) == lower(std::string(b)); }

// The host and port of a connect-to entry's target part, "HOST2:PORT2",
// each empty when left out; false when it does not parse.
bool split_target(std::string_view s, std::string& host, std::string& port) {
  std::size_t colon = 0;
  if (!s.empty() && s.front() == '[') {
    const std::size_t close = s.find(']');
    if (close == std::string_view::npos) return false;
    host = std::string(s.substr(0, close + 1));
    // The colons inside the brackets belong to the address, so the port is sought only after them:
    // "[::1]:8443" gives host "[::1]" and port "8443".
    colon = close + 1;
    if (colon < s.size() && s[colon] != ':') return false;
  } else {
    colon = s.find(':');
    host = std::string(s.substr(0, colon));
  }
  port = colon < s.size() ? std::string(s.substr(colon + 1)) : std::string();
  return true;
}

bool is_localhost(std::string_view host) {
  const std::string h = lower(std::string(host));
  // ".localhost" itself is 10 characters long, so the size test demands at least one character
  // before the dot.
  return h == "localhost" || (h.size() > 10 && h.ends_with(".localhost"));
}

// Blocks for as long as the system resolver takes, and returns an empty string on failure. Of
// several results only the first counts.
std::string first_address(const std::string& host) {
  if (is_localhost(host)) return "127.0.0.1";  // as libcurl resolves them, without asking the system
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  const void* bytes = found->ai_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  const bool ok = ::inet_ntop(found->ai_family, bytes, text, sizeof text) != nullptr;
  ::freeaddrinfo(found);
  return ok ? std::string(text) : std::string();
}

}  // namespace

std::optional<UrlHost> url_host(const std::string& address) {
  const std::unique_ptr<CURLU, UrlFree> url(curl_url());
  // With no flags set, libcurl guesses no scheme, so "example.com/a" without one is refused.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto part = [&url](CURLUPart what, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(url.get(), what, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out = value;
    curl_free(value);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return UrlHost{lower(*scheme), lower(*host), *port};
}

Target connect_target(const UrlHost& url, std::span<const std::string> connect_to) {
  for (const std::string& entry : connect_to) {
    std::string_view rest = entry;
    if (rest.starts_with(':')) {
      rest.remove_prefix(1);
    } else {
      // Comparing the whole host length, not up to the first colon, lets bracketed IPv6 hosts
      // match. The size test also keeps the index below in range.
      if (rest.size() <= url.host.size() || !same_host(rest.substr(0, url.host.size()), url.host) ||
          rest[url.host.size()] != ':')
        continue;
      rest.remove_prefix(url.host.size() + 1);
    }
    if (rest.starts_with(':')) {
      rest.remove_prefix(1);
    } else {
      const std::size_t colon = rest.find(':');
      if (colon == std::string_view::npos || rest.substr(0, colon) != url.port) continue;
      rest.remove_prefix(colon + 1);
    }
    std::string host, port;
    if (!split_target(rest, host, port)) continue;
    return {host.empty() ? url.host : lower(host), port.empty() ? url.port : port};
  }
  return {url.host, url.port};
}

// Returns the address in inet_ntop's spelling, as first_address does, so that equal addresses make
// equal origin keys: "[0:0:0:0:0:0:0:1]" becomes "::1". IPv6 needs its brackets here; anything
// else that is not dotted IPv4 gives an empty string.
std::string ip_literal(std::string_view host) {
  std::string bare(host);
  int family = AF_INET;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
    family = AF_INET6;
  }
  unsigned char bytes[16] = {};
  if (::inet_pton(family, bare.c_str(), bytes) != 1) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(family, bytes, text, sizeof text) == nullptr) return {};
  return text;
}

Resolution::Resolution(std::string host, CURLM* multi) : shared_(std::make_shared<Shared>()) {
  shared_->multi = multi;
  // Detached: a name the resolver holds on to for long must not hold up
  // the end of a run; the shared state outlives whichever side ends first.
  try {
    std::thread([shared = shared_, host = std::move(host)] {
      std::string address = first_address(host);
      // The slow lookup runs before the lock is taken, so result and forget_multi never wait for
      // the resolver.
      std::lock_guard lock(shared->mutex);
      shared->address = std::move(address);
      shared->done = true;
      // Ends a curl_multi_poll early, so the waiting transfer can be placed soon. The call stays
      // under the lock so that forget_multi cannot return while the handle is in use.
      if (shared->multi != nullptr) curl_multi_wakeup(shared->multi);
    }).detach();
  } catch (const std::system_error&) {
    shared_->done = true;  // no thread to be had: the name stays unresolved here
  }
}

Resolution::~Resolution() { forget_multi(); }

// nullopt means still looking; an empty string means the lookup ended without an address.
std::optional<std::string> Resolution::result() const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->done) return std::nullopt;
  return shared_->address;
}

// Must run before the multi handle is cleaned up, as the detached thread may finish later; it then
// finds null and wakes nobody.
void Resolution::forget_multi() {
  std::lock_guard lock(shared_->mutex);
  shared_->multi = nullptr;
}

}  // namespace skupix::http_detail
