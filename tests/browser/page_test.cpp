// SPDX-License-Identifier: MIT
// Product pages of the loopback shop through the real browser (headless).
// Skipped when no browser is installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "browser/browser.h"
#include "browser/browser_support.h"
#include "browser/process_probe.h"
#include "support/modern_shop.h"
#include "support/test_server.h"

namespace skupix::browser {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ModernShop;
using testing::shop_request;

// Loads pages of a local shop in a real headless browser and checks what comes back for a product,
// a sign-in page, a challenge, a rate limit and a blocked address, then how the browser process
// starts and ends. The first fixture keeps one browser for its whole suite and gives each test a
// new shop and a new tab. Its tests set the session cookie before the first load when they need a
// signed-in page. The second fixture holds just a profile folder, because its tests close the
// browser, kill its launcher or expect the start to be refused.
long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One browser for the tests that do not end it; every test has a shop of
// its own under its own name, so that no cookie carries over.
class BrowserPages : public ::testing::Test {
 protected:
  // Two outcomes are kept apart here. With no browser found, browser_ stays null and SetUp() skips
  // each test; a browser that is found but does not start leaves its error in start_status_, and
  // each test then fails with that message.
  static void SetUpTestSuite() {
    if (!find_browser().status.ok()) return;
    folder_ = new testing::TempDir;
    // Lives until this function returns, so it has to be declared before start() to cover it.
    testing::RootSandboxOptOut opt_out;
    browser_ = new Browser;
    start_status_ = browser_->start(testing::test_launch_options(std::filesystem::path(folder_->path()) / "profile"));
  }
  static void TearDownTestSuite() {
    // The browser goes first, because its profile lies inside folder_ and would otherwise be
    // removed while still in use.
    delete browser_;
    browser_ = nullptr;
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (browser_ == nullptr) GTEST_SKIP() << "no browser installed (chromium, chromium-browser or google-chrome)";
    ASSERT_TRUE(start_status_.ok()) << start_status_.message;
    // Static, since the fixture object is made anew for each test: the first test to get here uses
    // shop1, the next one shop2.
    static int shops = 0;
    shop_ = std::make_unique<ModernShop>("shop" + std::to_string(++shops));
    ASSERT_TRUE(browser_->open_tab(tab_).ok());
  }
  // Skips the form by handing the shop's session to the browser, so it has to run before the load
  // that needs it. The cookie store belongs to the shared browser, not to the tab.
  void sign_in_by_cookie() { ASSERT_TRUE(browser_->set_cookies(parse_cookie_file(shop_->session_cookie_file())).ok()); }

