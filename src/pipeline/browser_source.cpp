// SPDX-License-Identifier: MIT
#include "pipeline/browser_source.h"

#include "fs/files.h"
#include "site/site_profile.h"

namespace skupix {

// Turns a run's options into one set of launch options that the start check and the sign-in share,
// so a check speaks for the browser that sign-in would start. Sign-in runs in order: start,
// cookies, page, close; a failed start or cookie load returns its status before the page is
// opened.
browser::LaunchOptions browser_launch_options(const RunOptions& options) {
  browser::LaunchOptions launch;
  if (!options.browser_path.empty()) launch.program = native_path(options.browser_path);
  launch.headless = options.headless;
  return launch;
}

browser::Status check_browser(const RunOptions& options) {
  return browser::check_start(browser_launch_options(options));
}

browser::Status sign_in_to_shop(const RunOptions& options, const browser::Proceed& proceed) {
  const BrowserSite shop = SiteCatalog(options.site).first().browser_site();
  if (shop.sign_in_page.empty()) {
    return {browser::BrowserError::NotFound, "the shop's sign-in page is not known; name it with its setting"};
  }
  browser::Browser b;
  if (browser::Status st = b.start(browser_launch_options(options)); !st.ok()) return st;
  // Cookies need a running browser and must be in it before the sign-in page is requested.
  if (!options.site.cookie_file.empty()) {
    if (browser::Status st = b.load_cookie_file(native_path(options.site.cookie_file)); !st.ok()) return st;
  }
  browser::NavigationRule rule;
  rule.document_hosts = shop.sign_in_documents;
  // Bound 0: the user takes as long as it takes.
  const browser::Status st = b.sign_in(shop.sign_in_page, shop.sign_in_hosts, rule, 0, proceed);
  b.close();
  return st;
}

}  // namespace skupix
