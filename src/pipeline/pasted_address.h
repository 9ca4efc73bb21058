// SPDX-License-Identifier: MIT
// Address lines as users paste them into the address box.
#pragma once

#include <string_view>

#include "text/text.h"

namespace skupix {

// A line of ASCII digits only is a product's SKU: its product page
// "https://" + page_host + "/" + digits + ".html". Any other line is
// returned as it is.
Text product_page_address(std::string_view line, std::string_view page_host);

}  // namespace skupix
