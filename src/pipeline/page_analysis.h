// SPDX-License-Identifier: MIT
// One product page to a tagged product sheet.
#pragma once

#include <string_view>

#include "text/text.h"

namespace skupix {

// The default patterns of the pattern configuration.
Text default_main_pattern();
Text default_attribute_pattern();
Text default_description_pattern();

// Fetches address (unless page_text is non-empty, which is then used as the
// page, GBK already), writes the page dump file and returns the sheet.
// An empty pattern configuration gives the default patterns.
Text analyse_product_page(std::string_view address, std::string_view patterns, std::string_view page_text,
                          bool want_main, bool want_attribute, bool want_description);

}  // namespace skupix
