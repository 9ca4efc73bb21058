// SPDX-License-Identifier: MIT
#include <array>
#include <cctype>
#include <string>

#include "fs/detail/fs_platform.h"

namespace skupix {

namespace {

// Windows opens these device names in every folder, with any extension.
bool is_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  std::string upper(stem);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string_view p : kPlain) {
    if (upper == p) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

// Windows drops trailing dots and spaces from a name, and a device name
// ("CON", "nul.txt") never names a file; such a name gets a "_".
Text platform_name(std::string_view name) {
  // Only ASCII dots and spaces are dropped: a GBK trail byte is never below 0x40.
  Text out(name);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty() && !name.empty()) return Text("_");
  const std::size_t dot = out.find('.');
  const std::string_view stem = std::string_view(out).substr(0, dot);
  if (!is_device_name(stem)) return out;
  Text marked(stem);
  marked += '_';
  marked += std::string_view(out).substr(stem.size());
  return marked;
}

}  // namespace skupix
