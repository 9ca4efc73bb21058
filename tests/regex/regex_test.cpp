// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "regex/regex_object.h"
#include "support/file_bytes.h"
#include "text/gbk.h"
#include "text/text.h"

namespace skupix {
namespace {

using namespace std::string_literals;
using namespace skupix::literals;

using skupix::testing::shown;

// Every whole match of the last execute, joined with "|".
std::string all_matches(const RegexObject& re) {
  // Match numbers start at 1. No match and one empty match both give an empty string here, so a
  // caller has to compare match_count() as well. Two empty matches give "|".
  std::string out;
  for (Pos n = 1; n <= re.match_count(); ++n) {
    if (n > 1) out += '|';
    out += re.match_text(n);
  }
  return out;
}

// check passes all three to execute explicitly, so these values, not the defaults of execute,
// apply to a case that names no flags.
struct Flags {
  bool case_sensitive = false;
  bool multiline = true;
  bool global = true;
};

// count and expected are both needed: "x*" on an empty subject has one match and "a[]" on "a" has
// none, yet both join to "". flags comes last so that a case can leave it out or set one member by
// name.
struct MatchCase {
  std::string what;
  Text pattern;
  Text subject;
  Pos count;             // number of matches
  std::string expected;  // all matches joined with "|"
  Flags flags = {};
};

// Each case gets a new RegexObject, so no matches carry over from the case before. execute must
// return true even where count is 0, because finding nothing is a success. The EXPECT macros let
// the remaining cases run after a failure.
void check(const MatchCase& c) {
  RegexObject re;
  const bool ok = re.execute(c.pattern, c.subject, c.flags.case_sensitive, c.flags.multiline, c.flags.global);
  EXPECT_TRUE(ok) << c.what << ": pattern " << shown(c.pattern);
  EXPECT_EQ(re.match_count(), c.count) << c.what << ": pattern " << shown(c.pattern) << " on " << shown(c.subject)
                                       << ", matches " << shown(all_matches(re));
  EXPECT_EQ(all_matches(re), c.expected) << c.what << ": pattern " << shown(c.pattern) << " on " << shown(c.subject);
}

// The full-width case also shows that the text reported is the subject's own spelling, not the
// pattern's.
TEST(RegexObject, DefaultFlagsIgnoreCaseFindEveryMatchAndKeepLines) {
  const MatchCase cases[] = {
      {"case ignored by default", "src='(.*?)' data-url=", "<img SRC='a.jpg' DATA-URL='x'>", 1,
       "SRC='a.jpg' DATA-URL="},
      {"every match by default", "b.", "b1 b2 b3", 3, "b1|b2|b3"},
      {"dot stops at a line feed", "a(.*?)b", "a\nb", 0, ""},
      {"an explicit \\n crosses it", "a\\n(.*?)b", "a\nb", 1, "a\nb"},
      {"dot takes a carriage return", "a.b", "a\rb", 1, "a\rb"},
      {"case_sensitive", "A", "aA", 1, "A", {.case_sensitive = true}},
      {"not global: first match only", "b.", "b1 b2", 1, "b1", {.global = false}},
      {"case folding beyond ASCII", "ａ"_gbk, "Ａ"_gbk, 1, "Ａ"_gbk},
  };
  for (const auto& c : cases) check(c);
}

TEST(RegexObject, LineAnchors) {
  // Without multiline, $ does not match before a final line feed either, which PCRE2 would allow
  // by default. That is why "a$" finds nothing in "a\n".
  const Flags single{.multiline = false};
  const MatchCase cases[] = {
      {"^ after a line feed", "^b", "a\nb", 1, "b"},
      {"^ after a carriage return", "^b", "a\rb", 1, "b"},
      {"$ before a carriage return", "a$", "a\r\nb", 1, "a"},
      {"$ before a line feed", "a$", "a\nb", 1, "a"},
      {"^ also after a final line feed", "^", "a\n", 2, "|"},
      {"^ in a class is not an anchor", "[\\^^]", "^", 1, "^"},
      {"$ in a class is not an anchor", "a[$]", "a$", 1, "a$"},
      {"single-line ^ only at the start", "^b", "a\nb", 0, "", single},
      {"single-line $ only at the very end", "a$", "a\n", 0, "", single},
      {"single-line $ at the end", "a$", "ba", 1, "a", single},
  };
  for (const auto& c : cases) check(c);
}

// Escapes and classes that PCRE2 would read differently from ECMAScript.
TEST(RegexObject, EcmaScriptEscapesAndClasses) {
  // Some subjects are split into adjacent literals because a \x escape takes every hex digit that
  // follows: "\x0Bb" would be read as one escape, not as U+000B and a b. The s suffix keeps the
  // NUL inside "a\0b", where a plain literal would end at it when turned into a string.
  const MatchCase cases[] = {
      {"\\v is U+000B only", "a\\vb",
       "a\nb a\x0B"
       "b",
       1,
       "a\x0B"
       "b"},
      {"\\a is the letter", "\\a",
       "\x07"
       "a",
       1, "a"},
      {"\\e is the letter", "\\e",
       "\x1B"
       "e",
       1, "e"},
      {"\\h is the letter", "\\h", " h", 1, "h"},
      {"\\Q and \\E are letters", "\\Qa.b\\E", "QaxbE", 1, "QaxbE"},
      {"\\K is the letter", "a\\Kb", "aKb ab", 1, "aKb"},
      {"\\x with two hex digits", "\\x41", "A", 1, "A"},
      {"\\x without them is x", "\\x4", "x4 \x04", 1, "x4"},
      {"\\u with four hex digits", "\\u0041", "A", 1, "A"},
      {"\\u names a non-ASCII character", "\\u4e2d", "中"_gbk, 1, "中"_gbk},
      {"\\u surrogate pair", "\\ud83d\\ude00", gbk("😀"), 1, gbk("😀")},
      {"\\u without them is u", "\\u00", "u00", 1, "u00"},
      {"\\cJ is a line feed", "a\\cJb", "a\nb", 1, "a\nb"},
      {"\\0 is NUL", "a\\0b", "a\0b"s, 1, "a\0b"s},
      {"back reference", "(a)\\1", "aa", 1, "aa"},
      {"reference to an unset group is empty", "(a)?\\1b", "b", 1, "b"},
      {"too few groups: octal", "(a)\\2", "a\x02", 1, "a\x02"},
      {"too few groups: \\8 is 8", "\\8", "8", 1, "8"},
      {"an empty class matches nothing", "a[]", "a", 0, ""},
      {"[^] matches a line feed", "a[^]b", "a\nb", 1, "a\nb"},
      {"[ inside a class is a character", "[[:a]+", "a:[", 1, "a:["},
      {"\\b in a class is backspace", "[\\b]", "b\x08", 1, "\x08"},
      {"\\s is ASCII only", "\\s", "　"_gbk, 0, ""},
      {"\\d is ASCII only", "\\d", "１"_gbk, 0, ""},
      {"\\w is ASCII only", "\\w+", "中a_1"_gbk, 1, "a_1"},
      {"escaped non-ASCII stands for itself", "\\中"_gbk, "中"_gbk, 1, "中"_gbk},
  };
  for (const auto& c : cases) check(c);
}

// An empty match has to move the search on, or it would find the same place forever. In "baaa",
// "a*" matches empty at 0, steps to 1, takes "aaa" up to 4 and matches empty at the end: "|aaa|".
// In "aab" it takes "aa", then matches empty before the b and again after it: "aa||". Stepping by
// bytes would give a third match inside a two-byte character.
TEST(RegexObject, GlobalStepsOneCharacterAfterAnEmptyMatch) {
  const MatchCase cases[] = {
      {"empty, then non-empty, then empty", "a*", "baaa", 3, "|aaa|"},
      {"empty match right after a match", "a*", "aab", 3, "aa||"},
      {"a two-byte character is one step", "x*", "中"_gbk, 2, "|"},
      {"a four-byte character is one step", "x*", gbk("😀"), 2, "|"},
      {"empty subject", "x*", "", 1, ""},
  };
  for (const auto& c : cases) check(c);
}

// The subject is five bytes in GBK, and "." has to find three characters in it.
TEST(RegexObject, GbkCharactersAreWholeCharacters) {
  RegexObject re;
  ASSERT_TRUE(re.execute("(.)", "中a文"_gbk));
  ASSERT_EQ(re.match_count(), 3);
  EXPECT_EQ(re.submatch_text(1, 1), "中"_gbk);
  EXPECT_EQ(re.submatch_text(2, 1), "a");
  EXPECT_EQ(re.submatch_text(3, 1), "文"_gbk);

  // A four-byte GB18030 character is one character too.
  ASSERT_TRUE(re.execute("^(.)$", gbk("😀")));
  ASSERT_EQ(re.match_count(), 1);
  EXPECT_EQ(re.submatch_text(1, 1), gbk("😀"));

  // Bytes that are not GBK come back as they were, not as "?".
  ASSERT_TRUE(re.execute("a(.)", "a\xFF"));
  ASSERT_EQ(re.match_count(), 1);
  EXPECT_EQ(re.submatch_text(1, 1), "\xFF");
}

TEST(RegexObject, QuoteEscape) {
  RegexObject re;
  const Text pattern = "x=#引号(\\d+)#引号"_gbk;
  // The arguments after the subject are case_sensitive, multiline, global and the quote flag. With
  // the last one set, each marker in the pattern stands for a double quote.
  ASSERT_TRUE(re.execute(pattern, "x=\"42\"", false, true, true, true));
  ASSERT_EQ(re.match_count(), 1);
  EXPECT_EQ(re.submatch_text(1, 1), "42");
  // pattern_text() gives the pattern after the markers are replaced, not the text passed in.
  EXPECT_EQ(re.pattern_text(), "x=\"(\\d+)\"");

  // Without the flag the marker is matched literally.
  ASSERT_TRUE(re.execute(pattern, "x=\"42\" x=#引号7#引号"_gbk));
  ASSERT_EQ(re.match_count(), 1);
  EXPECT_EQ(re.submatch_text(1, 1), "7");
  EXPECT_EQ(re.pattern_text(), pattern);
}

// Queries outside the valid range return an empty text or 0 and do not fail, also on an object
// that has never run execute.
TEST(RegexObject, OutOfRangeAndEmptyQueries) {
  RegexObject fresh;
  EXPECT_EQ(fresh.match_count(), 0);
  EXPECT_EQ(fresh.submatch_count(), 0);
  EXPECT_EQ(fresh.match_text(1), "");
  EXPECT_EQ(fresh.submatch_text(1, 1), "");
  EXPECT_EQ(fresh.pattern_text(), "");

  RegexObject re;
  ASSERT_TRUE(re.execute("(a)(b)?", "a ab"));
  ASSERT_EQ(re.match_count(), 2);
  // This counts the groups of the pattern, including one that took no part in a match.
  EXPECT_EQ(re.submatch_count(), 2);
  for (const Pos n : {Pos{0}, Pos{-1}, Pos{3}}) {
    EXPECT_EQ(re.match_text(n), "") << n;
    EXPECT_EQ(re.submatch_text(n, 1), "") << n;
  }
  // Group 0 is not the whole match here, as it is in many regex interfaces; the whole match comes
  // from match_text only.
  for (const Pos k : {Pos{0}, Pos{-1}, Pos{3}}) EXPECT_EQ(re.submatch_text(1, k), "") << k;
  // Group 2 took no part in the first match.
  EXPECT_EQ(re.submatch_text(1, 2), "");
  EXPECT_EQ(re.submatch_text(2, 2), "b");

  // An execute that finds nothing still replaces the earlier matches, and submatch_count() falls
  // to 0 although the pattern has two groups.
  ASSERT_TRUE(re.execute("(a)(b)", "xyz"));
  EXPECT_EQ(re.match_count(), 0);
  EXPECT_EQ(re.submatch_count(), 0);
}

TEST(RegexObject, InvalidPatternFailsAndDropsEarlierMatches) {
  RegexObject re;
  ASSERT_TRUE(re.execute("a", "aaa"));
  ASSERT_EQ(re.match_count(), 3);
  // "(*CR)a" would be a valid PCRE2 pattern that sets the newline convention. In ECMAScript syntax
  // it is a repeat with nothing before it, so it must be refused and not passed through.
  for (const Text pattern : {"(a", "a)", "[a", "a{2,1}", "*a", "a\\", "(*CR)a"}) {
    EXPECT_FALSE(re.execute(pattern, "aaa")) << pattern;
    EXPECT_EQ(re.match_count(), 0) << pattern;
    EXPECT_EQ(re.submatch_count(), 0) << pattern;
    EXPECT_EQ(re.match_text(1), "") << pattern;
  }
}

// A pattern that backtracks without end gives up and fails as an invalid
// pattern does: no matches, the earlier ones dropped, the pattern readable.
// (regex_search keeps what such a search found; see search_test.cpp, also
// for the time limit over many expensive start positions.)
TEST(RegexObject, RunawayBacktrackingGivesUpAndFails) {
  // The b keeps $ from matching after the run, so the matcher tries each way to split the run into
  // groups. For 40 letters and "(a+)+" that is 2^39 ways.
  const Text forty = std::string(40, 'a') + "b";
  // The page puts about 150 KB of cheap start positions before the runaway one: no line of it ends
  // in an a, so "(a+)+$" fails quickly there.
  Text page;
  while (page.size() < 150 * 1024) page += "<li><img src='//x/a.jpg' data-url='q'></li>\n";
  const struct {
    const char* pattern;
    Text subject;
  } cases[] = {
      {"(a+)+$", forty},
      {"(a|a)+$", forty},
      {"(a+)+$", page + forty},
  };
  for (const auto& c : cases) {
    RegexObject re;
    // Three matches are put in place first, so that the count of 0 below shows they were dropped.
    ASSERT_TRUE(re.execute("a", "aaa"));
    EXPECT_FALSE(re.execute(c.pattern, c.subject)) << c.pattern;
    EXPECT_EQ(re.outcome(), RegexOutcome::GaveUp) << c.pattern;
    EXPECT_EQ(re.match_count(), 0) << c.pattern;
    EXPECT_EQ(re.pattern_text(), c.pattern);
    // The same pattern runs where it does not run away.
    EXPECT_TRUE(re.execute(c.pattern, "aaa word")) << c.pattern;
    // The outcome belongs to the last execute, so an earlier GaveUp does not stick. "aaa word" has
    // no a before its end, so this run succeeds without a match.
    EXPECT_EQ(re.outcome(), RegexOutcome::Ok) << c.pattern;
  }
}

// The interrupt is asked while a long execute matches, and a true answer
// ends it; an interrupt that lets the execute run changes nothing.
TEST(RegexObject, InterruptEndsALongExecute) {
  Text runs;
  while (runs.size() < 150 * 1024) runs += std::string(20, 'a') + "b";
  int asked = 0;
  RegexObject re;
  // The third question gets the first true answer. A count of exactly 3 afterwards shows that the
  // execute asked repeatedly and did not ask again once told to stop.
  re.set_interrupt([&asked] { return ++asked == 3; });
  EXPECT_FALSE(re.execute("(a+)+$", runs));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(re.outcome(), RegexOutcome::Interrupted);
  EXPECT_EQ(re.match_count(), 0);
  // A copy keeps the interrupt.
  RegexObject copy = re;
  // The lambda holds asked by reference, so the copy counts in the same variable, which has to
  // start again from 0.
  asked = 0;
  EXPECT_FALSE(copy.execute("(a+)+$", runs));
  EXPECT_EQ(asked, 3);

  Text page;
  for (int i = 0; i < 20000; ++i) page += "<li><img src='//x/" + std::to_string(i) + ".jpg' data-url='q'></li>\n";
  re.set_interrupt([] { return false; });
  ASSERT_TRUE(re.execute("src='(.*?)' data-url=", page));
  EXPECT_EQ(re.match_count(), 20000);
  // Matches count from 1 and the file names from 0, so match 20000 is 19999.jpg.
  EXPECT_EQ(re.submatch_text(20000, 1), "//x/19999.jpg");
}

TEST(RegexObject, CopyKeepsTheMatchesOfItsExecute) {
  RegexObject re;
  ASSERT_TRUE(re.execute("(b)", "abc"));
  RegexObject copy(re);
  // The failed execute clears re only; the copy keeps its own matches and pattern.
  ASSERT_FALSE(re.execute("(", "zzz"));
  EXPECT_EQ(copy.match_count(), 1);
  EXPECT_EQ(copy.submatch_text(1, 1), "b");
  RegexObject moved(std::move(copy));
  EXPECT_EQ(moved.match_text(1), "b");
  // copy was moved from above, and assigning to it makes it usable again.
  copy = moved;
  EXPECT_EQ(copy.pattern_text(), "(b)");
}

// Pages of several megabytes: a pattern that backtracks once per character
// needs far more JIT stack than the first size offers.
TEST(RegexObject, LargePages) {
  Text page;
  while (page.size() < 5 * 1024 * 1024) page += "ab";
  page += "c";
  RegexObject re;
  ASSERT_TRUE(re.execute("(a|b)*c", page));
  ASSERT_EQ(re.match_count(), 1);
  // The match starts at the first byte and runs to the closing c, so it is as long as the page.
  EXPECT_EQ(re.match_text(1).size(), page.size());
  // A repeated group keeps its last round, here the b just before the c.
  EXPECT_EQ(re.submatch_text(1, 1), "b");

  Text images;
  const Text line = "<li><img src='//x/a.jpg' data-url='q'></li>\n";
  while (images.size() < 5 * 1024 * 1024) images += line;
  ASSERT_TRUE(re.execute("src='(.*?)' data-url=", images));
  // images is built from whole lines with one match each, so the division is exact.
  EXPECT_EQ(re.match_count(), static_cast<Pos>(images.size() / line.size()));
  EXPECT_EQ(re.submatch_text(re.match_count(), 1), "//x/a.jpg");
}

// The shipped patterns over a saved product page.
TEST(RegexObject, DefaultPatternsOnRealPage) {
  const std::filesystem::path file = std::filesystem::path(SKUPIX_REALPAGES_DIR) / "item-3888216-2018-gbk.html";
  std::ifstream in(file, std::ios::binary);
  // Without the saved page the test is skipped, not failed.
  if (!in) GTEST_SKIP() << "no saved page at " << file;
  const Text page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  RegexObject re;
  ASSERT_TRUE(re.execute("src='(.*?)' data-url=", page));
  ASSERT_EQ(re.match_count(), 8);
  for (Pos n = 1; n <= 8; ++n) {
    // find_text counts positions from 1, so a result of 1 means that the text begins with the
    // prefix.
    EXPECT_EQ(find_text(re.submatch_text(n, 1), "//img11.360buyimg.com/n5/s54x54_jfs/"), 1) << n;
  }

  const Text attribute =
      R"re(<div class="item(.*?)" data-sku="(\d+)" data-value="(.*?)">\n\s*?<b></b>\n\s*?<a href="#none" clstag="shangpin.*?">\n\s*?<img data-img="1" src="//(.*?)" width=)re";
  // The length pins the raw literal, so an accidental change to its spaces or escapes shows here
  // and not as a puzzling match count.
  ASSERT_EQ(attribute.size(), 159u);
  ASSERT_TRUE(re.execute(attribute, page));
  ASSERT_EQ(re.match_count(), 3);
  EXPECT_EQ(re.submatch_count(), 4);
  EXPECT_EQ(re.submatch_text(1, 2), "4577199");
  EXPECT_EQ(re.submatch_text(2, 2), "5305784");
  EXPECT_EQ(re.submatch_text(3, 2), "3458011");
  for (Pos n = 1; n <= 3; ++n) {
    EXPECT_FALSE(re.submatch_text(n, 3).empty()) << n;
    // The "//" stands outside group 4, so the address in it starts at the host name.
    EXPECT_EQ(find_text(re.submatch_text(n, 4), "img"), 1) << shown(re.submatch_text(n, 4));
  }

  ASSERT_TRUE(re.execute("//img(.*?)\\.(jpg|bmp|gif|jpeg|bmp|png)", page));
  EXPECT_GT(re.match_count(), 8);
  // The match count has to be above 8 before this loop, so it cannot pass by having nothing to
  // check.
  for (Pos n = 1; n <= re.match_count(); ++n) EXPECT_EQ(find_text(re.match_text(n), "//img"), 1) << n;
}

}  // namespace
}  // namespace skupix
