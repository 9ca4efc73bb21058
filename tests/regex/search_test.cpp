// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "regex/detail/check_access.h"
#include "regex/detail/search_plan.h"
#include "regex/regex.h"
#include "support/file_bytes.h"
#include "text/gbk.h"
#include "text/text.h"

namespace skupix {
namespace {

using namespace std::chrono_literals;
using namespace skupix::literals;
using regex_detail::SearchPlan;
using skupix::testing::shown;

const Text kMainPattern = "src='(.*?)' data-url=";
const Text kAttributePattern =
    R"re(<div class="item(.*?)" data-sku="(\d+)" data-value="(.*?)">\n\s*?<b></b>\n\s*?)re"
    R"re(<a href="#none" clstag="shangpin.*?">\n\s*?<img data-img="1" src="//(.*?)" width=)re";
const Text kDescriptionPattern = R"re(//img(.*?)\.(jpg|bmp|gif|jpeg|bmp|png))re";

// Every match as "text" or, with groups, "text[group|group]", unset groups
// as "-", joined with " ".
std::string listed(const RegexMatches& m) {
  std::string out;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (i > 0) out += ' ';
    out += m.text(i);
    if (m.group_count() == 0) continue;
    out += '[';
    for (std::size_t k = 1; k <= m.group_count(); ++k) {
      if (k > 1) out += '|';
      out += m.span(i, k).matched ? m.text(i, k) : "-";
    }
    out += ']';
  }
  return out;
}

Text repeated(std::string_view unit, std::size_t times) {
  Text out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// 150 KB of "aaaaaaaaaaaaaaaaaaaab": for "(a+)+$" no start position comes
// near its step budget, all of them together take about a minute.
const Text& many_expensive_starts() {
  static const Text runs = [] {
    Text out;
    while (out.size() < 150 * 1024) out += std::string(20, 'a') + "b";
    return out;
  }();
  return runs;
}

std::u16string u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Which patterns need the guard, and where it goes. Patterns are in PCRE2
// syntax, as the translation writes them.
TEST(RegexSearchPlan, GuardSitsWhereTheCheapPrefixEnds) {
  using Kind = SearchPlan::Kind;
  const struct {
    const char* pattern;
    Kind kind;
    const char* scout;
  } cases[] = {
      // One repeat among plain characters: no callout at all.
      {"src='(.*?)' data-url=", Kind::Plain, ""},
      {R"(//img(.*?)\.(jpg|bmp|gif|jpeg|bmp|png))", Kind::Plain, ""},
      {"x(?<name>[^>]*)y", Kind::Plain, ""},
      {R"([(](.*?)\)x)", Kind::Plain, ""},
      {"a?b?c?(x|y)(.*)z", Kind::Plain, ""},
      {"src='(.*?)'|alt='(.*?)'", Kind::Plain, ""},
      {"", Kind::Plain, ""},
      {"a.*?b.*?c", Kind::Plain, ""},
      {"a|b(.*)c(.*)d", Kind::Plain, ""},
      // The guard before the fourth repeat, every group non-capturing.
      {R"re(<div class="item(.*?)" data-sku="(\d+)" data-value="(.*?)">\n\s*?<b>)re", Kind::Scout,
       R"re(<div class="item(?:.*?)" data-sku="(?:\d+)" data-value="(?:.*?)">\n(?C)\s*?<b>)re"},
      {"a.*b+c[^d]*?d(e*)f", Kind::Scout, "a.*b+c[^d]*?d(?:(?C)e*)f"},
      // Repeated groups, bounded repeats, look-arounds, too many choices and
      // deep nesting end the prefix.
      {"(a+)+$", Kind::Scout, "(?C)(?:a+)+$"},
      {"(?<n>a)*b", Kind::Scout, "(?C)(?:a)*b"},
      {"xa{2,3}b", Kind::Scout, "x(?C)a{2,3}b"},
      {"(?=a).*b", Kind::Scout, "(?C)(?=a).*b"},
      {R"((?:^|(?<=\r))a(.*?)b)", Kind::Scout, R"((?C)(?:^|(?<=\r))a(?:.*?)b)"},
      {"a?b?c?d?e?x", Kind::Scout, "a?b?c?d?(?C)e?x"},
      {"((((a*))))b", Kind::Scout, "(?:(?:(?C)(?:(?:a*))))b"},
      {"(x|y+)z", Kind::Scout, "(?C)(?:x|y+)z"},
      // What the plan does not see through.
      {R"((a)(.*?)\g{1})", Kind::Guarded, ""},
      {"(?i)a(.*?)b", Kind::Guarded, ""},
      {"(?>a+)b", Kind::Guarded, ""},
  };
  for (const auto& c : cases) {
    const SearchPlan plan = regex_detail::plan_search(u16(c.pattern));
    EXPECT_EQ(plan.kind, c.kind) << c.pattern;
    EXPECT_EQ(utf16_to_gbk(plan.scout), c.scout) << c.pattern;
  }

  // The shipped patterns as compiled, JIT included.
  EXPECT_EQ(regex_detail::search_kind(RegexPattern(kMainPattern)), Kind::Plain);
  EXPECT_EQ(regex_detail::search_kind(RegexPattern(kDescriptionPattern)), Kind::Plain);
  EXPECT_EQ(regex_detail::search_kind(RegexPattern(kAttributePattern)), Kind::Scout);
}

// A planned search finds the same matches and groups as one that asks its
// guard at every start position.
TEST(RegexSearch, PlannedSearchAgreesWithTheGuardedOne) {
  const Text crlf_lines = "ab\r\nab\nxab\r";
  const struct {
    Text pattern;
    Text subject;
    RegexFlags flags = {};
  } cases[] = {
      {kAttributePattern,
       "<div class=\"item  sel\" data-sku=\"12\" data-value=\"红\">\n <b></b>\n <a href=\"#none\" clstag=\"shangpin|x\">\n"
       " <img data-img=\"1\" src=\"//a/b.jpg\" width=1><div class=\"item\" data-sku=\"x\"><div class=\"item\" "
       "data-sku=\"3\" data-value=\"\">\n<b></b>\n<a href=\"#none\" clstag=\"shangpin\">\n<img data-img=\"1\" "
       "src=\"//c.jpg\" width="_gbk},
      {"a(.*?)b(.*?)c", "a1b2c a3b c ab c abc"},
      {"(x)|y(z)?", "x y yz"},
      {"(?<q>['\"])(.*?)'", "'a' \"b' 'c"},
      {"(?<=(\\d))(\\w+)", "1ab 2cd"},
      {"^(a)(b?)", crlf_lines},
      {"(b)$", crlf_lines},
      {"(a*)(b*)", "aab"},
      {"(中)(.*?)(文)+"_gbk, "中x文文 中文"_gbk, {.case_sensitive = true}},
      {"((Ａ)+)"_gbk, "ａＡa"_gbk},
      {"(.)(.*?)x{2}", gbk("😀ab😀xx")},
  };
  for (const auto& c : cases) {
    const RegexSubject subject(c.subject);
    const RegexResult planned = regex_search(RegexPattern(c.pattern, c.flags), subject);
    const RegexResult guarded = regex_search(regex_detail::guarded_regex_pattern(c.pattern, c.flags), subject);
    ASSERT_TRUE(planned.ok()) << c.pattern;
    ASSERT_TRUE(guarded.ok()) << c.pattern;
    EXPECT_FALSE(planned.matches.empty()) << c.pattern;
    EXPECT_EQ(listed(planned.matches), listed(guarded.matches)) << c.pattern << " on " << shown(c.subject);
  }
}

// Minified pages: the shipped patterns keep finding their images next to
// long lines full of near misses.
TEST(RegexSearch, ShippedPatternsOnMinifiedPages) {
  Text thumbnails;
  for (int i = 1; i <= 5; ++i) {
    thumbnails += "<li><img src='//img.test/n5/s54x54_jfs/t1/" + std::to_string(i) + ".jpg' data-url='t" +
                  std::to_string(i) + "'></li>\n";
  }
  // Tags of 44 bytes, as on a real page.
  auto tag = [](int i) {
    std::string n = std::to_string(100000 + i).substr(1);
    return "<img src='//cdn.test/pic/0" + n + ".png' alt=''>";
  };
  Text long_line;  // 88 KB
  for (int i = 0; i < 2000; ++i) long_line += tag(i);
  Text minified = thumbnails;  // one line of 66 KB
  std::erase(minified, '\n');
  for (int i = 0; i < 1500; ++i) minified += tag(i);
  Text description = "<div class='ssd'>";  // 150 KB, three images
  for (int i = 1; i <= 3; ++i) description += "<img src=\"//img30.test/desc/" + std::to_string(i) + ".jpg\">";
  while (description.size() < 150 * 1024) description += "<a href=\"//img.test/list?p=7\">more</a>";

  Text swatches;  // the attribute layout without its line breaks, 200 KB
  while (swatches.size() < 200 * 1024) {
    swatches +=
        "<div class=\"item  selected\" data-sku=\"4577199\" data-value=\"白色\"> <b></b> <a href=\"#none\" "
        "clstag=\"shangpin|keycount|product|yanse\"> <img data-img=\"1\" src=\"//img.test/n9/b.jpg\" width=\"40\">"
        "<p>商品介绍</p>"_gbk;
  }

  const struct {
    const char* what;
    const Text& pattern;
    Text page;
    std::size_t images;
  } cases[] = {
      {"thumbnails, then an 88 KB line", kMainPattern, thumbnails + long_line, 5},
      {"an 88 KB line, then thumbnails", kMainPattern, long_line + "\n" + thumbnails, 5},
      {"66 KB in one line", kMainPattern, minified, 5},
      {"description, 150 KB in one line", kDescriptionPattern, description, 3},
      {"swatches, 200 KB in one line", kAttributePattern, swatches, 0},
  };
  for (const auto& c : cases) {
    const RegexResult found = regex_search(RegexPattern(c.pattern), RegexSubject(c.page));
    EXPECT_EQ(found.outcome, RegexOutcome::Ok) << c.what;
    EXPECT_EQ(found.matches.size(), c.images) << c.what;
  }
}

// A start position over its step budget is given up on by itself: the
// matches before and after it stay, and the outcome says it gave up.
TEST(RegexSearch, ExpensiveStartGivesUpAndKeepsTheOtherMatches) {
  RegexSearchOptions options;
  options.limits.steps_per_start = 100'000;
  const RegexResult found =
      regex_search(RegexPattern("(x+x+)+y|img\\d"), RegexSubject("img1 " + std::string(40, 'x') + " img2"), options);
  EXPECT_EQ(found.outcome, RegexOutcome::GaveUp);
  EXPECT_EQ(listed(found.matches), "img1[-] img2[-]");

  // With the shipped budget the classic runaway gives up as well.
  const RegexResult forty = regex_search(RegexPattern("(a+)+$"), RegexSubject(std::string(40, 'a') + "b"));
  EXPECT_EQ(forty.outcome, RegexOutcome::GaveUp);
  EXPECT_TRUE(forty.matches.empty());
}

// Many expensive start positions: each under its budget, or each skipped
// over it. The time limit ends the search, which would otherwise take about
// a minute or more; the matches before stay.
TEST(RegexSearch, TimeLimitEndsASearchOfManyExpensiveStarts) {
  const struct {
    const char* pattern;
    Text subject;
  } cases[] = {
      {"img\\d|(a+)+$", "img1 img2 " + many_expensive_starts()},
      {"img\\d|(\\w+\\s?)+$", "img1 img2 " + std::string(5000, 'w') + " word word !"},
  };
  RegexSearchOptions options;
  options.limits.time_limit = 200ms;
  for (const auto& c : cases) {
    const RegexResult found = regex_search(RegexPattern(c.pattern), RegexSubject(c.subject), options);
    EXPECT_EQ(found.outcome, RegexOutcome::GaveUp) << c.pattern;
    EXPECT_EQ(listed(found.matches), "img1[-] img2[-]") << c.pattern;
  }
}

// A stop ends a long search in the middle; a pause held in the interrupt
// is no search time.
TEST(RegexSearch, InterruptStopsAndPausesALongSearch) {
  std::atomic<bool> stop{false};
  RegexSearchOptions options;
  options.limits.time_limit = std::chrono::hours(1);
  options.interrupted = [&stop] { return stop.load(); };
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(100ms);
    stop = true;
  });
  const RegexResult stopped =
      regex_search(RegexPattern("img\\d|(a+)+$"), RegexSubject("img1 img2 " + many_expensive_starts()), options);
  stopper.join();
  EXPECT_EQ(stopped.outcome, RegexOutcome::Interrupted);
  EXPECT_EQ(listed(stopped.matches), "img1[-] img2[-]");

