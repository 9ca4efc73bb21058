// SPDX-License-Identifier: MIT
// The browser program and the profile folder on Windows.
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "browser/browser.h"
#include "browser/detail/locate.h"

namespace skupix::browser {

namespace fs = std::filesystem;

namespace {

// Looks for Edge first and Chrome second, each in its usual install folders and then among the
// registered application paths, and places the profile under the user's local application data. A
// lookup that fails gives an empty path, which the callers skip or replace.
fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR text = nullptr;
  fs::path folder;
  // The text is allocated by the call and has to be released with CoTaskMemFree whether or not the
  // call succeeds; a null pointer is accepted there.
  if (::SHGetKnownFolderPath(id, 0, nullptr, &text) == S_OK) folder = text;
  ::CoTaskMemFree(text);
  return folder;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  // The overload with an error code gives false for an unreadable or malformed path instead of
  // throwing.
  return fs::is_regular_file(p, ec);
}

// The program a registered application path names, from the machine's or
// the user's registry.
fs::path app_path(const wchar_t* exe) {
  const std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    wchar_t value[MAX_PATH * 2] = {};
    // Counted in bytes, and set anew for each root because the call overwrites it.
    DWORD size = sizeof value;
    if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS) {
      std::wstring v = value;
      // Some entries hold the path in quotes. The size test keeps a lone quote from matching as
      // both the first and the last character.
      if (v.size() >= 2 && v.front() == L'"' && v.back() == L'"') v = v.substr(1, v.size() - 2);
      // An entry whose program has been removed is passed over and the next root is tried.
      if (is_file(v)) return v;
    }
  }
  return {};
}

}  // namespace

FoundBrowser find_browser(const fs::path& given) {
  if (!given.empty()) {
    if (is_file(given)) return {given, {}};
    return {{}, {BrowserError::NotFound, "no browser program at " + given.string()}};
  }
  const fs::path x86 = known_folder(FOLDERID_ProgramFilesX86);
  const fs::path x64 = known_folder(FOLDERID_ProgramFilesX64);
  const fs::path local = known_folder(FOLDERID_LocalAppData);
  const fs::path edge = fs::path("Microsoft") / "Edge" / "Application" / "msedge.exe";
  const fs::path chrome = fs::path("Google") / "Chrome" / "Application" / "chrome.exe";
  // An empty base is skipped, since joining it would give a path relative to the current folder.
  for (const fs::path& base : {x86, x64}) {
    if (!base.empty() && is_file(base / edge)) return {base / edge, {}};
  }
  if (fs::path p = app_path(L"msedge.exe"); !p.empty()) return {p, {}};
  // Chrome is also looked for under the local application data, where an install for a single user
  // lies.
  for (const fs::path& base : {x64, x86, local}) {
    if (!base.empty() && is_file(base / chrome)) return {base / chrome, {}};
  }
  if (fs::path p = app_path(L"chrome.exe"); !p.empty()) return {p, {}};
  return {{}, {BrowserError::NotFound, "no browser found: neither Microsoft Edge nor Google Chrome is installed"}};
}

fs::path default_profile_folder() {
  fs::path local = known_folder(FOLDERID_LocalAppData);
  // Without a local application data folder the profile goes to the temporary folder.
  if (local.empty()) local = fs::temp_directory_path();
  return local / "skupix" / "browser";
}

}  // namespace skupix::browser

namespace skupix::browser_detail {

browser::Status prepare_profile_folder(const std::filesystem::path& folder) {
  // The folder lies in the user's own profile, which only that user reads.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return {browser::BrowserError::Profile, "cannot create the browser profile folder " + folder.string()};
  return {};
}

// Adds no switch and never refuses a start on Windows.
browser::Status sandbox_arguments(std::vector<std::string>&) { return {}; }

}  // namespace skupix::browser_detail
