// SPDX-License-Identifier: MIT
// The settings file "配置.ini" and the pattern file "正则文本.txt" in the
// program's data folder (fs/data_dirs.h): reading every key of the settings
// table (app/settings_schema.h) and storing one.
#pragma once

#include <string_view>

#include "app/settings_schema.h"
#include "text/text.h"

namespace skupix {

// Where the program keeps its files, fixed when the front end starts.
struct ProgramFiles {
  Text folder;               // the data folder (also of the page dump), without a trailing separator
  Text settings_file;        // folder + "\配置.ini"
  Text pattern_file;         // folder + "\正则文本.txt"
  Text default_save_folder;  // the save folder while the settings name none

  // Beside the program (or in SKUPIX_HOME) for a build-tree run, in the
  // user's configuration folder when installed; as of now.
  static ProgramFiles beside_program();
};

// Every key of the settings file; a missing save folder reads as the
// default one.
SettingValues load_settings(const ProgramFiles& files);
// Writes one key; false when the settings file could not be written.
[[nodiscard]] bool store_setting(const ProgramFiles& files, Setting setting, std::string_view value);
// The pattern file's content up to its first zero byte; empty when missing.
Text read_pattern_file(const ProgramFiles& files);

// True for an empty path (no cookies file) or a regular file that can be
// opened for reading.
[[nodiscard]] bool cookie_file_readable(const Text& path);

// Why a run could not make its save folder (GBK path): 0 when the folder
// exists or each missing level can be made below a folder; else an errno
// value: EEXIST when the path names something that is not a folder,
// ENOTDIR when a level above it is not a folder, or what the nearest
// existing folder refuses (EACCES, EROFS). Nothing is made.
[[nodiscard]] int save_folder_error(const Text& folder);

}  // namespace skupix
