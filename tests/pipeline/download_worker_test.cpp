// SPDX-License-Identifier: MIT
#include "pipeline/download_worker.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "pipeline/pipeline_fixture.h"
#include "pipeline/worker_control.h"
#include "support/test_server.h"
#include "support/utf8_path.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using namespace skupix::literals;
using Tree = std::map<std::string, std::string>;

bool ends_with(std::string_view text, std::string_view end) { return text.ends_with(end); }

class DownloadWorkerTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    set_hosts(pages_.host(), images_.host(), pages_.ca_file());
    for (const char* path : {"/m/1.jpg", "/m/2.jpg", "/sw/1.jpg", "/d/1.jpg", "/d/2.jpg"}) {
      Route r;
      r.body = std::string("bytes of ") + path;
      images_.add_route(path, r);
    }
  }

  static std::vector<std::string> paths(const TestServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }
  static bool requested(const TestServer& server, const std::string& path) {
    for (const auto& p : paths(server)) {
      if (p == path) return true;
    }
    return false;
  }
  void serve(TestServer& server, const std::string& path, const std::string& body) {
    Route r;
    r.body = body;
    r.content_type = "text/html; charset=gbk";
    server.add_route(path, r);
  }
  static Text product_line(std::string_view address) {
    return concat("\r\n获取商品："_gbk, address, "\r\n\r\n耐心等待取决于网速通常要3-5秒\r\n"_gbk);
  }
  std::string img(const std::string& path) const { return "//" + images_.host() + path; }
  std::string desc_img(const std::string& path) const {
    // The description default wants a host that starts with "img"; curl
    // takes every *.localhost name for the loopback address.
    return "//img.localhost:" + std::to_string(images_.port()) + path;
  }
  void box(std::string_view text) { host_.set_addresses(text); }
  Text log() { return host_.log_text(); }

  // Declared before the servers, so handlers never outlive what they use.
  std::atomic<bool> sent_half_{false};
  std::atomic<bool> release_{false};
  TestServer images_;
  TestServer pages_{TestServer::Scheme::Https};
};

// Lines of the address box: each line trimmed of spaces and tabs, a line
// of blanks empty, empty lines reported with their number, lines ending at
// CR LF, LF or a lone CR, no empty line after a final line break.
TEST_F(DownloadWorkerTest, LinesOfTheAddressBox) {
  ShopPage a;
  a.title = "甲";
  a.main_sku = "1";
  a.page_host = pages_.host();
  a.page_sku = "1";
  a.swatches = {{"2", "红", images_.host() + "/sw/1.jpg"}};
  serve(images_, "/a.html", a.bytes());
  serve(images_, "/b.html", gbk("<title>乙</title>"));
  const std::string A = images_.url("/a.html"), B = images_.url("/b.html");
  const std::string dead = "http://127.0.0.1:1/x.html";
  box("  " + A + "\t\r\n\r\n \t \n\t" + dead + " \r" + B + "\r\n  ");

  WorkerRun run(host_, site_, home_text());
  ASSERT_TRUE(run.wait());

  const Text expected = concat(product_line(A), "\r\n获取标题：甲"_gbk,                             //
                               "\r\n\r\n属性图下载（1/1)http://"_gbk, images_.host(), "/sw/1.jpg",  //
                               "\r\n\r\n第2行为空或者网址不对\r\n"_gbk,                             //
                               "\r\n\r\n第3行为空或者网址不对\r\n"_gbk,                             //
                               product_line(dead), "\r\n获取商品页失败：refused\r\n"_gbk,           //
                               product_line(B), "\r\n获取标题：乙"_gbk,                             //
                               "\r\n商品下载完毕\r\n"_gbk);
  EXPECT_EQ(u8(log()), u8(expected));
  EXPECT_EQ(host_.finished(), 1);
  // The colour option is off: no variant page is asked for.
  EXPECT_TRUE(paths(pages_).empty());
  EXPECT_EQ(paths(images_), (std::vector<std::string>{"/a.html", "/sw/1.jpg", "/b.html"}));
  // The lines whose pages were not reached have no folder.
  for (const auto& [path, bytes] : folder_tree(save_dir()))
    EXPECT_TRUE(path.starts_with("甲/") || path.starts_with("乙/")) << path;
}

TEST_F(DownloadWorkerTest, EmptyBoxOnlyFinishes) {
  for (const char* text : {"", "   ", "　 "}) {
    box(gbk(text));
    WorkerRun run(host_, site_, home_text());
    ASSERT_TRUE(run.wait());
  }
  EXPECT_EQ(u8(log()), u8("\r\n商品下载完毕\r\n\r\n商品下载完毕\r\n\r\n商品下载完毕\r\n"_gbk));
  EXPECT_EQ(host_.finished(), 3);
  EXPECT_TRUE(paths(images_).empty());
}

