// SPDX-License-Identifier: MIT
// Called from the worker thread, one call at a time; nothing here logs.
#include "fs/directories.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "fs/files.h"
#include "text/gbk.h"

namespace skupix {

namespace fs = std::filesystem;

namespace {

// True when the last character (not merely the last byte) is "\": a
// two-byte character whose trail byte is 0x5C does not end the path.
bool ends_with_separator(std::string_view path) {
  bool last_is_separator = false;
  for (std::size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    last_is_separator = c == '\\';
    i += char_width(path, i);
  }
  return last_is_separator;
}

void add_separator(Text& path) {
  if (!ends_with_separator(path)) path += '\\';
}

}  // namespace

bool is_directory(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_directory(native_path(path), ec);
}

bool ensure_directory(Text& path) {
  int error = 0;
  return ensure_directory(path, error);
}

bool ensure_directory(Text& path, int& error) {
  add_separator(path);
  const fs::path native = native_path(path);
  std::error_code ec;
  fs::create_directories(native, ec);
  const std::error_condition why = ec.default_error_condition();
  std::error_code check;
  if (fs::is_directory(native, check)) return true;
  error = ec && why.category() == std::generic_category() ? why.value() : EIO;
  return false;
}

MadeDirectory make_directory(Text& path, int& error) {
  add_separator(path);
  const fs::path native = native_path(path);
  std::error_code ec;
  if (fs::create_directory(native, ec)) return MadeDirectory::Created;
  if (!ec) return MadeDirectory::Existed;
  // A missing level above it: every one is made.
  if (ec.default_error_condition() == std::errc::no_such_file_or_directory && ensure_directory(path, error))
    return MadeDirectory::Created;
  if (error == 0) {
    const std::error_condition why = ec.default_error_condition();
    error = why.category() == std::generic_category() ? why.value() : EIO;
  }
  return MadeDirectory::Failed;
}

// The folder's path holds a product title taken from a web page, so it is
// deleted here directly and never handed to a command interpreter.
void remove_directory(Text& path) {
  if (!is_directory(path)) return;
  add_separator(path);
  fs::path native = native_path(path);
  // Without the trailing "/" a symbolic link to a folder is removed as the
  // link itself rather than followed.
  if (!native.has_filename()) native = native.parent_path();
  std::error_code ec;
  fs::remove_all(native, ec);  // what cannot be deleted stays, silently
}

}  // namespace skupix
