// SPDX-License-Identifier: MIT
// Where the settings file, the pattern file and the page dump live, and the
// save folder a fresh start offers.
//
// A run from the build tree, or with SKUPIX_HOME set, keeps every file in
// program_directory(). An installed program may sit in a folder its user
// cannot write, so it keeps them in $XDG_CONFIG_HOME/skupix (by default
// ~/.config/skupix) and saves images under $XDG_PICTURES_DIR, else
// ~/Pictures/skupix.
#pragma once

#include <filesystem>

#include "text/text.h"

namespace skupix {

// True when this program runs as an installed copy (see
// is_installed_location for the executable's folder); always false while
// SKUPIX_HOME names a folder.
bool runs_installed();

// The folder of "配置.ini", "正则文本.txt" and "lswb.txt" as a GBK text
// without a trailing separator. For an installed copy the folder is created
// when missing.
Text data_directory();
// The save folder used while the settings name none, as a GBK text without
// a trailing separator; not created here.
Text default_save_directory();

// The user's home folder as a GBK text: $HOME, else the password database,
// else "/"; on Windows the user's profile folder.
Text home_directory();

// The same for a given answer of runs_installed(). SKUPIX_HOME, when set,
// wins over installed.
Text data_directory(bool installed);
Text default_save_directory(bool installed);

// Whether an executable in `folder` counts as installed: the folder lies
// under `install_prefix` (the prefix the program was built for), or it is
// the bin folder of an installed tree (a sibling share/skupix/help.html, as
// after an install into another prefix or from a package), or the folder
// may not be written.
bool is_installed_location(const std::filesystem::path& folder, const std::filesystem::path& install_prefix);

}  // namespace skupix
