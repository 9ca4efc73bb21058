// SPDX-License-Identifier: MIT
// Image address rewrites and the file-name sanitiser.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pipeline/file_name.h"
#include "pipeline/url_rules.h"
#include "support/file_bytes.h"
#include "text/gbk.h"
#include "text/text.h"

namespace skupix {
namespace {

using namespace skupix::literals;

using skupix::testing::shown;

// The image host is the default one, 360buyimg.com.
TEST(ImageAddress, NormaliseThenStripScheme) {
  // Each row follows one address through both steps, and stripped is what comes out of normalised,
  // not of in. In the first row the s54x54_ prefix goes, then the first path segment n5 becomes
  // n12. The segment's text is replaced wherever it occurs in the match, so n1 also turns n1c.jpg
  // into n12c.jpg. That replacement minds letter case: N5 stays while n5.jpg changes.
  struct Case {
    const char* what;
    Text in;
    Text normalised;
    Text stripped;
  } cases[] = {
      {"size segment and jfs", "//img11.360buyimg.com/n5/s54x54_jfs/t1/40/a.jpg",
       "//img11.360buyimg.com/n12/jfs/t1/40/a.jpg", "img11.360buyimg.com/n12/jfs/t1/40/a.jpg"},
      {"no jfs: the thumbnail prefix goes", "//img10.360buyimg.com/n5/s54x54_g15/M03/b.jpg",
       "//img10.360buyimg.com/n12/g15/M03/b.jpg", "img10.360buyimg.com/n12/g15/M03/b.jpg"},
      {"every copy of the first segment", "//img14.360buyimg.com/n1/s54x54_jfs/t1/n1c.jpg",
       "//img14.360buyimg.com/n12/jfs/t1/n12c.jpg", "img14.360buyimg.com/n12/jfs/t1/n12c.jpg"},
      {"first segment jfs", "//img12.360buyimg.com/jfs/t1/40/d.jpg", "//img12.360buyimg.com/n12/t1/40/d.jpg",
       "img12.360buyimg.com/n12/t1/40/d.jpg"},
      {"one segment: no match", "//img13.360buyimg.com/n5/e.jpg", "//img13.360buyimg.com/n5/e.jpg",
       "img13.360buyimg.com/n5/e.jpg"},
      {"upper-case scheme keeps HTTP:", "HTTP://img10.360buyimg.com/n5/e.jpg", "HTTP://img10.360buyimg.com/n5/e.jpg",
       "HTTP:img10.360buyimg.com/n5/e.jpg"},
      {"https scheme", "https://img10.360buyimg.com/n0/g1/e.jpg", "https://img10.360buyimg.com/n12/g1/e.jpg",
       "img10.360buyimg.com/n12/g1/e.jpg"},
      {"a // inside the path goes too", "//img10.360buyimg.com/n5/s54x54_jfs//t1/a.jpg",
       "//img10.360buyimg.com/n12/jfs//t1/a.jpg", "img10.360buyimg.com/n12/jfst1/a.jpg"},
      {"domain in another letter case", "//img10.360BuyImg.COM/n5/s54x54_jfs/t1/a.jpg",
       "//img10.360BuyImg.COM/n12/jfs/t1/a.jpg", "img10.360BuyImg.COM/n12/jfs/t1/a.jpg"},
      {"a dot of the domain matches any character", "//img10.360buyimg_com/n5/s54x54_jfs/t1/a.jpg",
       "//img10.360buyimg_com/n12/jfs/t1/a.jpg", "img10.360buyimg_com/n12/jfs/t1/a.jpg"},
      {"prefix in any case, groups in their own case", "//img10.360buyimg.com/n5/S54X54_g15/N5/n5.jpg",
       "//img10.360buyimg.com/n12/g15/N5/n12.jpg", "img10.360buyimg.com/n12/g15/N5/n12.jpg"},
      {"two domains, two matches in order",
       "//img1.360buyimg.com/n5/s54x54_jfs/t1/a.jpg?u=//img2.360buyimg.com/n7/g10/b.jpg",
       "//img1.360buyimg.com/n12/jfs/t1/a.jpg?u=//img2.360buyimg.com/n12/g10/b.jpg",
       "img1.360buyimg.com/n12/jfs/t1/a.jpg?u=img2.360buyimg.com/n12/g10/b.jpg"},
      {"empty first segment changes nothing", "//img1.360buyimg.com//x/a.jpg", "//img1.360buyimg.com//x/a.jpg",
       "img1.360buyimg.comx/a.jpg"},
      {"another host: only the prefix rule", "//example.com/n5/s54x54_a/b.jpg", "//example.com/n5/a/b.jpg",
       "example.com/n5/a/b.jpg"},
      {"empty address", "", "", ""},
  };
  for (const auto& c : cases) {
    // Both functions rewrite their argument as well as returning the result, so the row's text is
    // copied first to keep it intact for the failure messages.
    Text address = c.in;
    const Text normalised = normalise_image_url(address);
    EXPECT_EQ(normalised, c.normalised) << c.what << ": " << c.in;
    EXPECT_EQ(address, normalised) << c.what << ": the caller's text is rewritten";
    // Works on the address already normalised above, so the order of the two calls matters.
    const Text stripped = strip_url_scheme(address);
    EXPECT_EQ(stripped, c.stripped) << c.what << ": " << c.in;
    EXPECT_EQ(address, stripped) << c.what << ": the caller's text is rewritten";
  }
}

TEST(ImageAddress, StripUrlSchemeMarkersInOrder) {
  struct Case {
    Text in;
    Text out;
  } cases[] = {
      {"http://a/b", "a/b"}, {"https://a/b", "a/b"},   {"//:a", "a"}, {"http://https://a", "a"}, {"http:/a", "http:/a"},
      {"a///b", "a/b"},      {"Https://a", "Https:a"},
  };
  for (const auto& c : cases) {
    Text address = c.in;
    EXPECT_EQ(strip_url_scheme(address), c.out) << c.in;
  }
}

// The arguments after the pairs are the count, the start and whether letter case matters. Start
// counts characters from one: with count 2 and start 2, aaaa keeps its first a, changes the next
// two and gives axxa.
TEST(ImageAddress, MultiReplace) {
  // Matching ignores letter case by default, so x also replaces X.
  EXPECT_EQ(multi_replace("aXbx", {{"x", "-"}}), "a-b-");
  EXPECT_EQ(multi_replace("aXbx", {{"x", "-"}}, kAll, 0, true), "aXb-");
  // Pairs apply in order, each to the result of the one before.
  EXPECT_EQ(multi_replace("abc", {{"a", "b"}, {"b", "c"}}), "ccc");
  // A pair with an empty search text is skipped, and the pairs after it still apply.
  EXPECT_EQ(multi_replace("abc", {{"", "z"}, {"c", "d"}}), "abd");
  // Count and start hold for every pair.
  EXPECT_EQ(multi_replace("aaaa bbbb", {{"a", "x"}, {"b", "y"}}, 2, 2), "axxa yybb");
  EXPECT_EQ(multi_replace("", {{"a", "b"}}), "");
}

// Characters in the table are deleted, not replaced, in both their ASCII and full-width forms.
// Text is GBK, where the second byte of a character can equal an ASCII one, so the deletion must
// step by whole characters; a bytewise pass would cut 誠 or 億 in half. Quotes, tabs, line ends and
// the full-width space stay.
TEST(FileName, SanitiseDeletesTheTableCharacters) {
  struct Case {
    const char* what;
    Text in;
    Text out;
  } cases[] = {
      {"each entry between letters", "a:b\\c/d?e*f<g>h|i：j、k？l。m（n）o·p！q，r.s t"_gbk, "abcdefghijklmnopqrst"},
      {"Chinese title", "苹果：手机 （黑色）。"_gbk, "苹果手机黑色"_gbk},
      {"version number", "版本1.2.3"_gbk, "版本123"_gbk},
      {"only stops and spaces", ". . .  ..", ""},
      {"kept characters", "a\"b\tc\r\nd　e【f】g-h_i\"'"_gbk, "a\"b\tc\r\nd　e【f】g-h_i\"'"_gbk},
      {"trail byte 0x5C survives", "誠\\誠"_gbk, "誠誠"_gbk},
      {"trail byte 0x7C survives", "億|億"_gbk, "億億"_gbk},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    const Text once = sanitise_file_name(c.in);
    EXPECT_EQ(once, c.out) << c.what << ": " << shown(c.in) << " gave " << shown(once);
    // Deleting brings neighbours together, so a second pass proves that no new deletable character
    // arises from the join.
    EXPECT_EQ(sanitise_file_name(once), once) << c.what << ": not idempotent";
  }
}

// 0x5C is the backslash and 0x7C the vertical bar, both in the table. With other bytes here, those
// rows would pass without testing anything.
TEST(FileName, TrailBytesOfTheFixtureCharacters) {
  // The survival rows above rely on these trail bytes.
  EXPECT_EQ(static_cast<unsigned char>("誠"_gbk.at(1)), 0x5C);
  EXPECT_EQ(static_cast<unsigned char>("億"_gbk.at(1)), 0x7C);
}

TEST(FileName, LongTitleComesBackWhole) {
  Text title;
  Text expected;
  // Each round adds 19 bytes of title and 15 of expected name, so 60 rounds make 1140 bytes in and
  // 900 out.
  for (int i = 0; i < 60; ++i) {
    title += "商品 名称：型号A1.2"_gbk;
    expected += "商品名称型号A12"_gbk;
  }
  // Guards the test itself: a short title would not show whether long results are cut.
  ASSERT_GT(title.size(), 900u);
  EXPECT_EQ(sanitise_file_name(title), expected);
}

}  // namespace
}  // namespace skupix
