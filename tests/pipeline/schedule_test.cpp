// SPDX-License-Identifier: MIT
// The scheduler on fake transfers and a manual clock: the order of a run
// that makes one request at a time whatever order the transfers end in,
// pauses that take hold, retries on their timers, and units let go once
// their lines are written. No socket and no sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "pipeline/detail/run_records.h"
#include "pipeline/detail/run_scheduler.h"
#include "pipeline/pipeline_fixture.h"
#include "support/fake_transfers.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using namespace std::chrono_literals;
using Tree = std::map<std::string, std::string>;

const std::string kPages = "https://shop.test/";

// A page of the fake shop.
FakeAnswer page_answer(const ShopPage& page, int delay_ms = 10) {
  FakeAnswer a;
  a.body = page.bytes();
  a.delay_ms = delay_ms;
  return a;
}

FakeAnswer image_answer(const std::string& address, int delay_ms = 10) {
  FakeAnswer a;
  a.body = "bytes of " + address;
  a.content_type = "image/jpeg";
  a.delay_ms = delay_ms;
  return a;
}

FakeAnswer status_answer(int status, const std::string& extra_headers = {}) {
  FakeAnswer a;
  a.status = status;
  a.body = "status " + std::to_string(status);
  a.content_type = "text/plain";
  a.extra_headers = extra_headers;
  return a;
}

FakeAnswer error_answer(HttpError error) {
  FakeAnswer a;
  a.error = error;
  return a;
}

// A thumbnail of the fake image host and the address it is fetched from.
// (A host that starts with "img" would give description images too.)
std::string thumb(const std::string& name) { return "//pic.test/n5/s54x54_jfs/t1/" + name; }
std::string full(const std::string& name) { return "http://pic.test/n12/jfs/t1/" + name; }

class ScheduleTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    set_hosts("shop.test", "pic.test");
  }

  // A run on the test's thread, on the fake shop.
  void run_here() {
    RunContext& run = ctx();
    shop_.attach(run);
    run.set_retry_timing(no_jitter());
    download_worker(run);
  }

  static RetryTiming no_jitter() {
    RetryTiming t;
    t.jitter = [] { return 0.0; };
    return t;
  }

  // The moments the requests for an address started, on the manual clock.
  std::vector<std::chrono::milliseconds> starts_of(const std::string& address) const {
    std::vector<std::chrono::milliseconds> out;
    for (const FakeRequest& r : shop_.requests()) {
      if (r.address == address) out.push_back(r.started);
    }
    return out;
  }

  int count(ProgressEvent::Type type) {
    const auto events = host_.events();
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [type](const auto& e) { return e.type == type; }));
  }

  ManualClock clock_;
  FakeShop shop_{clock_};
};

