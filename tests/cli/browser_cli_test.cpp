// SPDX-License-Identifier: MIT
// skupix-cli with product pages from the real browser (headless) on the
// loopback shop of today's kind: the options, what a run reports and how
// it exits, the sign-in command, Ctrl-C during a page load, and the
// browser that cannot start. Skipped where a test needs a browser and none
// is installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "browser/browser_support.h"
#include "browser/process_probe.h"
#include "cli/cli_options.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/modern_shop.h"
#include "support/test_server.h"
#include "text/gbk.h"

extern char** environ;

namespace skupix {
namespace {

namespace fs = std::filesystem;
using testing::ModernShop;
using testing::TempDir;
using testing::wait_until;

// The rendered page's gallery and swatches; no description pattern.
const char* const kPatterns =
    "<主图正则><img class=\"image\" src=\"([^\"]+)\"></主图正则>\r\n"
    "<属性图正则><div class=\"item([^\"]*)\" data-sku=\"(\\d+)\" data-value=\"([^\"]*)\"><b></b><a href=\"#none\">"
    "<img data-img=\"1\" src=\"//([^\"]+)\"</属性图正则>\r\n"
    "<描述图正则>(?<=data-lazyload=\")[^\"]+</描述图正则>";

// One run of the built skupix-cli, its environment this one's with the
// changes given (an empty value stands for an unset variable).
class Cli {
 public:
  Cli(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
      : child_(SKUPIX_CLI, args, options(env)) {}

  void interrupt() const {
    if (child_.pid() > 0) ::kill(child_.pid(), SIGINT);
  }
  // The exit status; -1 when it did not exit normally, -2 while it still
  // runs after limit_ms.
  int wait(int limit_ms = 180000) { return child_.wait_for(limit_ms); }
  std::string out() const { return child_.out(); }
  std::string err() const { return child_.err(); }

 private:
  static testing::ChildOptions options(const std::map<std::string, std::string>& env) {
    testing::ChildOptions o;
    for (const auto& [name, value] : env) o.env.emplace_back(name, value);
    o.deadline = std::chrono::seconds(240);
    return o;
  }
  testing::ChildProcess child_;
};

class BrowserCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int shops = 0;
    shop_ = std::make_unique<ModernShop>("cli" + std::to_string(++shops));
    program_ = testing::loopback_browser_program(tools_.path());
    patterns_ = (fs::path(tools_.path()) / "patterns.txt").string();
    std::ofstream(patterns_, std::ios::binary) << gbk(kPatterns);
    env_ = {{"SKUPIX_HOME", home_.path()},
            {"XDG_DATA_HOME", data_.path()},
            {browser::kNoSandboxVariable, testing::running_as_root() ? "1" : ""}};
  }
  bool have_browser() const { return !program_.empty(); }

