// SPDX-License-Identifier: MIT
// The shipped help page (src/window/help/help.html), built into the program.
#pragma once

namespace skupix::win32 {

// UTF-8 HTML.
extern const char kHelpHtml[];

}  // namespace skupix::win32
