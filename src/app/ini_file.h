// SPDX-License-Identifier: MIT
// Settings files of GBK lines "key=value" under "[section]"; a line ends at
// CR LF, at LF or at a lone CR. Section and key names compare ignoring ASCII
// case (whole two-byte characters stepped over), blanks around keys and
// values are trimmed and one pair of enclosing quotes is dropped on reading.
// Writing creates a missing file, section or key, keeps every other line byte for byte and replaces the file
// atomically.
#pragma once

#include <string_view>

#include "text/text.h"

namespace skupix {

// At most 10239 bytes of the value; empty when anything is missing.
Text ini_read(std::string_view file, std::string_view section, std::string_view key);
// False when the file cannot be written.
[[nodiscard]] bool ini_write(std::string_view file, std::string_view section, std::string_view key,
                             std::string_view value);

}  // namespace skupix
