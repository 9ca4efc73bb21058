// SPDX-License-Identifier: MIT
// Several transfers at once against one at a time: the same log, folder
// tree, file bytes, page dump and requests; pause and stop with several
// transfers in flight.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/pipeline_fixture.h"
#include "support/test_server.h"
#include "support/utf8_path.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using Tree = std::map<std::string, std::string>;

// What one run left: its log, its folder tree, its page dump and the
// requests each server saw.
struct Outcome {
  std::string log;
  Tree tree;
  std::string dump;
  std::vector<std::string> requests;  // method, path and headers, sorted
};

std::vector<std::string> request_texts(const TestServer& server) {
  std::vector<std::string> out;
  for (const RecordedRequest& r : server.requests()) {
    std::string line = r.method + " " + r.path;
    for (const auto& [name, value] : r.headers) line += "\n" + name + ": " + value;
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ParallelRunTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    set_hosts(pages_.host(), images_.host(), pages_.ca_file());
    site_.detail_description = true;
  }

  // An image that answers after a delay of its own, so that transfers end
  // in another order than they start; the server counts how many overlap.
  // A name holding "missing" answers 404.
  std::string img(const std::string& name) {
    const std::string path = "/img/" + name;
    images_.add_handler(path, [this](const httplib::Request& req, httplib::Response& res) {
      const int now = ++in_flight_;
      int seen = peak_.load();
      while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
      }
      const int delay = static_cast<int>(std::hash<std::string>{}(req.path) % 40);
      images_.wait_unless_stopping(delay);
      --in_flight_;
      if (req.path.find("missing") != std::string::npos) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      res.set_content("bytes of " + req.path, "image/jpeg");
    });
    return "//" + images_.host() + path;
  }

  // A body that stops half way: the transfer fails and leaves 0 bytes.
  std::string cut(const std::string& name) {
    const std::string path = "/cut/" + name;
    images_.add_handler(path, [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "image/jpeg", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;  // hangs up after the first half
        const std::string half(500, 'x');
        sink.write(half.data(), half.size());
        return true;
      });
    });
    return "//" + images_.host() + path;
  }

  // Images that send half their body and then wait until released.
  std::string slow(int n, std::atomic<bool>& release, std::atomic<int>& stalled) {
    const std::string path = "/slow/" + std::to_string(n);
    images_.add_handler(path, [this, &release, &stalled](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("image/jpeg",
                                       [this, &release, &stalled](std::size_t offset, httplib::DataSink& sink) {
                                         const std::string half(50000, 'y');
                                         if (offset == 0) {
                                           sink.write(half.data(), half.size());
                                           ++stalled;
                                           return true;
                                         }
                                         while (!release) {
                                           if (!images_.wait_unless_stopping(10)) return false;
                                         }
                                         sink.write(half.data(), half.size());
                                         sink.done();
                                         return true;
                                       });
    });
    return "//" + images_.host() + path;
  }

  void serve(const std::string& path, const ShopPage& page) {
    Route r;
    r.body = page.bytes();
    r.content_type = "text/html; charset=gbk";
    pages_.add_route(path, r);
  }

  // A shop whose address list holds every case the schedule has to order:
  // colour variants, one product listed twice (one folder), a product
  // without a title, an empty line, a page that is not there, failing
  // images and a product with many images.
  std::string shop() {
    ShopPage a;
    a.title = "甲";
    a.main_sku = "1001";
    a.page_host = pages_.host();
    a.page_sku = "1001";
    a.thumbnails = {img("a1.jpg"), img("a2.jpg"), img("a3.jpg")};
    a.swatches = {{"1001", "蓝", img("sw1.jpg").substr(2)}, {"1002", "红", img("sw2.jpg").substr(2)}};
    // The description default wants a host that starts with "img".
    img("d1.jpg");
    a.description = {"//img.localhost:" + std::to_string(images_.port()) + "/img/d1.jpg"};
    serve("/1001.html", a);
    ShopPage red = a;
    red.title = "红的页";
    red.page_sku = "1002";
    red.thumbnails = {img("r1.jpg"), img("r2.jpg")};
    serve("/1002.html", red);

    ShopPage b;
    b.title = "乙";
    b.thumbnails = {img("b1.jpg"), img("missing.jpg"), "//127.0.0.1:1/refused.jpg", cut("b4.jpg"), img("b5.jpg")};
    serve("/b.html", b);

    // The first product again (its page SKU), on another page: the same
    // folder as the first.
    ShopPage again;
    again.title = "甲";
    again.page_host = pages_.host();
    again.page_sku = "1001";
    again.thumbnails = {img("c1.jpg"), img("c2.jpg")};
    serve("/c.html", again);

    ShopPage untitled;
    untitled.thumbnails = {img("u1.jpg")};
    serve("/u.html", untitled);

    // A product whose description images come from its description document.
    ShopPage described;
    described.title = "丁";
    described.thumbnails = {img("e1.jpg")};
    img("dd1.jpg");
    img("dd2.jpg");
    Route document;
    document.body =
        "showdesc({\"content\":\"<img data-lazyload=\\\"//img.localhost:" + std::to_string(images_.port()) +
        "/img/dd1.jpg\\\"><style>.x{background-image:url(//img.localhost:" + std::to_string(images_.port()) +
        "/img/dd2.jpg)}</style>\"})";
    document.content_type = "application/json; charset=utf-8";
    pages_.add_route("/desc/d", document);
    Route described_page;
    described_page.body = described.bytes() + "<script>desc: '//" + pages_.host() + "/desc/d'</script>";
    described_page.content_type = "text/html; charset=gbk";
    pages_.add_route("/d.html", described_page);

    // A product page the shop sends to its login page.
    images_.add_handler("/lp.html", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://passport.localhost:" + std::to_string(images_.port()) + "/login");
    });

    ShopPage many;
    many.title = "丙";
    for (int i = 1; i <= 12; ++i) many.thumbnails.push_back(img("m" + std::to_string(i) + ".jpg"));
    serve("/m.html", many);

    return pages_.url("/1001.html") + "\r\n" + pages_.url("/b.html") + "\r\n\r\n" + pages_.url("/c.html") + "\r\n" +
           pages_.url("/u.html") + "\r\n" + pages_.url("/gone.html") + "\r\n" + images_.url("/lp.html") + "\r\n" +
           pages_.url("/d.html") + "\r\n" + pages_.url("/m.html");
  }

  Outcome run_with(int jobs) {
    fs::remove_all(save_dir());
    fs::create_directories(save_dir());
    fs::remove(home_dir() / "lswb.txt");
    pages_.clear_requests();
    images_.clear_requests();
    peak_ = 0;
    FakeRunHost host;
    host.set_save_folder(save_text());
    host.set_variants(true);
    host.set_jobs(jobs);
    host.set_addresses(addresses_);
    {
      WorkerRun run(host, site_, home_text());
      EXPECT_TRUE(run.wait(60000));
    }
    EXPECT_EQ(host.finished(), 1);
    Outcome o;
    o.log = u8(host.log_text());
    o.tree = folder_tree(save_dir());
    o.dump = file_bytes(home_dir() / "lswb.txt");
    o.requests = request_texts(pages_);
    for (const std::string& r : request_texts(images_)) o.requests.push_back(r);
    return o;
  }

  std::atomic<int> in_flight_{0};
  std::atomic<int> peak_{0};
  std::string addresses_;
  TestServer images_;
  TestServer pages_{TestServer::Scheme::Https};
};

