// SPDX-License-Identifier: MIT
// The platform parts of a browser start.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser.h"

namespace skupix::browser_detail {

// Creates the folder (and its parents); on Linux only its owner may enter it.
browser::Status prepare_profile_folder(const std::filesystem::path& folder);
// As root the browser's sandbox cannot run: refused unless the user opted
// out, then the switch that turns it off is added.
browser::Status sandbox_arguments(std::vector<std::string>& arguments);

}  // namespace skupix::browser_detail
