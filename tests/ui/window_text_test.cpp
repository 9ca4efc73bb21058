// SPDX-License-Identifier: MIT
// The help page as plain text, and the texts a window shows of a run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/run_session.h"
#include "text/gbk.h"
#include "ui/help_text.h"
#include "ui/run_display.h"
#include "ui/shown_text.h"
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

// The help page describes every setting on the Settings page, by the
// caption the user sees (up to its first bracket), and the cookies file.
TEST(HelpText, ShippedPageDescribesEverySetting) {
  std::ifstream file(SKUPIX_HELP_HTML, std::ios::binary);
  ASSERT_TRUE(file) << SKUPIX_HELP_HTML;
  std::stringstream html;
  html << file.rdbuf();
  const std::string text = help_html_to_text(html.str());
  std::size_t described = 0;
  for (const layout::Control& c : layout::kControls) {
    if (c.parent != "分组框1" && c.parent != "分组框2") continue;
    if (c.kind != layout::Kind::CheckBox && c.kind != layout::Kind::Label) continue;
    std::string caption(c.caption);
    if (caption.find('<') != std::string::npos) continue;  // the pattern box's label, described on its own
    for (const char* cut : {"（", "："}) {
      if (const std::size_t at = caption.find(cut); at != std::string::npos) caption.resize(at);
    }
    while (!caption.empty() && caption.back() == ' ') caption.pop_back();
    EXPECT_NE(text.find(caption), std::string::npos) << caption;
    ++described;
  }
  EXPECT_GE(described, 10u);
  EXPECT_NE(text.find("cookies.txt"), std::string::npos);
}

TEST(RunDisplay, CellsTooltipsProgressAndStatusLine) {
  LineResult line;
  line.line = 7;
  line.address = "http://127.0.0.1/a";
  line.title = gbk("标题");
  line.images_saved = 3;
  line.images_failed = 1;
  line.pages_failed = 1;
  line.status = LineStatus::Partial;
  line.reason = FailureReason{.status = 404};
  const auto cells = result_cells(line);
  EXPECT_EQ(cells[0], "7");
  EXPECT_EQ(cells[2], gbk("标题"));
  EXPECT_EQ(cells[3], "3 / 2");  // a colour variant's page counts with the images
  EXPECT_EQ(cells[4], gbk("部分失败"));
  EXPECT_EQ(cells[kReasonColumn], "HTTP 404");
  // Each row's failures go to its reason's tooltip, in the order told; a
  // row without failures has none.
  LineResult earlier;
  earlier.line = 3;
  LineResult later;
  later.line = 9;
  const std::vector<FailedItem> failures = {
      {2, true, "http://i/before.jpg", {.status = 500}},
      {7, true, "http://i/1.jpg", {.status = 404}},
      {7, false, "http://127.0.0.1/b", {.error = HttpError::Refused}},
      {8, true, "http://i/other.jpg", {.error = HttpError::Timeout}},
  };
  const auto rows = result_tooltips({earlier, line, later}, failures);
  ASSERT_EQ(rows.size(), 3u);
  const auto& tips = rows[1];
  EXPECT_EQ(tips[kAddressColumn], line.address);
  EXPECT_EQ(tips[kTitleColumn], line.title);
  EXPECT_EQ(gbk_to_utf8(tips[kReasonColumn]), "图片 http://i/1.jpg：HTTP 404\r\n网页 http://127.0.0.1/b：连接被拒绝");
  EXPECT_EQ(tips[0], "");
  EXPECT_EQ(rows[0][kReasonColumn], "");
  EXPECT_EQ(rows[2][kReasonColumn], "");

  RunTotals totals;
  totals.fraction = 0.4996;
  EXPECT_EQ(progress_value(totals), 500);
  totals.fraction = 1;
  EXPECT_EQ(progress_value(totals), kProgressRange);
  totals.products = 4;
  totals.products_settled = 2;
  totals.images = 10;
  totals.images_saved = 5;
  totals.bytes = 2'500'000;
  totals.bytes_per_second = 1'000'000;
  totals.seconds_left = 3725;
  EXPECT_EQ(gbk_to_utf8(run_status_text(totals)), "商品 2/4    图片 5/10    2.5 MB    1.0 MB/s    剩余 1:02:05");
  // Failed images are counted apart.
  totals.images_failed = 1;
  EXPECT_EQ(gbk_to_utf8(run_status_text(totals)),
            "商品 2/4    图片 5/10，失败 1    2.5 MB    1.0 MB/s    剩余 1:02:05");
  // The end says what the command line's summary says.
  totals.finished = true;
  totals.seconds = 65;
  totals.products_settled = 4;
  totals.products_done = 2;
  totals.products_failed = 2;
  totals.products_partial = 1;
  totals.products_skipped = 1;
  totals.images_skipped = 2;
  EXPECT_EQ(
      gbk_to_utf8(run_status_text(totals)),
      "下载完毕：商品 4/4（完成 2，部分失败 1，失败 1，跳过 1）   图片 5/10（失败 1，已有 2）   2.5 MB   用时 1:05");
  // A stop counts what was settled before it.
  totals.stopped = true;
  totals.products_stopped = 1;
  totals.products_failed = 1;
  totals.products_skipped = 2;
  EXPECT_EQ(
      gbk_to_utf8(run_status_text(totals)),
      "已停止：商品 3/4（完成 2，部分失败 1，失败 0，跳过 2）   图片 5/10（失败 1，已有 2）   2.5 MB   用时 1:05");
  // While the browser waits for the user, the status line says so instead.
  totals.awaiting_verification = true;
  EXPECT_EQ(run_status_text(totals), gbk("请在浏览器窗口中完成验证"));
}

// Paths shown with this system's separator, in messages and in the run
// log's title and save-failure lines only; a GBK trail byte 0x5C stays.
TEST(ShownText, PathsWithTheSystemsSeparator) {
#ifdef _WIN32
  const char* separator = "\\";
#else
  const char* separator = "/";
#endif
  const std::string sep(separator);
  // "\x95\x5C" is one character whose trail byte is a backslash.
  const Text path = "/s\\\x95\x5C\\a\\";
  EXPECT_EQ(shown_path(path), "/s" + sep + "\x95\x5C" + sep + "a" + sep);
  const Text log = concat(gbk("\r\n获取标题：甲\\蓝_的主图及描述图"), gbk("\r\n\r\n主图下载（1/1)http://a/b\\c.jpg"),
                          gbk("\r\n保存失败，磁盘已满或只读：/s\\x\r\n"));
  EXPECT_EQ(gbk_to_utf8(shown_log_text(log)),
            "\r\n获取标题：甲" + sep +
                "蓝_的主图及描述图\r\n\r\n主图下载（1/1)http://a/b\\c.jpg\r\n保存失败，磁盘已满或只读：/s" + sep +
                "x\r\n");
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
    listener.progress(e);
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
    listener.progress(e);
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
