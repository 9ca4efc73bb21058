// SPDX-License-Identifier: MIT
#include "app/settings.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/ini_file.h"
#include "fs/data_dirs.h"
#include "fs/files.h"
#include "text/gbk.h"

namespace skupix {

ProgramFiles ProgramFiles::beside_program() {
  ProgramFiles files;
  files.folder = data_directory();
  files.default_save_folder = default_save_directory();
  files.settings_file = concat(files.folder, gbk("\\配置.ini"));
  files.pattern_file = concat(files.folder, gbk("\\正则文本.txt"));
  return files;
}

SettingValues load_settings(const ProgramFiles& files) {
  SettingValues values;
  for (const SettingRow& row : kSettingRows) {
    values.set(row.id, ini_read(files.settings_file, gbk(row.section), gbk(row.key)));
  }
  if (values.text(Setting::SaveFolder).empty()) values.set(Setting::SaveFolder, files.default_save_folder);
  return values;
}

bool store_setting(const ProgramFiles& files, Setting setting, std::string_view value) {
  const SettingRow& row = setting_row(setting);
  return ini_write(files.settings_file, gbk(row.section), gbk(row.key), value);
}

Text read_pattern_file(const ProgramFiles& files) { return to_text(read_file(files.pattern_file)); }

bool cookie_file_readable(const Text& path) {
  if (path.empty()) return true;
  std::error_code ec;
  const std::filesystem::path native = native_path(path);
  if (!std::filesystem::is_regular_file(native, ec)) return false;
  std::ifstream in(native, std::ios::binary);
  return in.good();
}

int save_folder_error(const Text& folder) {
  if (folder.empty()) return 0;
  namespace fs = std::filesystem;
  fs::path full = native_path(folder);
  // "a/b/" names the folder b.
  while (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
  fs::path at = full;
  for (;;) {
    std::error_code ec;
    const fs::file_status status = fs::status(at, ec);
    if (fs::exists(status)) {
      if (!fs::is_directory(status)) return at == full ? EEXIST : ENOTDIR;
      if (at == full) return 0;
#ifndef _WIN32
      // The missing levels are made in this folder.
      if (::access(at.c_str(), W_OK | X_OK) != 0) return errno == 0 ? EACCES : errno;
#endif
      return 0;
    }
    // A path that cannot be looked at for another reason than a missing
    // level is left to the run to tell.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return 0;
    fs::path parent = at.parent_path();
    if (parent.empty() || parent == at) return 0;
    at = std::move(parent);
  }
}

}  // namespace skupix
