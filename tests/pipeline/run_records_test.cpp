// SPDX-License-Identifier: MIT
// The run report's cells as a spreadsheet opens them, and its file as the
// run goes.
#include "pipeline/detail/run_records.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/pipeline_fixture.h"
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

class RunReportFileTest : public testing::PipelineTest {
 protected:
  // Every file in the report's folder but the report.
  std::vector<std::filesystem::path> others(const std::filesystem::path& report) const {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(report.parent_path())) {
      if (e.path() != report) found.push_back(e.path());
    }
    return found;
  }
  static ProductRecord product(std::size_t line) {
    ProductRecord p;
    p.line = line;
    p.page = "http://shop/" + std::to_string(line) + ".html";
    p.title = "t";
    p.folder = "x\\";
    ImageRecord image;
    image.number = 1;
    image.address = "http://img/" + std::string(200, 'a') + ".jpg";
    image.file = "1.jpg";
    p.images.push_back(image);
    return p;
  }
};

// The rows of finished units go to a temporary file beside the report as
// the run goes, so a long run holds none of them; at the end the report
// is what it would be from all of them at once, and nothing else is left.
TEST_F(RunReportFileTest, RowsGoToTheFileAsUnitsFinish) {
  const std::filesystem::path dir = save_dir() / "reports";
  std::filesystem::create_directories(dir);
  const std::filesystem::path report = dir / "r.csv";
  host_.set_report_file(utf8_to_gbk(report.string()));
  RunRecords records(ctx());
  std::vector<ProductRecord> all;
  for (std::size_t line = 1; line <= 1000; ++line) {
    all.push_back(product(line));
    records.finished(product(line));
  }
  EXPECT_FALSE(std::filesystem::exists(report));
  const std::vector<std::filesystem::path> partial = others(report);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_GT(std::filesystem::file_size(partial[0]), 100'000u) << "rows held back";

  all.push_back(product(1001));
  records.write_report({product(1001)});
  EXPECT_EQ(testing::file_bytes(report), run_report_csv(all));
  EXPECT_TRUE(others(report).empty());
  for (const ProgressEvent& e : host_.events()) EXPECT_NE(e.type, ProgressEvent::Type::RecordFailed);
}

// A report whose folder went during the run is a failed record, and its
// temporary file goes with the folder.
TEST_F(RunReportFileTest, AFolderGoneIsAFailedRecord) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder that holds an open file cannot be removed there";
#endif
  const std::filesystem::path dir = save_dir() / "reports";
  std::filesystem::create_directories(dir);
  const std::filesystem::path report = dir / "r.csv";
  host_.set_report_file(utf8_to_gbk(report.string()));
  RunRecords records(ctx());
  records.finished(product(1));
  std::filesystem::remove_all(dir);
  records.write_report({});
  std::vector<ProgressEvent> failed;
  for (const ProgressEvent& e : host_.events()) {
    if (e.type == ProgressEvent::Type::RecordFailed) failed.push_back(e);
  }
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].path, utf8_to_gbk(report.string()));
  EXPECT_EQ(failed[0].write_error, ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace skupix
