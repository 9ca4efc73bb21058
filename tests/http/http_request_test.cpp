// SPDX-License-Identifier: MIT
#include "http/http_request.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fifo.h"
#include "support/file_bytes.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix {
namespace {

using testing::closed_loopback_port;
using testing::CutShortServer;
using testing::HeaderDripServer;
using testing::RecordedRequest;
using testing::Route;
using testing::SilentServer;
using testing::TestServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

const char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
const char kForm[] = "application/x-www-form-urlencoded";

// What a request that takes its body decoded names in Accept-Encoding: the
// codings this libcurl decodes, or identity where it decodes none.
std::string codings() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::string out;
  if ((info->features & CURL_VERSION_LIBZ) != 0) out = "gzip, deflate";
  if ((info->features & CURL_VERSION_BROTLI) != 0) out += out.empty() ? "br" : ", br";
  if ((info->features & CURL_VERSION_ZSTD) != 0) out += out.empty() ? "zstd" : ", zstd";
  return out.empty() ? "identity" : out;
}

// The headers of a recorded request without the Host line libcurl adds.
Headers sent_headers(const RecordedRequest& r) {
  Headers out;
  for (const auto& h : r.headers)
    if (h.first != "Host") out.push_back(h);
  return out;
}

std::string format(const Headers& hs) {
  std::string out;
  for (const auto& [n, v] : hs) out += n + ": " + v + " | ";
  return out;
}

class HttpRequestTest : public ::testing::Test {
 protected:
  RecordedRequest only_request() {
    const auto reqs = server.requests();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? RecordedRequest{} : reqs.back();
  }
  TestServer server;
};

TEST_F(HttpRequestTest, DefaultsGiveAGetWithTheSixHeadersInOrder) {
  const std::string url = server.url("/page");
  Text headers;
  Text response_headers;
  int status = -1;
  const Bytes body = http_request(url, {.headers = &headers, .response_headers = &response_headers, .status = &status});
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find("<title>"), std::string::npos);
  const RecordedRequest r = only_request();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/page");
  const Headers expected = {{"Accept", "*/*"},          {"Referer", url},        {"Accept-Language", "zh-cn"},
                            {"User-Agent", kUserAgent}, {"Content-Type", kForm}, {"Accept-Encoding", codings()}};
  EXPECT_EQ(sent_headers(r), expected) << format(sent_headers(r));
  // The completed block is left in the caller's variable.
  EXPECT_EQ(headers, "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\nUser-Agent: " + kUserAgent +
                         "\r\nContent-Type: " + kForm + "\r\nAccept-Encoding: " + codings());
  // The final response's header lines, no status line, ended by an empty line.
  EXPECT_EQ(response_headers.rfind("HTTP/", 0), std::string::npos);
  EXPECT_NE(response_headers.find("Content-Type: text/html; charset=gbk\r\n"), std::string::npos);
  EXPECT_TRUE(response_headers.ends_with("\r\n\r\n")) << response_headers;
}

TEST_F(HttpRequestTest, CallerHeaderBlockIsCompletedOnlyWhereItLacksANameWithColon) {
  const std::string url = server.url("/page");
  struct Case {
    std::string block;
    Headers expected;
  } cases[] = {
      {"Referer: http://shop.test/",
       {{"Referer", "http://shop.test/"},
        {"Accept", "*/*"},
        {"Accept-Language", "zh-cn"},
        {"User-Agent", kUserAgent},
        {"Content-Type", kForm},
        {"Accept-Encoding", codings()}}},
      // The test is case-sensitive: a lower-case accept line is no Accept header.
      {"accept: text/html",
       {{"accept", "text/html"},
        {"Accept", "*/*"},
        {"Referer", url},
        {"Accept-Language", "zh-cn"},
        {"User-Agent", kUserAgent},
        {"Content-Type", kForm},
        {"Accept-Encoding", codings()}}},
      // Empty lines are skipped, spaces around names and values trimmed.
      {"\r\n\r\nReferer:    x    \r\n  X-Extra  : 1",
       {{"Referer", "x"},
        {"X-Extra", "1"},
        {"Accept", "*/*"},
        {"Accept-Language", "zh-cn"},
        {"User-Agent", kUserAgent},
        {"Content-Type", kForm},
        {"Accept-Encoding", codings()}}},
      {"Accept: text/plain\r\nAccept-Language: en\r\nUser-Agent: t\r\nContent-Type: a/b\r\nReferer: r\r\nno colon",
       {{"Accept", "text/plain"},
        {"Accept-Language", "en"},
        {"User-Agent", "t"},
        {"Content-Type", "a/b"},
        {"Referer", "r"},
        {"Accept-Encoding", codings()}}},
  };
  for (auto& c : cases) {
    server.clear_requests();
    Text block = c.block;
    http_request(url, {.headers = &block});
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.block;
    EXPECT_EQ(sent_headers(reqs[0]), c.expected) << c.block << "\nsent: " << format(sent_headers(reqs[0]));
  }
}

