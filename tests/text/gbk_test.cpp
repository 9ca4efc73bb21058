// SPDX-License-Identifier: MIT
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "text/detail/gbk_platform.h"

namespace skupix {
namespace {

using namespace std::string_literals;
using namespace skupix::literals;

std::string hex(std::string_view s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

TEST(Gbk, EveryTwoByteCharacterRoundTrips) {
  int checked = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      // A2 E3 is the euro sign only in GB18030; code page 936 writes it as 0x80.
      if (trail == 0x7F || (lead == 0xA2 && trail == 0xE3)) continue;
      const Text code{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string u = gbk_to_utf16(code);
      ASSERT_NE(u, u"?") << hex(code);
      ASSERT_EQ(utf16_to_gbk(u), code) << hex(code);
      ASSERT_EQ(utf8_to_gbk(gbk_to_utf8(code)), code) << hex(code);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 126 * 190 - 1);
}

// A row decoded in one piece pairs each code with its own character, also
// around the unassigned codes where the converter stops.
TEST(Gbk, RowDecodesAsItsCodesOneByOne) {
  for (const Charset charset : {Charset::cp936, Charset::gb18030}) {
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      char32_t row[0xFE - 0x40 + 1];
      platform_decode_row(charset, static_cast<unsigned char>(lead), row);
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        const Text code{static_cast<char>(lead), static_cast<char>(trail)};
        const char32_t one = trail == 0x7F ? 0 : platform_decode(charset, code);
        ASSERT_EQ(row[trail - 0x40], one) << hex(code) << (charset == Charset::cp936 ? " CP936" : " GB18030");
      }
    }
  }
}

TEST(Gbk, DecodeLikeCodePage936) {
  struct Case {
    Text in;
    std::string utf8;
  } cases[] = {
      {"abc", "abc"},
      {"\x80", "€"},
      {"\xB0\xA1", "啊"},
      {"\xA1\xA1", "\u3000"},
      // Invalid trail: the lead byte becomes "?", the byte after it is kept.
      {"\x81 x", "? x"},
      {"\x81\x7F", "?\x7F"},
      {"a\xB0", "a?"},
      {"\xFF"
       "a",
       "?a"},
      // GB18030 four-byte sequences.
      {"\x81\x30\x81\x30", "\u0080"},
      {"\x95\x32\x82\x36", "𠀀"},
      {"\x94\x39\xFC\x36", "😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(gbk_to_utf8(c.in), c.utf8) << hex(c.in);
}

TEST(Gbk, EncodeKeepsEverythingThroughGb18030) {
  struct Case {
    std::string utf8;
    Text gbk;
  } cases[] = {
      {"获取标题：", "\xBB\xF1\xC8\xA1\xB1\xEA\xCC\xE2\xA3\xBA"s},
      {"€", "\x80"},
      {"😀", "\x94\x39\xFC\x36"},
      {"\u00E9", "\xA8\xA6"},
      {"\u0080", "\x81\x30\x81\x30"},
      {"a\xFF"
       "b",
       "a?b"},  // invalid UTF-8 byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_gbk(c.utf8), c.gbk) << c.utf8;
    EXPECT_EQ(gbk(c.utf8), c.gbk) << c.utf8;
  }
  EXPECT_EQ("主图"_gbk, gbk("主图"));
  EXPECT_EQ(utf16_to_gbk(u"a\xD800"
                         "b"),
            "a?b");  // lone surrogate
}

TEST(Gbk, Utf16OffsetsPointIntoTheBytes) {
  const Text in = "a\xB0\xA1\x94\x39\xFC\x36z"s;
  std::vector<std::uint32_t> offsets;
  const std::u16string u = gbk_to_utf16(in, &offsets);
  ASSERT_EQ(u.size(), 5u);  // a, 啊, a surrogate pair, z
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 1, 3, 3, 7, 8}));
}

TEST(Gbk, ValidUtf8) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("标题😀"));
  EXPECT_FALSE(is_valid_utf8("\xB0\xA1"));      // GBK bytes
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xE6\xA0"));      // cut short
}

