// SPDX-License-Identifier: MIT
// The user's folders on Windows: the profile, the roaming application data
// folder for settings, the Pictures folder for images.
#include <windows.h>
// Known-folder IDs after windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "fs/data_dirs.h"
#include "fs/detail/data_dirs_platform.h"
#include "fs/detail/fs_platform.h"
#include "text/gbk.h"

namespace skupix {

namespace fs = std::filesystem;

namespace {

// Frees a string that the shell allocated.
struct CoTaskString {
  PWSTR text = nullptr;
  ~CoTaskString() { CoTaskMemFree(text); }
};

fs::path known_folder(REFKNOWNFOLDERID id) {
  CoTaskString path;
  if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path.text)) || path.text == nullptr) return {};
  return fs::path(path.text);
}

fs::path profile_folder() {
  fs::path folder = known_folder(FOLDERID_Profile);
  if (folder.empty()) folder = environment_path("USERPROFILE");
  if (folder.empty()) folder = L"C:\\";
  return folder;
}

}  // namespace

Text user_folder_text(const fs::path& folder) { return folder_text(folder); }

Text home_directory() { return folder_text(profile_folder()); }

fs::path user_config_folder() {
  fs::path folder = known_folder(FOLDERID_RoamingAppData);
  return folder.empty() ? profile_folder() / L"AppData" / L"Roaming" : folder;
}

fs::path user_pictures_folder() {
  fs::path folder = known_folder(FOLDERID_Pictures);
  if (folder.empty()) folder = profile_folder() / L"Pictures";
  return folder / L"skupix";
}

}  // namespace skupix