  static testing::TempDir* folder_;
  static Browser* browser_;
  static Status start_status_;
  std::unique_ptr<ModernShop> shop_;
  // Declared after shop_ and therefore destroyed before it. It also goes with the fixture object,
  // before the suite teardown deletes the browser.
  Tab tab_;
};
testing::TempDir* BrowserPages::folder_ = nullptr;
Browser* BrowserPages::browser_ = nullptr;
Status BrowserPages::start_status_;

TEST_F(BrowserPages, ASignedInProductGivesTheRenderedPageWithItsBackgroundsAndResponses) {
  sign_in_by_cookie();
  const std::string sku = "100001";
  const PageResult page = tab_.load(shop_request(*shop_, sku));
  ASSERT_TRUE(page.ok()) << page.status.message;
  // An unchanged address shows that the cookie was accepted; without a session the same request
  // ends on the sign-in host.
  EXPECT_EQ(page.final_url, shop_->item_url(sku));
  EXPECT_TRUE(page.settled);
  EXPECT_EQ(page.http_status, 200);
  EXPECT_TRUE(contains(page.headers, "Content-Type: text/html")) << page.headers;
  EXPECT_EQ(page.title, shop_->product_name(sku) + "【行情 报价 价格 评测】-京东");
  EXPECT_EQ(page.user_agent, browser_->user_agent());
  EXPECT_FALSE(page.user_agent.empty());

  const std::string& text = page.page_text;
  for (const auto& image : shop_->gallery_images(sku)) EXPECT_TRUE(contains(text, "src=\"" + image + "\"")) << image;
  for (const auto& v : shop_->variant_skus(sku)) EXPECT_TRUE(contains(text, "data-sku=\"" + v + "\"")) << v;
  // Loaded only once scrolled into view.
  for (const auto& image : shop_->description_images(sku)) {
    EXPECT_TRUE(contains(text, "data-lazyload=\"" + image + "\"")) << image;
  }
  // From the stylesheet on the other port (two) and an inline style block
  // (one), in document order.
  EXPECT_EQ(page.backgrounds, shop_->background_images(sku));
  for (const auto& image : shop_->background_images(sku)) {
    EXPECT_TRUE(contains(text, "<img class=\"skupix-background\" src=\"" + image + "\">\n")) << image;
  }
  // Must be an ASSERT, because the lines below index both entries.
  ASSERT_EQ(page.responses.size(), 2u);
  EXPECT_TRUE(contains(page.responses[0].address, "functionId=pc_detailpage_wareBusiness"));
  EXPECT_TRUE(contains(page.responses[0].body, "colorSizeList"));
  EXPECT_TRUE(contains(page.responses[1].address, "functionId=pc_item_getWareGraphic"));
  EXPECT_TRUE(contains(page.responses[1].body, "graphicContent"));
  // The address stands in an attribute here, so its & is written as &amp;, while page.responses
  // holds it unescaped.
  EXPECT_TRUE(contains(text, "<script type=\"application/json\" class=\"skupix-response\" data-src=\"http://" +
                                 shop_->host("api") + "/api?appid=pc-item-soa&amp;functionId="));
  // The parts in their order: the document, the backgrounds, the responses.
  const auto html_end = text.find("</html>");
  const auto first_background = text.find("class=\"skupix-background\"");
  const auto first_response = text.find("class=\"skupix-response\"");
  // A missing "</html>" would give npos, the largest value, so this comparison fails then too.
  EXPECT_LT(html_end, first_background);
  EXPECT_LT(first_background, first_response);

  // The session cookie, for transfers to the image host.
  bool session = false;
  // The leading dot makes it a cookie for the whole shop domain, which is what lets it go to hosts
  // other than the one that serves the page.
  for (const auto& c : page.cookies) session = session || (c.name == "pt_key" && c.domain == "." + shop_->domain());
  EXPECT_TRUE(session);
}

TEST_F(BrowserPages, SignedOutThePageGoesToTheSignInPageAndTheFormSignsIn) {
  const PageResult wall = tab_.load(shop_request(*shop_, "100001"));
  // Ending on the sign-in page is not a failed load: the status is ok, and the caller has to tell
  // from final_url or the title that this is not the product.
  ASSERT_TRUE(wall.ok()) << wall.status.message;
  EXPECT_TRUE(wall.final_url.starts_with(shop_->sign_in_url() + "?ReturnUrl=")) << wall.final_url;
  EXPECT_EQ(wall.title, "京东-欢迎登录");
  EXPECT_TRUE(contains(wall.page_text, "id=\"formlogin\""));

  // The user fills in the form while sign_in() waits for the sign-in host to be left.
  const PageRequest request = shop_request(*shop_, "100001");
  Status signed_in{BrowserError::Timeout, "not yet"};
  // sign_in() blocks the calling thread, so the user's part needs a thread of its own.
  std::thread user([&] {
    testing::wait_until([&] { return tab_.url().starts_with(shop_->sign_in_url()); }, 10000);
    // The address test above can hold at once, since the first load already ended on the sign-in
    // page. The pause gives the page opened by sign_in() time to build the form before the script
    // looks up its fields.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)tab_.evaluate(
        "document.getElementById('loginname').value = 'operator';"
        "document.getElementById('nloginpwd').value = 'secret';"
        "document.getElementById('formlogin').submit();");
  });
  signed_in = tab_.sign_in(shop_->sign_in_url() + "?ReturnUrl=" + shop_->item_url("100001"), {shop_->host("passport")},
                           request.rule, 20000);
  // Joined before any ASSERT can leave the test, because destroying a thread that is still
  // joinable ends the whole program.
  user.join();
  EXPECT_TRUE(signed_in.ok()) << signed_in.message;

  // The same request that hit the sign-in page now gives the product, so the session from the form
  // has stayed in the browser.
  const PageResult page = tab_.load(request);
  ASSERT_TRUE(page.ok()) << page.status.message;
  EXPECT_EQ(page.final_url, shop_->item_url("100001"));
  EXPECT_EQ(page.responses.size(), 2u);
  EXPECT_EQ(page.backgrounds.size(), 3u);
}

