// SPDX-License-Identifier: MIT
// The file-name sanitiser.
#include "pipeline/detail/file_name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/file_bytes.h"
#include "text/gbk.h"
#include "text/text.h"

namespace skupix {
namespace {

using namespace skupix::literals;

using skupix::testing::shown;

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
    EXPECT_EQ(sanitise_file_name(once), once) << c.what << ": not idempotent";
  }
}

TEST(FileName, TrailBytesOfTheFixtureCharacters) {
  // The survival rows above rely on these trail bytes.
  EXPECT_EQ(static_cast<unsigned char>("誠"_gbk.at(1)), 0x5C);
  EXPECT_EQ(static_cast<unsigned char>("億"_gbk.at(1)), 0x7C);
}

TEST(FileName, LongTitleComesBackWhole) {
  Text title;
  Text expected;
  for (int i = 0; i < 60; ++i) {
    title += "商品 名称：型号A1.2"_gbk;
    expected += "商品名称型号A12"_gbk;
  }
  ASSERT_GT(title.size(), 900u);
  EXPECT_EQ(sanitise_file_name(title), expected);
}

}  // namespace
}  // namespace skupix