TEST_F(ParallelRunTest, SameResultAsOneTransferAtATime) {
  addresses_ = shop();
  const Outcome one = run_with(1);
  EXPECT_EQ(peak_.load(), 1);
  // The product's second listing wrote last into its folder.
  EXPECT_EQ(one.tree.at("甲/主图/(1)主图.jpg"), "bytes of /img/c1.jpg");
  EXPECT_EQ(one.tree.at("甲/主图/(3)主图.jpg"), "bytes of /img/a3.jpg");
  EXPECT_EQ(one.tree.at("乙/主图/(2)主图.jpg"), "not found");
  EXPECT_EQ(one.tree.at("乙/主图/(3)主图.jpg"), "") << "refused";
  EXPECT_EQ(one.tree.at("乙/主图/(4)主图.jpg"), "") << "cut short";
  EXPECT_NE(one.log.find("第3行为空或者网址不对"), std::string::npos);
  EXPECT_NE(one.log.find("商品页需要登录或验证，已跳过：http://passport.localhost:"), std::string::npos) << one.log;
  EXPECT_EQ(one.tree.at("丁/描述图/(1)描述图.jpg"), "bytes of /img/dd1.jpg");
  EXPECT_EQ(one.tree.at("丁/描述图/(2)描述图.jpg"), "bytes of /img/dd2.jpg");

  for (const int jobs : {4, 8}) {
    SCOPED_TRACE(jobs);
    const Outcome many = run_with(jobs);
    EXPECT_GT(peak_.load(), 1) << "the transfers overlapped";
    EXPECT_EQ(many.log, one.log);
    EXPECT_EQ(many.tree, one.tree);
    EXPECT_EQ(many.dump, one.dump);
    EXPECT_EQ(many.requests, one.requests);
  }
}

