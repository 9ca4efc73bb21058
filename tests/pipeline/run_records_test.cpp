// SPDX-License-Identifier: MIT
// The run report's cells as a spreadsheet opens them.
#include "pipeline/detail/run_records.h"

#include <gtest/gtest.h>

#include <string>

#include "text/gbk.h"

namespace skupix {
namespace {

// The report's row of one failed image of a product with this title.
std::string row_of_title(const std::string& title_utf8) {
  ProductRecord p;
  p.line = 1;
  p.page = "http://shop/1.html";
  p.title = utf8_to_gbk(title_utf8);
  p.folder = "x\\";
  ImageRecord image;
  image.number = 1;
  image.address = "http://img/1.jpg";
  image.file = "1.jpg";
  image.reason = "HTTP 404";
  p.images.push_back(image);
  const std::string csv = run_report_csv({p});
  const std::size_t begin = csv.find("\r\n") + 2;
  return csv.substr(begin, csv.size() - begin - 2);
}

// A cell a spreadsheet would take for a formula starts with "'"; control
// characters are written out; quoting is as before.
TEST(RunReport, CellsAreNeitherFormulasNorControls) {
  const struct {
    std::string title;
    std::string cell;
  } cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1", "'\\x09=1"},
      {"\r=1", "'\\x0d=1"},
      {"a\x1b]0;t\x07", "a\\x1b]0;t\\x07"},
      {"a\nb, c", "\"a\\x0ab, c\""},
      {"\xC2\x9B"
       "2J",
       "\\x9b2J"},
      {"甲 = 1-2", "甲 = 1-2"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // A C1 control reaches GBK text as a GB18030 four-byte sequence, which
    // wine's code pages lack.
    if (c.title.starts_with("\xC2") && utf8_to_gbk("\xC2\x9B") == "?") continue;
    const std::string row = row_of_title(c.title);
    const std::string head = "1,http://shop/1.html,";
    ASSERT_TRUE(row.starts_with(head)) << row;
    EXPECT_EQ(row.substr(head.size(), c.cell.size() + 1), c.cell + ",") << row;
  }
}

}  // namespace
}  // namespace skupix