TEST_F(HttpRequestTest, ErrorStatusIsNoFailure) {
  int status = 0;
  Text response_headers;
  EXPECT_EQ(http_request(server.url("/404"), {.response_headers = &response_headers, .status = &status}), "not found");
  EXPECT_EQ(status, 404);
  EXPECT_FALSE(response_headers.empty());
}

// The response's header lines name every Set-Cookie header in that letter case.
TEST_F(HttpRequestTest, ResponseHeadersNameSetCookieInOneLetterCase) {
  Text response_headers;
  http_request(server.url("/cookies"), {.response_headers = &response_headers});
  EXPECT_NE(response_headers.find("Set-Cookie: a=1; path=/\r\n"), std::string::npos) << response_headers;
  EXPECT_NE(response_headers.find("Set-Cookie: b=2\r\n"), std::string::npos);
  EXPECT_EQ(response_headers.find("set-cookie"), std::string::npos);
}

TEST_F(HttpRequestTest, NothingCarriesOverToTheNextRequestOnTheSameThread) {
  Text headers = "X-Once: 1";
  http_request(server.url("/cookies"), {.headers = &headers});
  http_request(server.url("/page"));
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("X-Once"), "1");
  EXPECT_EQ(reqs[1].header("Cookie"), "");
  EXPECT_EQ(reqs[1].header("X-Once"), "");
  EXPECT_EQ(reqs[1].headers.size(), 7u) << format(reqs[1].headers);
}

// A cookies file in the format browsers export, read once per client: its
// matching cookies go to each request through libcurl's engine, and so do
// the cookies that responses set since, a redirect's on the very next hop.
// The file is only read, and nothing of it reaches a request without it.
TEST_F(HttpRequestTest, CookiesFileSendsTheMatchingCookies) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/cookies.txt";
  const std::string port = std::to_string(server.port());
  const std::string content =
      "# Netscape HTTP Cookie File\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\ts1\n"
      "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t4102444800\thttp_only\th1\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t1\texpired\told\n"
      "127.0.0.1\tFALSE\t/sub\tFALSE\t0\tdeeper\tp1\n"
      ".other.localhost\tTRUE\t/\tFALSE\t0\tother\to1\n";
  testing::spit(file, content);
  server.add_handler("/hop", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "hop=1");
    res.set_redirect("/page");
  });
  const auto cookie_set = [](const std::string& line) {
    std::vector<std::string> items = split_text(line, "; ");
    std::sort(items.begin(), items.end());
    return items;
  };
  using Set = std::vector<std::string>;

  http_request(server.url("/page"), {.cookie_file = file});
  // What the file says from now on no longer matters.
  const std::string rewritten = "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tlater\tl1\n";
  testing::spit(file, rewritten);
  http_request(server.url("/cookies"), {.cookie_file = file});  // the response sets a=1 and b=2
  http_request(server.url("/page"), {.cookie_file = file});
  http_request(server.url("/hop"), {.cookie_file = file});
  http_request("http://www.other.localhost:" + port + "/page", {.cookie_file = file});
  http_request(server.url("/page"));
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 7u);
  EXPECT_EQ(cookie_set(reqs[0].header("Cookie")), (Set{"http_only=h1", "session=s1"}));
  EXPECT_EQ(cookie_set(reqs[2].header("Cookie")), (Set{"a=1", "b=2", "http_only=h1", "session=s1"}));
  EXPECT_EQ(cookie_set(reqs[3].header("Cookie")), (Set{"a=1", "b=2", "http_only=h1", "session=s1"}));
  EXPECT_EQ(reqs[4].path, "/page");
  EXPECT_EQ(cookie_set(reqs[4].header("Cookie")), (Set{"a=1", "b=2", "hop=1", "http_only=h1", "session=s1"}));
  EXPECT_EQ(reqs[5].header("Cookie"), "other=o1");
  EXPECT_EQ(reqs[6].header("Cookie"), "");
  for (const auto& r : reqs) {
    int cookie_lines = 0;
    for (const auto& h : r.headers) cookie_lines += h.first == "Cookie" ? 1 : 0;
    EXPECT_LE(cookie_lines, 1) << r.path;
  }
  EXPECT_EQ(testing::slurp(file), rewritten);
}

