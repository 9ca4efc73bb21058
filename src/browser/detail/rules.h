// SPDX-License-Identifier: MIT
// Addresses and what a tab may load: the parts of an address, the document
// hosts of a navigation rule, private addresses, response patterns.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser.h"

namespace skupix::browser_detail {

struct UrlParts {
  std::string scheme;  // lower case, without "://"
  std::string host;    // lower case; an IPv6 literal without its brackets
  int port = 0;        // the given port, else 80 for http and 443 for https, else 0
};
// Nothing for a text without "scheme://" and a host.
std::optional<UrlParts> parse_url(std::string_view url);

// Whether host:port is one of the entries ("name", "name:port", ".domain").
bool host_listed(const std::vector<std::string>& entries, const std::string& host, int port);
// Whether a tab may load the address as its top-level document: http or
// https on a listed host.
bool document_allowed(const browser::NavigationRule& rule, std::string_view url);

enum class HostKind { Public, Private, Name };
// Public or Private for an address literal and for names under .localhost
// (loopback by definition); Name for a name only a lookup can tell.
HostKind classify_host(const std::string& host);
// Looks the name up; true when any address it gives is private, or when it
// gives none (nothing is let through that could not be checked).
bool name_resolves_private(const std::string& host);

// Response patterns, the expressions compiled once.
class ResponseMatcher {
 public:
  ResponseMatcher() = default;
  explicit ResponseMatcher(const std::vector<browser::ResponsePattern>& patterns);
  bool matches(std::string_view address) const;
  bool empty() const { return substrings_.empty() && expressions_.empty(); }

 private:
  std::vector<std::string> substrings_;
  std::vector<std::regex> expressions_;
};

// Whether a cookie of that domain ("." first for a domain cookie) goes to host.
bool cookie_domain_matches(const std::string& domain, const std::string& host);

}  // namespace skupix::browser_detail
