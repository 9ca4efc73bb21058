// SPDX-License-Identifier: MIT
// The help page as plain text, and the texts a window shows of a run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/run_session.h"
#include "text/gbk.h"
#include "ui/help_text.h"
#include "ui/run_display.h"
#include "ui/window_layout.h"

namespace skupix {
namespace {

TEST(HelpText, BlocksListsReferencesAndWhiteSpace) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"<html><head><title>x</title><style>p { a: b; }</style></head><body><h1>标题</h1><p>一\n  二</p></body>",
       "标题\r\n\r\n一 二"},
      {"<ol><li>甲</li><li>乙</li></ol><ul><li>丙</li></ul>", "1. 甲\r\n2. 乙\r\n\r\n· 丙"},
      {"<p>a</p><pre>&lt;主图正则&gt;x\n  y</pre><p>z</p>", "a\r\n\r\n<主图正则>x\r\n  y\r\n\r\nz"},
      {"<p>&amp; &#65;&#x4e2d; &unknown; &#xD800; a&b</p>", "& A中 &unknown; &#xD800; a&b"},
      {"<p>a<!-- <p>hidden</p> -->b<br>c <code>d</code></p>", "ab\r\nc d"},
      {"<p>unclosed <b", "unclosed"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(help_html_to_text(c.html), c.text) << c.html;
}

TEST(HelpText, ShippedPageKeepsItsPatternExample) {
  std::ifstream file(SKUPIX_HELP_HTML, std::ios::binary);
  ASSERT_TRUE(file) << SKUPIX_HELP_HTML;
  std::stringstream html;
  html << file.rdbuf();
  const std::string text = help_html_to_text(html.str());
  EXPECT_EQ(text.rfind("skupix 商品图片批量下载：使用帮助\r\n\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("[站点]\r\n论坛地址=https://example.com/"), std::string::npos);
  EXPECT_NE(text.find("<主图正则>主图的正则</主图正则>\r\n<属性图正则>"), std::string::npos);
  EXPECT_NE(text.find("1. 在“首页”的输入框里"), std::string::npos);
  EXPECT_EQ(text.find('<' + std::string("code")), std::string::npos);
  EXPECT_EQ(text.find("font-family"), std::string::npos);
}

TEST(RunDisplay, CellsProgressAndStatusLine) {
  LineResult line;
  line.line = 7;
  line.address = "http://127.0.0.1/a";
  line.title = gbk("标题");
  line.images_saved = 3;
  line.images_failed = 1;
  line.status = LineStatus::Partial;
  const auto cells = result_cells(line);
  EXPECT_EQ(cells[0], "7");
  EXPECT_EQ(cells[2], gbk("标题"));
  EXPECT_EQ(cells[3], "3 / 1");
  EXPECT_EQ(cells[4], gbk("部分失败"));

  RunTotals totals;
  totals.fraction = 0.4996;
  EXPECT_EQ(progress_value(totals), 500);
  totals.fraction = 1;
  EXPECT_EQ(progress_value(totals), kProgressRange);
  totals.products = 4;
  totals.products_settled = 2;
  totals.images = 10;
  totals.images_saved = 5;
  totals.images_failed = 1;
  totals.bytes = 2'500'000;
  totals.bytes_per_second = 1'000'000;
  totals.seconds_left = 3725;
  EXPECT_EQ(run_status_text(totals), gbk("商品 2/4    图片 6/10    2.5 MB    1.0 MB/s    剩余 1:02:05"));
  totals.finished = true;
  totals.seconds = 65;
  EXPECT_EQ(run_status_text(totals), gbk("商品 2/4    图片 6/10    2.5 MB    1.0 MB/s    用时 1:05"));
  // While the browser waits for the user, the status line says so instead.
  totals.awaiting_verification = true;
  EXPECT_EQ(run_status_text(totals), gbk("请在浏览器窗口中完成验证"));
}

// A double click on a row opens the folder the run told for the line, also
// for a product without a title, whose folder is named after its SKU.
TEST(RunDisplay, RowFolderIsTheOneTheRunChose) {
  using Type = ProgressEvent::Type;
  RunSession session([](std::string_view) {});
  RunDisplay display(session);
  const auto listener = display.start_run(gbk("/存"));
  ProgressEvent folder{.type = Type::FolderChosen, .line = 1, .address = "a"};
  folder.folder = gbk("/存\\无标题商品_100\\");
  for (const ProgressEvent& e :
       {ProgressEvent{.type = Type::ProductQueued, .line = 1, .address = "a"},
        ProgressEvent{.type = Type::ProductQueued, .line = 2, .address = "b"},
        ProgressEvent{.type = Type::ProductStarted, .line = 1, .address = "a"},
        ProgressEvent{.type = Type::PageFetched, .line = 1, .address = "a", .status = 200}, folder}) {
    listener(e);
  }
  EXPECT_EQ(display.row_folder(0), gbk("/存\\无标题商品_100\\"));
  EXPECT_EQ(display.row_folder(2), std::nullopt);
  EXPECT_TRUE(display.take_end_message().empty());
}

// A run that could not write a file besides its images says so once, at its
// end, naming the files.
TEST(RunDisplay, UnwrittenFilesAreNamedOnceAtTheEnd) {
  using Type = ProgressEvent::Type;
  RunSession session([](std::string_view) {});
  RunDisplay display(session);
  const auto listener = display.start_run("s");
  for (const char* path : {"/s/a/商品信息.json", "/s/r.csv"}) {
    ProgressEvent e{.type = Type::RecordFailed, .line = 0, .address = {}};
    e.path = gbk(path);
    listener(e);
  }
  EXPECT_TRUE(display.needs_redraw());  // the session runs nothing: the run has ended
  EXPECT_EQ(display.take_end_message(), gbk("以下文件未能写入：\r\n/s/a/商品信息.json\r\n/s/r.csv"));
  EXPECT_TRUE(display.take_end_message().empty());
  display.needs_redraw();
  EXPECT_TRUE(display.take_end_message().empty());
}

TEST(WindowLayout, TabPagesAndSpinRanges) {
  ASSERT_EQ(layout::pages_of("选择夹1").size(), 3u);
  EXPECT_EQ(layout::pages_of("选择夹2")[2].caption, "下载结果");
  EXPECT_TRUE(layout::pages_of("分组框1").empty());
  EXPECT_EQ(layout::control_index("no such control"), -1);
  EXPECT_EQ(layout::find_control("按钮_保存")->parent, "分组框2");
  const layout::SpinRange jobs = layout::spin_range("调节框_同时下载");
  EXPECT_EQ(jobs.minimum, 1);
  EXPECT_EQ(jobs.maximum, 16);
  const layout::SpinRange retries = layout::spin_range("调节框_重试次数");
  EXPECT_EQ(retries.minimum, 0);
  EXPECT_EQ(retries.maximum, 10);
  EXPECT_EQ(retries.value, 3);
}

}  // namespace
}  // namespace skupix