// Images that stall until released, four at once: while paused nothing
// moves; a stop ends the run at once and leaves no temporary file.
TEST_F(ParallelRunTest, PauseHoldsAndStopAbandonsEveryTransfer) {
  std::atomic<bool> release{false};
  std::atomic<int> stalled{0};
  ShopPage page;
  page.title = "慢";
  for (int i = 1; i <= 8; ++i) page.thumbnails.push_back(slow(i, release, stalled));
  serve("/slow.html", page);
  FakeRunHost host;
  host.set_save_folder(save_text());
  host.set_jobs(4);
  host.set_addresses(pages_.url("/slow.html"));
  auto control = std::make_shared<WorkerControl>();
  WorkerRun run(host, site_, home_text(), control);
  ASSERT_TRUE(wait_until([&] { return stalled.load() == 4; }, 20000));

  control->suspend();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Text log = host.log_text();
  const Tree tree = folder_tree(save_dir());
  release = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(host.log_text(), log) << "no line while paused";
  EXPECT_EQ(folder_tree(save_dir()), tree) << "no byte and no rename while paused";
  EXPECT_EQ(images_.requests().size(), 4u) << "no new transfer while paused";

  control->stop();
  // The stalled bodies would never end: the run returns only because the
  // stop abandons them.
  ASSERT_TRUE(run.wait(10000));
  EXPECT_EQ(host.log_text(), log);
  EXPECT_EQ(host.finished(), 0);
  for (const auto& [path, bytes] : folder_tree(save_dir())) {
    EXPECT_EQ(path.find(".skupix-"), std::string::npos) << "temporary file left: " << path;
    EXPECT_TRUE(path.ends_with("/")) << "no image was finished: " << path;
  }
}

// The same pause, resumed: every image arrives whole and the run finishes.
TEST_F(ParallelRunTest, ResumedRunFinishesWithWholeFiles) {
  std::atomic<bool> release{false};
  std::atomic<int> stalled{0};
  ShopPage page;
  page.title = "慢";
  for (int i = 1; i <= 6; ++i) page.thumbnails.push_back(slow(i, release, stalled));
  serve("/slow.html", page);
  FakeRunHost host;
  host.set_save_folder(save_text());
  host.set_jobs(3);
  host.set_attribute(false);
  host.set_description(false);
  host.set_addresses(pages_.url("/slow.html"));
  auto control = std::make_shared<WorkerControl>();
  WorkerRun run(host, site_, home_text(), control);
  ASSERT_TRUE(wait_until([&] { return stalled.load() == 3; }, 20000));
  control->suspend();
  release = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  control->resume();
  ASSERT_TRUE(run.wait(20000));
  EXPECT_EQ(host.finished(), 1);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(
        file_bytes(save_dir() / u8"慢" / u8"主图" / testing::utf8_path("(" + std::to_string(i) + ")主图.jpg")).size(),
        100000u)
        << i;
  }
}

}  // namespace
}  // namespace skupix::testing
