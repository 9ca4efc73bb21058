// SPDX-License-Identifier: MIT
#include "text/text.h"

#include <gtest/gtest.h>

#include "text/gbk.h"

namespace skupix {
namespace {

using namespace std::string_literals;

// "ab", the two-byte character 啊 (B0 A1), "c".
const Text kMixed = "ab\xB0\xA1"s + "c";

// Positions count from 1 and lengths count bytes: mid_text("abcde", 2, 3) starts at b and gives
// "bcd". A length past the end is cut to what is there, so (4, 9) gives "de", but position 0 is
// not moved up to 1 and gives empty text.
TEST(TextSlices, LeftRightMid) {
  struct Case {
    Text got, want;
  } cases[] = {
      {left_text("abc", 2), "ab"}, {left_text("abc", 9), "abc"},     {left_text("abc", 0), ""},
      {left_text("abc", -1), ""},  {right_text("abc", 2), "bc"},     {right_text("abc", 9), "abc"},
      {right_text("abc", 0), ""},  {mid_text("abcde", 2, 3), "bcd"}, {mid_text("abcde", 4, 9), "de"},
      {mid_text("abc", 0, 2), ""}, {mid_text("abc", 4, 1), ""},      {mid_text("abc", 1, 0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // The bytes are a, b, B0, A1, c, so the length is 5 although there are only four characters.
  EXPECT_EQ(text_length(kMixed), 5);
}

// Results are byte positions counted from 1, and -1 means not found. In kMixed the c is the fourth
// character but the fifth byte, hence 5. An empty search text is found at the start of "abc" but
// not in empty text.
TEST(FindText, Cases) {
  struct Case {
    Text text, what;
    // A start below 1 acts like 1, so 0 and -5 both find "bc" at 2. Start 3 skips that match and
    // finds the one at 5.
    Pos start;
    bool ignore_case;
    Pos want;
  } cases[] = {
      {kMixed, "c", 1, false, 5},
      // The trail byte A1 equals the searched byte, but a match never starts on a trail byte.
      {kMixed, "\xA1", 1, false, -1},
      {"\xB0\xA1\xA1\xA2"s, "\xA1\xA2"s, 1, false, 3},
      {"abc", "", 1, false, 1},
      {"", "", 1, false, -1},
      {"abcabc", "bc", 3, false, 5},
      {"abcabc", "bc", 0, false, 2},
      {"abcabc", "bc", -5, false, 2},
      {"abc", "c", 4, false, -1},
      {"abc", "abcd", 1, false, -1},
      {"xABc", "abc", 1, false, -1},
      {"xABc", "abc", 1, true, 2},
      // Case folding is ASCII only: two-byte characters compare exactly.
      {"\xA3\xC1"s, "\xA3\xE1"s, 1, true, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_text(c.text, c.what, c.start, c.ignore_case), c.want)
        << "text=" << c.text << " what=" << c.what << " start=" << c.start;
  }
}

// The last flag has the opposite sense to the one of find_text: false here lets "x" match "X".
// Matches are taken from the left without overlap, so "aa" in "aaa" is replaced once and gives
// "ba".
TEST(ReplaceText, Cases) {
  struct Case {
    Text text, what, with;
    Pos start;
    // Limits the replacements counted from the start position: with 2, "xxxx" loses two of its
    // four and keeps "xx". Zero replaces nothing.
    std::int64_t count;
    bool case_sensitive;
    Text want;
  } cases[] = {
      {"aXbxc", "x", "-", 1, kAll, false, "a-b-c"},
      {"aXbxc", "x", "-", 1, kAll, true, "aXb-c"},
      {"xxxx", "x", "", 1, 2, true, "xx"},
      {"xxxx", "x", "y", 3, kAll, true, "xxyy"},
      {"xxxx", "x", "y", 1, 0, true, "xxxx"},
      {"xxxx", "x", "y", 5, kAll, true, "xxxx"},
      {"xxxx", "", "y", 1, kAll, true, "xxxx"},
      {"", "x", "y", 1, kAll, true, ""},
      {"aaa", "aa", "b", 1, kAll, true, "ba"},
      // A 5C trail byte is part of its two-byte character.
      {"\x81\x5C\\"s, "\\", "/", 1, kAll, true, "\x81\x5C/"s},
      {gbk("a#引号b#引号"), gbk("#引号"), "\"", 1, kAll, true, "a\"b\""},
      // A lone lead byte at the end is copied as is.
      {"ab\xB0"s, "b", "B", 1, kAll, true, "aB\xB0"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_text(c.text, c.what, c.with, c.start, c.count, c.case_sensitive), c.want)
        << "text=" << c.text << " what=" << c.what;
  }
}

// A delimiter at the very end adds no empty last part, while a leading or doubled one does give an
// empty part. Empty text gives no parts at all; an empty delimiter gives the text whole.
TEST(SplitText, Cases) {
  struct Case {
    Text text, delimiter;
    // Parts beyond the limit are dropped, not joined to the last one: "a,b,c" with 2 gives a and
    // b.
    std::int64_t max_parts;
    TextArray want;
  } cases[] = {
      {"a\r\n\r\nb\r\n", "\r\n", kAll, {"a", "", "b"}},
      {"a\r\nb", "\r\n", kAll, {"a", "b"}},
      {"\r\na", "\r\n", kAll, {"", "a"}},
      {"", "\r\n", kAll, {}},
      {"abc", "", kAll, {"abc"}},
      {"a,b,c", ",", 0, {}},
      {"a,b,c", ",", 2, {"a", "b"}},
      {"a,b,c", ",", 3, {"a", "b", "c"}},
      {"a----b----", "----", kAll, {"a", "b"}},
      {"----b", "----", kAll, {"", "b"}},
      // A delimiter byte that is a trail byte does not split.
      {"\x81\x7C|x"s, "|", kAll, {"\x81\x7C"s, "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_text(c.text, c.delimiter, c.max_parts), c.want) << "text=" << c.text;
}

// Only the ASCII space and the full-width space count. Tabs and line breaks stay, even in
// remove_all_spaces.
TEST(Spaces, TrimAndRemove) {
  const Text fw = "\xA1\xA1";  // full-width space
  struct Case {
    Text text, trimmed, removed;
  } cases[] = {
      {"  a b  ", "a b", "ab"},
      {fw + "a" + fw, "a", "a"},
      {"\ta\t", "\ta\t", "\ta\t"},
      {"   ", "", ""},
      {"", "", ""},
      // B0 A1 A1 A1: the A1 A1 at offset 1 is not a space, the one at offset 2 is.
      {"\xB0\xA1\xA1\xA1"s, "\xB0\xA1"s, "\xB0\xA1"s},
      {"a\r\n ", "a\r\n", "a\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_spaces(c.text), c.trimmed) << "text=" << c.text;
    EXPECT_EQ(remove_all_spaces(c.text), c.removed) << "text=" << c.text;
  }
}

// The right marker is searched for after the left one, so "</a><a>x" gives nothing. A missing
// marker and an empty middle both give "", which callers cannot tell apart.
TEST(TextBetween, Cases) {
  struct Case {
    Text text, left, right;
    Text want;
  } cases[] = {
      {"<a>x</a>", "<a>", "</a>", "x"},
      {"<a></a>", "<a>", "</a>", ""},
      {"<a>x", "<a>", "</a>", ""},
      {"</a><a>x", "<a>", "</a>", ""},
      {"<a>1<a>2</a>", "<a>", "</a>", "1<a>2"},
      {"k=\"v\"", gbk("k=#引号"), gbk("#引号"), "v"},
      {"abc", "z", "c", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text_between(c.text, c.left, c.right), c.want) << "text=" << c.text;
  EXPECT_EQ(text_between("<A>x</A>", "<a>", "</a>", 0, true), "x");
  // Byte 5 is the start of the first "</a>", so the next "<a>" is the one at 9 and the result is
  // "2".
  EXPECT_EQ(text_between("<a>1</a><a>2</a>", "<a>", "</a>", 5), "2");
}

TEST(Builders, ConcatSpaceRepeat) {
  EXPECT_EQ(concat(Text("a"), "b", std::string_view("c")), "abc");
  EXPECT_EQ(space_text(3), "   ");
  EXPECT_EQ(space_text(0), "");
  EXPECT_EQ(repeat_text(3, "ab"), "ababab");
  EXPECT_EQ(repeat_text(-1, "ab"), "");
}

TEST(ToText, Values) {
  EXPECT_EQ(to_text(42), "42");
  EXPECT_EQ(to_text(-7L), "-7");
  EXPECT_EQ(to_text(std::int64_t{9000000000}), "9000000000");
  EXPECT_EQ(to_text(1234567890.0), "1234567890");
  EXPECT_EQ(to_text(0.5), "0.5");
  EXPECT_EQ(to_text(true), gbk("真"));
  EXPECT_EQ(to_text(false), gbk("假"));
  // The length 5 is given because the literal holds a zero byte; without it the bytes would
  // already end at "ab" and the cut made by to_text would go untested.
  EXPECT_EQ(to_text(Bytes("ab\0cd", 5)), "ab");
  EXPECT_EQ(to_bytes("ab"), "ab");
}

}  // namespace
}  // namespace skupix
