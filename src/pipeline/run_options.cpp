// SPDX-License-Identifier: MIT
#include "pipeline/run_options.h"

namespace skupix {

TextArray address_box_lines(std::string_view box) {
  const Text trimmed = trim_spaces(box);
  return trimmed.empty() ? TextArray{} : split_text(trimmed, "\r\n");
}

}  // namespace skupix
