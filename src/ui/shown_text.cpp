// SPDX-License-Identifier: MIT
#include "ui/shown_text.h"

#include "text/gbk.h"

namespace skupix {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// The log lines whose rest is a path, or a title that holds one.
bool holds_a_path(std::string_view line) {
  // Both prefixes are turned into GBK once, at the first call, and then compared byte for byte
  // with the GBK line.
  static const Text kTitle = gbk("获取标题："), kSaveFailed = gbk("保存失败，磁盘已满或只读：");
  return line.starts_with(kTitle) || line.starts_with(kSaveFailed);
}

void append_shown(std::string_view path, Text& out) {
  for (std::size_t i = 0; i < path.size();) {
    // Steps by whole characters: a two-byte character whose second byte is 0x5C has width 2 and is
    // copied as it is, while a lone "\" has width 1 and is replaced.
    const std::size_t width = char_width(path, i);
    if (width == 1 && path[i] == '\\') {
      out += kSeparator;
    } else {
      out.append(path.substr(i, width));
    }
    i += width;
  }
}

}  // namespace

Text shown_path(std::string_view gbk_path) {
  Text out;
  out.reserve(gbk_path.size());
  append_shown(gbk_path, out);
  return out;
}

Text shown_log_text(std::string_view gbk_text) {
  // Where the separator is "\" itself there is nothing to rewrite, so the text is copied whole.
  if (kSeparator == '\\') return Text(gbk_text);
  Text out;
  out.reserve(gbk_text.size());
  // Line by line: a line ends before its "\r" or "\n".
  std::size_t start = 0;
  while (start < gbk_text.size()) {
    std::size_t end = gbk_text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = gbk_text.size();
    const std::string_view line = gbk_text.substr(start, end - start);
    if (holds_a_path(line)) {
      append_shown(line, out);
    } else {
      out.append(line);
    }
    const std::size_t next = gbk_text.find_first_not_of("\r\n", end);
    // The whole run of line breaks is copied unchanged, blank lines included: in "a\r\n\r\nb" end
    // is 1 and next is 5, so four bytes go out and the next line starts at "b".
    out.append(gbk_text.substr(end, (next == std::string_view::npos ? gbk_text.size() : next) - end));
    start = next == std::string_view::npos ? gbk_text.size() : next;
  }
  return out;
}

}  // namespace skupix
