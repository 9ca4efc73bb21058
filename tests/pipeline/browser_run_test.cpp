// SPDX-License-Identifier: MIT
// Runs whose product pages come from the real browser (headless), on the
// loopback shop of today's kind: what the browser renders goes through page
// analysis as a fetched page does, images come through the transfers with
// the browser's cookies, the shop's other pages end their products, and the
// pacing, the rate-limit pauses and a stop hold. Skipped without a browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/browser_support.h"
#include "browser/process_probe.h"
#include "pipeline/browser_source.h"
#include "pipeline/download_worker.h"
#include "pipeline/pipeline_fixture.h"
#include "support/file_bytes.h"
#include "support/modern_shop.h"
#include "support/scoped_env.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using namespace skupix::literals;
using Clock = std::chrono::steady_clock;

// The rendered page as the patterns see it: the gallery's pictures, the
// swatches, and the description's lazily loaded pictures and background
// pictures (both as the page text's own lines, not inside a response).
const char* const kPatterns =
    "<主图正则><img class=\"image\" src=\"([^\"]+)\"></主图正则>\r\n"
    "<属性图正则><div class=\"item([^\"]*)\" data-sku=\"(\\d+)\" data-value=\"([^\"]*)\"><b></b><a href=\"#none\">"
    "<img data-img=\"1\" src=\"//([^\"]+)\"</属性图正则>\r\n"
    "<描述图正则>(?<=data-lazyload=\")[^\"]+|(?<=class=\"skupix-background\" src=\")[^\"]+</描述图正则>";

class BrowserRunTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    data_env_.emplace("XDG_DATA_HOME", data_.path());
    new_shop();
  }

  // The browser the runs start, or a skip.
  bool have_browser() {
    program_ = loopback_browser_program(tools_.path());
    return !program_.empty();
  }

  void new_shop() {
    static int shops = 0;
    shop_ = std::make_unique<ModernShop>("run" + std::to_string(++shops));
    site_.product_page_host = shop_->host("item");
    site_.image_host_domain = shop_->host("img");
    site_.sign_in_page = shop_->sign_in_url();
  }

  // A host for the next run, with the fixture's browser options.
  FakeRunHost& next_host(const std::string& lines) {
    runs_.push_back(std::make_unique<FakeRunHost>());
    FakeRunHost& h = *runs_.back();
    h.set_save_folder(save_text());
    h.set_patterns(gbk(kPatterns));
    h.set_addresses(lines);
    h.adjust_options([this](RunOptions& o) {
      o.use_browser = use_browser_;
      o.browser_path = utf8_to_gbk(program_.string());
      o.headless = true;
      o.page_interval = interval_;
      o.verify_in_browser = verify_;
    });
    return h;
  }
  FakeRunHost& last() { return *runs_.back(); }

  // Runs the address lines to their end, the run's pauses scaled.
  void run(const std::string& lines, double scale = 1) {
    WorkerRun w(next_host(lines), site_, home_text(), std::make_shared<WorkerControl>(),
                RetryTiming{.scale = scale, .jitter = [] { return 0.0; }});
    ASSERT_TRUE(w.wait(120000)) << "the run did not end";
  }

  fs::path profile() const { return fs::path(data_.path()) / "skupix" / "browser"; }
  // The browser's processes: those started with the profile, and every
  // member of their process groups (seen so far).
  std::vector<int> browser_processes() {
    std::vector<int> found = processes_of(0, "--user-data-dir=" + profile().string());
    for (const int pid : found) groups_.insert(pid);
    for (const int group : groups_) {
      for (const int pid : processes_of(group)) {
        if (std::find(found.begin(), found.end(), pid) == found.end()) found.push_back(pid);
      }
    }
    return found;
  }

  std::vector<ProgressEvent> events_of(ProgressEvent::Type type) {
    std::vector<ProgressEvent> out;
    for (const ProgressEvent& e : last().events()) {
      if (e.type == type) out.push_back(e);
    }
    return out;
  }
  std::vector<PageKind> page_kinds() {
    std::vector<PageKind> out;
    for (const ProgressEvent& e : events_of(ProgressEvent::Type::PageFetched)) out.push_back(e.page_kind);
    return out;
  }
  std::size_t saved(ImageKind kind) {
    std::size_t n = 0;
    for (const ProgressEvent& e : events_of(ProgressEvent::Type::ImageFinished)) n += e.kind == kind && e.saved;
    return n;
  }
  // A cookies file whose session stays with the browser's profile.
  Text lasting_session_file() {
    std::string text = shop_->session_cookie_file();
    const std::string session_only = "\t0\tpt_key";
    text.replace(text.find(session_only), session_only.size(), "\t4102444800\tpt_key");
    const fs::path file = fs::path(tools_.path()) / "session.txt";
    std::ofstream(file, std::ios::binary) << text;
    return utf8_to_gbk(file.string());
  }

  RootSandboxOptOut sandbox_;
  TempDir tools_;
  TempDir data_;
  std::optional<ScopedEnv> data_env_;
  fs::path program_;
  std::unique_ptr<ModernShop> shop_;
  std::vector<std::unique_ptr<FakeRunHost>> runs_;
  std::set<int> groups_;
  bool use_browser_ = true;
  int interval_ = 0;
  bool verify_ = false;
};

