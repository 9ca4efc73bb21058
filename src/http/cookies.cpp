// SPDX-License-Identifier: MIT
#include "http/detail/cookies.h"

namespace skupix {

Text collect_cookies(std::string_view header_block) {
  Text result;
  for (const Text& line : split_text(header_block, "\r\n")) {
    if (find_text(line, "Set-Cookie") == kNotFound) continue;
    Text value;
    if (find_text(line, ";") != kNotFound) {
      // name=value up to the first ";"; the attributes behind it are dropped.
      value = text_between(line, "Set-Cookie:", ";");
    } else {
      value = replace_text(line, "Set-Cookie:", "", 1, kAll, false);
    }
    result += trim_spaces(value);
    result += "; ";
  }
  return left_text(result, text_length(result) - 2);
}

Text merge_cookies(Text& jar, Text& new_cookies) {
  jar = remove_all_spaces(jar);
  new_cookies = remove_all_spaces(new_cookies);
  const TextArray old_items = split_text(jar, ";");
  TextArray merged = split_text(new_cookies, ";");
  // merged grows while the jar is walked, so among the jar's items of one
  // name only the first is taken, and a new cookie beats them all.
  for (const Text& item : old_items) {
    if (!has_cookie(merged, cookie_name(item))) merged.push_back(item);
  }
  Text result;
  for (const Text& item : merged) {
    if (right_text(item, 8) == "=deleted") continue;
    result += item;
    result += "; ";
  }
  result = left_text(result, text_length(result) - 2);
  jar = remove_duplicates(result, "; ");
  return jar;
}

Text cookie_name(std::string_view item) {
  const Pos p = find_text(item, "=");
  return trim_spaces(p != kNotFound ? left_text(item, p - 1) : Text(item));
}

bool has_cookie(const TextArray& items, std::string_view name) {
  for (const Text& item : items) {
    if (cookie_name(item) == name) return true;
  }
  return false;
}

Text remove_duplicates(std::string_view text, std::string_view separator) {
  TextArray seen;
  Text result;
  for (Text& item : split_text(text, separator)) {
    if (index_in_list(seen, item) != kNotFound) continue;
    result += item;
    result += separator;
    seen.push_back(std::move(item));
  }
  return left_text(result, text_length(result) - text_length(separator));
}

Pos index_in_list(const TextArray& items, std::string_view text) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<Pos>(i) + 1;
  }
  return kNotFound;
}

}  // namespace skupix