TEST_F(BrowserPages, AChallengePageTurnsIntoTheProductOnceTheUserPassesIt) {
  sign_in_by_cookie();
  // The product number picks the shop's behaviour: 100001 is a plain product, 100002 shows a
  // challenge first and 100003 the rate limit page.
  const PageRequest request = shop_request(*shop_, "100002");
  const PageResult challenge = tab_.load(request);
  ASSERT_TRUE(challenge.ok()) << challenge.status.message;
  EXPECT_EQ(challenge.title, "京东验证");
  EXPECT_TRUE(contains(challenge.page_text, "window.bp_bizid=\"JDR_shields\""));
  EXPECT_TRUE(contains(challenge.headers, "x-rp-content: ")) << challenge.headers;

  const auto t = Clock::now();
  // Nobody has clicked yet, so the wait must run out. It asks for 300 ms, and the bound of 3000 ms
  // below leaves room for a slow machine.
  EXPECT_EQ(tab_.wait_for_change(300).error, BrowserError::Timeout);
  EXPECT_LT(ms_since(t), 3000);

  // Starts as an error, so the check below passes only if the thread has stored a success.
  Status changed{BrowserError::Timeout, "not yet"};
  std::thread waiting([&] { changed = tab_.wait_for_change(20000); });
  // Gives the other thread time to be inside wait_for_change() before the click changes the page.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // An EXPECT, since an ASSERT would return with the thread still joinable. The script runs while
  // the other thread waits on the same tab, so both calls have to work side by side.
  EXPECT_TRUE(tab_.evaluate("document.getElementById('verify').click()").ok());
  waiting.join();
  ASSERT_TRUE(changed.ok()) << changed.message;
  // The tab has moved on to the product by itself, so the page it shows is captured instead of
  // being loaded again.
  const PageResult page = tab_.capture(request);
  ASSERT_TRUE(page.ok()) << page.status.message;
  EXPECT_EQ(page.title, shop_->product_name("100002") + "【行情 报价 价格 评测】-京东");
  EXPECT_EQ(page.responses.size(), 2u);
}

TEST_F(BrowserPages, TheRateLimitPageComesTwiceThenTheProduct) {
  sign_in_by_cookie();
  const PageRequest request = shop_request(*shop_, "100003");
  // The third load must be the first to reach the product. A silent retry inside load() would use
  // up one of the two rate limit pages and make this loop fail.
  for (int i = 0; i < 2; ++i) {
    const PageResult limited = tab_.load(request);
    ASSERT_TRUE(limited.ok()) << limited.status.message;
    EXPECT_EQ(limited.final_url, "http://" + shop_->host("pc-frequent-pro.pf") + "/?from=pc_item&reason=403");
    EXPECT_EQ(limited.title, "PC频控页 -京东商城");
    EXPECT_TRUE(limited.responses.empty());
  }
  const PageResult page = tab_.load(request);
  ASSERT_TRUE(page.ok()) << page.status.message;
  EXPECT_EQ(page.final_url, shop_->item_url("100003"));
  EXPECT_EQ(page.responses.size(), 2u);
}

TEST_F(BrowserPages, DocumentsOffThePageHostsAreNotLoaded) {
  sign_in_by_cookie();
  PageRequest away = shop_request(*shop_, "100001");
  away.address = "http://" + shop_->host("item") + "/away.html";
  away.rule.document_hosts = {shop_->host("item")};
  // A script's navigation to another host: the tab stays on its page.
  const PageResult stayed = tab_.load(away);
  // A navigation stopped after the page has loaded does not fail the load; it is only noted in
  // blocked_documents.
  ASSERT_TRUE(stayed.ok()) << stayed.status.message;
  EXPECT_EQ(stayed.final_url, away.address);
  EXPECT_EQ(stayed.title, "away");
  ASSERT_EQ(stayed.blocked_documents.size(), 1u);
  EXPECT_TRUE(stayed.blocked_documents[0].starts_with("http://" + shop_->host("elsewhere") + "/landing.html"));

  // A redirect to a host not listed.
  PageRequest redirected = shop_request(*shop_, "100003");
  redirected.rule.document_hosts = {shop_->host("item")};
  const PageResult stopped = tab_.load(redirected);
  // Here the requested document itself is redirected away, so there is no page to return and the
  // status is Blocked.
  EXPECT_EQ(stopped.status.error, BrowserError::Blocked) << stopped.status.message;

  // An address off the list, and one on a private address where those are
  // not allowed, are not even asked for.
  PageRequest elsewhere = away;
  // The copy keeps the narrowed host list, which holds only the item host.
  elsewhere.address = "http://" + shop_->host("elsewhere") + "/";
  EXPECT_EQ(tab_.load(elsewhere).status.error, BrowserError::Blocked);
  PageRequest private_page = shop_request(*shop_, "100001");
  // The shop runs on loopback, so even a listed host is refused once private addresses are off.
  private_page.rule.allow_private_addresses = false;
  EXPECT_EQ(tab_.load(private_page).status.error, BrowserError::Blocked);

  // The shop's own counts prove that nothing was sent; the Blocked status alone could also come
  // from a check made after the request.
  EXPECT_EQ(shop_->requests_to("elsewhere"), 0);
  EXPECT_EQ(shop_->requests_to("pc-frequent-pro.pf"), 0);
}

// --- starting and ending the browser --------------------------------------------

class BrowserLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!find_browser().status.ok()) GTEST_SKIP() << "no browser installed";
  }
  testing::TempDir folder_;
  // Built from folder_, so it must be declared after it. The folder itself is not created here,
  // which the last test relies on.
  std::filesystem::path profile_ = std::filesystem::path(folder_.path()) / "profile";
};

