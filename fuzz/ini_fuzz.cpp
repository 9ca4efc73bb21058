// SPDX-License-Identifier: MIT
// The settings file reader and writer on fuzzed files. The input is split
// at zero bytes into the file, a section, a key and a value. Reading never
// fails; a write that is accepted keeps a key it could write, and a value
// without a line break, blanks at its ends or enclosing quotes reads back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/ini_file.h"
#include "check.h"
#include "fs/files.h"
#include "text/text.h"

namespace {

using namespace skupix;

// A folder of this process for its settings file, removed at exit.
const Text& settings_file() {
  static const Text path = [] {
    std::string dir = std::filesystem::temp_directory_path() / "skupix-ini-fuzz-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    static const std::string folder = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    return Text(dir + "/settings.ini");
  }();
  return path;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool has_line_break(std::string_view t) { return t.find_first_of("\r\n") != std::string_view::npos; }

// Whether t ends with a whole character, so the byte behind it stays its own.
bool ends_whole(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    const bool lead = is_lead_byte(static_cast<unsigned char>(t[i]));
    if (lead && i + 1 == t.size()) return false;
    i += lead ? 2 : 1;
  }
  return true;
}

// Whether an ASCII byte c starts a character of t.
bool holds_char(std::string_view t, char c) {
  for (std::size_t i = 0; i < t.size(); i += is_lead_byte(static_cast<unsigned char>(t[i])) ? 2 : 1) {
    if (t[i] == c) return true;
  }
  return false;
}

bool trimmed(std::string_view t) { return !t.empty() && !is_blank(t.front()) && !is_blank(t.back()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  while (parts.size() < 3) {
    const std::size_t zero = input.find('\0', begin);
    if (zero == std::string_view::npos) break;
    parts.push_back(input.substr(begin, zero - begin));
    begin = zero + 1;
  }
  parts.push_back(input.substr(std::min(begin, input.size())));
  while (parts.size() < 4) parts.push_back("k");
  const std::string_view content = parts[0], section = parts[1], key = parts[2], value = parts[3];

  const Text& file = settings_file();
  FUZZ_CHECK(write_file(file, content));
  const Text before = ini_read(file, section, key);
  FUZZ_CHECK(before.size() <= 10239);

  const bool written = ini_write(file, section, key, value);
  const bool writable =
      !section.empty() && !key.empty() && !has_line_break(section) && !has_line_break(key) && !has_line_break(value);
  FUZZ_CHECK(written == writable);
  if (!written) {
    FUZZ_CHECK(read_file(file) == content);  // a refused write changes nothing
    return 0;
  }
  // Names that read as the names they are: trimmed, ending in a whole
  // character, and a key without "=" that does not look like a section.
  const bool plain_names = trimmed(section) && trimmed(key) && ends_whole(section) && ends_whole(key) &&
                           !holds_char(key, '=') && key.front() != '[';
  const bool plain_value =
      (value.empty() || (!is_blank(value.front()) && !is_blank(value.back()))) &&
      !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) &&
      value.size() <= 10239;
  if (plain_names && plain_value) FUZZ_CHECK(ini_read(file, section, key) == value);
  return 0;
}
