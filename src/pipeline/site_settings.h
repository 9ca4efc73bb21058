// SPDX-License-Identifier: MIT
// Where the shop lives. Defaults are the real shop; the settings file and the
// command line can point them elsewhere (the tests point them at 127.0.0.1).
// A run takes a copy when it starts.
#pragma once

#include <string>
#include <vector>

#include "text/text.h"

namespace skupix {

struct SiteSettings {
  Text product_page_host = "item.jd.com";    // host of product pages, may carry ":port"
  Text image_host_domain = "360buyimg.com";  // domain of the image host
  Text ca_file;                              // extra CA file for HTTPS (GBK path), empty for none
  Text cookie_file;                          // Netscape-format cookies file (GBK path), empty for none
  Text user_agent;                           // User-Agent line of every request, empty for the default
  // Description images from the description document the page names,
  // instead of the page text.
  bool detail_description = false;
  // "HOST1:PORT1:HOST2:PORT2" connection redirections for every request.
  std::vector<std::string> connect_to;
};

}  // namespace skupix
