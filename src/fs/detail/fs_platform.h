// SPDX-License-Identifier: MIT
// The pieces of the file-system room that differ between systems, behind
// files.h, directories.h and data_dirs.h: files-posix.cpp and
// files-win32.cpp implement them.
#pragma once

#include <cstdint>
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
// A process as the system knows it: its id, and when it started in the
// system's own units, so that a later process given the same id is another
// one. start is 0 when the system does not tell.
struct ProcessStamp {
  std::uint64_t id = 0;
  std::uint64_t start = 0;
  bool operator==(const ProcessStamp&) const = default;
};
// This process.
const ProcessStamp& own_process();
// Whether that process still runs. True when it cannot be told (the process
// belongs to another user who may not be looked at, say).
bool process_running(const ProcessStamp& process);
// A short file name for a temporary file, so that it fits in the folder even
// when the final name is as long as the file system allows:
// ".skupix-" ID "-" START "-" RANDOM ".tmp", the first two this process's
// stamp in hexadecimal, the last 8 random hexadecimal digits.
std::string temporary_name();
// A GBK file name made acceptable to this system's rules beyond its length.
Text platform_name(std::string_view name);

}  // namespace skupix
