// SPDX-License-Identifier: MIT
#include "fs/files.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "fs/atomic_file.h"
#include "fs/detail/fs_platform.h"

namespace skupix {

namespace {

constexpr std::string_view kTemporaryPrefix = ".skupix-", kTemporarySuffix = ".tmp";

void append_hex(std::string& out, std::uint64_t value, int min_digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char digits[16];
  int n = 0;
  do {
    digits[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while ((value != 0 || n < min_digits) && n < 16);
  while (n > 0) out += digits[--n];
}

// What a temporary file's name tells: the process that writes it, or for
// the form of earlier versions (12 hexadecimal digits) nothing.
struct TemporaryName {
  bool temporary = false;
  std::optional<ProcessStamp> writer;
};

// Lower-case hexadecimal digits, 1 to 16 of them.
std::optional<std::uint64_t> parse_hex(std::string_view digits) {
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    int d = 0;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = (value << 4) | static_cast<std::uint64_t>(d);
  }
  return value;
}

TemporaryName read_temporary_name(const std::filesystem::path::string_type& native) {
  // Every character of a temporary name is ASCII.
  std::string name;
  for (const auto c : native) {
    if (c == 0 || static_cast<unsigned>(c) >= 0x80) return {};
    name += static_cast<char>(c);
  }
  std::string_view rest = name;
  if (!rest.starts_with(kTemporaryPrefix) || !rest.ends_with(kTemporarySuffix)) return {};
  rest.remove_prefix(kTemporaryPrefix.size());
  rest.remove_suffix(kTemporarySuffix.size());
  const std::size_t first = rest.find('-');
  if (first == std::string_view::npos) {
    // The earlier form, written by no running version.
    if (rest.size() == 12 && parse_hex(rest)) return {true, std::nullopt};
    return {};
  }
  const std::size_t second = rest.find('-', first + 1);
  if (second == std::string_view::npos || rest.size() - second - 1 != 8) return {};
  const auto id = parse_hex(rest.substr(0, first));
  const auto start = parse_hex(rest.substr(first + 1, second - first - 1));
  if (!id || !start || !parse_hex(rest.substr(second + 1))) return {};
  return {true, ProcessStamp{*id, *start}};
}

}  // namespace

std::string temporary_name() {
  thread_local std::mt19937 generator{std::random_device{}()};
  const ProcessStamp& self = own_process();
  std::string name(kTemporaryPrefix);
  append_hex(name, self.id, 1);
  name += '-';
  append_hex(name, self.start, 1);
  name += '-';
  append_hex(name, generator() & 0xFFFFFFFFu, 8);
  name += kTemporarySuffix;
  return name;
}

void remove_stale_temporaries(std::string_view folder) {
  namespace fs = std::filesystem;
  const fs::path native = native_path(folder);
  // Whether each writer still runs, asked once per folder.
  std::map<std::pair<std::uint64_t, std::uint64_t>, bool> running;
  std::error_code ec;
  for (fs::directory_iterator it(native.empty() ? fs::path(".") : native, ec), end; !ec && it != end;
       it.increment(ec)) {
    const TemporaryName name = read_temporary_name(it->path().filename().native());
    if (!name.temporary) continue;
    std::error_code fec;
    if (!it->is_regular_file(fec) || it->is_symlink(fec)) continue;
    if (name.writer) {
      const auto key = std::make_pair(name.writer->id, name.writer->start);
      auto found = running.find(key);
      if (found == running.end()) found = running.emplace(key, process_running(*name.writer)).first;
      if (found->second) continue;
    }
    fs::remove(it->path(), fec);
  }
}

void remove_stale_temporaries_beside(std::string_view path) {
  const std::filesystem::path native = native_path(path);
  if (!native.has_parent_path()) {
    remove_stale_temporaries({});
    return;
  }
  // The folder's own GBK text: the path up to its last separator.
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); i += char_width(path, i)) {
    if (path[i] == '\\' || path[i] == '/') cut = i + 1;
  }
  remove_stale_temporaries(path.substr(0, cut));
}

bool write_file(std::string_view path, std::string_view bytes) {
  int error = 0;
  return write_file(path, bytes, error);
}

bool write_file(std::string_view path, std::string_view bytes, int& error) {
  AtomicFile file(path);
  if (file.open() && file.write(bytes) && file.commit()) return true;
  error = file.error() != 0 ? file.error() : EIO;
  return false;
}

Bytes read_file(std::string_view path) {
  Bytes content;
  if (!read_regular_file(native_path(path), content)) return {};
  return content;
}

Text program_directory() {
  const std::filesystem::path home = environment_path("SKUPIX_HOME");
  return folder_text(home.empty() ? executable_folder() : home);
}

}  // namespace skupix