// A text declared UTF-8 is read as UTF-8 unless its invalid bytes are more
// than 1 % of its valid multi-byte sequences.
TEST(Gbk, MostlyUtf8) {
  std::string hundred;
  for (int i = 0; i < 50; ++i) hundred += "标题";  // 100 three-byte sequences
  const std::string ninety_nine = hundred.substr(3);
  const struct {
    const char* name;
    std::string bytes;
    bool want;
  } cases[] = {
      {"empty", "", true},
      {"ASCII only", "<title>a</title>", true},
      {"one bad byte, no multi-byte sequence", "<title>a\xFF</title>", false},
      {"one bad byte in 100 sequences", hundred + "\xFF", true},
      {"one bad byte in 99 sequences", ninety_nine + "\xFF", false},
      {"two bad bytes in 100 sequences", "\xFF" + hundred + "\x80", false},
      // A sequence cut short is two bad bytes, as utf8_to_gbk makes two "?".
      {"cut short in 200 sequences", hundred + hundred + "\xE6\xA0", true},
      {"cut short in 199 sequences", hundred + ninety_nine + "\xE6\xA0", false},
      {"overlong and surrogate", hundred + hundred + hundred + "\xC0\xAF\xED\xA0\x80", false},
      {"GBK text", gbk("海信（Hisense）电视 京东价格评测"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(mostly_utf8(c.bytes), c.want) << c.name;
}

// Control characters from a page never reach a terminal or a spreadsheet
// as themselves; characters and the line break kept stay as they are.
TEST(Gbk, EscapeControls) {
  const struct {
    const char* name;
    std::string in;
    std::string kept;
    std::string gbk_out;
    std::string utf8_out;  // of the same text as UTF-8 (gbk_to_utf8 of in)
  } cases[] = {
      {"plain", "http://a/b.jpg", "", "http://a/b.jpg", "http://a/b.jpg"},
      {"title escape", "\x1b]0;x\x07 \x1b[2J", "", "\\x1b]0;x\\x07 \\x1b[2J", "\\x1b]0;x\\x07 \\x1b[2J"},
      {"C0, DEL", "\x01\t\x7f"s + '\0', "", "\\x01\\x09\\x7f\\x00", "\\x01\\x09\\x7f\\x00"},
      {"line breaks escaped", "a\r\nb\nc\rd", "", "a\\x0d\\x0ab\\x0ac\\x0dd", "a\\x0d\\x0ab\\x0ac\\x0dd"},
      {"CR LF kept", "a\r\nb\nc\rd", "\r\n", "a\r\nb\\x0ac\\x0dd", "a\r\nb\\x0ac\\x0dd"},
      {"LF kept", "a\r\nb\nc", "\n", "a\\x0d\nb\nc", "a\\x0d\nb\nc"},
      {"characters", "商品"_gbk + "\x80", "", "商品"_gbk + "\x80", "商品€"},
      {"C1 in four-byte form",
       "a\x81\x30\x83\x37"
       "b",
       "", "a\\x9bb", "a\\x9bb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_controls(c.in, c.kept), c.gbk_out);
    if (c.name != std::string("C1 in four-byte form")) {
      EXPECT_EQ(escape_utf8_controls(gbk_to_utf8(c.in), c.kept), c.utf8_out);
    }
  }
  // Bytes that start no character.
  EXPECT_EQ(escape_controls("\xff"
                            "a\x9b"),
            "\\xffa\\x9b");
  EXPECT_EQ(escape_controls("\x81"), "\\x81");
  EXPECT_EQ(escape_utf8_controls("a\x9b"
                                 "b\xc2\x9b"
                                 "c\xc3"),
            "a\\x9bb\\x9bc\\xc3");
}

// Every C1 control that GBK text can carry comes out as its code point.
TEST(Gbk, EscapeControlsOfC1InGb18030) {
  for (char32_t c = 0x80; c <= 0x9F; ++c) {
    std::string utf8;
    append_utf8(c, utf8);
    char want[8];
    std::snprintf(want, sizeof want, "\\x%02x", static_cast<unsigned>(c));
    EXPECT_EQ(escape_controls(utf8_to_gbk(utf8)), want) << static_cast<unsigned>(c);
    EXPECT_EQ(escape_utf8_controls(utf8), want);
  }
}

TEST(Gbk, CharacterReferencesAsABrowserResolvesThem) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a.jpg?x=1&amp;y=2", "a.jpg?x=1&y=2"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#38;&#x26;&#X26;&#038", "&&&&"},
      {"&#20013;&#x6587;", "中文"_gbk},
      {"&#128;&#x93;", "€“"_gbk},
      {"&amp &amp", "& &"},
      {"?a=1&amp=2&ampx&apos", "?a=1&amp=2&ampx&apos"},
      {"&copy; & &; &# &#x; &unknown;", "&copy; & &; &# &#x; &unknown;"},
      {"&amp;amp;", "&amp;"},
      {"商&amp;品"_gbk, "商&品"_gbk},
      {"no reference", "no reference"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_character_references(c.in), c.out) << c.in;
}

// Characters GBK lacks, in GB18030's four-byte form.
TEST(Gbk, CharacterReferencesToFourByteCharacters) {
  const Text replacement = utf8_to_gbk("\xEF\xBF\xBD");
  EXPECT_EQ(replacement.size(), 4u);
  EXPECT_EQ(resolve_character_references("&#0;&#xD800;&#x110000;&#99999999999;"),
            replacement + replacement + replacement + replacement);
  Text spaced = "a";
  spaced += utf8_to_gbk("\xC2\xA0");
  spaced += "b";
  EXPECT_EQ(resolve_character_references("a&nbsp;b"), spaced);
}

}  // namespace
}  // namespace skupix