  // Some tens of milliseconds of matching, and a pause longer than the
  // time limit at the first question.
  int asked = 0;
  options.limits.time_limit = 1000ms;
  options.interrupted = [&asked] {
    if (asked++ == 0) std::this_thread::sleep_for(1500ms);
    return false;
  };
  const RegexResult paused =
      regex_search(RegexPattern("(a+)+$"), RegexSubject(repeated("aaaaaaaaaaaaaaaaaaab", 20)), options);
  EXPECT_GT(asked, 1);
  EXPECT_EQ(paused.outcome, RegexOutcome::Ok);
}

TEST(RegexSearch, MatchesAreByteRangesOfTheSubject) {
  RegexMatches matches;
  {
    const RegexSubject subject("中文ab 字(x)"_gbk);
    const RegexResult found = regex_search(RegexPattern("(文)(q)?(a)|(\\(x\\))"_gbk), subject);
    ASSERT_TRUE(found.ok());
    matches = found.matches;
  }
  // The matches keep their subject.
  ASSERT_EQ(matches.size(), 2u);
  ASSERT_EQ(matches.group_count(), 4u);
  EXPECT_EQ(matches.span(0).begin, 2u);
  EXPECT_EQ(matches.span(0).end, 5u);
  EXPECT_EQ(matches.text(0, 1), "文"_gbk);
  EXPECT_FALSE(matches.span(0, 2).matched);
  EXPECT_EQ(matches.text(0, 2), "");
  EXPECT_EQ(matches.span(1, 4).begin, 9u);
  EXPECT_EQ(matches.text(1, 4), "(x)");
  EXPECT_FALSE(matches.span(2).matched);
  EXPECT_FALSE(matches.span(0, 5).matched);

  for (const Text pattern : {"(a", "(*CR)a"}) {
    const RegexPattern invalid(pattern);
    EXPECT_FALSE(invalid.valid()) << pattern;
    EXPECT_EQ(invalid.text(), pattern);
    const RegexResult none = regex_search(invalid, RegexSubject("aaa"));
    EXPECT_EQ(none.outcome, RegexOutcome::InvalidPattern) << pattern;
    EXPECT_TRUE(none.matches.empty()) << pattern;
  }
  EXPECT_EQ(regex_search(RegexPattern(), RegexSubject("a")).outcome, RegexOutcome::InvalidPattern);
}