// The two forms of colour variants, chosen by the product's main SKU.
TEST_F(DownloadWorkerTest, ColourVariants) {
  host_.set_variants(true);
  for (const bool with_main_sku : {true, false}) {
    SCOPED_TRACE(with_main_sku ? "main SKU present" : "no main SKU");
    fs::remove_all(save_dir());
    fs::create_directories(save_dir());
    pages_.clear_requests();
    ShopPage product;
    product.title = "商品";
    if (with_main_sku) product.main_sku = "1001";
    product.page_host = pages_.host();
    product.page_sku = "1001";
    product.thumbnails = {img("/m/1.jpg")};
    product.swatches = {{"1001", "蓝色", images_.host() + "/sw/1.jpg"},
                        {"1002", "红色", images_.host() + "/sw/1.jpg"},
                        {"1003", "..\\..\\逃逸/名", images_.host() + "/sw/1.jpg"}};
    product.description = {desc_img("/d/1.jpg")};
    serve(pages_, "/1001.html", product.bytes());
    ShopPage variant = product;
    variant.title = "变体";
    variant.thumbnails = {img("/m/2.jpg")};
    variant.description = {desc_img("/d/2.jpg")};
    serve(pages_, "/1002.html", variant.bytes());
    serve(pages_, "/1003.html", variant.bytes());
    box(pages_.url("/1001.html"));

    WorkerRun run(host_, site_, home_text());
    ASSERT_TRUE(run.wait());

    Tree expected = {
        {"商品/", ""},
        {"商品/主图/", ""},
        {"商品/主图/(1)主图.jpg", "bytes of /m/1.jpg"},
        {"商品/属性图/", ""},
        {"商品/属性图/(1)蓝色.jpg", "bytes of /sw/1.jpg"},
        {"商品/属性图/(2)红色.jpg", "bytes of /sw/1.jpg"},
        {"商品/属性图/(3)逃逸名.jpg", "bytes of /sw/1.jpg"},
        {"商品/描述图/", ""},
        {"商品/描述图/(1)描述图.jpg", "bytes of /d/1.jpg"},
    };
    for (const std::string name : {"红色", "逃逸名"}) {
      // The variant's folder sits inside the product's folder, whatever its name held.
      const std::string folder = "商品/" + std::string(with_main_sku ? "" : "其他属性图：") + name + "_的主图及描述图/";
      expected[folder] = "";
      expected[folder + "主图/"] = "";
      expected[folder + "主图/(1)主图.jpg"] = "bytes of /m/2.jpg";
      if (!with_main_sku) {
        expected[folder + "描述图/"] = "";
        expected[folder + "描述图/(1)描述图.jpg"] = "bytes of /d/2.jpg";
      }
    }
    EXPECT_EQ(folder_tree(save_dir()), expected);
    EXPECT_EQ(paths(pages_), (std::vector<std::string>{"/1001.html", "/1002.html", "/1003.html"}));
    const Text variant_title = with_main_sku ? "\r\n获取标题：商品\\红色_的主图及描述图"_gbk
                                             : "\r\n获取标题：商品\\其他属性图：红色_的主图及描述图"_gbk;
    EXPECT_NE(log().find(variant_title), Text::npos) << u8(log());
    EXPECT_TRUE(ends_with(log(), "\r\n商品下载完毕\r\n"_gbk)) << u8(log());
  }
}