// Addresses are GBK text; the request line carries what a browser sends.
TEST_F(HttpRequestTest, NonAsciiAndSpacesArePercentEncodedInUtf8) {
  const struct {
    Text path;
    std::string sent;
  } cases[] = {
      {gbk("/图片 1.jpg"), "/%E5%9B%BE%E7%89%87%201.jpg"},
      {gbk("/a/表@.png?名=值&x=%41#片"), "/a/%E8%A1%A8@.png?%E5%90%8D=%E5%80%BC&x=%41"},
      {gbk("/圖/"), "/%E5%9C%96/"},  // its trail byte is an ASCII letter
      {"/plain.jpg?a=1", "/plain.jpg?a=1"},
  };
  for (const auto& c : cases) {
    server.clear_requests();
    const HttpResponse r = http_fetch(concat(server.url(""), c.path));
    EXPECT_EQ(r.error, HttpError::None) << c.sent << " " << r.message;
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.sent;
    EXPECT_EQ(reqs[0].path, c.sent);
  }
}

TEST_F(HttpRequestTest, UserAgentReplacesTheDefaultInItsPlace) {
  http_request(server.url("/page"), {.user_agent = "skupix-test/1"});
  const Headers hs = sent_headers(only_request());
  ASSERT_EQ(hs.size(), 6u) << format(hs);
  EXPECT_EQ(hs[3], (std::pair<std::string, std::string>("User-Agent", "skupix-test/1")));
}

// Entries apply in order, the first match wins, empty fields match any.
TEST_F(HttpRequestTest, ConnectToSendsAHostToAnotherAddress) {
  const std::string port = std::to_string(server.port());
  const std::vector<std::string> entries = {"refused.localhost::127.0.0.1:1", "::127.0.0.1:" + port};
  HttpResponse r = http_fetch("http://shop.localhost/page", {.connect_to = entries});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.final_url, "http://shop.localhost/page");
  EXPECT_EQ(http_fetch("http://refused.localhost:" + port + "/page", {.connect_to = entries}).error,
            HttpError::Refused);
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Host"), "shop.localhost");
}

TEST_F(HttpRequestTest, ConsecutiveRequestsShareOneConnection) {
  http_request(server.url("/image"));
  http_request(server.url("/image"), {.timeout_seconds = 50});
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(server.connection_count(), 1u);
  EXPECT_EQ(reqs[0].connection, reqs[1].connection);
}

TEST_F(HttpRequestTest, CallersOwnClientIsUsedAndKept) {
  HttpClient client;
  ASSERT_TRUE(client.valid());
  int status = 0;
  http_request(server.url("/image"), {.status = &status, .http_object = &client});
  EXPECT_EQ(status, 200);
  HttpClient moved = std::move(client);
  http_request(server.url("/image"), {.status = &status, .http_object = &moved});
  EXPECT_EQ(status, 200);
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].connection, reqs[1].connection);
}

TEST_F(HttpRequestTest, RedirectsAreFollowedUpToTen) {
  struct Case {
    std::string path;
    bool no_redirect;
    int status;
    std::size_t requests;
  } cases[] = {
      {"/redirect/3", false, 200, 4}, {"/redirect/10", false, 200, 11},
      {"/redirect/11", false, 0, 11},  // one too many: a failure
      {"/redirect/3", true, 302, 1},  {"/redirect/0", false, 200, 1},
  };
  for (const auto& c : cases) {
    server.clear_requests();
    int status = -1;
    Text response_headers;
    const Bytes body = http_request(
        server.url(c.path), {.response_headers = &response_headers, .status = &status, .no_redirect = c.no_redirect});
    EXPECT_EQ(status, c.status) << c.path;
    EXPECT_EQ(server.requests().size(), c.requests) << c.path;
    if (c.status == 302) {
      EXPECT_EQ(body, "moved");
      EXPECT_NE(response_headers.find("Location: /redirect/2\r\n"), std::string::npos) << response_headers;
    }
    if (c.status == 0) {
      EXPECT_TRUE(body.empty() && response_headers.empty());
    }
  }
}

