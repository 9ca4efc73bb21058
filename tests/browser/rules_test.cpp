// SPDX-License-Identifier: MIT
// What a tab may load, the cookie file, the page text, where the browser
// and its profile are found, and the decisions on paused requests, without
// a browser.
#include "browser/detail/rules.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "browser/browser.h"
#include "browser/detail/connection.h"
#include "browser/detail/page_text.h"
#include "browser/detail/tab_state.h"
#include "support/scoped_env.h"
#include "support/test_server.h"

namespace skupix::browser_detail {
namespace {

using browser::NavigationRule;

// Checks the decisions of the browser layer without a browser or a name lookup, mostly as tables
// of inputs with the expected answer. The tests cover which documents and hosts are allowed, which
// responses are kept, how cookie files and page text are written, and where the program and
// profile are found. The last test feeds paused request events to the tab's handler over a real
// connection whose channel records commands, and compares the one command sent for each event.
// Environment changes are held in scoped objects, so they end with their block.
TEST(BrowserRules, DocumentHosts) {
  // Four forms of entry: a bare name fits any port, a name with a port fits that port only, a
  // leading dot takes in the name and everything below it, and an IPv6 address stands in brackets.
  // The last value allows private addresses.
  const NavigationRule rule{{"item.jd.com", "shop.test:8080", ".passport.test", "[::1]:9000"}, true};
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://item.jd.com/100001.html", true},
      {"http://ITEM.jd.com:81/x", true},  // a name without a port: any port
      {"https://item.jd.com.evil.test/", false},
      {"https://xitem.jd.com/", false},
      {"http://shop.test:8080/a", true},
      {"http://shop.test/a", false},  // port 80
      {"https://passport.test/login", true},
      {"https://a.b.passport.test/login", true},
      {"https://xpassport.test/", false},
      {"http://[::1]:9000/", true},
      {"http://user@item.jd.com/", true},
      {"http://evil.test/@item.jd.com", false},
      {"ftp://item.jd.com/", false},
      {"data:text/html,<p>", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) EXPECT_EQ(document_allowed(rule, c.url), c.allowed) << c.url;
}

TEST(BrowserRules, PrivateHostsAndResponsePatterns) {
  const struct {
    const char* host;
    HostKind kind;
  } hosts[] = {
      {"127.0.0.1", HostKind::Private},
      {"10.2.3.4", HostKind::Private},
      {"192.168.1.1", HostKind::Private},
      {"169.254.0.1", HostKind::Private},
      {"::1", HostKind::Private},
      {"fe80::1", HostKind::Private},
      {"::ffff:10.0.0.1", HostKind::Private},
      {"localhost", HostKind::Private},
      {"shop.LOCALHOST", HostKind::Private},
      {"8.8.8.8", HostKind::Public},
      {"2001:4860::8888", HostKind::Public},
      {"item.jd.com", HostKind::Name},
      {"localhost.example", HostKind::Name},
      // Not globally reachable, and the documentation ranges, which a page
      // from a public address may not reach either.
      {"100.64.0.1", HostKind::Private},
      {"64:ff9b::a9fe:a9fe", HostKind::Private},
      {"2001:db8::1", HostKind::Private},
      {"203.0.113.10", HostKind::Private},
  };
  for (const auto& h : hosts) EXPECT_EQ(classify_host(h.host), h.kind) << h.host;

  // The flag tells a regular expression (true) from plain text to be found in the address (false).
  // The third pattern does not compile and must neither throw nor disable the other two.
  const ResponseMatcher matcher({{"functionId=pc_item_getWareGraphic", false},
                                 {R"(functionId=pc_detailpage_wareBusiness&.*skuId=\d+)", true},
                                 {"([unclosed", true}});
  EXPECT_TRUE(matcher.matches("https://api.m.jd.com/?appid=item-v3&functionId=pc_item_getWareGraphic&skuId=1"));
  EXPECT_TRUE(matcher.matches("https://api.m.jd.com/?functionId=pc_detailpage_wareBusiness&x=1&skuId=100001"));
  EXPECT_FALSE(matcher.matches("https://api.m.jd.com/?functionId=pc_detailpage_wareBusiness"));
  // The broken expression is dropped, not searched for as plain text.
  EXPECT_FALSE(matcher.matches("https://api.m.jd.com/([unclosed"));
}

TEST(BrowserRules, CookieFileBothWays) {
  const std::string text =
      "# Netscape HTTP Cookie File\n"
      "\n"
      ".jd.com\tTRUE\t/\tTRUE\t1900000000\tthor\tA B;C\n"
      "#HttpOnly_passport.jd.com\tFALSE\t/new\tFALSE\t0\tpt_key\tAAJ\r\n"
      "jd.com\tTRUE\t/\tFALSE\t0\tunpadded\t\n"
      "# a comment\tTRUE\t/\tFALSE\t0\tx\ty\n"
      "short\tTRUE\t/\n";
  const auto cookies = browser::parse_cookie_file(text);
  // Seven lines give three cookies. The header, the empty line and the short line are skipped, and
  // so is the comment, although it has all seven fields; "#HttpOnly_" is a prefix of a cookie line
  // and no comment.
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0].domain, ".jd.com");
  EXPECT_EQ(cookies[0].value, "A B;C");
  EXPECT_TRUE(cookies[0].secure);
  EXPECT_EQ(cookies[0].expires, 1900000000.0);
  EXPECT_EQ(cookies[1].domain, "passport.jd.com");
  EXPECT_EQ(cookies[1].path, "/new");
  EXPECT_TRUE(cookies[1].http_only);
  // An expiry of 0 in the file marks a session cookie, which is held as -1.
  EXPECT_EQ(cookies[1].expires, -1);
  EXPECT_EQ(cookies[2].domain, ".jd.com");  // TRUE without the dot: the domain and its names
  EXPECT_EQ(cookies[2].value, "");

