// SPDX-License-Identifier: MIT
#include "fs/data_dirs.h"

#include <cstdlib>
#include <system_error>

#include "fs/detail/data_dirs_platform.h"
#include "fs/detail/fs_platform.h"
#include "fs/files.h"

#ifndef SKUPIX_INSTALL_PREFIX
#define SKUPIX_INSTALL_PREFIX ""
#endif

namespace skupix {

namespace fs = std::filesystem;

namespace {

bool skupix_home_set() {
  const char* home = std::getenv("SKUPIX_HOME");
  return home != nullptr && *home != '\0';
}

// Component by component, so that /usr/local2 does not lie under /usr/local.
bool lies_under(const fs::path& path, const fs::path& prefix) {
  if (prefix.empty() || !prefix.is_absolute()) return false;
  const fs::path p = path.lexically_normal();
  const fs::path q = prefix.lexically_normal();
  auto pi = p.begin();
  for (auto qi = q.begin(); qi != q.end(); ++qi, ++pi) {
    if (qi->empty()) continue;  // the empty last part of a trailing "/"
    if (pi == p.end() || *pi != *qi) return false;
  }
  return true;
}

}  // namespace

bool is_installed_location(const fs::path& folder, const fs::path& install_prefix) {
  std::error_code ec;
  // The executable's path has its links resolved; so must the prefix have.
  if (lies_under(folder, install_prefix)) return true;
  if (!install_prefix.empty()) {
    const fs::path resolved = fs::weakly_canonical(install_prefix, ec);
    if (!ec && lies_under(folder, resolved)) return true;
  }
  if (folder.filename() == "bin" && fs::is_regular_file(folder.parent_path() / "share/skupix/help.html", ec))
    return true;
  return !folder_writable(folder);
}

bool runs_installed() {
  if (skupix_home_set()) return false;
  // Where the executable sits does not change while it runs.
  static const bool installed = is_installed_location(executable_folder(), SKUPIX_INSTALL_PREFIX);
  return installed;
}

Text data_directory(bool installed) {
  if (!installed || skupix_home_set()) return program_directory();
  const fs::path folder = user_config_folder() / "skupix";
  std::error_code ec;
  fs::create_directories(folder, ec);  // a failure shows when a file is written
  return user_folder_text(folder);
}

Text default_save_directory(bool installed) {
  if (!installed || skupix_home_set()) return program_directory();
  return user_folder_text(user_pictures_folder());
}

Text data_directory() { return data_directory(runs_installed()); }
Text default_save_directory() { return default_save_directory(runs_installed()); }

}  // namespace skupix
