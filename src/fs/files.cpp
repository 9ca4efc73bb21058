// SPDX-License-Identifier: MIT
#include "fs/files.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>

#include "fs/atomic_file.h"
#include "fs/detail/fs_platform.h"

namespace skupix {

std::string temporary_name() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = ".skupix-";
  std::uint64_t value = generator();
  for (int i = 0; i < 12; ++i) {
    name += kDigits[value & 0xF];
    value >>= 4;
  }
  name += ".tmp";
  return name;
}

namespace {

// When this program started, as the file system's clock tells it.
const std::filesystem::file_time_type kProgramStart = std::filesystem::file_time_type::clock::now();

// A name temporary_name() makes, in this system's own string form.
bool is_temporary_name(const std::filesystem::path::string_type& name) {
  static constexpr std::string_view kPrefix = ".skupix-", kSuffix = ".tmp";
  if (name.size() != kPrefix.size() + 12 + kSuffix.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = name[i];
    if (i < kPrefix.size()) {
      if (c != static_cast<unsigned char>(kPrefix[i])) return false;
    } else if (i >= kPrefix.size() + 12) {
      if (c != static_cast<unsigned char>(kSuffix[i - kPrefix.size() - 12])) return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void remove_stale_temporaries_beside(std::string_view path) {
  namespace fs = std::filesystem;
  const fs::path native = native_path(path);
  const fs::path folder = native.has_parent_path() ? native.parent_path() : fs::path(".");
  {
    static std::mutex mutex;
    static std::set<fs::path> seen;
    std::lock_guard lock(mutex);
    if (!seen.insert(folder).second) return;
  }
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!is_temporary_name(it->path().filename().native())) continue;
    if (!it->is_regular_file(fec) || it->is_symlink(fec)) continue;
    // Whole seconds: on Windows the standard library reads file times in
    // whole seconds, so a file this program wrote in its first second would
    // otherwise look older than the program.
    const fs::file_time_type written = it->last_write_time(fec);
    if (!fec && written < std::chrono::floor<std::chrono::seconds>(kProgramStart)) fs::remove(it->path(), fec);
  }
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
