// SPDX-License-Identifier: MIT
// Runs against a shop that fails: failed transfers made again, a stop and a
// pause during the wait before one, a stopped run completed by a second
// one that skips what is there, and what the run records of it all.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pipeline/detail/saved_files.h"
#include "pipeline/failure_reason.h"
#include "pipeline/pipeline_fixture.h"
#include "support/test_server.h"
#include "support/utf8_path.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using Tree = std::map<std::string, std::string>;

// Short pauses without jitter.
RetryTiming quick() {
  RetryTiming t;
  t.scale = 0.01;
  t.jitter = [] { return 0.0; };
  return t;
}

enum class Failure { Cut, Busy, TooMany, Broken };

class ResumeRunTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    set_hosts(pages_.host(), images_.host(), pages_.ca_file());
    host_.set_attribute(false);
    host_.set_description(false);
  }

  // An image whose first `fails` requests fail the given way (while failing_
  // is set); the later ones get "bytes of <path>".
  std::string flaky(const std::string& name, int fails, Failure how) {
    const std::string path = "/img/" + name;
    images_.add_handler(path, [this, path, fails, how](const httplib::Request&, httplib::Response& res) {
      int n = 0;
      {
        std::lock_guard lock(mutex_);
        n = served_[path]++;
      }
      if (!failing_ || n >= fails) {
        res.set_content("bytes of " + path, "image/jpeg");
        return;
      }
      switch (how) {
        case Failure::Cut:
          res.set_content_provider(1000, "image/jpeg", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;
            const std::string half(500, 'x');
            sink.write(half.data(), half.size());
            return true;
          });
          break;
        case Failure::Busy:
          res.status = 503;
          res.set_content("busy", "text/plain");
          break;
        case Failure::TooMany:
          res.status = 429;
          res.set_header("Retry-After", "1");
          res.set_content("slow down", "text/plain");
          break;
        case Failure::Broken:
          res.status = 500;
          res.set_content("broken", "text/plain");
          break;
      }
    });
    return "//" + images_.host() + path;
  }

  // An image that answers 503 with the given Retry-After every time.
  std::string busy(const std::string& name, const std::string& retry_after) {
    const std::string path = "/img/" + name;
    images_.add_route(path, {503, "busy", "text/plain", {{"Retry-After", retry_after}}});
    return "//" + images_.host() + path;
  }

  // A page that answers 503 for its first `fails` requests.
  void serve(const std::string& path, const ShopPage& page, int fails = 0) {
    const std::string body = page.bytes();
    pages_.add_handler(path, [this, path, body, fails](const httplib::Request&, httplib::Response& res) {
      int n = 0;
      {
        std::lock_guard lock(mutex_);
        n = served_[path]++;
      }
      if (failing_ && n < fails) {
        res.status = 503;
        res.set_content("busy", "text/plain");
        return;
      }
      res.set_content(body, "text/html; charset=gbk");
    });
  }

  int served(const std::string& path) {
    std::lock_guard lock(mutex_);
    return served_[path];
  }

  static std::vector<std::string> paths(const TestServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    std::sort(out.begin(), out.end());
    return out;
  }

  // A fresh run into a fresh save folder; the log.
  std::string run(FakeRunHost& host, int jobs, RetryTiming timing = quick()) {
    fs::remove_all(save_dir());
    fs::create_directories(save_dir());
    {
      std::lock_guard lock(mutex_);
      served_.clear();
    }
    pages_.clear_requests();
    images_.clear_requests();
    host.set_save_folder(save_text());
    host.set_jobs(jobs);
    {
      WorkerRun worker(host, site_, home_text(), std::make_shared<WorkerControl>(), std::move(timing));
      EXPECT_TRUE(worker.wait(60000));
    }
    EXPECT_EQ(host.finished(), 1);
    return u8(host.log_text());
  }

  static int count(const std::vector<ProgressEvent>& events, ProgressEvent::Type type) {
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [type](const auto& e) { return e.type == type; }));
  }

  std::mutex mutex_;
  std::map<std::string, int> served_;
  std::atomic<bool> failing_{true};
  TestServer images_;
  TestServer pages_{TestServer::Scheme::Https};
};

