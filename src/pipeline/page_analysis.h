// SPDX-License-Identifier: MIT
// One product page to a tagged product sheet.
#pragma once

#include <string>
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

// What the request for the page showed, besides the sheet.
struct PageOutcome {
  // The shop answered with its login or risk-control page (see
  // pipeline/login_page.h): the sheet is empty and the product is to be
  // skipped. The page dump still holds the page.
  bool login_page = false;
  std::string final_url;  // the page request's effective address; empty without a request
};

// As above, and fills outcome.
Text analyse_product_page(RunContext& ctx, std::string_view address, std::string_view patterns,
                          std::string_view page_text, bool want_main, bool want_attribute, bool want_description,
                          PageOutcome& outcome);

}  // namespace skupix
