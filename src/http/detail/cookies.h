// SPDX-License-Identifier: MIT
// Cookie jar bookkeeping on plain texts: items "name=value" separated by
// "; ". Nothing looks at cookie attributes.
#pragma once

#include <string_view>

#include "text/text.h"

namespace skupix {

// The cookies a response header block sets ("Set-Cookie" already in that
// letter case), as items separated by "; ".
Text collect_cookies(std::string_view header_block);
// Merges new_cookies into jar: the new cookies first, then the jar's items
// whose names the response did not set; "=deleted" items and repeated items
// dropped. Removes every space from both arguments, stores the merged jar
// into jar and returns a copy.
Text merge_cookies(Text& jar, Text& new_cookies);
Text cookie_name(std::string_view item);
bool has_cookie(const TextArray& items, std::string_view name);
Text remove_duplicates(std::string_view text, std::string_view separator);
// 1-based position of the first element equal to text, or -1.
Pos index_in_list(const TextArray& items, std::string_view text);

}  // namespace skupix