// Each image fails its own way a set number of times; the page once.
TEST_F(ResumeRunTest, RetriesCompleteTheTreeWithTheLogUnchanged) {
  ShopPage page;
  page.title = "甲";
  page.thumbnails = {flaky("1.jpg", 0, Failure::Cut), flaky("2.jpg", 1, Failure::Cut), flaky("3.jpg", 2, Failure::Busy),
                     flaky("4.jpg", 1, Failure::TooMany), flaky("5.jpg", 3, Failure::Broken)};
  page.thumbnails.push_back("//" + images_.host() + "/404");
  serve("/p.html", page, 1);

  failing_ = false;
  FakeRunHost clean;
  clean.set_attribute(false);
  clean.set_description(false);
  clean.set_addresses(pages_.url("/p.html"));
  const std::string clean_log = run(clean, 1);
  const Tree clean_tree = folder_tree(save_dir());
  EXPECT_EQ(clean_tree.at("甲/主图/(5)主图.jpg"), "bytes of /img/5.jpg");
  failing_ = true;

  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    FakeRunHost host;
    host.set_attribute(false);
    host.set_description(false);
    host.set_retries(3);
    host.set_addresses(pages_.url("/p.html"));
    EXPECT_EQ(run(host, jobs), clean_log);
    EXPECT_EQ(folder_tree(save_dir()), clean_tree);
    EXPECT_EQ(served("/p.html"), 2);
    EXPECT_EQ(served("/img/1.jpg"), 1);
    EXPECT_EQ(served("/img/2.jpg"), 2);
    EXPECT_EQ(served("/img/3.jpg"), 3);
    EXPECT_EQ(served("/img/4.jpg"), 2);
    EXPECT_EQ(served("/img/5.jpg"), 4);
    const std::vector<std::string> requested = paths(images_);
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "/404"), 1) << "a 404 is final";

    const std::vector<ProgressEvent> events = host.events();
    EXPECT_EQ(count(events, ProgressEvent::Type::Retrying), 1 + 1 + 2 + 1 + 3);
    std::map<std::size_t, int> retries;
    for (const ProgressEvent& e : events) {
      if (e.type == ProgressEvent::Type::ImageFinished) retries[e.number] = e.retries;
      if (e.type == ProgressEvent::Type::Retrying && e.number == 0) {
        EXPECT_EQ(u8(e.address), pages_.url("/p.html"));
        EXPECT_EQ(e.status, 503);
      }
    }
    EXPECT_EQ(retries, (std::map<std::size_t, int>{{1, 0}, {2, 1}, {3, 2}, {4, 1}, {5, 3}, {6, 0}}));
  }
}

