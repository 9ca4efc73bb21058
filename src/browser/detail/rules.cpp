// SPDX-License-Identifier: MIT
#include "browser/detail/rules.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdlib>

#include "http/address_reach.h"
#include "text/text.h"

namespace skupix::browser_detail {

namespace {

// The names are compared as they stand, so the scheme must come in lower case, as parse_url passes
// it. A scheme outside the four gives 0, and host_listed then finds such an address under no entry
// that names a port.
int default_port(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return 0;
}

// An entry's host and port (0: any port).
void split_entry(std::string_view entry, std::string& host, int& port) {
  port = 0;
  std::string_view h = entry;
  // An IPv6 literal is full of colons, so its port is looked for behind the bracket: "[::1]:8080"
  // has its bracket at 4, reads 8080 from position 6 on and leaves "::1" as the host.
  if (!h.empty() && h.front() == '[') {
    const auto close = h.find(']');
    if (close != std::string_view::npos) {
      if (close + 2 < h.size() && h[close + 1] == ':') port = std::atoi(std::string(h.substr(close + 2)).c_str());
      h = h.substr(1, close - 1);
    }
  } else if (const auto colon = h.rfind(':'); colon != std::string_view::npos && h.find(':') == colon) {
    // This branch needs exactly one colon: "name:8080" gives "name" and 8080. A bare "::1" has
    // more than one, so it stays whole as the host, with port 0.
    port = std::atoi(std::string(h.substr(colon + 1)).c_str());
    h = h.substr(0, colon);
  }
  host = ascii_lower(h);
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = ascii_lower(url.substr(0, sep));
  std::string_view authority = url.substr(sep + 3);
  // The cut comes before the search for "@": in "a/x@b" the sign belongs to the path and the host
  // is "a". In the other order it would come out as "b".
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last "@" ends the user part, so "u@v@name:81" leaves "name:81".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string host;
  int port = 0;
  split_entry(authority, host, port);
  if (host.empty()) return std::nullopt;
  parts.host = host;
  parts.port = port != 0 ? port : default_port(parts.scheme);
  return parts;
}

bool host_listed(const std::vector<std::string>& entries, const std::string& host, int port) {
  const std::string name = ascii_lower(host);
  for (const auto& entry : entries) {
    std::string h;
    int p = 0;
    split_entry(entry, h, p);
    // An entry without a host is passed over, which also keeps front() below off an empty text. A
    // port in the entry must be equal; without one the entry stands for every port of that host.
    if (h.empty() || (p != 0 && p != port)) continue;
    if (h.front() == '.') {
      const std::string_view domain = std::string_view(h).substr(1);
      // The entry keeps its dot for the comparison: ".a.b" takes "a.b" and "x.a.b", but not
      // "xa.b", which ends with "a.b" and not with ".a.b".
      if (name == domain || (name.size() > h.size() && name.ends_with(h))) return true;
    } else if (name == h) {
      return true;
    }
  }
  return false;
}

bool document_allowed(const browser::NavigationRule& rule, std::string_view url) {
  const auto parts = parse_url(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return false;
  return host_listed(rule.document_hosts, parts->host, parts->port);
}

HostKind classify_host(const std::string& host) {
  const std::string name = ascii_lower(host);
  if (name == "localhost" || name.ends_with(".localhost")) return HostKind::Private;
  unsigned char bytes[16] = {};
  // inet_pton reads literals without a lookup. The bytes are just the room it needs, 16 for IPv6;
  // the verdict comes from the text through address_text_reach.
  if (::inet_pton(AF_INET, name.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, name.c_str(), bytes) == 1) {
    return address_text_reach(name) != AddressReach::Public ? HostKind::Private : HostKind::Public;
  }
  return HostKind::Name;
}

bool name_resolves_private(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return true;
  // The loop gathers its verdict instead of returning at the first private address, so that the
  // list is freed at one place below.
  bool any_private = false;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      any_private =
          any_private || ipv4_reach(reinterpret_cast<const unsigned char*>(&in->sin_addr)) != AddressReach::Public;
    } else if (a->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      any_private =
          any_private || ipv6_reach(reinterpret_cast<const unsigned char*>(&in6->sin6_addr)) != AddressReach::Public;
    }
  }
  ::freeaddrinfo(found);
  return any_private;
}

ResponseMatcher::ResponseMatcher(const std::vector<browser::ResponsePattern>& patterns) {
  for (const auto& p : patterns) {
    // An empty text is found at position 0 of every address, so a blank pattern would capture
    // every response.
    if (p.text.empty()) continue;
    if (!p.regex) {
      substrings_.push_back(p.text);
      continue;
    }
    try {
      expressions_.emplace_back(p.text, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      // An invalid expression matches nothing.
    }
  }
}

bool ResponseMatcher::matches(std::string_view address) const {
  for (const auto& s : substrings_) {
    if (address.find(s) != std::string_view::npos) return true;
  }
  for (const auto& e : expressions_) {
    try {
      // The search takes a match anywhere in the address; a pattern meant for the whole of it
      // needs its own ^ and $.
      if (std::regex_search(address.begin(), address.end(), e)) return true;
    } catch (const std::regex_error&) {
      // Too complex for this address: no match.
    }
  }
  return false;
}

bool cookie_domain_matches(const std::string& domain, const std::string& host) {
  const std::string d = ascii_lower(domain);
  const std::string h = ascii_lower(host);
  if (d.empty()) return false;
  // Without the leading dot the cookie belongs to one host, so names below it do not get it.
  if (d.front() != '.') return d == h;
  return h == std::string_view(d).substr(1) || h.ends_with(d);
}

}  // namespace skupix::browser_detail