// Products with colour variants, one product listed twice, an untitled
// one, an empty line and a failing image; every transfer takes its own time,
// so they end in another order than they start.
TEST_F(ScheduleTest, SameResultWhateverOrderTransfersEndIn) {
  int serial = 0;
  // Later requests take less time than earlier ones.
  const auto delay = [&serial] { return 300 - 7 * serial++; };
  const auto images = [&](const std::vector<std::string>& names) {
    std::vector<std::string> thumbs;
    for (const std::string& n : names) {
      thumbs.push_back(thumb(n));
      shop_.serve(full(n), n.starts_with("missing") ? status_answer(404) : image_answer(full(n), delay()));
    }
    return thumbs;
  };
  ShopPage a;
  a.title = "甲";
  a.main_sku = "1";
  a.page_host = "shop.test";
  a.page_sku = "1";
  a.thumbnails = images({"a1.jpg", "a2.jpg", "a3.jpg"});
  a.swatches = {{"1", "蓝", "pic.test/n9/s40x40_jfs/t1/sw1.jpg"}, {"2", "红", "pic.test/n9/s40x40_jfs/t1/sw2.jpg"}};
  images({"sw1.jpg", "sw2.jpg"});
  shop_.serve(kPages + "1.html", page_answer(a, delay()));
  ShopPage red = a;
  red.title = "红的页";
  red.page_sku = "2";
  red.thumbnails = images({"r1.jpg", "r2.jpg"});
  shop_.serve(kPages + "2.html", page_answer(red, delay()));
  ShopPage b;
  b.title = "乙";
  b.thumbnails = images({"b1.jpg", "missing-b2.jpg", "b3.jpg"});
  shop_.serve(kPages + "b.html", page_answer(b, delay()));
  ShopPage again;  // the first product again, on another page: the same folder
  again.title = "甲";
  again.page_host = "shop.test";
  again.page_sku = "1";
  again.thumbnails = images({"c1.jpg", "c2.jpg"});
  shop_.serve(kPages + "c.html", page_answer(again, delay()));
  ShopPage untitled;
  untitled.thumbnails = images({"u1.jpg"});
  shop_.serve(kPages + "u.html", page_answer(untitled, delay()));
  host_.set_variants(true);
  host_.set_addresses(kPages + "1.html\r\n" + kPages + "b.html\r\n\r\n" + kPages + "c.html\r\n" + kPages + "u.html");

  struct Outcome {
    std::string log;
    Tree tree;
    std::string dump;
    std::vector<std::string> requests;
  };
  const auto run_with = [&](int jobs) {
    fs::remove_all(save_dir());
    fs::create_directories(save_dir());
    const std::size_t before = shop_.requests().size();
    const std::string log_before = host_.log_text();
    host_.set_jobs(jobs);
    run_here();
    Outcome o{u8(host_.log_text().substr(log_before.size())), folder_tree(save_dir()),
              file_bytes(home_dir() / "lswb.txt"), shop_.addresses()};
    o.requests.erase(o.requests.begin(), o.requests.begin() + static_cast<std::ptrdiff_t>(before));
    return o;
  };

  const Outcome one = run_with(1);
  EXPECT_EQ(shop_.peak(), 1u);
  // One transfer at a time makes every request in the order of the lines,
  // a product's variants right behind it.
  const std::vector<std::string> in_order = {
      kPages + "1.html", full("a1.jpg"),         full("a2.jpg"), full("a3.jpg"),    full("sw1.jpg"),
      full("sw2.jpg"),   kPages + "2.html",      full("r1.jpg"), full("r2.jpg"),    kPages + "b.html",
      full("b1.jpg"),    full("missing-b2.jpg"), full("b3.jpg"), kPages + "c.html", full("c1.jpg"),
      full("c2.jpg"),    kPages + "u.html",      full("u1.jpg")};
  EXPECT_EQ(one.requests, in_order);
  EXPECT_EQ(one.tree.at("甲/主图/(1)主图.jpg"), "bytes of " + full("c1.jpg")) << "the later listing wrote last";
  EXPECT_EQ(one.tree.at("甲/主图/(3)主图.jpg"), "bytes of " + full("a3.jpg"));
  EXPECT_EQ(one.tree.at("甲/红_的主图及描述图/主图/(2)主图.jpg"), "bytes of " + full("r2.jpg"));
  EXPECT_EQ(one.tree.count("无标题商品_第5行/主图/(1)主图.jpg"), 1u);
  EXPECT_EQ(one.dump, untitled.bytes());

  for (const int jobs : {4, 8}) {
    SCOPED_TRACE(jobs);
    const Outcome many = run_with(jobs);
    EXPECT_EQ(many.log, one.log);
    EXPECT_EQ(many.tree, one.tree);
    EXPECT_EQ(many.dump, one.dump);
    std::vector<std::string> sorted = many.requests, expected = in_order;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
  }
  EXPECT_GT(shop_.peak(), 1u);
  EXPECT_LE(shop_.peak(), 8u);
}

