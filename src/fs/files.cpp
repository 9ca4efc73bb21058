// SPDX-License-Identifier: MIT
#include "fs/files.h"

#include <cstdint>
#include <random>
#include <string>

#include "fs/atomic_file.h"
#include "fs/fs_platform.h"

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

bool write_file(std::string_view path, std::string_view bytes) {
  AtomicFile file(path);
  return file.open() && file.write(bytes) && file.commit();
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
