// SPDX-License-Identifier: MIT
// A product page's text to its product sheet, by the patterns and markers
// of the page's site profile.
#pragma once

#include <optional>
#include <string_view>

#include "http/http_request.h"
#include "pipeline/detail/product_sheet.h"
#include "pipeline/run_context.h"
#include "site/site_profile.h"
#include "text/text.h"

namespace skupix {

// Which kinds of image the sheet is to list.
struct SheetWants {
  bool main = true;
  bool attribute = true;  // also gives the colour variants
  bool description = true;
  bool video = false;  // the main video, where the run takes it
};

// The sheet of a page text (GBK). description: the text the description
// pattern runs on instead of the page (a description document's content).
// Nothing after a stop.
std::optional<ProductSheet> analyse_page(RunContext& ctx, const SiteProfile& site, std::string_view page,
                                         const PagePatterns& patterns, SheetWants wants,
                                         const std::optional<Text>& description = std::nullopt);

// The page a response holds as GBK text; empty without a response.
Text page_text_of(const HttpResponse& response);

// The value of the last header of that name (ASCII case ignored) in a raw
// header block, blanks trimmed; empty when there is none.
Text last_header_value(std::string_view header_block, std::string_view name);

}  // namespace skupix
