// SPDX-License-Identifier: MIT
// A tagged product sheet to numbered image files under the save folder.
#pragma once

#include <string_view>

#include "pipeline/run_context.h"
#include "text/text.h"

namespace skupix {

// Creates the product's folder under the host's save folder and saves every
// image the tagged product sheet lists, one log line each. folder_title
// empty: the sanitised title of the sheet names the folder. line: the
// address line the product came from, for the progress events.
void download_product_images(RunContext& ctx, std::string_view sheet, std::string_view folder_title = {},
                             std::size_t line = 0);

}  // namespace skupix
