// SPDX-License-Identifier: MIT
// A path from UTF-8 bytes on every system. (Windows takes a path's narrow
// text in the C locale's code page, so non-ASCII names would not come out
// as written.)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace skupix::testing {

inline std::filesystem::path utf8_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace skupix::testing
