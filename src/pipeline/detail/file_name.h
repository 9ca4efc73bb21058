// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "text/text.h"

namespace skupix {

// Deletes the characters that cannot stand in a file name, common full-width
// punctuation, the full stop and the space; whole characters only.
Text sanitise_file_name(std::string_view text);

}  // namespace skupix
