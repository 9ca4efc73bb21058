// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace skupix::testing {

// Temporary files in a folder: one a killed earlier program left (older
// than this program's start), one of this program, and an old file whose
// name only looks like one. Only the first is removed.
inline void plant_temporaries(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {".skupix-0123456789ab.tmp", ".skupix-ba9876543210.tmp", ".skupix-0123456789ab.tmp.jpg"}) {
    std::ofstream(folder / name) << "partial";
    if (name[8] == '0') fs::last_write_time(folder / name, old);
  }
}
inline std::vector<std::string> temporaries_left(const std::filesystem::path& folder) {
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".skupix-")) left.push_back(name);
  }
  std::sort(left.begin(), left.end());
  return left;
}
inline const std::vector<std::string> kTemporariesLeft = {".skupix-0123456789ab.tmp.jpg", ".skupix-ba9876543210.tmp"};

}  // namespace skupix::testing
