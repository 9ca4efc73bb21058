// SPDX-License-Identifier: MIT
// The regex search: the default patterns over fuzzed pages, and fuzzed
// patterns over fuzzed subjects. The first byte picks the mode; a fuzzed
// pattern ends at the first zero byte. Every match must be a part of the
// subject, in order; a search as planned must find the matches the same
// pattern guarded at every start position finds; an invalid pattern finds
// nothing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "regex/detail/check_access.h"
#include "regex/regex.h"
#include "text/text.h"

namespace {

using namespace skupix;

// The default patterns of the pattern configuration.
const Text kDefaultPatterns[] = {
    "src='(.*?)' data-url=",
    R"re(<div class="item(.*?)" data-sku="(\d+)" data-value="(.*?)">\n\s*?<b></b>\n\s*?)re"
    R"re(<a href="#none" clstag="shangpin.*?">\n\s*?<img data-img="1" src="//(.*?)" width=)re",
    R"re(//img(.*?)\.(jpg|bmp|gif|jpeg|bmp|png))re",
};

void check_matches(const RegexResult& result, std::string_view subject) {
  const RegexMatches& m = result.matches;
  std::size_t previous_end = 0;  // matches come in order and never overlap
  for (std::size_t i = 0; i < m.size(); ++i) {
    const RegexMatches::Span whole = m.span(i);
    FUZZ_CHECK(whole.matched);
    FUZZ_CHECK(whole.begin >= previous_end && whole.begin <= whole.end && whole.end <= subject.size());
    FUZZ_CHECK(m.text(i) == subject.substr(whole.begin, whole.end - whole.begin));
    previous_end = whole.end;
    // A group inside a look-around may lie outside the match, never outside
    // the subject.
    for (std::size_t k = 1; k <= m.group_count(); ++k) {
      const RegexMatches::Span group = m.span(i, k);
      if (group.matched) FUZZ_CHECK(group.begin <= group.end && group.end <= subject.size());
    }
  }
  FUZZ_CHECK(!m.span(m.size()).matched);
}

// Whole matches only: for a repeated possessive group PCRE2's JIT can
// report a group value left from an earlier start position ("(a+)*+$" on
// "xaab"), and then differently in the two forms.
bool same_matches(const RegexMatches& a, const RegexMatches& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.span(i).begin != b.span(i).begin || a.span(i).end != b.span(i).end) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned char mode = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const RegexFlags flags{
      .case_sensitive = (mode & 0x10) != 0, .multiline = (mode & 0x20) == 0, .quote_escape = (mode & 0x80) != 0};
  RegexSearchOptions options;
  options.global = (mode & 0x40) == 0;
  // Runaway fuzzed patterns give up sooner than in the product.
  options.limits.steps_per_start = 200'000;
  options.limits.time_limit = std::chrono::milliseconds(100);

  if ((mode & 0x0F) < 3) {
    const Text& pattern = kDefaultPatterns[mode & 0x0F];
    const RegexPattern compiled(pattern, flags);
    const RegexResult result = regex_search(compiled, RegexSubject(input), options);
    // A default pattern compiles, and on pages it never gives up.
    FUZZ_CHECK(compiled.valid() && result.ok());
    FUZZ_CHECK(compiled.text() == pattern);
    check_matches(result, input);
    return 0;
  }
  const std::size_t cut = input.find('\0');
  const std::string_view pattern = input.substr(0, cut);
  const RegexSubject subject(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1));
  const RegexPattern compiled(pattern, flags);
  const RegexResult result = regex_search(compiled, subject, options);
  if (!flags.quote_escape) FUZZ_CHECK(compiled.text() == pattern);
  if (!compiled.valid()) {
    FUZZ_CHECK(result.outcome == RegexOutcome::InvalidPattern && result.matches.empty());
    return 0;
  }
  FUZZ_CHECK(result.outcome != RegexOutcome::InvalidPattern);
  check_matches(result, subject.text());
  const RegexResult reference = regex_search(regex_detail::guarded_regex_pattern(pattern, flags), subject, options);
  if (result.ok() && reference.ok()) FUZZ_CHECK(same_matches(result.matches, reference.matches));
  return 0;
}
