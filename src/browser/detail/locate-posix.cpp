// SPDX-License-Identifier: MIT
// The browser program and the profile folder on Linux.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "browser/browser.h"
#include "browser/detail/locate.h"

namespace skupix::browser {

namespace fs = std::filesystem;

namespace {

// Picks the browser program from a given path or a search of PATH, chooses and prepares the
// profile folder, and decides whether a start as root is allowed. A given path and the PATH
// candidates pass the same test for an executable regular file. Failures come back as a status
// with a message for the user.
bool is_program(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

fs::path home_folder() {
  // An empty HOME counts as unset; the password database is asked next, and the root folder is the
  // last resort.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

}  // namespace

FoundBrowser find_browser(const fs::path& given) {
  // A given path is final: if it is no program, the search does not fall back to PATH.
  if (!given.empty()) {
    if (is_program(given)) return {given, {}};
    return {{}, {BrowserError::NotFound, "no browser program at " + given.string()}};
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  // The name is the outer loop, so its rank beats the directory order: chromium in the last
  // directory wins over google-chrome in the first.
  for (const char* name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"}) {
    std::size_t from = 0;
    // For "/a:/b" the parts are 0 to 2 and 3 to 5; from then becomes 6, past the size of 5, and
    // the loop ends.
    while (from <= dirs.size()) {
      std::size_t to = dirs.find(':', from);
      if (to == std::string::npos) to = dirs.size();
      const std::string dir = dirs.substr(from, to - from);
      from = to + 1;
      // Empty and relative entries are skipped, so the current folder is never searched.
      if (dir.empty() || dir.front() != '/') continue;
      const fs::path candidate = fs::path(dir) / name;
      if (is_program(candidate)) return {candidate, {}};
    }
  }
  return {{},
          {BrowserError::NotFound,
           "no browser found: none of chromium, chromium-browser, google-chrome on PATH; give the browser's path"}};
}

fs::path default_profile_folder() {
  fs::path data;
  // A relative value is ignored, as if the variable were unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') data = xdg;
  if (data.empty()) data = home_folder() / ".local" / "share";
  return data / "skupix" / "browser";
}

}  // namespace skupix::browser

namespace skupix::browser_detail {

browser::Status prepare_profile_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // An existing folder is no error above, so its mode is tightened here as well.
  if (ec || ::chmod(folder.c_str(), 0700) != 0) {
    return {browser::BrowserError::Profile, "cannot create the browser profile folder " + folder.string()};
  }
  return {};
}

browser::Status sandbox_arguments(std::vector<std::string>& arguments) {
  if (::geteuid() != 0) return {};
  const char* opt_out = std::getenv(browser::kNoSandboxVariable);
  // Just the exact value "1" opts out; any other text is refused like an unset variable.
  if (opt_out == nullptr || std::string(opt_out) != "1") {
    return {browser::BrowserError::NeedsNoSandbox,
            "the browser's sandbox cannot run as root: run skupix as a normal user, or set " +
                std::string(browser::kNoSandboxVariable) + "=1 to run the browser without its sandbox"};
  }
  arguments.emplace_back("--no-sandbox");
  return {};
}

}  // namespace skupix::browser_detail