// Products whose titles name no folder each get one of their own, by page
// SKU or by line, with their variants inside; the log is as before. Both
// ways of running.
TEST_F(DownloadWorkerTest, UntitledProductsGetFoldersOfTheirOwn) {
  host_.set_variants(true);
  ShopPage with_sku;
  with_sku.title = "：。";  // sanitises to nothing
  with_sku.main_sku = "77";
  with_sku.page_host = pages_.host();
  with_sku.page_sku = "77";
  with_sku.thumbnails = {img("/m/1.jpg")};
  with_sku.swatches = {{"78", "红色", images_.host() + "/sw/1.jpg"}};
  serve(pages_, "/77.html", with_sku.bytes());
  ShopPage variant;
  variant.thumbnails = {img("/m/2.jpg")};
  serve(pages_, "/78.html", variant.bytes());
  ShopPage bare;
  bare.thumbnails = {img("/m/2.jpg")};
  serve(pages_, "/bare.html", bare.bytes());
  box(concat(pages_.url("/77.html"), "\r\n", pages_.url("/bare.html"), "\r\n", pages_.url("/bare.html")));
  const Tree expected = {
      {"无标题商品_77/", ""},
      {"无标题商品_77/主图/", ""},
      {"无标题商品_77/主图/(1)主图.jpg", "bytes of /m/1.jpg"},
      {"无标题商品_77/属性图/", ""},
      {"无标题商品_77/属性图/(1)红色.jpg", "bytes of /sw/1.jpg"},
      {"无标题商品_77/红色_的主图及描述图/", ""},
      {"无标题商品_77/红色_的主图及描述图/主图/", ""},
      {"无标题商品_77/红色_的主图及描述图/主图/(1)主图.jpg", "bytes of /m/2.jpg"},
      {"无标题商品_第2行/", ""},
      {"无标题商品_第2行/主图/", ""},
      {"无标题商品_第2行/主图/(1)主图.jpg", "bytes of /m/2.jpg"},
      {"无标题商品_第3行/", ""},
      {"无标题商品_第3行/主图/", ""},
      {"无标题商品_第3行/主图/(1)主图.jpg", "bytes of /m/2.jpg"},
  };
  Text first_log;
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    host_.set_jobs(jobs);
    fs::remove_all(save_dir());
    fs::create_directories(save_dir());
    const Text before = log();
    const std::size_t events_before = host_.events().size();
    {
      WorkerRun run(host_, site_, home_text());
      ASSERT_TRUE(run.wait());
    }
    EXPECT_EQ(folder_tree(save_dir()), expected);
    // Each unit's folder is reported as it is decided, in the lines' order.
    std::vector<std::tuple<std::size_t, std::size_t, std::string>> folders;
    const std::vector<ProgressEvent> events = host_.events();
    for (std::size_t i = events_before; i < events.size(); ++i) {
      if (events[i].type == ProgressEvent::Type::FolderChosen)
        folders.emplace_back(events[i].line, events[i].variant, u8(events[i].folder));
    }
    const std::string save = u8(save_text());
    EXPECT_EQ(folders, (decltype(folders){{1, 0, save + "\\无标题商品_77\\"},
                                          {1, 1, save + "\\无标题商品_77\\红色_的主图及描述图\\"},
                                          {2, 0, save + "\\无标题商品_第2行\\"},
                                          {3, 0, save + "\\无标题商品_第3行\\"}}));
    const Text this_log = log().substr(before.size());
    EXPECT_NE(this_log.find("\r\n获取标题：\r\n"_gbk), Text::npos) << u8(this_log);
    EXPECT_NE(this_log.find("\r\n获取标题：\\红色_的主图及描述图"_gbk), Text::npos) << u8(this_log);
    if (jobs == 1) first_log = this_log;
    EXPECT_EQ(u8(this_log), u8(first_log));
  }
}

// Every swatch of another SKU is a variant, whatever its name holds (an
// empty name, the text "----"); an empty SKU still forms an address.
TEST_F(DownloadWorkerTest, VariantsOfOddSwatches) {
  host_.set_variants(true);
  host_.set_patterns(gbk("<属性图正则>sw(.?) sku=\"(\\d*)\" name=\"(.*?)\" img=\"(.*?)\"</属性图正则>"));
  serve(pages_, "/1001.html",
        gbk("<title>商品</title>mainSkuId:'1001'\n"
            "sw sku=\"\" name=\"空号\" img=\"\"\n"
            "sw sku=\"1005\" name=\"a----b\" img=\"\"\n"
            "sw sku=\"1006\" name=\"\" img=\"\"\n"
            "sw sku=\"1007\" name=\"好\" img=\"\"\n"));
  for (const char* page : {"/.html", "/1005.html", "/1006.html", "/1007.html"})
    serve(pages_, page, gbk("<title>色</title>"));
  box(pages_.url("/1001.html"));
  WorkerRun run(host_, site_, home_text());
  ASSERT_TRUE(run.wait());
  EXPECT_EQ(paths(pages_),
            (std::vector<std::string>{"/1001.html", "/.html", "/1005.html", "/1006.html", "/1007.html"}));
  for (const char* folder : {"空号", "a----b", "", "好"}) {
    EXPECT_TRUE(fs::is_directory(save_dir() / u8"商品" / testing::utf8_path(std::string(folder) + "_的主图及描述图") /
                                 u8"主图"))
        << folder;
  }
  EXPECT_EQ(host_.finished(), 1);
}