// A failed transfer worth another try waits 0.5 s, 1 s, then 2 s (no
// jitter here), or what the server's Retry-After asks for up to 30 s;
// other failures are final.
TEST_F(ScheduleTest, RetriesWaitOnTheRunClock) {
  const std::vector<std::pair<std::string, std::vector<FakeAnswer>>> answers = {
      {"busy.jpg", {status_answer(503), status_answer(503), status_answer(503), image_answer("busy")}},
      {"slow-down.jpg", {status_answer(429, "Retry-After: 3\r\n"), image_answer("slow-down")}},
      {"far-off.jpg", {status_answer(503, "Retry-After: 120\r\n"), image_answer("far-off")}},
      {"time-out.jpg", {error_answer(HttpError::Timeout), image_answer("time-out")}},
      {"refused.jpg", {error_answer(HttpError::Refused), error_answer(HttpError::Refused)}},
      {"gone.jpg", {status_answer(404), image_answer("gone")}},
      {"bad-address.jpg", {error_answer(HttpError::BadAddress), image_answer("bad-address")}},
  };
  ShopPage page;
  page.title = "甲";
  for (const auto& [name, list] : answers) {
    page.thumbnails.push_back(thumb(name));
    shop_.serve(full(name), list);
  }
  shop_.serve(kPages + "p.html", page_answer(page));
  host_.set_retries(3);
  host_.set_jobs(4);
  host_.set_addresses(kPages + "p.html");
  run_here();

  // The pause from each failed request's end (10 ms after its start) to the
  // next request.
  const auto pauses = [this](const std::string& name) {
    std::vector<long long> out;
    const auto starts = starts_of(full(name));
    for (std::size_t i = 1; i < starts.size(); ++i) out.push_back((starts[i] - starts[i - 1] - 10ms).count());
    return out;
  };
  using Pauses = std::vector<long long>;
  EXPECT_EQ(pauses("busy.jpg"), (Pauses{500, 1000, 2000}));
  EXPECT_EQ(pauses("slow-down.jpg"), (Pauses{3000}));
  EXPECT_EQ(pauses("far-off.jpg"), (Pauses{30000}));
  EXPECT_EQ(pauses("time-out.jpg"), (Pauses{500}));
  EXPECT_EQ(pauses("refused.jpg"), (Pauses{500, 1000, 2000}));
  EXPECT_EQ(pauses("gone.jpg"), (Pauses{}));
  EXPECT_EQ(pauses("bad-address.jpg"), (Pauses{}));
  const Tree tree = folder_tree(save_dir());
  EXPECT_EQ(tree.at("甲/主图/(1)主图.jpg"), "bytes of busy");
  EXPECT_EQ(tree.at("甲/主图/(5)主图.jpg"), "") << "refused to the end";
  EXPECT_EQ(tree.at("甲/主图/(6)主图.jpg"), "status 404") << "a 404 is stored as it is";
  EXPECT_EQ(count(ProgressEvent::Type::Retrying), 3 + 1 + 1 + 1 + 3);
  EXPECT_EQ(host_.finished(), 1);
}

// The description document a page names fails the way a page may fail: it
// is made again after a pause, and its images come from it.
TEST_F(ScheduleTest, DescriptionDocumentIsRetriedAsAPageIs) {
  site_.detail_description = true;
  ShopPage page;
  page.title = "甲";
  page.description = {"//img.test/page/own.jpg"};  // a description image of the page itself
  FakeAnswer p = page_answer(page);
  p.body += "<script>desc: '//shop.test/desc/1'</script>";
  shop_.serve(kPages + "p.html", p);
  FakeAnswer document;
  document.body = R"(showdesc({"content":"<img src=\"//img.test/desc/d1.jpg\">"}))";
  document.content_type = "application/json; charset=utf-8";
  shop_.serve("https://shop.test/desc/1", std::vector<FakeAnswer>{status_answer(503), document});
  host_.set_retries(2);
  host_.set_addresses(kPages + "p.html");
  run_here();

  EXPECT_EQ(shop_.addresses(), (std::vector<std::string>{kPages + "p.html", "https://shop.test/desc/1",
                                                         "https://shop.test/desc/1", "http://img.test/desc/d1.jpg"}));
  const auto requests = shop_.requests();
  EXPECT_EQ(requests[2].headers, requests[1].headers) << "the retry asks as the first request did";
  EXPECT_EQ(requests[1].headers, "Accept: */*\r\nReferer: " + kPages + "p.html");
  EXPECT_EQ((starts_of("https://shop.test/desc/1")[1] - starts_of("https://shop.test/desc/1")[0]).count(), 510);
  std::vector<std::string> retried;
  for (const ProgressEvent& e : host_.events()) {
    if (e.type == ProgressEvent::Type::Retrying) retried.push_back(u8(e.address));
  }
  EXPECT_EQ(retried, std::vector<std::string>{"https://shop.test/desc/1"});

  // Retries used up: the page's own description images, as without a document.
  shop_.serve("https://shop.test/desc/1", status_answer(503));
  host_.set_retries(1);
  run_here();
  const auto addresses = shop_.addresses();
  EXPECT_EQ(addresses.back(), "http://img.test/page/own.jpg");
}

