// SPDX-License-Identifier: MIT
#include "pipeline/detail/file_name.h"

#include <array>

#include "text/gbk.h"

namespace skupix {

Text sanitise_file_name(std::string_view text) {
  // Deleted in this order. replace_text steps over two-byte characters, so a
  // character whose trail byte is 0x5C or 0x7C is never cut in half.
  static const std::array<Text, 19> removed = {
      ":",       "\\",      "/",       "?",       "*",      "<",       ">",       "|", gbk("："), gbk("、"),
      gbk("？"), gbk("。"), gbk("（"), gbk("）"), gbk("·"), gbk("！"), gbk("，"), ".", " ",
  };
  Text result(text);
  for (const Text& entry : removed) result = replace_text(result, entry, "", 1, kAll, true);
  return result;
}

}  // namespace skupix
