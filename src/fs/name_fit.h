// SPDX-License-Identifier: MIT
// Names made to fit what the file system takes. Names are GBK texts; the
// limit counts the bytes of the name in this system's own form (UTF-8).
#pragma once

#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace skupix {

// Longest name a Linux file system takes, in bytes of its UTF-8 form.
inline constexpr std::size_t kNameMax = 255;

// A GBK name as one path component: without "/", "\" and control
// characters (below 0x20, and 0x7F) in its decoded form, then the longest
// prefix whose UTF-8 form fits in limit bytes, cut between two characters.
Text fit_name(std::string_view name, std::size_t limit = kNameMax);

// Every component of a relative folder path ("\" or "/" between them) cut
// to kNameMax. A trail byte 0x5C belongs to its character and separates
// nothing.
Text fit_path(std::string_view path);

}  // namespace skupix