#define NEEDS_BROWSER() \
  if (!have_browser()) GTEST_SKIP() << "no browser installed (chromium, chromium-browser or google-chrome)"

// The whole product as its scripts render it: gallery, swatches, and the
// description once scrolled into view, its lazily loaded pictures and its
// background pictures from a stylesheet on another port; the images with
// the browser's session cookie and User-Agent; nothing of the browser left.
TEST_F(BrowserRunTest, TheWholeProductAsTheBrowserRendersIt) {
  NEEDS_BROWSER();
  site_.cookie_file = lasting_session_file();
  run(shop_->item_url("100001"));

  ASSERT_EQ(page_kinds(), std::vector<PageKind>{PageKind::Product});
  const ProgressEvent page = events_of(ProgressEvent::Type::PageFetched).at(0);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(gbk_to_utf8(page.title), "飞跃测试热水器100001型【行情报价价格评测】-京东");
  EXPECT_EQ(saved(ImageKind::Main), 3u);
  EXPECT_EQ(saved(ImageKind::Attribute), 3u);
  EXPECT_EQ(saved(ImageKind::Description), 6u);
  const Text log = last().log_text();
  EXPECT_NE(log.find(concat("\r\n获取标题："_gbk, page.title)), Text::npos) << u8(log);
  for (const auto& picture : shop_->description_images("100001")) {
    EXPECT_NE(log.find(picture.substr(picture.find("//") + 2)), Text::npos) << picture;
  }
  for (const auto& picture : shop_->background_images("100001")) {
    EXPECT_NE(log.find(picture.substr(picture.find("//") + 2)), Text::npos) << picture;
  }

  // The page dump holds the page text with the responses it carries.
  const std::string dump = gbk_to_utf8(file_bytes(home_dir() / "lswb.txt"));
  EXPECT_NE(dump.find("class=\"skupix-response\" data-src=\""), std::string::npos);
  EXPECT_NE(dump.find("functionId=pc_detailpage_wareBusiness"), std::string::npos);

  const std::vector<std::string> cookies = shop_->header_values("img", "Cookie");
  const std::vector<std::string> agents = shop_->header_values("img", "User-Agent");
  std::size_t transfers = 0;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    if (agents[i].find("skupix") != std::string::npos || agents[i].empty()) continue;
    ++transfers;
  }
  EXPECT_GE(transfers, 12u);  // the browser's own picture requests come besides
  for (const std::string& c : cookies) EXPECT_NE(c.find("pt_key=AAJfile"), std::string::npos) << c;
  for (const std::string& a : agents) EXPECT_NE(a.find("Chrome/"), std::string::npos) << a;

  EXPECT_TRUE(browser_processes().empty());
  for (const auto& entry : fs::directory_iterator(profile())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("skupix-image-cookies")) << entry.path();
  }
}

