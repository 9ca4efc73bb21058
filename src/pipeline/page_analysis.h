// SPDX-License-Identifier: MIT
// One product page to a tagged product sheet.
#pragma once

#include <string_view>

#include "pipeline/run_context.h"
#include "text/text.h"

namespace skupix {

// The default patterns of the pattern configuration.
Text default_main_pattern();
Text default_attribute_pattern();
Text default_description_pattern();

// Fetches address (unless page_text is non-empty, which is then used as the
// page, GBK already), writes the page dump file "lswb.txt" in the run's
// data folder and returns the tagged product sheet (see
// pipeline/product_sheet.h). An empty pattern configuration gives the
// default patterns. After a stop it returns an empty text.
Text analyse_product_page(RunContext& ctx, std::string_view address, std::string_view patterns,
                          std::string_view page_text, bool want_main, bool want_attribute, bool want_description);

// The two halves of it, for a caller that fetches the page itself.
// The arguments of a product page request.
HttpRequestArgs page_request_args(RunContext& ctx);
// The page a response holds as GBK text; empty without a response.
Text page_text_of(const HttpResponse& response);
// The sheet of a page text; the page dump is written when write_dump is set.
Text analyse_page_text(RunContext& ctx, std::string_view page, std::string_view patterns, bool want_main,
                       bool want_attribute, bool want_description, bool write_dump);

}  // namespace skupix