// The stylesheet a document names for its pictures is part of the document:
// retried as it is, asked for with its headers, and its backgrounds follow
// the content's pictures; once its retries are used up, the content alone.
TEST_F(ScheduleTest, StylesheetOfTheDocumentIsRetriedAsTheDocumentIs) {
  site_.detail_description = true;
  ShopPage page;
  page.title = "甲";
  FakeAnswer p = page_answer(page);
  p.body += "<script>desc: '//shop.test/desc/1'</script>";
  shop_.serve(kPages + "p.html", p);
  FakeAnswer document;
  document.body = R"({"content":"<img data-lazyload=\"//img.test/d/1.jpg\"><style></style>",)"
                  R"("cssurl":"//css.test/pc/1.css"})";
  document.content_type = "application/json; charset=utf-8";
  shop_.serve("https://shop.test/desc/1", document);
  FakeAnswer css;
  css.body = ".M1{background-image:url(//img.test/sku/2.jpg.avif)} .M2{background:url(//img.test/sku/3.png)}";
  css.content_type = "text/css";
  shop_.serve("https://css.test/pc/1.css", std::vector<FakeAnswer>{status_answer(503), css});
  host_.set_retries(1);
  host_.set_addresses(kPages + "p.html");
  run_here();
  EXPECT_EQ(shop_.addresses(),
            (std::vector<std::string>{kPages + "p.html", "https://shop.test/desc/1", "https://css.test/pc/1.css",
                                      "https://css.test/pc/1.css", "http://img.test/d/1.jpg",
                                      "http://img.test/sku/2.jpg", "http://img.test/sku/3.png"}));
  const auto requests = shop_.requests();
  EXPECT_EQ(requests[2].headers, "Accept: */*\r\nReferer: " + kPages + "p.html");
  EXPECT_EQ(requests[2].max_body_bytes, kPageBodyLimit);

  shop_.serve("https://css.test/pc/1.css", status_answer(503));
  run_here();
  EXPECT_EQ(shop_.addresses().back(), "http://img.test/d/1.jpg");
}

// A pause takes hold between transfers and during a retry's wait: the run
// stops at its checkpoint, asks for nothing more, and goes on to the same
// end once resumed.
TEST_F(ScheduleTest, PauseTakesHoldAndTheRunGoesOnWhenResumed) {
  ShopPage page;
  page.title = "甲";
  for (const char* n : {"1.jpg", "2.jpg", "3.jpg"}) {
    page.thumbnails.push_back(thumb(n));
    shop_.serve(full(n), image_answer(n));
  }
  shop_.serve(kPages + "p.html", page_answer(page));
  host_.set_retries(1);
  host_.set_addresses(kPages + "p.html");
  // The requests started when the pause takes hold: after the first image,
  // the next one's log line waits; during the retry's wait, the third image
  // was handed to the transfers, which move nothing until resumed.
  const struct {
    ProgressEvent::Type pause_at;
    std::size_t asked;
  } cases[] = {{ProgressEvent::Type::ImageFinished, 2}, {ProgressEvent::Type::Retrying, 4}};
  for (const auto& [pause_at, asked_when_paused] : cases) {
    SCOPED_TRACE(static_cast<int>(pause_at));
    shop_.serve(full("2.jpg"), std::vector<FakeAnswer>{status_answer(503), image_answer("2.jpg")});
    fs::remove_all(save_dir());
    fs::create_directories(save_dir());
    auto control = std::make_shared<WorkerControl>();
    bool paused = false;
    host_.on_progress([&, pause_at = pause_at](const ProgressEvent& e) {
      if (e.type == pause_at && !paused) {
        paused = true;
        control->suspend();
      }
    });
    const std::size_t before = shop_.requests().size();
    WorkerRun run(host_, site_, home_text(), control, no_jitter(), [this](RunContext& c) { shop_.attach(c); });
    ASSERT_TRUE(wait_until([&] { return control->worker_waiting(); }, 20000));
    const std::size_t asked = shop_.requests().size() - before;
    const Text log = host_.log_text();
    EXPECT_EQ(asked, asked_when_paused);
    EXPECT_FALSE(run.finished());
    control->resume();
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(shop_.requests().size() - before, 5u);
    EXPECT_TRUE(host_.log_text().starts_with(log));
    const Tree tree = folder_tree(save_dir());
    EXPECT_EQ(tree.at("甲/主图/(2)主图.jpg"), "bytes of 2.jpg");
    EXPECT_EQ(tree.at("甲/主图/(3)主图.jpg"), "bytes of 3.jpg");
    host_.on_progress({});
  }
}