// Fetched directly, today's shop gives its script shell: the product ends
// with the hint to take the browser, and no browser starts.
TEST_F(BrowserRunTest, DirectlyTheShellNeedsTheBrowser) {
  use_browser_ = false;
  program_ = "/nonexistent/browser";
  run(shop_->item_url("100001"));
  EXPECT_EQ(page_kinds(), std::vector<PageKind>{PageKind::ScriptShell});
  const Text log = last().log_text();
  EXPECT_NE(log.find(concat("\r\n商品页要在浏览器里才能显示，已跳过："_gbk, shop_->item_url("100001"),
                            "\r\n请在设置里把页面获取方式改为浏览器（命令行：--browser）\r\n"_gbk)),
            Text::npos)
      << u8(log);
  EXPECT_EQ(shop_->requests_to("api"), 0);
  EXPECT_TRUE(fs::is_empty(save_dir()));
}

// Signed out, the shop's script goes to its sign-in page: the product ends
// there. A sign-in through the form in a browser of the same profile
// lasts, and the next run finds the product; so does one that the shop's
// sign-in page passes at once, as for a session loaded from a cookies file.
TEST_F(BrowserRunTest, SignedOutThenSignedIn) {
  NEEDS_BROWSER();
  run(shop_->item_url("100001"));
  ASSERT_EQ(page_kinds(), std::vector<PageKind>{PageKind::SignInWall});
  EXPECT_NE(last().log_text().find(concat("\r\n商品页需要登录或验证，已跳过：http://"_gbk, shop_->host("passport"),
                                          "/new/login.aspx?ReturnUrl=")),
            Text::npos)
      << u8(last().log_text());
  EXPECT_TRUE(fs::is_empty(save_dir()));

  {
    browser::Browser b;
    ASSERT_TRUE(b.start(test_launch_options(profile())).ok());
    browser::Tab tab;
    ASSERT_TRUE(b.open_tab(tab).ok());
    browser::PageRequest form = shop_request(*shop_, "100001");
    form.address = shop_->sign_in_url();
    form.scroll = false;
    ASSERT_TRUE(tab.load(form).ok());
    ASSERT_TRUE(tab.evaluate("document.getElementById('loginname').value = 'shopkeeper';"
                             "document.getElementById('formlogin').submit(); true")
                    .ok());
    // The form's answer sends the tab on to the shop.
    ASSERT_TRUE(wait_until([&] { return tab.url().starts_with("http://" + shop_->host("item")); }, 20000)) << tab.url();
    b.close();
  }
  run(shop_->item_url("100001"));
  EXPECT_EQ(page_kinds(), std::vector<PageKind>{PageKind::Product});
  EXPECT_EQ(saved(ImageKind::Main), 3u);

  new_shop();
  site_.cookie_file = lasting_session_file();
  const RunOptions options = next_host("").options(site_, {home_text(), home_text()});
  const browser::Status signed_in = sign_in_to_shop(options);
  EXPECT_TRUE(signed_in.ok()) << signed_in.message;
  site_.cookie_file.clear();
  run(shop_->item_url("100001"));
  EXPECT_EQ(page_kinds(), std::vector<PageKind>{PageKind::Product});
  EXPECT_TRUE(browser_processes().empty());
}

// A check page ends its product at once unless the run waits for the user
// to pass it in the browser; then the product goes on once the check has
// passed, and the wait is reported as it begins and ends.
TEST_F(BrowserRunTest, TheChallengeEndsAtOnceOrWaitsForTheUser) {
  NEEDS_BROWSER();
  site_.cookie_file = lasting_session_file();
  run(shop_->item_url("100002"));
  EXPECT_EQ(page_kinds(), std::vector<PageKind>{PageKind::Challenge});
  EXPECT_TRUE(events_of(ProgressEvent::Type::Verification).empty());

  new_shop();
  site_.cookie_file = lasting_session_file();
  shop_->set_challenge_passes(true);
  verify_ = true;
  run(shop_->item_url("100002"));
  EXPECT_EQ(page_kinds(), std::vector<PageKind>{PageKind::Product});
  const std::vector<ProgressEvent> waits = events_of(ProgressEvent::Type::Verification);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_TRUE(waits[0].waiting);
  EXPECT_FALSE(waits[1].waiting);
  EXPECT_EQ(waits[0].line, 1u);
  EXPECT_EQ(saved(ImageKind::Main), 3u);
}