// Every failure gives the same picture: no body, status 0, no headers.
struct FailureResult {
  Bytes body;
  int status = -1;
  Text response_headers = "x";
  bool looks_failed() const { return body.empty() && status == 0 && response_headers.empty(); }
};

FailureResult failing_request(const std::string& url, HttpRequestArgs args = {}) {
  FailureResult f;
  args.response_headers = &f.response_headers;
  args.status = &f.status;
  f.body = http_request(url, args);
  return f;
}

TEST(HttpRequestFailures, RefusedPortsAndForeignSchemesFailLikeUnreachableHosts) {
  int closed_port = 0;
  std::string ftp_url;
  {
    TestServer gone;
    closed_port = gone.port();
    ftp_url = "ftp://" + gone.host() + "/";
  }
  const std::string cases[] = {
      "http://127.0.0.1:" + std::to_string(closed_port) + "/page", "file:///etc/hostname", ftp_url,
      "http://127.0.0.1:99999/page",  // malformed
  };
  for (const auto& url : cases) EXPECT_TRUE(failing_request(url, {.timeout_seconds = 5}).looks_failed()) << url;
}

TEST(HttpRequestFailures, SilentServerAndStalledBodyEndAtTheTimeout) {
  SilentServer silent;
  TestServer server;
  const std::string cases[] = {"http://127.0.0.1:" + std::to_string(silent.port()) + "/page",
                               server.url("/stall-body")};
  for (const auto& url : cases) {
    // The stall lasts 30 s; the idle watchdog must end the call long before.
    auto done = std::async(std::launch::async, [&url] { return failing_request(url, {.timeout_seconds = 1}); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(15)), std::future_status::ready) << url;
    EXPECT_TRUE(done.get().looks_failed()) << url;
  }
}

