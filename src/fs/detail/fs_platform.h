// SPDX-License-Identifier: MIT
// The pieces of the file-system room that differ between systems, behind
// files.h, directories.h and data_dirs.h: files-posix.cpp and
// files-win32.cpp implement them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "text/text.h"

namespace skupix {

// The folder of the running executable; the current folder when it cannot
// be found.
std::filesystem::path executable_folder();
// A folder as a GBK text without trailing separators ("/" or "\"; a lone
// root keeps its own).
Text folder_text(const std::filesystem::path& folder);
// The value of an environment variable as a native path; empty when unset
// or empty.
std::filesystem::path environment_path(const char* name);
// Whether the current user may create files in folder.
bool folder_writable(const std::filesystem::path& folder);
// A short random file name for a temporary file, so that it fits in the
// folder even when the final name is as long as the file system allows.
std::string temporary_name();
// A GBK file name made acceptable to this system's rules beyond its length.
Text platform_name(std::string_view name);

}  // namespace skupix
