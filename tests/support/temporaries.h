// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/detail/fs_platform.h"

namespace skupix::testing {

// Temporary files in a folder as killed runs and running ones leave them:
// one of an earlier version's form, one of a process that has ended (its
// id is this process's, its start time another), one of an id no process
// has, one this process writes, and a file whose name only looks
// like one. Returns the names that must stay, sorted: this process's and
// the look-alike.
inline std::vector<std::string> plant_temporaries(const std::filesystem::path& folder) {
  const ProcessStamp& self = own_process();
  char ended[64];
  std::snprintf(ended, sizeof ended, ".skupix-%llx-%llx-00c0ffee.tmp", static_cast<unsigned long long>(self.id),
                static_cast<unsigned long long>(self.start + 1));
  const std::string own = temporary_name();
  const std::vector<std::string> names = {".skupix-0123456789ab.tmp", ended, ".skupix-7ffffffe-1-0badf00d.tmp", own,
                                          ".skupix-0123456789ab.tmp.jpg"};
  for (const std::string& name : names) std::ofstream(folder / name) << "partial";
  std::vector<std::string> kept = {own, ".skupix-0123456789ab.tmp.jpg"};
  std::sort(kept.begin(), kept.end());
  return kept;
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

}  // namespace skupix::testing
