// SPDX-License-Identifier: MIT
// One product page to a tagged product sheet.
#pragma once

#include <optional>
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
  int status = 0;         // the page request's HTTP status, 0 without a response
  HttpError error = HttpError::None;
  std::string message;  // the transfer's description of the error
};

// As above, and fills outcome.
Text analyse_product_page(RunContext& ctx, std::string_view address, std::string_view patterns,
                          std::string_view page_text, bool want_main, bool want_attribute, bool want_description,
                          PageOutcome& outcome);

// The pieces of it, for a caller that makes the requests itself.
// The arguments of a product page request.
HttpRequestArgs page_request_args(RunContext& ctx);
// The page a response holds as GBK text; empty without a response.
Text page_text_of(const HttpResponse& response);
// True when description images come from the description document the
// page names (the setting is on and the run wants description images).
bool wants_description_document(RunContext& ctx, bool want_description);
// The arguments of the description document's request; headers receives
// the header block they point to.
HttpRequestArgs description_request_args(RunContext& ctx, std::string_view page_address, Text& headers);
// The content of a description document's response, when it has one.
std::optional<Text> description_subject_of(const HttpResponse& response);
// The sheet of a page text; the page dump is written when write_dump is
// set. description: the text the description pattern runs on instead of
// the page.
Text analyse_page_text(RunContext& ctx, std::string_view page, std::string_view patterns, bool want_main,
                       bool want_attribute, bool want_description, bool write_dump,
                       const std::optional<Text>& description = std::nullopt);

}  // namespace skupix