// The rate-limit page stops the loads for 1, 2, 4 … minutes (here scaled
// down), each a retry of the page; after three the product ends there.
TEST_F(BrowserRunTest, RateLimitPausesTheLoadsThenEndsTheProduct) {
  NEEDS_BROWSER();
  site_.cookie_file = lasting_session_file();
  const double scale = 0.005;  // pauses of 0.3 s, 0.6 s, 1.2 s
  const Clock::time_point start = Clock::now();
  run(shop_->item_url("100003"), scale);
  EXPECT_EQ(page_kinds(), std::vector<PageKind>{PageKind::Product});
  std::vector<int> retries;
  for (const ProgressEvent& e : events_of(ProgressEvent::Type::Retrying)) retries.push_back(e.retries);
  EXPECT_EQ(retries, (std::vector<int>{1, 2}));
  const auto loads = shop_->request_times("item", "/100003.html");
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_GE(loads[1] - loads[0], std::chrono::milliseconds(290));
  EXPECT_GE(loads[2] - loads[1], std::chrono::milliseconds(590));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));

  shop_->set_rate_limits(10);
  run(shop_->item_url("100003"), scale);
  EXPECT_EQ(page_kinds(), std::vector<PageKind>{PageKind::RateLimited});
  EXPECT_EQ(events_of(ProgressEvent::Type::Retrying).size(), 3u);
  EXPECT_EQ(shop_->request_times("item", "/100003.html").size(), 3u + 4u);
  EXPECT_NE(last().log_text().find(concat("\r\n商品页被限流，已跳过：http://"_gbk, shop_->host("pc-frequent-pro.pf"))),
            Text::npos)
      << u8(last().log_text());
}

// Page loads start the interval apart, two at a time at most.
TEST_F(BrowserRunTest, PageLoadsAreAnIntervalApart) {
  NEEDS_BROWSER();
  site_.cookie_file = lasting_session_file();
  interval_ = 1;
  run(concat(shop_->item_url("100001"), "\r\n", shop_->item_url("100004"), "\r\n", shop_->item_url("100005")));
  EXPECT_EQ(page_kinds(), (std::vector<PageKind>{PageKind::Product, PageKind::Product, PageKind::Product}));
  std::vector<Clock::time_point> loads;
  for (const char* sku : {"/100001.html", "/100004.html", "/100005.html"}) {
    const auto times = shop_->request_times("item", sku);
    ASSERT_EQ(times.size(), 1u) << sku;
    loads.push_back(times[0]);
  }
  std::sort(loads.begin(), loads.end());
  // The loads start a second apart; the requests reach the shop a little
  // later each.
  EXPECT_GE(loads[1] - loads[0], std::chrono::milliseconds(800));
  EXPECT_GE(loads[2] - loads[1], std::chrono::milliseconds(800));
}

// A stop while a page loads ends the run soon, with every browser process
// gone and no file begun.
TEST_F(BrowserRunTest, AStopDuringAPageLoadLeavesNothing) {
  NEEDS_BROWSER();
  site_.cookie_file = lasting_session_file();
  shop_->set_api_delay_ms(20000);
  WorkerRun w(next_host(shop_->item_url("100001")), site_, home_text());
  ASSERT_TRUE(wait_until([&] { return shop_->requests_to("api") > 0; }, 30000));
  EXPECT_FALSE(browser_processes().empty());
  const Clock::time_point stop = Clock::now();
  w.control().stop();
  ASSERT_TRUE(w.wait(15000));
  ASSERT_TRUE(wait_until([&] { return browser_processes().empty(); }, 10000));
  EXPECT_LT(Clock::now() - stop, std::chrono::seconds(10));
  EXPECT_TRUE(fs::is_empty(save_dir()));
  EXPECT_TRUE(page_kinds().empty());
}

// A page that sends the browser to a host the shop does not name stays the
// page it was: the navigation is stopped before any request goes there.
TEST_F(BrowserRunTest, NavigationToAnotherHostIsStopped) {
  NEEDS_BROWSER();
  run("http://" + shop_->host("item") + "/away.html");
  ASSERT_EQ(page_kinds(), std::vector<PageKind>{PageKind::Product});
  EXPECT_EQ(events_of(ProgressEvent::Type::PageFetched).at(0).title, "away");
  EXPECT_EQ(shop_->requests_to("elsewhere"), 0);
}

}  // namespace
}  // namespace skupix::testing