  // Writing and reading again must lose nothing: the HttpOnly prefix, the empty value and the
  // session expiry all have to come back the same.
  const auto again = browser::parse_cookie_file(browser::cookie_file_text(cookies));
  ASSERT_EQ(again.size(), cookies.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].domain, cookies[i].domain);
    EXPECT_EQ(again[i].value, cookies[i].value);
    EXPECT_EQ(again[i].http_only, cookies[i].http_only);
    EXPECT_EQ(again[i].expires, cookies[i].expires);
  }
  EXPECT_TRUE(cookie_domain_matches(".jd.com", "item.jd.com"));
  EXPECT_TRUE(cookie_domain_matches(".jd.com", "jd.com"));
  // The match needs a dot before the name: notjd.com ends in "jd.com" but not in ".jd.com". A
  // cookie domain without a leading dot, as below, fits only that very host.
  EXPECT_FALSE(cookie_domain_matches(".jd.com", "notjd.com"));
  EXPECT_FALSE(cookie_domain_matches("passport.jd.com", "item.jd.com"));
}

TEST(BrowserRules, PageTextKeepsEveryPartOneElement) {
  const std::string text =
      build_page_text("<html><body>x</body></html>", {"https://img.test/a.jpg?w=1&h=2", "https://img.test/q\"b.jpg"},
                      {{"https://api.test/?a=1&b=2", 200, R"({"html":"<p></p><script>x</SCRIPT>"})"}});
  // In attributes & and the double quote are escaped. In the JSON only the closing script tag is
  // changed, in upper or lower case, since it would end the element early; "</p>" stays. JSON
  // reads "\/" as "/", so the decoded body is the same.
  EXPECT_EQ(text,
            "<html><body>x</body></html>\n"
            "<img class=\"skupix-background\" src=\"https://img.test/a.jpg?w=1&amp;h=2\">\n"
            "<img class=\"skupix-background\" src=\"https://img.test/q&quot;b.jpg\">\n"
            "<script type=\"application/json\" class=\"skupix-response\" data-src=\"https://api.test/?a=1&amp;b=2\">"
            "{\"html\":\"<p></p><script>x<\\/SCRIPT>\"}</script>\n");
}

TEST(BrowserRules, ProfileFolderAndProgram) {
  testing::TempDir dir;
#ifdef _WIN32
  const auto profile = browser::default_profile_folder();
  EXPECT_EQ(profile.filename(), "browser");
  EXPECT_EQ(profile.parent_path().filename(), "skupix");
#else
  {
    testing::ScopedEnv xdg("XDG_DATA_HOME", dir.path());
    EXPECT_EQ(browser::default_profile_folder(), std::filesystem::path(dir.path()) / "skupix" / "browser");
  }
  {
    // A relative XDG_DATA_HOME does not count, so the folder falls back to the one under HOME.
    testing::ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
    testing::ScopedEnv home("HOME", dir.path());
    EXPECT_EQ(browser::default_profile_folder(),
              std::filesystem::path(dir.path()) / ".local" / "share" / "skupix" / "browser");
  }
  // The first of the usual names on PATH; a folder of that name is no program.
  const auto bin = std::filesystem::path(dir.path()) / "bin";
  std::filesystem::create_directories(bin / "chromium");
  std::ofstream(bin / "google-chrome") << "#!/bin/sh\n";
  // The file needs its execute permission to count as a program.
  std::filesystem::permissions(bin / "google-chrome", std::filesystem::perms::owner_all);
  {
    // The search has to pass over the relative entry and the folder named chromium in bin before
    // it reaches google-chrome.
    testing::ScopedEnv path("PATH", ("relative:" + bin.string()).c_str());
    const auto found = browser::find_browser();
    EXPECT_TRUE(found.status.ok()) << found.status.message;
    EXPECT_EQ(found.program, bin / "google-chrome");
  }
  {
    // This folder holds bin but no browser itself, and the search does not go into subfolders.
    testing::ScopedEnv path("PATH", dir.path());
    EXPECT_EQ(browser::find_browser().status.error, browser::BrowserError::NotFound);
  }
#endif
  // A path given by the caller is taken as it is: when it does not exist there is no search for
  // another browser, and the message names it.
  const auto missing = browser::find_browser(std::filesystem::path(dir.path()) / "no-browser");
  EXPECT_EQ(missing.status.error, browser::BrowserError::NotFound);
  EXPECT_NE(missing.status.message.find("no-browser"), std::string::npos);
}

