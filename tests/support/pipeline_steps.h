// SPDX-License-Identifier: MIT
// A run's steps one at a time, for tests that look at one of them: a product
// page fetched and analysed as a run does it (the sign-in check, the page
// dump, the description document), and a product sheet's images saved by
// the scheduler as a run saves a product's.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string_view>

#include "pipeline/detail/page_analysis.h"
#include "pipeline/detail/product_sheet.h"
#include "pipeline/run_context.h"
#include "text/text.h"

namespace skupix {

// A readable form of a sheet for failure messages (UTF-8).
void PrintTo(const ProductSheet& sheet, std::ostream* out);

namespace testing {

// The sheet of the product page at address: fetched, unless page_text is
// non-empty, which is then the page (GBK already) and no request is made.
// The page dump receives the page. Nothing when the shop answered with its
// sign-in or check page (the dump still receives it), or after a stop.
std::optional<ProductSheet> analyse_product_page(RunContext& ctx, std::string_view address,
                                                 std::string_view page_text = {}, SheetWants wants = {});

// The same, for a page that must give a sheet; an empty sheet otherwise.
ProductSheet sheet_of(RunContext& ctx, std::string_view address, std::string_view page_text = {},
                      SheetWants wants = {});

// Saves every image of the sheet, one log line each, with as many transfers
// at once as the options allow. folder_title empty: the sheet's title names
// the folder. line: the address line, for the progress events and an
// untitled product's folder.
void download_product_images(RunContext& ctx, ProductSheet sheet, std::string_view folder_title = {},
                             std::size_t line = 0);

}  // namespace testing
}  // namespace skupix
