// SPDX-License-Identifier: MIT
#include "fs/detail/fs_platform.h"

namespace skupix {

// Every name but "/" and NUL is allowed; the callers never pass those.
Text platform_name(std::string_view name) { return Text(name); }

}  // namespace skupix