  // The shop's options, with pages from the browser unless direct.
  std::vector<std::string> shop_args(bool browser = true) const {
    std::vector<std::string> a = {"-q",
                                  "-o",
                                  save_.path(),
                                  "-p",
                                  patterns_,
                                  "--page-host",
                                  shop_->host("item"),
                                  "--image-domain",
                                  shop_->host("img"),
                                  "--sign-in-page",
                                  shop_->sign_in_url()};
    if (browser) {
      // The test shop serves its images over plain HTTP only.
      for (const char* o : {"--browser", "--headless", "--page-interval", "0", "--no-https-images"}) a.push_back(o);
      a.push_back("--browser-path");
      a.push_back(program_.string());
    }
    return a;
  }
  std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& more) const {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  // A cookies file whose session stays with the browser's profile.
  std::string lasting_session_file() const {
    std::string text = shop_->session_cookie_file();
    const std::string session_only = "\t0\tpt_key";
    text.replace(text.find(session_only), session_only.size(), "\t4102444800\tpt_key");
    const std::string file = (fs::path(tools_.path()) / "session.txt").string();
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  std::vector<int> browser_processes() const {
    return testing::processes_of(0, "--user-data-dir=" + (fs::path(data_.path()) / "skupix" / "browser").string());
  }
  static bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  TempDir tools_, home_, save_, data_;
  std::unique_ptr<ModernShop> shop_;
  fs::path program_;
  std::string patterns_;
  std::map<std::string, std::string> env_;
};

#define NEEDS_BROWSER() \
  if (!have_browser()) GTEST_SKIP() << "no browser installed (chromium, chromium-browser or google-chrome)"

TEST(BrowserCliOptions, PageSourceAndTheBrowsersOptions) {
  const auto parse = [](std::vector<std::string> args) { return parse_cli_options(args); };
  CliParse p = parse({"--browser", "--browser-path", "/opt/b", "--page-jobs", "1", "--page-interval=0", "--headless"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.setting(Setting::PageSource), gbk("浏览器"));
  EXPECT_EQ(p.options.setting(Setting::BrowserPath), "/opt/b");
  EXPECT_EQ(p.options.setting(Setting::PageJobs), "1");
  EXPECT_EQ(p.options.setting(Setting::PageInterval), "0");
  EXPECT_TRUE(p.options.headless);
  EXPECT_EQ(parse({"--no-browser"}).options.setting(Setting::PageSource), gbk("直接"));
  EXPECT_TRUE(parse({"--sign-in"}).options.sign_in);

  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--page-jobs", "5"}, "bad value for --page-jobs: 5 (1 to 4)"},
      {{"--page-interval", "-1"}, "bad value for --page-interval: -1 (0 to 600)"},
      {{"--browser=yes"}, "option --browser takes no value"},
      {{"--browser-path", ""}, "option --browser-path needs a file"},
      {{"--sign-in-page", "passport.example/login"}, "bad address for --sign-in-page: passport.example/login"},
      {{"--sign-in", "https://item.example/1.html"}, "option --sign-in takes no addresses"},
  };
  for (const auto& c : bad) EXPECT_EQ(parse(c.args).error, c.error) << c.args[0];
}

// Fetched directly, the shop's shell ends its product as needing the
// browser, with the hint, and the run exits 3.
TEST_F(BrowserCliTest, DirectlyTheShellNeedsTheBrowser) {
  Cli cli(with(shop_args(false), {shop_->item_url("100001")}), env_);
  EXPECT_EQ(cli.wait(), 3) << cli.err();
  EXPECT_TRUE(holds(cli.out(), "请在设置里把页面获取方式改为浏览器（命令行：--browser）")) << cli.out();
  EXPECT_TRUE(holds(cli.err(), "line 1 " + shop_->item_url("100001") + ": needs the browser page source")) << cli.err();
}

// The browser renders the product, which is found and saved; a check page
// ends its product at once on the command line, which exits 3.
TEST_F(BrowserCliTest, ProductsFromTheBrowserAndACheckThatEndsOne) {
  NEEDS_BROWSER();
  Cli cli(
      with(shop_args(), {"--cookies", lasting_session_file(), shop_->item_url("100001"), shop_->item_url("100002")}),
      env_);
  EXPECT_EQ(cli.wait(), 3) << cli.err();
  EXPECT_TRUE(holds(cli.err(), "products 1 done, 1 failed")) << cli.err();
  EXPECT_TRUE(holds(cli.err(), "line 2 " + shop_->item_url("100002") + ": verification page")) << cli.err();
  EXPECT_TRUE(holds(cli.out(), "商品页需要登录或验证，已跳过：" + shop_->item_url("100002"))) << cli.out();
  const fs::path folder = fs::path(save_.path()) / "飞跃测试热水器100001型【行情报价价格评测】-京东";
  // The shop's images are PNG bytes behind .jpg names: saved as what they are.
  EXPECT_TRUE(fs::exists(folder / "主图" / "(1)主图.png")) << cli.out();
  EXPECT_TRUE(fs::exists(folder / "属性图" / "(3)款式3.png")) << cli.out();
  EXPECT_TRUE(fs::exists(folder / "描述图" / "(3)描述图.png")) << cli.out();
  EXPECT_TRUE(browser_processes().empty());
}

// --sign-in opens the sign-in page and ends once the shop lets the user on
// (here at once, for the session loaded from the cookies file); the
// session stays with the profile for the next runs.
TEST_F(BrowserCliTest, SignInCommandAndTheSessionItLeaves) {
  NEEDS_BROWSER();
  Cli signed_out(with(shop_args(), {shop_->item_url("100001")}), env_);
  EXPECT_EQ(signed_out.wait(), 3);
  EXPECT_TRUE(holds(signed_out.err(), ": sign-in page")) << signed_out.err();

  Cli sign_in(with(shop_args(), {"--sign-in", "--cookies", lasting_session_file()}), env_);
  EXPECT_EQ(sign_in.wait(), 0) << sign_in.err();
  EXPECT_TRUE(holds(sign_in.err(), "skupix-cli: signed in")) << sign_in.err();

  Cli signed_in(with(shop_args(), {shop_->item_url("100001")}), env_);
  EXPECT_EQ(signed_in.wait(), 0) << signed_in.err();
}

// Ctrl-C while a page loads: the run stops as after the stop button, with
// every browser process gone and no file begun.
TEST_F(BrowserCliTest, CtrlCDuringAPageLoad) {
  NEEDS_BROWSER();
  shop_->set_api_delay_ms(20000);
  Cli cli(with(shop_args(), {"--cookies", lasting_session_file(), shop_->item_url("100001")}), env_);
  ASSERT_TRUE(wait_until([&] { return shop_->requests_to("api") > 0; }, 60000)) << cli.err();
  const auto at = std::chrono::steady_clock::now();
  cli.interrupt();
  EXPECT_EQ(cli.wait(20000), 130) << cli.err();
  EXPECT_TRUE(wait_until([&] { return browser_processes().empty(); }, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - at, std::chrono::seconds(10));
  EXPECT_TRUE(fs::is_empty(save_.path()));
}

// A browser that cannot start stops the command before any run: no
// program at the path given, or, as root, no opt-out of the sandbox.
TEST_F(BrowserCliTest, ABrowserThatCannotStart) {
  std::vector<std::string> args = shop_args();
  args.back() = "/nonexistent/browser";
  Cli missing(with(args, {shop_->item_url("100001")}), env_);
  EXPECT_EQ(missing.wait(), 1);
  EXPECT_TRUE(holds(missing.err(), "no browser program at /nonexistent/browser")) << missing.err();
  EXPECT_EQ(shop_->requests_to("item"), 0);

  if (!testing::running_as_root() || !have_browser()) return;
  auto env = env_;
  env[browser::kNoSandboxVariable] = "";
  Cli root(with(shop_args(), {shop_->item_url("100001")}), env);
  EXPECT_EQ(root.wait(), 1);
  EXPECT_TRUE(holds(root.err(), "SKUPIX_BROWSER_NO_SANDBOX=1")) << root.err();
  Cli root_sign_in(with(shop_args(), {"--sign-in"}), env);
  EXPECT_EQ(root_sign_in.wait(), 1);
  EXPECT_TRUE(browser_processes().empty());
}

}  // namespace
}  // namespace skupix
