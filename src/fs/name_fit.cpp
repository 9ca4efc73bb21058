// SPDX-License-Identifier: MIT
#include "fs/name_fit.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/detail/fs_platform.h"
#include "text/gbk.h"

namespace skupix {

namespace {

// A character that may not stand in one path component: a separator, or a
// control character, which no file manager shows.
bool unsafe_in_name(char16_t c) { return c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F; }

}  // namespace

Text fit_name(std::string_view name, std::size_t limit) {
  std::vector<std::uint32_t> offsets;
  std::u16string u = gbk_to_utf16(name, &offsets);
  // The characters are judged in their decoded form: a lone lead byte
  // before an ASCII byte decodes as "?" and that byte, which may be a "/".
  if (std::any_of(u.begin(), u.end(), unsafe_in_name)) {
    std::erase_if(u, unsafe_in_name);
    const Text safe = utf16_to_gbk(u);
    return fit_name(safe, limit);
  }
  std::size_t bytes = 0;
  std::size_t i = 0;
  while (i < u.size()) {
    const char16_t c = u[i];
    std::size_t units = 1;
    std::size_t len = 3;
    if (c < 0x80) {
      len = 1;
    } else if (c < 0x800) {
      len = 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      len = 4;
      units = 2;
    }
    if (bytes + len > limit) return platform_name(name.substr(0, offsets[i]));
    bytes += len;
    i += units;
  }
  return platform_name(name);
}

Text fit_path(std::string_view path) {
  Text out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < path.size()) {
    const char c = path[i];
    if (c == '\\' || c == '/') {
      out += fit_name(path.substr(start, i - start));
      out += c;
      start = ++i;
    } else {
      i += char_width(path, i);
    }
  }
  if (start < path.size()) out += fit_name(path.substr(start));
  return out;
}

}  // namespace skupix
