// SPDX-License-Identifier: MIT
// The user's own folders for an installed copy (data_dirs.h), per system.
#pragma once

#include <filesystem>

#include "text/text.h"

namespace skupix {

// The folder that holds per-user settings folders.
std::filesystem::path user_config_folder();
// The save folder an installed copy offers.
std::filesystem::path user_pictures_folder();
// One of these folders as a GBK text without a trailing separator.
Text user_folder_text(const std::filesystem::path& folder);

}  // namespace skupix