TEST(WorkerControlTest, SuspendAndResumeCount) {
  WorkerControl control;
  control.resume();  // at zero: nothing to undo
  EXPECT_EQ(control.suspend_count(), 0);
  control.suspend();
  control.suspend();
  control.resume();
  EXPECT_EQ(control.suspend_count(), 1);

  std::atomic<int> answer{-1};
  std::thread waiter([&] { answer = control.checkpoint() ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(answer, -1) << "a suspended worker waits at its checkpoint";
  control.stop();
  waiter.join();
  EXPECT_EQ(answer, 0) << "a stop wakes it and tells it to unwind";
  EXPECT_TRUE(control.stop_requested());
  EXPECT_FALSE(control.checkpoint());
}

TEST_F(DownloadWorkerTest, PausedRunWaitsUntilEveryPauseIsResumed) {
  serve(images_, "/b.html", gbk("<title>乙</title>"));
  box(images_.url("/b.html"));
  auto control = std::make_shared<WorkerControl>();
  control->suspend();
  control->suspend();
  WorkerRun run(host_, site_, home_text(), control);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  control->resume();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(paths(images_).empty());
  control->resume();
  ASSERT_TRUE(run.wait());
  EXPECT_EQ(u8(log()), u8(concat(product_line(images_.url("/b.html")), "\r\n获取标题：乙\r\n商品下载完毕\r\n"_gbk)));
  EXPECT_EQ(host_.finished(), 1);
}

TEST_F(DownloadWorkerTest, StopWhilePausedLeavesNothing) {
  serve(images_, "/b.html", gbk("<title>乙</title>"));
  box(images_.url("/b.html"));
  auto control = std::make_shared<WorkerControl>();
  control->suspend();
  WorkerRun run(host_, site_, home_text(), control);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  control->stop();
  ASSERT_TRUE(run.wait());
  EXPECT_EQ(log(), "");
  EXPECT_EQ(host_.finished(), 0);
  EXPECT_TRUE(paths(images_).empty());
  EXPECT_TRUE(folder_tree(save_dir()).empty());
}

// A stop in the middle of a transfer abandons it at once: the stalled body
// would take 30 s. The image in hand leaves no file, not even a partial one,
// and the run writes nothing more.
TEST_F(DownloadWorkerTest, StopInTheMiddleOfATransfer) {
  ShopPage page;
  page.title = "T";
  page.thumbnails = {img("/image"), img("/stall-body"), img("/m/1.jpg")};
  serve(images_, "/s.html", page.bytes());
  serve(images_, "/b.html", gbk("<title>乙</title>"));
  box(images_.url("/s.html") + "\r\n" + images_.url("/b.html"));

  WorkerRun run(host_, site_, home_text());
  ASSERT_TRUE(wait_until([&] { return requested(images_, "/stall-body"); }, 20000));
  run.control().stop();
  ASSERT_TRUE(run.wait(10000));

  const Tree tree = folder_tree(save_dir());
  ASSERT_EQ(tree.size(), 3u) << "no partial or temporary file";
  EXPECT_TRUE(tree.count("T/主图/(1)主图.png"));
  EXPECT_TRUE(tree.count("T/主图/"));
  EXPECT_TRUE(ends_with(log(), concat("\r\n\r\n主图下载（2/3)http://"_gbk, images_.host(), "/stall-body")))
      << u8(log());
  EXPECT_EQ(host_.finished(), 0);
  EXPECT_EQ(paths(images_), (std::vector<std::string>{"/s.html", "/image", "/stall-body"}));
}

// A pause in the middle of a transfer holds the image back until resumed;
// then it is written whole and the run finishes.
TEST_F(DownloadWorkerTest, PauseInTheMiddleOfATransfer) {
  const std::string body(200000, 'j');
  images_.add_handler("/slow.jpg", [this, &body](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("image/jpeg", [this, &body](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write(body.data(), body.size() / 2);
        sent_half_ = true;
        return true;
      }
      while (!release_) {
        if (!images_.wait_unless_stopping(10)) return false;
      }
      sink.write(body.data() + body.size() / 2, body.size() - body.size() / 2);
      sink.done();
      return true;
    });
  });
  ShopPage page;
  page.title = "T";
  page.thumbnails = {img("/slow.jpg")};
  serve(images_, "/p.html", page.bytes());
  box(images_.url("/p.html"));

  WorkerRun run(host_, site_, home_text());
  ASSERT_TRUE(wait_until([&] { return sent_half_.load(); }, 20000));
  run.control().suspend();
  release_ = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(save_dir() / "T" / u8"主图" / u8"(1)主图.jpg"));
  EXPECT_FALSE(run.finished());
  run.control().resume();
  ASSERT_TRUE(run.wait());
  EXPECT_EQ(file_bytes(save_dir() / "T" / u8"主图" / u8"(1)主图.jpg"), body);
  EXPECT_TRUE(ends_with(log(), "\r\n商品下载完毕\r\n"_gbk)) << u8(log());
  EXPECT_EQ(host_.finished(), 1);
}

}  // namespace
}  // namespace skupix::testing
