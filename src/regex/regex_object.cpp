// SPDX-License-Identifier: MIT
#include "regex/regex_object.h"

#include <utility>

namespace skupix {

bool RegexObject::execute(std::string_view pattern, std::string_view subject, bool case_sensitive, bool multiline,
                          bool global, bool quote_escape) {
  pattern_ = cached_regex_pattern(
      pattern, {.case_sensitive = case_sensitive, .multiline = multiline, .quote_escape = quote_escape});
  RegexSearchOptions options;
  options.global = global;
  options.interrupted = interrupted_;
  RegexResult result = regex_search(pattern_, RegexSubject(subject), options);
  outcome_ = result.outcome;
  matches_ = result.ok() ? std::move(result.matches) : RegexMatches();
  return result.ok();
}

void RegexObject::set_interrupt(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }

Pos RegexObject::match_count() const { return static_cast<Pos>(matches_.size()); }

Text RegexObject::match_text(Pos n) const {
  if (n < 1) return {};
  return matches_.text(static_cast<std::size_t>(n - 1));
}

Text RegexObject::submatch_text(Pos n, Pos k) const {
  if (n < 1 || k < 1) return {};
  return matches_.text(static_cast<std::size_t>(n - 1), static_cast<std::size_t>(k));
}

Pos RegexObject::submatch_count() const { return matches_.empty() ? 0 : static_cast<Pos>(matches_.group_count()); }

}  // namespace skupix