#ifndef _WIN32
TEST_F(BrowserLifetime, StopAndCloseDuringALoadLeaveNoBrowserProcess) {
  testing::RootSandboxOptOut opt_out;
  ModernShop shop("lifetime");
  // Far longer than the time limits below, so a load can end in time only through the stop or the
  // close.
  shop.set_api_delay_ms(30000);
  ASSERT_TRUE(Browser().start(testing::test_launch_options(profile_)).ok());  // starts and closes
  Browser browser;
  ASSERT_TRUE(browser.start(testing::test_launch_options(profile_)).ok());
  struct stat st {};
  ASSERT_EQ(::stat(profile_.c_str(), &st), 0);
  // The mask drops the file type bits: a folder with mode 040700 gives 0700, readable by its owner
  // alone, as the profile holds session cookies.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Read while the browser runs, because it is needed after close() to look for leftover
  // processes.
  const int pid = browser.process_id();
  ASSERT_TRUE(browser.set_cookies(parse_cookie_file(shop.session_cookie_file())).ok());
  Tab tab;
  ASSERT_TRUE(browser.open_tab(tab).ok());

  // A stop while the page waits for its API.
  PageRequest request = shop_request(shop, "100001");
  auto t = Clock::now();
  // Returning false asks the load to stop, here after one second. The limit of 4000 ms below thus
  // leaves about three seconds to react.
  request.proceed = [&] { return ms_since(t) < 1000; };
  const PageResult stopped = tab.load(request);
  EXPECT_EQ(stopped.status.error, BrowserError::Stopped) << stopped.status.message;
  EXPECT_LT(ms_since(t), 4000);

  // A close from another thread while a load waits.
  request.proceed = {};
  PageResult closed;
  std::thread loading([&] { closed = tab.load(request); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  t = Clock::now();
  browser.close();
  // Taken before the join, so that it measures close() without the end of the loading thread.
  const long long close_ms = ms_since(t);
  loading.join();
  EXPECT_EQ(closed.status.error, BrowserError::Gone) << closed.status.message;
  // Searches by process group and by the profile path on the command line, so a child that has
  // left the group is found as well.
  EXPECT_TRUE(testing::processes_of(pid, profile_.string()).empty());
  std::printf("close to last browser process gone: %lld ms\n", close_ms);
  EXPECT_FALSE(browser.running());
  tab.close();
}

TEST_F(BrowserLifetime, TheBrowserEndsWhenTheProgramThatStartedItIsKilled) {
  testing::RootSandboxOptOut opt_out;
  std::vector<std::string> args = {find_browser().program.string(), "--remote-debugging-pipe", "--headless",
                                   "--user-data-dir=" + profile_.string()};
  if (testing::running_as_root()) args.emplace_back("--no-sandbox");
  for (const auto& a : testing::loopback_only_arguments()) args.push_back(a);
  args.emplace_back("about:blank");
  // The launcher's own switch has to come first, ahead of the browser's path and its arguments.
  args.insert(args.begin(), "--launch");
  testing::Helper launcher(testing::fake_browser_program(), args);
  // The launcher's first line is the browser's process id. If nothing is written, atoi gives 0 and
  // the next check fails.
  const int pid = std::atoi(launcher.read_line().c_str());
  ASSERT_GT(pid, 0);
  // Shows that the browser was running; without this, finding no process after the kill would
  // prove nothing.
  ASSERT_FALSE(testing::processes_of(pid).empty());
  const auto t = Clock::now();
  // A hard kill leaves the launcher no chance to tell the browser to quit, so the browser has to
  // end by itself.
  launcher.kill();
  EXPECT_TRUE(testing::wait_until([&] { return testing::processes_of(pid, profile_.string()).empty(); }, 10000));
  std::printf("launcher killed to last browser process gone: %lld ms\n", ms_since(t));
}

TEST_F(BrowserLifetime, AsRootTheSandboxIsTurnedOffOnlyOnRequest) {
  if (!testing::running_as_root()) GTEST_SKIP() << "not root";
  // Clears the variable for this test, in case the environment of the test run has it set.
  testing::ScopedEnv unset(kNoSandboxVariable, nullptr);
  Browser browser;
  const Status st = browser.start(testing::test_launch_options(profile_));
  EXPECT_EQ(st.error, BrowserError::NeedsNoSandbox);
  EXPECT_TRUE(contains(st.message, kNoSandboxVariable)) << st.message;
  // The refusal must come before anything is written to disk.
  EXPECT_FALSE(std::filesystem::exists(profile_));
}
#endif

}  // namespace
}  // namespace skupix::browser
