// SPDX-License-Identifier: MIT
#include "site/detail/image_address.h"

#include "regex/regex_object.h"
#include "site/detail/site_rules.h"

namespace skupix {

Text normalise_image_url(Text& address, const SiteRules& rules) {
  RegexObject regex;
  // The domain goes in as plain text: its dots match any character.
  const Text pattern = concat(rules.image_domain, "/(.*?)/(.*?)/");
  regex.execute(pattern, address);
  // The matches come from the address as passed; every rewrite acts on the
  // whole address as rewritten so far.
  Text result = address;
  const Pos count = regex.match_count();
  for (Pos i = 1; i <= count; ++i) {
    const Text size_segment = regex.submatch_text(i, 1);
    result = replace_text(result, size_segment, rules.size_segment, 1, kAll, true);
    const Text next_segment = regex.submatch_text(i, 2);
    if (find_text(next_segment, rules.store_segment) != kNotFound) {
      result = replace_text(result, next_segment, rules.store_segment, 1, kAll, true);
    }
  }
  result = multi_replace(result, {{rules.thumb_prefix, "/"}});
  address = result;
  return result;
}

Text strip_url_scheme(Text& address) {
  Text result = address;
  for (const std::string_view marker : {"http://", "https://", "//:", "//"}) {
    result = replace_text(result, marker, "", 1, kAll, true);
  }
  address = result;
  return result;
}

Text multi_replace(std::string_view text, std::initializer_list<ReplacePair> pairs, std::int64_t count, Pos start,
                   bool case_sensitive) {
  const Pos from = start == 0 ? 1 : start;
  Text result(text);
  for (const auto& [find, replacement] : pairs) {
    if (find.empty()) continue;
    result = replace_text(result, find, replacement, from, count, case_sensitive);
  }
  return result;
}

}  // namespace skupix