// A stalled body with a proceed callback that stops the transfer after
// 2.5 s: a time-out of 1 s ends it first through the idle watchdog, while
// 0 (15 s) and -1 (no watchdog) leave it to the callback.
TEST(HttpRequestFailures, TimeoutSettingDecidesWhetherWatchdogOrCallbackEndsAStall) {
  TestServer server;
  const std::pair<int, bool> cases[] = {{1, false}, {0, true}, {-1, true}};
  for (const auto& [timeout, by_callback] : cases) {
    auto done = std::async(std::launch::async, [&server, timeout = timeout] {
      const auto stop_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
      bool stopped = false;
      const FailureResult f =
          failing_request(server.url("/stall-body"), {.timeout_seconds = timeout, .proceed = [stop_at, &stopped] {
                                                        stopped = std::chrono::steady_clock::now() >= stop_at;
                                                        return !stopped;
                                                      }});
      return std::pair(f.looks_failed(), stopped);
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << timeout;
    EXPECT_EQ(done.get(), std::pair(true, by_callback)) << timeout;
  }
}

TEST(HttpRequestFailures, CallbackThatGoesOnChangesNothing) {
  TestServer server;
  int calls = 0;
  int status = 0;
  const Bytes body = http_request(server.url("/image"), {.status = &status, .proceed = [&calls] {
                                                           ++calls;
                                                           return true;
                                                         }});
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(body.empty());
  EXPECT_GT(calls, 0);
}

TEST(HttpRequestFailures, PauseInTheCallbackIsNotCountedAsIdleNorAgainstTheDeadline) {
  TestServer server;
  // The first call of the callback comes while connecting, so the pause
  // outlasts the connect time-out as well.
  bool paused = false;
  const auto pause_once = [&paused] {
    if (!paused) {
      paused = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // longer than the 1 s time-out
    }
    return true;
  };
  int status = 0;
  const Bytes body = http_request(
      server.url("/image"), {.status = &status, .timeout_seconds = 1, .proceed = pause_once, .deadline_seconds = 1});
  EXPECT_TRUE(paused);
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(body.empty());
}

// The whole outcome tells a response of any status apart from each kind of
// failure, and names the address the last request went to.
TEST(HttpFetch, StatusErrorKindAndFinalAddress) {
  TestServer server;
  SilentServer silent;
  HeaderDripServer drip;
  int closed_port = 0;
  {
    TestServer gone;
    closed_port = gone.port();
  }
  server.add_handler("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  server.add_route("/thousand", Route{200, std::string(1000, 't'), "text/plain", {}});
  server.add_handler("/to-endless",
                     [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/endless"); });
  server.add_handler("/to-ftp",
                     [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x"); });
  struct Case {
    std::string url;
    HttpRequestArgs args;
    int status;
    HttpError error;
    std::string final_path;  // empty: the address asked for
    bool body;
  };
  const Case cases[] = {
      {server.url("/page"), {}, 200, HttpError::None, "", true},
      {server.url("/404"), {}, 404, HttpError::None, "", true},
      {server.url("/redirect/2"), {}, 200, HttpError::None, "/page", true},
      {server.url("/redirect/2"), {.no_redirect = true}, 302, HttpError::None, "", true},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/page", {}, 0, HttpError::Refused, "", false},
      {"http://127.0.0.1:" + std::to_string(silent.port()) + "/page",
       {.timeout_seconds = 1},
       0,
       HttpError::Timeout,
       "",
       false},
      {server.url("/stall-body"), {.timeout_seconds = 1}, 0, HttpError::Timeout, "", false},
      {server.url("/loop"), {}, 0, HttpError::TooManyRedirects, "/loop", false},
      {server.url("/to-ftp"), {}, 0, HttpError::Protocol, "", false},
      {server.url("/stall-body"), {.proceed = [] { return false; }}, 0, HttpError::Cancelled, "", false},
      // The body limit: announced, unannounced (chunked), behind a redirect, and met exactly.
      {server.url("/thousand"), {.max_body_bytes = 999}, 0, HttpError::TooLarge, "", false},
      {server.url("/thousand"), {.max_body_bytes = 1000}, 200, HttpError::None, "", true},
      {server.url("/endless"), {.max_body_bytes = 1 << 20}, 0, HttpError::TooLarge, "", false},
      {server.url("/to-endless"), {.max_body_bytes = 1 << 20}, 0, HttpError::TooLarge, "/endless", false},
      // The speed floor: a dripping body or header block fails; an idle
      // connection is still the time-out's, and a quick answer is no drip.
      {server.url("/drip"), {.low_speed_seconds = 1}, 0, HttpError::TooSlow, "", false},
      {"http://127.0.0.1:" + std::to_string(drip.port()) + "/page",
       {.low_speed_seconds = 1},
       0,
       HttpError::TooSlow,
       "",
       false},
      {"http://127.0.0.1:" + std::to_string(silent.port()) + "/page",
       {.timeout_seconds = 2, .low_speed_seconds = 1},
       0,
       HttpError::Timeout,
       "",
       false},
      {server.url("/page"), {.low_speed_seconds = 1}, 200, HttpError::None, "", true},
      // The deadline: a body or header block that drips for longer than it
      // allows, without a speed floor, fails as a time-out.
      {server.url("/drip"), {.low_speed_seconds = 0, .deadline_seconds = 1}, 0, HttpError::Timeout, "", false},
      {"http://127.0.0.1:" + std::to_string(drip.port()) + "/page",
       {.low_speed_seconds = 0, .deadline_seconds = 1},
       0,
       HttpError::Timeout,
       "",
       false},
  };
  for (const Case& c : cases) {
    const HttpResponse r = http_fetch(c.url, c.args);
    EXPECT_EQ(r.status, c.status) << c.url;
    EXPECT_EQ(r.error, c.error) << c.url << " " << r.message;
    EXPECT_EQ(r.received(), c.error == HttpError::None) << c.url;
    EXPECT_EQ(r.message.empty(), c.error == HttpError::None) << c.url << " " << r.message;
    EXPECT_EQ(r.final_url, c.final_path.empty() ? c.url : server.url(c.final_path)) << c.url;
    EXPECT_EQ(!r.body.empty(), c.body) << c.url;
    if (r.received()) {
      EXPECT_TRUE(r.headers.ends_with("\r\n\r\n")) << c.url;
    }
  }
}

// A body sink that counts what it is given.
class CountingSink final : public BodySink {
 public:
  void restart() override { bytes = 0; }
  void write(std::string_view b) override { bytes += b.size(); }
  std::size_t bytes = 0;
};

// Pages and documents ask for every coding libcurl decodes and get the body
// decoded; images ask for identity, and a successful answer in a coding
// fails before any of its body is taken. An error answer stays an answer.
TEST(HttpContentCoding, DecodedWhenAskedRefusedOtherwise) {
  TestServer server;
  const std::string page = "<html>" + std::string(5000, 'p') + "</html>";
  const std::string gz = testing::gzip(page);
  const auto coded = [](int status, std::string body, std::string coding) {
    return Route{status, std::move(body), "application/octet-stream", {{"Content-Encoding", coding}}};
  };
  server.add_route("/gz", coded(200, gz, "gzip"));
  server.add_route("/gz-404", coded(404, gz, "GZIP"));
  server.add_route("/odd", coded(200, "abc", "x-unknown"));
  server.add_route("/identity", coded(200, "abc", "identity"));
  const bool decodes = codings() != "identity";
  struct Case {
    std::string path;
    bool decode;
    int status;
    HttpError error;
    std::string body;
  };
  std::vector<Case> cases = {
      {"/gz", false, 0, HttpError::Encoded, ""},        {"/gz-404", false, 404, HttpError::None, gz},
      {"/odd", false, 0, HttpError::Encoded, ""},       {"/identity", false, 200, HttpError::None, "abc"},
      {"/identity", true, 200, HttpError::None, "abc"},
  };
  if (decodes) {
    cases.push_back({"/gz", true, 200, HttpError::None, page});
    cases.push_back({"/odd", true, 0, HttpError::Encoded, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.decode ? " decoded" : " as received"));
    server.clear_requests();
    CountingSink sink;
    HttpResponse r = http_fetch(server.url(c.path), {.decode_content = c.decode});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.error, c.error) << r.message;
    EXPECT_EQ(r.body, c.body);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("Accept-Encoding"), c.decode ? codings() : "identity");
    // Streamed into a sink, a refused body never reaches it.
    http_fetch(server.url(c.path), {.body_sink = &sink, .decode_content = c.decode});
    EXPECT_EQ(sink.bytes, c.body.size());
  }
}

// The size limit counts decoded bytes: a small gzip body that expands past
// it fails as too large, without the body in memory.
TEST(HttpContentCoding, SizeLimitCountsDecodedBytes) {
  if (codings() == "identity") GTEST_SKIP() << "this libcurl decodes no content coding";
  TestServer server;
  const std::string bomb = testing::gzip(std::string(std::size_t{64} << 20, '\0'));
  ASSERT_LT(bomb.size(), std::size_t{1} << 20);
  server.add_route("/bomb", Route{200, bomb, "application/octet-stream", {{"Content-Encoding", "gzip"}}});
  HttpResponse r = http_fetch(server.url("/bomb"), {.max_body_bytes = std::uint64_t{1} << 20});
  EXPECT_EQ(r.error, HttpError::TooLarge) << r.message;
  EXPECT_TRUE(r.body.empty());
  r = http_fetch(server.url("/bomb"), {.max_body_bytes = std::uint64_t{64} << 20});
  EXPECT_EQ(r.error, HttpError::None) << r.message;
  EXPECT_EQ(r.body.size(), std::size_t{64} << 20);
}

// A body sink that keeps what it is given.
class KeepingSink final : public BodySink {
 public:
  void restart() override {
    bytes.clear();
    ++restarts;
  }
  void write(std::string_view b) override { bytes += b; }
  std::string bytes;
  int restarts = 0;
};

// A body cut short stays in the sink when the request keeps partial bodies,
// and a request of the rest goes on behind it where the server serves
// ranges; elsewhere the whole body comes again from its start.
TEST(HttpResume, CutShortBodiesAndTheRest) {
  std::string body;
  for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + ",";
  const std::size_t cut = 100000;
  struct Case {
    const char* name;
    bool ranges;
    std::string etag_then;  // the validator the rest is asked for with
    std::string range;      // of the second request
    std::size_t restarts;   // of the second request's sink
  };
  const Case cases[] = {
      {"ranges served", true, "\"v1\"", "bytes=100000-", 0},
      {"the body changed since", true, "\"v0\"", "bytes=100000-", 1},
      {"no ranges", false, "\"v1\"", "bytes=100000-", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutShortServer server({.body = body, .cut = cut, .cuts = 2, .ranges = c.ranges});
    KeepingSink sink;
    HttpResponse first = http_fetch(server.url("/v.mp4"), {.body_sink = &sink});
    EXPECT_EQ(first.error, HttpError::Protocol) << first.message;
    EXPECT_EQ(first.kept_bytes, 0u);
    EXPECT_TRUE(sink.bytes.empty()) << "without keep_partial_body nothing of a failed body stays";

    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    HttpRequestArgs args{.body_sink = &sink, .keep_partial_body = true};
    args.body_progress = [&progress](std::uint64_t got, std::uint64_t total) { progress.emplace_back(got, total); };
    const HttpResponse cut_short = http_fetch(server.url("/v.mp4"), args);
    EXPECT_EQ(cut_short.error, HttpError::Protocol);
    EXPECT_EQ(cut_short.kept_bytes, cut);
    EXPECT_EQ(cut_short.kept_validator, "\"v1\"");
    EXPECT_TRUE(sink.bytes == body.substr(0, cut)) << sink.bytes.size();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{cut}, std::uint64_t{body.size()}));

    progress.clear();
    sink.restarts = 0;
    args.resume_from = cut_short.kept_bytes;
    args.resume_validator = c.etag_then;
    const HttpResponse rest = http_fetch(server.url("/v.mp4"), args);
    EXPECT_EQ(rest.error, HttpError::None) << rest.message;
    EXPECT_EQ(rest.status, c.restarts == 0 ? 206 : 200);
    EXPECT_TRUE(sink.bytes == body) << sink.bytes.size();
    EXPECT_EQ(static_cast<std::size_t>(sink.restarts), c.restarts);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{body.size()}, std::uint64_t{body.size()}));
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
    const auto ranges = server.ranges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[1], std::make_pair(std::string(), std::string()));
    EXPECT_EQ(ranges[2], std::make_pair(c.range, c.etag_then));
  }
}

// A resumed request that fails again before any answer keeps the part it
// had; one whose server answers another range fails and keeps nothing.
TEST(HttpResume, NothingAnsweredKeepsThePartAnotherRangeDropsIt) {
  KeepingSink sink;
  sink.bytes = "first part";
  const int refused = closed_loopback_port();
  const HttpResponse none =
      http_fetch("http://127.0.0.1:" + std::to_string(refused) + "/v.mp4",
                 {.body_sink = &sink, .resume_from = 10, .resume_validator = "\"v1\"", .keep_partial_body = true});
  EXPECT_EQ(none.error, HttpError::Refused);
  EXPECT_EQ(none.kept_bytes, 10u);
  EXPECT_EQ(none.kept_validator, "\"v1\"");
  EXPECT_EQ(sink.bytes, "first part");

  CutShortServer server({.body = std::string(100, 'v'), .cuts = 0, .ranges_off_by_one = true});
  const HttpResponse other =
      http_fetch(server.url("/v.mp4"), {.body_sink = &sink, .resume_from = 10, .keep_partial_body = true});
  EXPECT_EQ(other.error, HttpError::Protocol);
  EXPECT_EQ(other.kept_bytes, 0u);
  EXPECT_TRUE(sink.bytes.empty());
  ASSERT_EQ(server.ranges().size(), 1u);
  EXPECT_EQ(server.ranges()[0].first, "bytes=10-");
}

class HttpsRequestTest : public ::testing::Test {
 protected:
  TestServer server{TestServer::Scheme::Https};
  std::string ca = server.ca_file();
};

TEST_F(HttpsRequestTest, TrustedCertificateServesAndReusesTheConnection) {
  ASSERT_FALSE(server.ca_file().empty());
  int status = 0;
  EXPECT_FALSE(http_request(server.url("/image"), {.status = &status, .ca_file = ca}).empty());
  EXPECT_EQ(status, 200);
  http_request(server.url("/image"), {.status = &status, .ca_file = ca});
  EXPECT_EQ(status, 200);
  EXPECT_EQ(server.connection_count(), 1u);
}

// The certificate store a session keeps holds the extra CA for every new
// connection after the first.
TEST_F(HttpsRequestTest, EveryNewConnectionTrustsTheExtraCa) {
  server.add_handler("/close", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Connection", "close");
    res.set_content("x", "text/plain");
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(http_fetch(server.url("/close"), {.ca_file = ca}).status, 200) << i;
  EXPECT_EQ(server.connection_count(), 3u);
}

// A server reached by its IP address is trusted only when its certificate
// names that address (it names 127.0.0.1 and ::1); nothing is sent to one
// whose certificate does not.
TEST_F(HttpsRequestTest, AddressHostMustBeNamedByTheCertificate) {
  const std::string port = std::to_string(server.port());
  const struct {
    std::string host;
    HttpError error;
  } cases[] = {{"127.0.0.1", HttpError::None},
               {"[::1]", HttpError::None},
               {"127.0.0.2", HttpError::Tls},
               {"[::2]", HttpError::Tls},
               {"localhost", HttpError::None}};
  for (const auto& c : cases) {
    server.clear_requests();
    const std::vector<std::string> to = {c.host + ":" + port + ":127.0.0.1:" + port};
    const HttpResponse r = http_fetch("https://" + c.host + ":" + port + "/page", {.ca_file = ca, .connect_to = to});
    EXPECT_EQ(r.error, c.error) << c.host;
    EXPECT_EQ(server.requests().size(), c.error == HttpError::None ? 1u : 0u) << c.host;
  }
}

TEST_F(HttpsRequestTest, UntrustedCertificateFails) {
  if (testing::running_under_wine()) GTEST_SKIP() << "wine's Schannel takes any certificate when no CA file is given";
  EXPECT_TRUE(failing_request(server.url("/page")).looks_failed());
  EXPECT_EQ(http_fetch(server.url("/page")).error, HttpError::Tls);
}

// A CA file that is a FIFO (from the settings file, say) fails the request
// as a missing file would, rather than holding the handshake open.
TEST_F(HttpsRequestTest, CaFileThatIsAFifoFailsAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in its file system";
#endif
  testing::TempDir dir;
  const std::string fifo = dir.path() + "/ca.pem";
  ASSERT_TRUE(testing::make_fifo(fifo));
  bool failed = false;
  EXPECT_TRUE(testing::returns_within(
      fifo, [&] { failed = failing_request(server.url("/page"), {.ca_file = fifo}).looks_failed(); }));
  EXPECT_TRUE(failed);
}

// Trust follows the CA setting of the moment: neither the connection kept
// from a request that trusted the certificate nor the certificate store
// cached with it keeps the certificate trusted once the setting is cleared.
TEST_F(HttpsRequestTest, CaFileNoLongerSetIsNoLongerTrusted) {
  if (testing::running_under_wine()) GTEST_SKIP() << "wine's Schannel takes any certificate when no CA file is given";
  server.add_handler("/close", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Connection", "close");
    res.set_content("x", "text/plain");
  });
  for (const std::string path : {"/image", "/close"}) {
    int status = 0;
    http_request(server.url(path), {.status = &status, .ca_file = ca});
    EXPECT_EQ(status, 200) << path;
    EXPECT_TRUE(failing_request(server.url(path)).looks_failed()) << path;
  }
}

// Each phase has the whole time-out: a connect (here a slow TLS handshake)
// and a wait for the answer that each take more than half of it succeed.
TEST_F(HttpsRequestTest, ConnectAndAnswerEachGetTheWholeTimeout) {
  server.set_handshake_delay_ms(1200);
  server.add_handler("/slow", [this](const httplib::Request&, httplib::Response& res) {
    server.wait_unless_stopping(1200);
    res.set_content("late", "text/plain");
  });
  int status = 0;
  EXPECT_EQ(http_request(server.url("/slow"), {.status = &status, .timeout_seconds = 2, .ca_file = ca}), "late");
  EXPECT_EQ(status, 200);
}

TEST_F(HttpsRequestTest, RedirectFromHttpsToHttpIsReturnedNotFollowed) {
  int status = 0;
  Text response_headers;
  http_request(server.url("/to-http"), {.response_headers = &response_headers, .status = &status, .ca_file = ca});
  EXPECT_EQ(status, 302);
  EXPECT_NE(response_headers.find("Location: http://127.0.0.1:"), std::string::npos) << response_headers;
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace skupix
