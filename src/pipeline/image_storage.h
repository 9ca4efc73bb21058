// SPDX-License-Identifier: MIT
// A tagged product sheet to numbered image files under the save folder.
#pragma once

#include <string_view>

#include "text/text.h"

namespace skupix {

// folder_title empty: the sanitised title of the sheet names the folder.
void download_product_images(std::string_view sheet, std::string_view folder_title = {});

}  // namespace skupix
