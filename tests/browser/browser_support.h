// SPDX-License-Identifier: MIT
// Starting the real browser for the tests: headless, with a profile of the
// test's own, resolving nothing but loopback, and without its sandbox when
// the tests run as root (where it cannot run).
#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "support/modern_shop.h"
#include "support/scoped_env.h"

namespace skupix::testing {

// Every name but loopback ones fails to resolve, so no request of the
// browser can leave the machine.
inline std::vector<std::string> loopback_only_arguments() {
  return {"--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE *.localhost, EXCLUDE 127.0.0.1",
          "--disable-gpu"};
}

#ifndef _WIN32
// A program that starts the installed browser with the arguments above
// before its own: for runs of the program, which start the browser from a
// path alone. Empty without an installed browser.
inline std::filesystem::path loopback_browser_program(const std::filesystem::path& folder) {
  const browser::FoundBrowser found = browser::find_browser();
  if (!found.status.ok()) return {};
  std::string script = "#!/bin/sh\nexec '" + found.program.string() + "'";
  for (const std::string& a : loopback_only_arguments()) script += " '" + a + "'";
  script += " \"$@\"\n";
  const std::filesystem::path program = folder / "loopback-browser";
  {
    std::ofstream out(program, std::ios::binary);
    out << script;
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  return program;
}
#endif

inline browser::LaunchOptions test_launch_options(const std::filesystem::path& profile) {
  browser::LaunchOptions options;
  options.profile_folder = profile;
  options.headless = true;
  options.extra_arguments = loopback_only_arguments();
  options.log_file = profile.parent_path() / (profile.filename().string() + ".log");
  return options;
}

inline bool running_as_root() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

// SKUPIX_BROWSER_NO_SANDBOX=1 while a test runs as root.
class RootSandboxOptOut {
 public:
  RootSandboxOptOut() {
    if (running_as_root()) env_ = std::make_unique<ScopedEnv>(browser::kNoSandboxVariable, "1");
  }

 private:
  std::unique_ptr<ScopedEnv> env_;
};

// The page request for a product of the loopback shop: its item host, sign-in
// and rate-limit hosts as page hosts, its two API calls as responses.
inline browser::PageRequest shop_request(const ModernShop& shop, const std::string& sku) {
  browser::PageRequest request;
  request.address = shop.item_url(sku);
  request.rule.document_hosts = {shop.host("item"), shop.host("passport"), shop.host("pc-frequent-pro.pf")};
  request.response_patterns = {{"functionId=pc_detailpage_wareBusiness", false},
                               {R"(functionId=pc_item_getWareGraphic&skuId=\d+)", true}};
  request.cookie_hosts = {shop.host("img"), shop.host("item")};
  request.settle_timeout_ms = 20000;
  return request;
}

}  // namespace skupix::testing
