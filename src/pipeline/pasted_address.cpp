// SPDX-License-Identifier: MIT
#include "pipeline/pasted_address.h"

#include <algorithm>

namespace skupix {

Text product_page_address(std::string_view line, std::string_view page_host) {
  const bool digits_only =
      !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits_only) return Text(line);
  return concat("https://", page_host, "/", line, ".html");
}

}  // namespace skupix
