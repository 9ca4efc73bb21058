// SPDX-License-Identifier: MIT
#include "fs/name_fit.h"

#include <gtest/gtest.h>

#include <string>

#include "text/gbk.h"

namespace skupix {
namespace {

using namespace skupix::literals;

// A name becomes one component: separators and control characters go, in
// the decoded form, before the length cut; everything else stays as it was.
TEST(NameFit, OneComponentWithoutSeparatorsOrControlCharacters) {
  struct Case {
    std::string name;
    std::string fitted;
  };
  const Case cases[] = {
      {"商品A（1）"_gbk, "商品A（1）"_gbk},
      {"x\x81/\x81/ESCAPE", "x??ESCAPE"},  // a lone lead byte decodes as "?" and keeps the "/" after it
      {"a/b\\c", "abc"},
      {std::string("e\x1b[31m\r\n\t\x7f", 10) + "z", "e[31mz"},
      {std::string("\x01\x1f", 2), ""},
      {"红"_gbk + "\x80\\" + "色"_gbk, "红"_gbk + "\x80" + "色"_gbk},  // 0x80 decodes alone, as the euro sign
      {"\x81\x5C"
       "ok",
       "\x81\x5C"
       "ok"},  // a trail byte 0x5C belongs to its character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gbk_to_utf8(fit_name(c.name)), gbk_to_utf8(c.fitted)) << gbk_to_utf8(c.name);
  }
  // The cut counts what is left.
  const std::string long_name = std::string(300, '/') + std::string(300, 'a');
  EXPECT_EQ(fit_name(long_name), std::string(kNameMax, 'a'));
  // A path keeps its own separators; each component is fitted.
  EXPECT_EQ(fit_path("a\x81/b\\c\x1b"), "a?b\\c");
}

}  // namespace
}  // namespace skupix