// The shared cache keeps patterns apart by their flags.
TEST(RegexSearch, CachedPatternsKeepTheirFlags) {
  const RegexSubject subject("A a \"1\" #引号2#引号"_gbk);
  auto found = [&](const Text& pattern, RegexFlags flags) {
    return listed(regex_search(cached_regex_pattern(pattern, flags), subject).matches);
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(found("a", {}), "A a");
    EXPECT_EQ(found("a", {.case_sensitive = true}), "a");
    EXPECT_EQ(found("#引号\\d#引号"_gbk, {}), "#引号2#引号"_gbk);
    EXPECT_EQ(found("#引号\\d#引号"_gbk, {.quote_escape = true}), "\"1\"");
  }
}

// One pattern and one subject searched from several threads at once.
TEST(RegexSearch, PatternAndSubjectAreShared) {
  const RegexPattern pattern(kAttributePattern);
  const RegexSubject subject(
      repeated("<div class=\"item\" data-sku=\"7\" data-value=\"v\">\n<b></b>\n<a href=\"#none\" clstag=\"shangpin\">\n"
               "<img data-img=\"1\" src=\"//p/q.jpg\" width=\n",
               2000));
  std::vector<std::size_t> counts(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      const RegexResult found = regex_search(pattern, subject);
      counts[t] = found.ok() && found.matches.text(1999, 4) == "p/q.jpg" ? found.matches.size() : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counts, std::vector<std::size_t>(4, 2000));
}

}  // namespace
}  // namespace skupix