// A unit is let go as soon as its last log line is written, not at the
// end of the run.
TEST_F(ScheduleTest, UnitsAreLetGoOnceTheirLinesAreWritten) {
  constexpr std::size_t kLines = 30;
  ShopPage page;
  page.title = "甲";
  page.thumbnails = {thumb("1.jpg")};
  shop_.serve(full("1.jpg"), image_answer("1.jpg"));
  shop_.otherwise(page_answer(page));
  host_.set_jobs(4);
  RunContext& run = ctx();
  shop_.attach(run);
  RunScheduler scheduler(run, {}, 4);
  for (std::size_t i = 1; i <= kLines; ++i) scheduler.add_line(i, kPages + std::to_string(i) + ".html");
  std::vector<std::size_t> held;
  host_.on_progress([&](const ProgressEvent& e) {
    if (e.type == ProgressEvent::Type::ProductFinished) held.push_back(scheduler.units_held());
  });
  ASSERT_TRUE(scheduler.run());
  host_.on_progress({});
  std::vector<std::size_t> expected;
  for (std::size_t k = 1; k <= kLines; ++k) expected.push_back(kLines - k);
  EXPECT_EQ(held, expected);
}

// Lines come from the feed only as the look-ahead has room, so however
// long the list the run holds no more than its window of lines ahead of
// the log; a feed that has no line yet holds the run until it has.
TEST_F(ScheduleTest, LinesAreTakenOnlyAsTheLookAheadHasRoom) {
  constexpr std::size_t kLines = 200;
  ShopPage page;
  page.title = "甲";
  page.thumbnails = {thumb("1.jpg")};
  shop_.serve(full("1.jpg"), image_answer("1.jpg"));
  shop_.otherwise(page_answer(page));
  host_.set_jobs(4);
  RunContext& run = ctx();
  shop_.attach(run);
  RunScheduler scheduler(run, {}, 4);
  std::size_t given = 0;
  std::size_t finished = 0;
  std::size_t most_ahead = 0;
  std::size_t waits = 0;
  scheduler.set_line_feed([&](int) {
    if (given == kLines) return AddressSource::Read::End;
    // Every tenth line is late.
    if (given % 10 == 9 && waits++ % 3 != 2) return AddressSource::Read::Waiting;
    ++given;
    scheduler.add_line(given, kPages + std::to_string(given) + ".html");
    most_ahead = std::max(most_ahead, given - finished);
    return AddressSource::Read::Line;
  });
  host_.on_progress([&](const ProgressEvent& e) {
    if (e.type == ProgressEvent::Type::ProductFinished) ++finished;
  });
  ASSERT_TRUE(scheduler.run());
  host_.on_progress({});
  EXPECT_EQ(finished, kLines);
  EXPECT_LE(most_ahead, 16u) << "the window of four transfers at once";
  EXPECT_GE(waits, 40u);
}

