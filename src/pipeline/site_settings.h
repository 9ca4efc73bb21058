// SPDX-License-Identifier: MIT
// Where the shop lives. Defaults are the real shop; the settings file and the
// command line can point them elsewhere (the tests point them at 127.0.0.1).
#pragma once

#include "text/text.h"

namespace skupix {

struct SiteSettings {
  Text product_page_host = "item.jd.com";    // host of product pages, may carry ":port"
  Text image_host_domain = "360buyimg.com";  // domain of the image host
  Text ca_file;                              // extra CA file for HTTPS, empty for none
};

// Thread-safe copies of the process-wide settings.
SiteSettings site_settings();
// Also hands the CA file to the HTTP client.
void set_site_settings(const SiteSettings& settings);

}  // namespace skupix