// A channel that keeps what is written and gives nothing to read.
class RecordingChannel : public Channel {
 public:
  long read(char*, std::size_t) override {
    // Blocks until shut() and then returns 0 as the end of the stream. Returning 0 at once would
    // look like a browser that has gone away.
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return shut_; });
    return 0;
  }
  bool write(std::string_view bytes) override {
    std::lock_guard lock(m_);
    std::string_view rest = bytes;
    while (!rest.empty()) {
      // Messages end with a zero byte, and one write may hold several: "{}\0{}\0" is cut at 2,
      // three bytes are dropped, and the rest gives the second message. A last message without the
      // zero byte is taken whole.
      const auto end = rest.find('\0');
      written_.push_back(Json::parse(rest.substr(0, end)));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    cv_.notify_all();
    return true;
  }
  void shut() override {
    std::lock_guard lock(m_);
    shut_ = true;
    cv_.notify_all();
  }
  // The next message written, waiting up to a few seconds.
  Json next() {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return !written_.empty(); });
    // Gives a JSON null when the time runs out, so a command that is never sent fails the caller's
    // is_object() check instead of hanging the test.
    if (written_.empty()) return nullptr;
    Json j = written_.front();
    written_.pop_front();
    return j;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Json> written_;
  bool shut_ = false;
};

TEST(BrowserRules, PausedRequestsContinueOrStop) {
  auto channel = std::make_shared<RecordingChannel>();
  auto connection = std::make_shared<Connection>(channel);
  connection->start();
  auto state = std::make_shared<TabState>();
  // Set by hand in place of a real tab. The session id must come back in each command, and the
  // frame id tells the tab's own document from one in a child frame.
  state->session_id = "S";
  state->frame_id = "MAIN";
  state->connection = connection;

  // Names are checked only where private addresses are allowed, so that no
  // case needs a name lookup.
  const struct {
    const char* url;
    const char* type;
    const char* frame;
    bool allow_private;
    const char* answer;  // the command sent for it
  } cases[] = {
      {"https://item.jd.com/1.html", "Document", "MAIN", true, "Fetch.continueRequest"},
      {"https://evil.test/", "Document", "MAIN", true, "Fetch.fulfillRequest"},  // 204: the tab stays where it is
      {"https://evil.test/frame.html", "Document", "CHILD", true, "Fetch.continueRequest"},
      {"https://img.test/a.jpg", "Image", "MAIN", true, "Fetch.continueRequest"},
      {"http://10.0.0.8/a.jpg", "Image", "MAIN", true, "Fetch.continueRequest"},
      {"http://10.0.0.8/a.jpg", "Image", "MAIN", false, "Fetch.failRequest"},
      {"http://[::1]:8080/api", "XHR", "MAIN", false, "Fetch.failRequest"},
      {"http://x.localhost/api", "Fetch", "MAIN", false, "Fetch.failRequest"},
      {"http://8.8.8.8/a.js", "Script", "MAIN", false, "Fetch.continueRequest"},
      {"http://127.0.0.1/", "Document", "MAIN", false, "Fetch.fulfillRequest"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new id for each case proves that the command answers this event and not an earlier one.
    const std::string id = "interception-" + std::to_string(++n);
    {
      // The lock covers only the change of the rule and is released before the handler works on
      // the same state.
      std::lock_guard lock(state->m);
      state->rule = {{"item.jd.com", "127.0.0.1"}, c.allow_private};
    }
    handle_tab_event(
        state, "Fetch.requestPaused",
        {{"requestId", id}, {"request", {{"url", c.url}}}, {"resourceType", c.type}, {"frameId", c.frame}});
    const Json sent = channel->next();
    ASSERT_TRUE(sent.is_object()) << c.url;
    EXPECT_EQ(sent.value("method", ""), c.answer) << c.url;
    EXPECT_EQ(sent.value("sessionId", ""), "S");
    EXPECT_EQ(sent["params"].value("requestId", ""), id);
    if (std::string(c.answer) == "Fetch.fulfillRequest") {
      EXPECT_EQ(sent["params"].value("responseCode", 0), 204);
    }
  }
  std::lock_guard lock(state->m);
  // Only the two refused main documents are noted, in the order they came; the three failed
  // subresources are not.
  EXPECT_EQ(state->blocked, (std::vector<std::string>{"https://evil.test/", "http://127.0.0.1/"}));
  connection->close();
}

}  // namespace
}  // namespace skupix::browser_detail