// A page that is not reached (an error status, no answer at all) is a
// failed product or variant: one log line with the reason where the title
// line would be, no title from the error page, and no folder.
TEST_F(ScheduleTest, PagesNotReachedMakeNoFolder) {
  ShopPage a;
  a.title = "甲";
  a.main_sku = "1";
  a.page_host = "shop.test";
  a.page_sku = "1";
  a.thumbnails = {thumb("a1.jpg")};
  a.swatches = {{"1", "蓝", "pic.test/n9/s40x40_jfs/t1/sw1.jpg"},
                {"2", "红", "pic.test/n9/s40x40_jfs/t1/sw2.jpg"},
                {"3", "白", "pic.test/n9/s40x40_jfs/t1/sw3.jpg"}};
  shop_.serve(kPages + "1.html", page_answer(a));
  ShopPage red;
  red.title = "红的页";
  red.thumbnails = {thumb("r1.jpg")};
  shop_.serve(kPages + "2.html", page_answer(red));
  // 3.html, the white one, is not there.
  for (const char* n : {"a1.jpg", "r1.jpg", "sw1.jpg", "sw2.jpg", "sw3.jpg"}) shop_.serve(full(n), image_answer(n));
  FakeAnswer missing = status_answer(404);
  missing.body = "<html><head><title>404</title></head><body>not here</body></html>";
  shop_.serve(kPages + "missing.html", missing);
  shop_.serve(kPages + "refused.html", error_answer(HttpError::Refused));
  shop_.serve(kPages + "busy.html", status_answer(503));
  host_.set_variants(true);
  host_.set_metadata(true);
  host_.set_report_file(concat(home_text(), "\\report.csv"));
  host_.set_addresses(kPages + "1.html\r\n" + kPages + "missing.html\r\n" + kPages + "refused.html\r\n" + kPages +
                      "busy.html");

  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(save_dir());
    fs::create_directories(save_dir());
    const std::size_t events_before = host_.events().size();
    const std::size_t log_before = host_.log_text().size();
    host_.set_jobs(jobs);
    run_here();
    const std::string log = u8(host_.log_text().substr(log_before));
    const auto failed_at = [&log](const std::string& page, const std::string& why) {
      const std::string lines =
          "获取商品：" + kPages + page + "\r\n\r\n耐心等待取决于网速通常要3-5秒\r\n\r\n获取商品页失败：" + why + "\r\n";
      return log.find(lines) != std::string::npos;
    };
    EXPECT_TRUE(failed_at("missing.html", "HTTP 404")) << log;
    EXPECT_TRUE(failed_at("refused.html", "refused")) << log;
    EXPECT_TRUE(failed_at("busy.html", "HTTP 503")) << log;
    // The white variant's line stands where its title line would.
    EXPECT_NE(log.find("获取标题：甲\\红_的主图及描述图\r\n\r\n主图下载（1/1)" + full("r1.jpg") +
                       "\r\n获取商品页失败：HTTP 404\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("获取标题：404"), std::string::npos);
    EXPECT_EQ(log.find("无标题商品"), std::string::npos);

    std::vector<std::string> folders;
    for (const auto& [path, bytes] : folder_tree(save_dir())) {
      if (path.ends_with("/")) folders.push_back(path);
    }
    EXPECT_EQ(folders, (std::vector<std::string>{"甲/", "甲/主图/", "甲/属性图/", "甲/红_的主图及描述图/",
                                                 "甲/红_的主图及描述图/主图/"}));
    EXPECT_FALSE(fs::exists(fs::current_path() / u8"商品信息.json")) << "no information file outside a folder";
    // Each page not reached is a row of the report with its reason.
    const std::string report = file_bytes(home_dir() / "report.csv");
    for (const std::string& row : {"2," + kPages + "missing.html,,page,0,,,0,failed: HTTP 404\r\n",
                                   "3," + kPages + "refused.html,,page,0,,,0,failed: refused\r\n",
                                   "1," + kPages + "3.html,,page,0,,,0,failed: HTTP 404\r\n"})
      EXPECT_NE(report.find(row), std::string::npos) << row << report;

    const std::vector<ProgressEvent> events = host_.events();
    std::vector<std::tuple<std::size_t, std::size_t, int, HttpError, std::string>> pages;
    std::size_t folders_chosen = 0;
    for (std::size_t i = events_before; i < events.size(); ++i) {
      const ProgressEvent& e = events[i];
      if (e.type == ProgressEvent::Type::PageFetched)
        pages.emplace_back(e.line, e.variant, e.status, e.error, u8(e.title));
      folders_chosen += e.type == ProgressEvent::Type::FolderChosen;
    }
    // Several transfers at once end in any order.
    std::sort(pages.begin(), pages.end());
    using Page = decltype(pages)::value_type;
    EXPECT_EQ(pages, (std::vector<Page>{{1, 0, 200, HttpError::None, "甲"},
                                        {1, 1, 200, HttpError::None, "红的页"},
                                        {1, 2, 404, HttpError::None, ""},
                                        {2, 0, 404, HttpError::None, ""},
                                        {3, 0, 0, HttpError::Refused, ""},
                                        {4, 0, 503, HttpError::None, ""}}));
    EXPECT_EQ(folders_chosen, 2u);
  }
}

// A second product whose folder title the run gave to another product gets
// a folder of its own: the title, "_" and its page SKU (or, without one,
// its line), and its variants go inside it. The same product listed again
// keeps its one folder.
TEST_F(ScheduleTest, ProductsWithOneTitleGetFoldersOfTheirOwn) {
  const auto product = [this](const std::string& sku, const std::string& title, const std::string& image) {
    ShopPage p;
    p.title = title;
    p.main_sku = sku;
    p.page_host = "shop.test";
    p.page_sku = sku;
    p.thumbnails = {thumb(image)};
    shop_.serve(full(image), image_answer(image));
    return p;
  };
  ShopPage a = product("1", "甲", "a.jpg");
  a.swatches = {{"1", "蓝", "pic.test/n9/s40x40_jfs/t1/sw.jpg"}, {"11", "红", "pic.test/n9/s40x40_jfs/t1/sw.jpg"}};
  ShopPage b = product("2", "甲", "b.jpg");
  b.swatches = {{"2", "蓝", "pic.test/n9/s40x40_jfs/t1/sw.jpg"}, {"22", "红", "pic.test/n9/s40x40_jfs/t1/sw.jpg"}};
  shop_.serve(full("sw.jpg"), image_answer("sw.jpg"));
  shop_.serve(kPages + "1.html", page_answer(a));
  shop_.serve(kPages + "1.html?again", page_answer(a));
  shop_.serve(kPages + "2.html", page_answer(b));
  shop_.serve(kPages + "11.html", page_answer(product("11", "甲红", "a-red.jpg")));
  shop_.serve(kPages + "22.html", page_answer(product("22", "甲红", "b-red.jpg")));
  ShopPage no_sku = product("", "甲", "c.jpg");
  no_sku.page_sku.clear();
  shop_.serve(kPages + "c.html", page_answer(no_sku));
  // Its plain folder title is the one the second product got.
  shop_.serve(kPages + "3.html", page_answer(product("3", "甲_2", "d.jpg")));
  host_.set_variants(true);
  host_.set_attribute(false);
  host_.set_addresses(kPages + "1.html\r\n" + kPages + "2.html\r\n" + kPages + "1.html?again\r\n" + kPages +
                      "c.html\r\n" + kPages + "3.html");

  const Tree expected = {
      {"甲/", ""},
      {"甲/主图/", ""},
      {"甲/主图/(1)主图.jpg", "bytes of a.jpg"},
      {"甲/红_的主图及描述图/", ""},
      {"甲/红_的主图及描述图/主图/", ""},
      {"甲/红_的主图及描述图/主图/(1)主图.jpg", "bytes of a-red.jpg"},
      {"甲_2/", ""},
      {"甲_2/主图/", ""},
      {"甲_2/主图/(1)主图.jpg", "bytes of b.jpg"},
      {"甲_2/红_的主图及描述图/", ""},
      {"甲_2/红_的主图及描述图/主图/", ""},
      {"甲_2/红_的主图及描述图/主图/(1)主图.jpg", "bytes of b-red.jpg"},
      {"甲_第4行/", ""},
      {"甲_第4行/主图/", ""},
      {"甲_第4行/主图/(1)主图.jpg", "bytes of c.jpg"},
      {"甲_2_3/", ""},
      {"甲_2_3/主图/", ""},
      {"甲_2_3/主图/(1)主图.jpg", "bytes of d.jpg"},
  };
  std::string first_log;
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(save_dir());
    fs::create_directories(save_dir());
    const std::size_t log_before = host_.log_text().size();
    host_.set_jobs(jobs);
    run_here();
    EXPECT_EQ(folder_tree(save_dir()), expected);
    const std::string log = u8(host_.log_text().substr(log_before));
    std::vector<std::string> titles;
    for (std::size_t at = log.find("获取标题："); at != std::string::npos; at = log.find("获取标题：", at + 1)) {
      const std::size_t from = at + std::string("获取标题：").size();
      titles.push_back(log.substr(from, log.find('\r', from) - from));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"甲", "甲\\红_的主图及描述图", "甲_2", "甲_2\\红_的主图及描述图", "甲",
                                                "甲\\红_的主图及描述图", "甲_第4行", "甲_2_3"}));
    if (jobs == 1) first_log = log;
    EXPECT_EQ(log, first_log);
  }
}

