// SPDX-License-Identifier: MIT
// Folder operations on GBK paths.
#pragma once

#include <string_view>

#include "text/text.h"

namespace skupix {

// True only for an existing directory; an empty path gives false.
bool is_directory(std::string_view path);
// Appends "\" to path when it lacks one, then creates every missing level.
// True when the directory exists afterwards.
[[nodiscard]] bool ensure_directory(Text& path);
// The same; when it fails, error holds why as an errno value (EIO when the
// system gave none that maps to one).
[[nodiscard]] bool ensure_directory(Text& path, int& error);
// What make_directory found.
enum class MadeDirectory {
  Created,  // the last level did not exist and was made now
  Existed,  // it was a directory already
  Failed,
};
// As ensure_directory, and tells whether the directory was there already:
// one system call when the parent exists and the directory does not.
[[nodiscard]] MadeDirectory make_directory(Text& path, int& error);
// Appends "\" to path when it lacks one and deletes the directory with all
// its contents; returns when the deletion is over. A missing path is left alone.
void remove_directory(Text& path);

}  // namespace skupix
