// SPDX-License-Identifier: MIT
// A product page request that the shop answered with its login page or a
// risk-control check instead of the product.
#pragma once

#include <string_view>

#include "http/http_request.h"
#include "text/text.h"

namespace skupix {

// True when the request received a response and ended, after redirects, on
// another host than requested (hosts compared without port, ASCII case
// ignored) whose name starts with "passport.", or whose final address holds
// "login" or "risk" (ASCII case ignored).
bool is_login_page(std::string_view requested_address, const HttpResponse& response);

// The run log line of a product (or colour variant) skipped for that.
Text login_page_skipped_line(std::string_view final_address);

}  // namespace skupix
