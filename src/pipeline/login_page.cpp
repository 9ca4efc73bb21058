// SPDX-License-Identifier: MIT
#include "pipeline/login_page.h"

#include <string>

#include "text/gbk.h"

namespace skupix {

namespace {

// The host of an address, lower case, without port, user info or the
// brackets of an IPv6 address. An address without "://" is taken as
// starting with its host.
std::string host_of(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos)
    address.remove_prefix(scheme + 3);
  address = address.substr(0, address.find_first_of("/?#"));
  if (const std::size_t at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
  if (address.starts_with('[')) {
    const std::size_t close = address.find(']');
    return ascii_lower(address.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return ascii_lower(address.substr(0, address.find(':')));
}

}  // namespace

bool is_login_page(std::string_view requested_address, const HttpResponse& response) {
  if (!response.received()) return false;
  const std::string host = host_of(response.final_url);
  if (host == host_of(requested_address)) return false;
  const std::string final_address = ascii_lower(response.final_url);
  return host.starts_with("passport.") || final_address.find("login") != std::string::npos ||
         final_address.find("risk") != std::string::npos;
}

Text login_page_skipped_line(std::string_view final_address) {
  static const Text kSkipped = gbk("\r\n商品页需要登录或验证，已跳过：");
  return concat(kSkipped, final_address, "\r\n");
}

}  // namespace skupix
