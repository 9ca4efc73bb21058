// SPDX-License-Identifier: MIT
// The regex object: the default patterns over fuzzed pages, and fuzzed
// patterns over fuzzed subjects. The first byte picks the mode; a fuzzed
// pattern ends at the first zero byte. Every match must be a part of the
// subject, in order, and a failed execute leaves no matches.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "regex/regex_object.h"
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

void check_matches(const RegexObject& re, std::string_view subject, bool ok) {
  if (!ok) {
    FUZZ_CHECK(re.match_count() == 0);
    FUZZ_CHECK(re.submatch_count() == 0);
    FUZZ_CHECK(re.replace("x").empty());
    return;
  }
  std::size_t searched = 0;  // matches come in order and never overlap
  for (Pos n = 1; n <= re.match_count(); ++n) {
    const Text m = re.match_text(n);
    const std::size_t at = subject.find(m, searched);
    FUZZ_CHECK(at != std::string_view::npos);
    searched = m.empty() ? at : at + m.size();
    // A group inside a look-around may lie outside the match, never outside
    // the subject.
    for (Pos k = 1; k <= re.submatch_count(); ++k) {
      FUZZ_CHECK(subject.find(re.submatch_text(n, k)) != std::string_view::npos);
    }
  }
  FUZZ_CHECK(re.match_text(re.match_count() + 1).empty());
  // Replacing every match by itself gives the subject back.
  FUZZ_CHECK(re.replace("$&") == subject);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned char mode = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool case_sensitive = mode & 0x10;
  const bool multiline = !(mode & 0x20);
  const bool global = !(mode & 0x40);
  const bool quote_escape = mode & 0x80;
  RegexObject re;
  if ((mode & 0x0F) < 3) {
    const Text& pattern = kDefaultPatterns[mode & 0x0F];
    const bool ok = re.execute(pattern, input, case_sensitive, multiline, global, quote_escape);
    // A default pattern compiles, and on pages it never gives up.
    FUZZ_CHECK(ok);
    check_matches(re, input, ok);
    FUZZ_CHECK(re.pattern_text() == pattern);
    return 0;
  }
  const std::size_t cut = input.find('\0');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view subject = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  const bool ok = re.execute(pattern, subject, case_sensitive, multiline, global, quote_escape);
  check_matches(re, subject, ok);
  if (!quote_escape) FUZZ_CHECK(re.pattern_text() == pattern);
  return 0;
}
