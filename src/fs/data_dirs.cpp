// SPDX-License-Identifier: MIT
#include "fs/data_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "fs/files.h"
#include "text/gbk.h"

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

// The user's home folder: $HOME, else the password database, else "/".
fs::path home_folder() {
  const char* home = std::getenv("HOME");
  std::string native = home != nullptr ? home : "";
  if (native.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) native = pw->pw_dir;
  }
  if (native.empty()) native = "/";
  return native;
}

// An XDG folder variable counts only with an absolute path; a relative or
// empty value is ignored, as the base directory rules ask.
fs::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return {};
  return value;
}

Text folder_text(const fs::path& folder) {
  std::string dir = folder.string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return utf8_to_gbk(dir);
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

fs::path executable_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : exe.parent_path();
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
  return ::access(folder.c_str(), W_OK) != 0;
}

bool runs_installed() {
  if (skupix_home_set()) return false;
  // Where the executable sits does not change while it runs.
  static const bool installed = is_installed_location(executable_folder(), SKUPIX_INSTALL_PREFIX);
  return installed;
}

Text data_directory(bool installed) {
  if (!installed || skupix_home_set()) return program_directory();
  fs::path config = absolute_env("XDG_CONFIG_HOME");
  if (config.empty()) config = home_folder() / ".config";
  const fs::path folder = config / "skupix";
  std::error_code ec;
  fs::create_directories(folder, ec);  // a failure shows when a file is written
  return folder_text(folder);
}

Text default_save_directory(bool installed) {
  if (!installed || skupix_home_set()) return program_directory();
  fs::path pictures = absolute_env("XDG_PICTURES_DIR");
  if (pictures.empty()) pictures = home_folder() / "Pictures" / "skupix";
  return folder_text(pictures);
}

Text data_directory() { return data_directory(runs_installed()); }
Text default_save_directory() { return default_save_directory(runs_installed()); }

}  // namespace skupix
