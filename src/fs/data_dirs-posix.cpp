// SPDX-License-Identifier: MIT
// The user's folders on POSIX systems, after the XDG base directory rules.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fs/data_dirs.h"
#include "fs/detail/data_dirs_platform.h"
#include "text/gbk.h"

namespace skupix {

namespace fs = std::filesystem;

namespace {

// The user's home folder: $HOME, else the password database, else "/".
fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    return pw->pw_dir;
  }
  return "/";
}

// An XDG folder variable counts only with an absolute path; a relative or
// empty value is ignored, as the base directory rules ask.
fs::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return {};
  return value;
}

}  // namespace

Text user_folder_text(const fs::path& folder) {
  std::string dir = folder.string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return utf8_to_gbk(dir);
}

Text home_directory() { return utf8_to_gbk(home_folder().string()); }

fs::path user_config_folder() {
  fs::path config = absolute_env("XDG_CONFIG_HOME");
  if (config.empty()) config = home_folder() / ".config";
  return config;
}

fs::path user_pictures_folder() {
  fs::path pictures = absolute_env("XDG_PICTURES_DIR");
  if (pictures.empty()) pictures = home_folder() / "Pictures" / "skupix";
  return pictures;
}

}  // namespace skupix
