// SPDX-License-Identifier: MIT
// Paths as the user reads them. The core builds paths with "\" as the
// separator (fs/files.h); a window shows them with the separator of this
// system, in its messages and in the run log. What the run writes and
// stores keeps its bytes.
#pragma once

#include <string_view>

#include "text/text.h"

namespace skupix {

// The path (GBK) with every separator "\" written as this system's one. A
// trail byte 0x5C belongs to its character and stays.
Text shown_path(std::string_view gbk_path);
// A piece of the run log (GBK) as the window shows it: the paths in its
// title lines (a colour variant's folder) and in its save-failure line are
// shown as shown_path does; every other byte stays.
Text shown_log_text(std::string_view gbk_text);

}  // namespace skupix