// A 2xx answer without a byte is no image: a failed image ("empty
// answer") that writes no file and leaves one that is there as it was.
TEST_F(ScheduleTest, EmptyAnswersAreFailedImages) {
  FakeAnswer no_content = image_answer("");
  no_content.status = 204;
  no_content.body.clear();
  FakeAnswer empty = image_answer("");
  empty.body.clear();
  ShopPage page;
  page.title = "甲";
  page.thumbnails = {thumb("1.jpg"), thumb("2.jpg"), thumb("3.jpg"), thumb("4.jpg")};
  shop_.serve(full("1.jpg"), no_content);
  shop_.serve(full("2.jpg"), empty);
  shop_.serve(full("3.jpg"), empty);
  shop_.serve(full("4.jpg"), image_answer("4.jpg"));
  shop_.serve(kPages + "p.html", page_answer(page));
  fs::create_directories(save_dir() / u8"甲" / u8"主图");
  std::ofstream(save_dir() / u8"甲" / u8"主图" / u8"(3)主图.jpg", std::ios::binary) << "earlier";
  host_.set_addresses(kPages + "p.html");
  run_here();

  const Tree tree = folder_tree(save_dir());
  EXPECT_EQ(tree.count("甲/主图/(1)主图.jpg"), 0u);
  EXPECT_EQ(tree.count("甲/主图/(2)主图.jpg"), 0u);
  EXPECT_EQ(tree.at("甲/主图/(3)主图.jpg"), "earlier");
  EXPECT_EQ(tree.at("甲/主图/(4)主图.jpg"), "bytes of 4.jpg");
  std::vector<std::tuple<std::size_t, bool, bool, std::string>> images;
  for (const ProgressEvent& e : host_.events()) {
    if (e.type == ProgressEvent::Type::ImageFinished)
      images.emplace_back(e.number, e.saved, e.empty_answer, failure_reason(e));
  }
  using Image = decltype(images)::value_type;
  EXPECT_EQ(images, (std::vector<Image>{{1, false, true, "empty answer"},
                                        {2, false, true, "empty answer"},
                                        {3, false, true, "empty answer"},
                                        {4, true, false, ""}}));
}