// Without retries, or once they are used up, the last response is stored as
// a run without retries stores it.
TEST_F(ResumeRunTest, UsedUpRetriesStoreTheLastResponse) {
  ShopPage page;
  page.title = "甲";
  page.thumbnails = {flaky("1.jpg", 3, Failure::Cut), flaky("2.jpg", 3, Failure::Busy),
                     flaky("3.jpg", 3, Failure::TooMany), flaky("4.jpg", 3, Failure::Broken)};
  serve("/p.html", page);
  struct Case {
    int retries;
    int requests;
    std::vector<std::string> files;
  } cases[] = {
      {0, 1, {"", "busy", "slow down", "broken"}},
      {2, 3, {"", "busy", "slow down", "broken"}},
      {3, 4, {"bytes of /img/1.jpg", "bytes of /img/2.jpg", "bytes of /img/3.jpg", "bytes of /img/4.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retries);
    FakeRunHost host;
    host.set_attribute(false);
    host.set_description(false);
    host.set_retries(c.retries);
    host.set_addresses(pages_.url("/p.html"));
    run(host, 2);
    const Tree tree = folder_tree(save_dir());
    for (int i = 1; i <= 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(tree.at("甲/主图/(" + std::to_string(i) + ")主图.jpg"), c.files[static_cast<std::size_t>(i - 1)]);
      EXPECT_EQ(served("/img/" + std::to_string(i) + ".jpg"), c.requests);
    }
    for (const auto& [path, bytes] : tree) EXPECT_EQ(path.find(".skupix-"), std::string::npos) << path;
  }
}

// A server asks for 30 s: a stop during the wait ends the run at once and
// nothing more is requested.
TEST_F(ResumeRunTest, StopDuringARetryPauseReturnsAtOnce) {
  ShopPage page;
  page.title = "甲";
  page.thumbnails = {busy("1.jpg", "30")};
  serve("/p.html", page);
  host_.set_retries(3);
  host_.set_addresses(pages_.url("/p.html"));
  RetryTiming real;
  real.jitter = [] { return 0.0; };
  WorkerRun worker(host_, site_, home_text(), std::make_shared<WorkerControl>(), real);
  ASSERT_TRUE(wait_until([&] { return count(host_.events(), ProgressEvent::Type::Retrying) == 1; }, 20000));
  const auto before = std::chrono::steady_clock::now();
  worker.control().stop();
  ASSERT_TRUE(worker.wait(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(images_.requests().size(), 1u);
  EXPECT_EQ(host_.finished(), 0);
  EXPECT_FALSE(fs::exists(save_dir() / u8"甲" / u8"主图" / u8"(1)主图.jpg"));
}

// A pause during the wait holds the retry until the run resumes.
TEST_F(ResumeRunTest, PauseDuringARetryPauseHoldsTheRetry) {
  ShopPage page;
  page.title = "甲";
  page.thumbnails = {flaky("1.jpg", 1, Failure::TooMany)};
  serve("/p.html", page);
  host_.set_retries(3);
  host_.set_addresses(pages_.url("/p.html"));
  RetryTiming timing;
  timing.scale = 0.2;  // Retry-After: 1 becomes 200 ms
  WorkerRun worker(host_, site_, home_text(), std::make_shared<WorkerControl>(), timing);
  ASSERT_TRUE(wait_until([&] { return count(host_.events(), ProgressEvent::Type::Retrying) == 1; }, 20000));
  worker.control().suspend();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(served("/img/1.jpg"), 1) << "no retry while paused";
  worker.control().resume();
  ASSERT_TRUE(worker.wait(20000));
  EXPECT_EQ(served("/img/1.jpg"), 2);
  EXPECT_EQ(file_bytes(save_dir() / u8"甲" / u8"主图" / u8"(1)主图.jpg"), "bytes of /img/1.jpg");
}

// The first run is stopped while the fourth image of the first product is
// on its way, with the second image left at 0 bytes; a second run that
// skips what is there requests exactly what is missing and leaves the tree
// and the log of one run that was never stopped.
TEST_F(ResumeRunTest, StoppedRunCompletedBySkippingWhatIsThere) {
  std::atomic<bool> hold{true};
  std::atomic<bool> held{false};
  images_.add_handler("/img/a4.jpg", [&](const httplib::Request&, httplib::Response& res) {
    held = true;
    while (hold) {
      if (!images_.wait_unless_stopping(10)) return;
    }
    res.set_content("bytes of /img/a4.jpg", "image/jpeg");
  });
  ShopPage a;
  a.title = "甲";
  a.thumbnails = {flaky("a1.jpg", 0, Failure::Cut), flaky("a2.jpg", 1, Failure::Cut), flaky("a3.jpg", 0, Failure::Cut),
                  "//" + images_.host() + "/img/a4.jpg", flaky("a5.jpg", 0, Failure::Cut)};
  serve("/a.html", a);
  ShopPage b;
  b.title = "乙";
  b.thumbnails = {flaky("b1.jpg", 0, Failure::Cut), flaky("b2.jpg", 0, Failure::Cut)};
  serve("/b.html", b);
  const std::string addresses = pages_.url("/a.html") + "\r\n" + pages_.url("/b.html");
  const fs::path report = home_dir() / "report.csv";

  FakeRunHost first;
  first.set_attribute(false);
  first.set_description(false);
  first.set_save_folder(save_text());
  first.set_addresses(addresses);
  first.set_report_file(utf8_to_gbk(report.string()));
  {
    WorkerRun worker(first, site_, home_text());
    ASSERT_TRUE(wait_until([&] { return held.load(); }, 20000));
    worker.control().stop();
    ASSERT_TRUE(worker.wait(5000));
  }
  hold = false;
  const Tree stopped = folder_tree(save_dir());
  EXPECT_EQ(stopped.at("甲/主图/(1)主图.jpg"), "bytes of /img/a1.jpg");
  EXPECT_EQ(stopped.at("甲/主图/(2)主图.jpg"), "");
  EXPECT_EQ(stopped.count("甲/主图/(4)主图.jpg"), 0u);
  EXPECT_EQ(stopped.count("乙/"), 0u);
  // The report of the stopped run covers what it did.
  const std::string csv = file_bytes(report);
  EXPECT_NE(csv.find(",main,1,"), std::string::npos);
  EXPECT_NE(csv.find(",main,2,"), std::string::npos);
  EXPECT_NE(csv.find("failed: protocol error"), std::string::npos);
  EXPECT_NE(csv.find(",main,3,"), std::string::npos);
  EXPECT_EQ(csv.find(",main,4,"), std::string::npos);

  pages_.clear_requests();
  images_.clear_requests();
  FakeRunHost second;
  second.set_attribute(false);
  second.set_description(false);
  second.set_save_folder(save_text());
  second.set_addresses(addresses);
  second.set_skip_existing(true);
  second.set_jobs(4);
  {
    WorkerRun worker(second, site_, home_text());
    ASSERT_TRUE(worker.wait(20000));
  }
  EXPECT_EQ(paths(images_),
            (std::vector<std::string>{"/img/a2.jpg", "/img/a4.jpg", "/img/a5.jpg", "/img/b1.jpg", "/img/b2.jpg"}));
  EXPECT_EQ(paths(pages_), (std::vector<std::string>{"/a.html", "/b.html"})) << "pages are always fetched";
  int skipped = 0;
  for (const ProgressEvent& e : second.events()) skipped += e.type == ProgressEvent::Type::ImageFinished && e.skipped;
  EXPECT_EQ(skipped, 2);
  const Tree resumed = folder_tree(save_dir());

  failing_ = false;
  FakeRunHost whole;
  whole.set_attribute(false);
  whole.set_description(false);
  whole.set_addresses(addresses);
  const std::string whole_log = run(whole, 1);
  EXPECT_EQ(folder_tree(save_dir()), resumed);
  EXPECT_EQ(u8(second.log_text()), whole_log) << "skipped images keep their log lines";
}

// A resumed run that skips what is there skips only what an earlier run
// saved whole: an error page stored under an image's name, a body cut short
// and an empty file are fetched again. A run without skipping stores the
// failed answers as it always did.
TEST_F(ResumeRunTest, SkippingFetchesAgainWhatFailedBefore) {
  ShopPage page;
  page.title = "甲";
  page.thumbnails = {flaky("1.jpg", 0, Failure::Cut), flaky("2.jpg", 2, Failure::Busy),
                     flaky("3.jpg", 2, Failure::Broken), flaky("4.jpg", 2, Failure::Cut),
                     flaky("5.jpg", 0, Failure::Cut)};
  serve("/p.html", page);
  host_.set_retries(1);
  host_.set_addresses(pages_.url("/p.html"));
  run(host_, 2);
  const fs::path main = save_dir() / u8"甲" / u8"主图";
  EXPECT_EQ(file_bytes(main / u8"(2)主图.jpg"), "busy");
  EXPECT_EQ(file_bytes(main / u8"(3)主图.jpg"), "broken");
  EXPECT_EQ(file_bytes(main / u8"(4)主图.jpg"), "");

  failing_ = false;
  for (const auto& [jobs, fetched] : std::vector<std::pair<int, std::vector<std::string>>>{
           {4, {"/img/2.jpg", "/img/3.jpg", "/img/4.jpg"}}, {1, {}}}) {
    SCOPED_TRACE(jobs);
    images_.clear_requests();
    FakeRunHost again;
    again.set_attribute(false);
    again.set_description(false);
    again.set_save_folder(save_text());
    again.set_addresses(pages_.url("/p.html"));
    again.set_skip_existing(true);
    again.set_jobs(jobs);
    {
      WorkerRun worker(again, site_, home_text());
      ASSERT_TRUE(worker.wait(20000));
    }
    EXPECT_EQ(paths(images_), fetched);
    for (int i = 1; i <= 5; ++i) {
      const std::string name = "/img/" + std::to_string(i) + ".jpg";
      EXPECT_EQ(file_bytes(main / testing::utf8_path("(" + std::to_string(i) + ")主图.jpg")), "bytes of " + name);
    }
  }
}

std::vector<std::vector<std::string>> csv_rows(std::string text) {
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  text.erase(0, 3);
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 2;
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

// A product with a colour variant, a saved, a failed and a skipped image:
// each folder's information file and the report, field by field.
TEST_F(ResumeRunTest, ProductInformationAndReport) {
  ShopPage a;
  a.title = "甲";
  a.main_sku = "1001";
  a.page_host = pages_.host();
  a.page_sku = "1001";
  a.thumbnails = {flaky("m1.jpg", 0, Failure::Cut), "//" + images_.host() + "/404", flaky("m3.jpg", 0, Failure::Cut)};
  a.swatches = {{"1001", "蓝", images_.host() + "/img/sw.jpg"}, {"1002", "红", images_.host() + "/img/sw.jpg"}};
  serve("/1001.html", a);
  ShopPage red = a;
  red.title = "红的页";
  red.page_sku = "1002";
  red.swatches.clear();
  red.thumbnails = {flaky("r1.jpg", 0, Failure::Cut)};
  serve("/1002.html", red);

  // The third main image, whole from an earlier run.
  fs::create_directories(save_dir() / u8"甲" / u8"主图");
  std::ofstream(save_dir() / u8"甲" / u8"主图" / u8"(3)主图.jpg", std::ios::binary) << "kept";
  SavedFiles earlier;
  earlier.saved(gbk("主图\\(3)主图.jpg"), 4);
  earlier.store(concat(save_text(), gbk("\\甲\\")));
  const fs::path report = home_dir() / u8"报告.csv";
  host_.set_variants(true);
  host_.set_metadata(true);
  host_.set_skip_existing(true);
  host_.set_report_file(utf8_to_gbk(report.string()));
  host_.set_addresses("\r\n" + pages_.url("/1001.html"));
  {
    WorkerRun worker(host_, site_, home_text());
    ASSERT_TRUE(worker.wait(20000));
  }

  const auto product = nlohmann::json::parse(file_bytes(save_dir() / u8"甲" / u8"商品信息.json"), nullptr, false);
  ASSERT_FALSE(product.is_discarded());
  EXPECT_EQ(product["page"], pages_.url("/1001.html"));
  EXPECT_EQ(product["title"], "甲");
  EXPECT_EQ(product["sku"], "1001");
  EXPECT_EQ(product["main_sku"], "1001");
  // The page's own colour is no variant of it.
  EXPECT_EQ(product["variants"], nlohmann::json::parse(R"([{"sku":"1002","name":"红"}])"));
  EXPECT_TRUE(
      std::regex_match(product["run_time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  const auto& images = product["images"];
  ASSERT_EQ(images.size(), 3u);
  const std::string m1 = "http://" + images_.host() + "/img/m1.jpg";
  EXPECT_EQ(images[0],
            nlohmann::json::parse(R"({"kind":"main","number":1,"address":")" + m1 +
                                  R"(","file":"主图/(1)主图.jpg","bytes":20,"outcome":"saved","retries":0})"));
  EXPECT_EQ(images[1]["outcome"], "failed");
  EXPECT_EQ(images[1]["reason"], "HTTP 404");
  EXPECT_EQ(images[1]["bytes"], 9) << "the 404 body, as it is stored";
  EXPECT_EQ(images[2]["outcome"], "skipped");
  EXPECT_EQ(images[2]["bytes"], 4);
  EXPECT_EQ(images[2]["file"], "主图/(3)主图.jpg");

  const auto variant = nlohmann::json::parse(
      file_bytes(save_dir() / u8"甲" / u8"红_的主图及描述图" / u8"商品信息.json"), nullptr, false);
  ASSERT_FALSE(variant.is_discarded());
  EXPECT_EQ(variant["page"], pages_.url("/1002.html"));
  EXPECT_EQ(variant["title"], "红的页");
  EXPECT_EQ(variant["sku"], "1002");
  ASSERT_EQ(variant["images"].size(), 1u);
  EXPECT_EQ(variant["images"][0]["outcome"], "saved");

  const auto rows = csv_rows(file_bytes(report));
  ASSERT_EQ(rows.size(), 1u + 3 + 1) << "a header, the product, its variant";
  EXPECT_EQ(rows[0], (std::vector<std::string>{"line", "address", "title", "kind", "number", "image_address", "file",
                                               "bytes", "outcome"}));
  const std::string folder = (save_dir() / u8"甲" / u8"主图").string();
  const std::string kSeparator(1, static_cast<char>(fs::path::preferred_separator));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2", pages_.url("/1001.html"), "甲", "main", "1", m1,
                                               folder + kSeparator + "(1)主图.jpg", "20", "saved"}));
  EXPECT_EQ(rows[2][8], "failed: HTTP 404");
  EXPECT_EQ(rows[3][7], "4");
  EXPECT_EQ(rows[3][8], "skipped");
  EXPECT_EQ(rows[4][0], "2");
  EXPECT_EQ(rows[4][1], pages_.url("/1002.html"));
  EXPECT_EQ(rows[4][2], "红的页");
  EXPECT_EQ(rows[4][6], (save_dir() / u8"甲" / u8"红_的主图及描述图" / u8"主图" / u8"(1)主图.jpg").string());
}

// The page dump, a product's information file and the report that cannot be
// written: each is a RecordFailed event naming the file and why, and the
// run goes on to its end.
TEST_F(ResumeRunTest, RecordsThatCannotBeWrittenAreReported) {
  ShopPage a;
  a.title = "甲";
  a.thumbnails = {flaky("m1.jpg", 0, Failure::Cut)};
  serve("/a.html", a);
  fs::create_directories(home_dir() / "lswb.txt");
  fs::create_directories(save_dir() / u8"甲" / u8"商品信息.json");
  const Text report = concat(home_text(), "\\missing\\r.csv");
  host_.set_metadata(true);
  host_.set_report_file(report);
  host_.set_addresses(pages_.url("/a.html"));
  {
    WorkerRun worker(host_, site_, home_text());
    ASSERT_TRUE(worker.wait(20000));
  }
  EXPECT_EQ(host_.finished(), 1);
  EXPECT_EQ(file_bytes(save_dir() / u8"甲" / u8"主图" / u8"(1)主图.jpg"), "bytes of /img/m1.jpg");
  std::vector<std::pair<std::string, int>> failed;
  for (const ProgressEvent& e : host_.events()) {
    if (e.type == ProgressEvent::Type::RecordFailed) failed.emplace_back(u8(e.path), e.write_error);
  }
  EXPECT_EQ(failed, (std::vector<std::pair<std::string, int>>{
                        {u8(home_text()) + "\\lswb.txt", EISDIR},
                        {u8(save_text()) + "\\甲\\商品信息.json", EISDIR},
                        {u8(report), ENOENT},
                    }));
}

// An address that is no address gets no second try, as a 404 gets none.
TEST_F(ResumeRunTest, MalformedAddressIsNotRetried) {
  const std::vector<std::string> lines = {"http://[zz/1.html", "http://127.0.0.1:99999/1.html"};
  host_.set_retries(3);
  host_.set_addresses(lines[0] + "\r\n" + lines[1]);
  {
    WorkerRun worker(host_, site_, home_text(), std::make_shared<WorkerControl>(), quick());
    ASSERT_TRUE(worker.wait(20000));
  }
  const std::vector<ProgressEvent> events = host_.events();
  EXPECT_EQ(count(events, ProgressEvent::Type::Retrying), 0);
  std::vector<std::pair<std::string, HttpError>> pages;
  for (const ProgressEvent& e : events) {
    if (e.type == ProgressEvent::Type::PageFetched) pages.emplace_back(u8(e.address), e.error);
  }
  EXPECT_EQ(pages, (std::vector<std::pair<std::string, HttpError>>{{lines[0], HttpError::BadAddress},
                                                                   {lines[1], HttpError::BadAddress}}));
  EXPECT_EQ(reason_text({.error = HttpError::BadAddress}), "bad address");
}

}  // namespace
}  // namespace skupix::testing