// Once an image host is known to carry many transfers on one connection
// (HTTP/2), more of them run at once than the jobs, which limit the
// connections; the log and the files are those of one transfer at a time.
// One job still makes one request after another.
TEST_F(ScheduleTest, SharedConnectionsCarryMoreTransfersAtOnce) {
  ShopPage page;
  page.title = "甲";
  for (int i = 1; i <= 24; ++i) {
    const std::string n = std::to_string(i) + ".jpg";
    page.thumbnails.push_back(thumb(n));
    shop_.serve(full(n), image_answer(n, 100));
  }
  shop_.serve(kPages + "p.html", page_answer(page));
  shop_.multiplex("http://pic.test/", 8);
  host_.set_addresses(kPages + "p.html");
  std::string one_log;
  Tree one_tree;
  for (const int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(save_dir());
    fs::create_directories(save_dir());
    const std::size_t log_before = host_.log_text().size();
    const std::size_t before = shop_.requests().size();
    host_.set_jobs(jobs);
    run_here();
    EXPECT_EQ(shop_.requests().size() - before, 25u);
    const std::string log = u8(host_.log_text().substr(log_before));
    if (jobs == 1) {
      EXPECT_EQ(shop_.peak(), 1u);
      one_log = log;
      one_tree = folder_tree(save_dir());
      continue;
    }
    EXPECT_GT(shop_.peak(), 2u);
    EXPECT_LE(shop_.peak(), 2u + 8u);
    EXPECT_EQ(log, one_log);
    EXPECT_EQ(folder_tree(save_dir()), one_tree);
  }
}

}  // namespace
}  // namespace skupix::testing
