// SPDX-License-Identifier: MIT
// A page on the public network cannot make the program connect to this host
// or its networks (loopback, private, link-local, shared, benchmarking and
// the other ranges that are not globally reachable, also when an IPv6 form
// carries such an IPv4 address): not directly, not through a name, not
// through a redirect. A page on a documentation address may not either, but
// reaches other documentation addresses; a page on a global address reaches
// only global ones. A page on a private address may go anywhere.
//
// The test needs addresses besides the loopback one. As root it makes a
// network namespace of its own with a dummy interface holding a global, a
// documentation and several private addresses (or, where the kernel has no
// dummy interfaces, its own loopback interface holding them), and runs the
// part named PrivateNetworkInside in it; every packet stays inside that
// namespace.
#include <gtest/gtest.h>
#include <httplib.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/pipeline_fixture.h"
#include "support/child_process.h"

namespace skupix::testing {
namespace {

using namespace skupix::literals;

constexpr const char* kInside = "SKUPIX_PRIVATE_NETWORK_INSIDE";
constexpr const char* kGlobal = "1.2.3.4";
constexpr const char* kDocumentation = "203.0.113.10";
constexpr const char* kPrivate = "10.7.7.7";
constexpr const char* kLinkLocal = "169.254.7.7";
// Not globally reachable either, though outside the classic private ranges.
const char* const kSpecial[] = {"100.100.100.200", "100.64.0.1", "198.18.0.1", "192.0.0.192"};
const char* const kSpecialV6[] = {"64:ff9b::a9fe:a9fe", "2002:a9fe:a9fe::1", "fec0::1"};

// A command through the shell, as a child with a deadline of its own.
bool sh(const std::string& command) { return ChildProcess("/bin/sh", {"-c", command}).wait() == 0; }

TEST(PrivateNetwork, RunsItsCasesInANamespaceOfItsOwn) {
  if (std::getenv(kInside) != nullptr) GTEST_SKIP() << "already inside the namespace";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace; private-network cases skipped";
  char self[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string ns = "skupix-test-" + std::to_string(::getpid());
  if (!sh("ip netns add " + ns + " 2>/dev/null")) GTEST_SKIP() << "no network namespace could be made";
  const std::string in = "ip -n " + ns + " ";
  // A dummy interface where the kernel has them, else the namespace's own
  // loopback interface holds the addresses.
  const std::string dev = sh(in + "link add pub0 type dummy 2>/dev/null") ? "pub0" : "lo";
  bool ready = sh(in + "link set lo up");
  for (const char* a : {kGlobal, kDocumentation, kPrivate, kLinkLocal})
    ready = ready && sh(in + "addr add " + a + "/32 dev " + dev);
  for (const char* a : kSpecial) ready = ready && sh(in + "addr add " + a + "/32 dev " + dev);
  // nodad: usable at once, without waiting for duplicate address detection.
  for (const char* a : kSpecialV6) ready = ready && sh(in + "addr add " + a + "/128 dev " + dev + " nodad");
  ready = ready && sh(in + "link set " + dev + " up");
  bool passed = false;
  if (ready) {
    ChildProcess inside("ip", {"netns", "exec", ns, "env", std::string(kInside) + "=1", std::string(self, n),
                               "--gtest_filter=PrivateNetworkInside.*"});
    passed = inside.wait() == 0;
    std::fputs(inside.out().c_str(), stdout);
    std::fputs(inside.err().c_str(), stderr);
  }
  sh("ip netns del " + ns);
  ASSERT_TRUE(ready) << "the namespace could not be set up";
  EXPECT_TRUE(passed) << "a case inside the namespace failed, see above";
}

// A server on every address of the namespace, IPv4 and IPv6, one port, that
// records which of its addresses each request came to.
class AnyAddressServer {
 public:
  AnyAddressServer() {
    server_.Get("/img", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content("image at " + local_address(req), "image/jpeg");
    });
    server_.Get(R"(/to/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_redirect("http://" + req.matches[1].str() + ":" + std::to_string(port_) + "/img");
    });
    server_.Get("/page.html", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      ShopPage page;
      page.title = "商品";
      for (const char* host : {kPrivate, kLinkLocal, "localhost", kDocumentation, kGlobal})
        page.thumbnails.push_back(std::string("//") + host + ":" + std::to_string(port_) + "/img");
      res.set_content(page.bytes(), "text/html; charset=gbk");
    });
    port_ = server_.bind_to_any_port("::");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~AnyAddressServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  std::vector<std::string> addresses_asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    asked_.clear();
  }

 private:
  // An IPv4 request on the IPv6 socket names its address in the mapped form.
  static std::string local_address(const httplib::Request& req) {
    return req.local_addr.starts_with("::ffff:") ? req.local_addr.substr(7) : req.local_addr;
  }
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    asked_.push_back(local_address(req) + req.path);
  }
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

class PrivateNetworkInside : public PipelineTest {
 protected:
  void SetUp() override {
    if (std::getenv(kInside) == nullptr) GTEST_SKIP() << "runs inside the namespace PrivateNetwork makes";
    PipelineTest::SetUp();
  }
};

TEST_F(PrivateNetworkInside, RequestsThatMayNotGoPrivate) {
  AnyAddressServer server;
  struct Case {
    std::string url;
    AddressReach named_by;
    HttpError error;
    std::vector<std::string> asked;  // what the server saw
  };
  const std::string global = kGlobal, doc = kDocumentation, priv = kPrivate, link = kLinkLocal;
  std::vector<Case> cases = {
      {server.url(global, "/img"), AddressReach::Public, HttpError::None, {global + "/img"}},
      {server.url(doc, "/img"), AddressReach::Documentation, HttpError::None, {doc + "/img"}},
      {server.url(doc, "/img"), AddressReach::Public, HttpError::Blocked, {}},
      {server.url(priv, "/img"), AddressReach::Documentation, HttpError::Blocked, {}},
      {server.url(link, "/img"), AddressReach::Documentation, HttpError::Blocked, {}},
      {server.url("127.0.0.1", "/img"), AddressReach::Documentation, HttpError::Blocked, {}},
      {server.url("localhost", "/img"),
       AddressReach::Documentation,
       HttpError::Blocked,
       {}},  // a name resolving to loopback
      {server.url("0.0.0.0", "/img"), AddressReach::Documentation, HttpError::Blocked, {}},
      {server.url("[fd00::7]", "/img"), AddressReach::Documentation, HttpError::Blocked, {}},
      {server.url("[::1]", "/img"), AddressReach::Documentation, HttpError::Blocked, {}},
      // IPv4 through the IPv6 form that carries it.
      {server.url("[::ffff:100.100.100.200]", "/img"), AddressReach::Documentation, HttpError::Blocked, {}},
      {server.url("[::ffff:" + doc + "]", "/img"), AddressReach::Documentation, HttpError::None, {doc + "/img"}},
      {server.url(doc, "/to/" + link), AddressReach::Documentation, HttpError::Blocked, {doc + "/to/" + link}},
      // An answered hop holds the redirects after it to its own reach.
      {server.url(doc, "/to/" + link), AddressReach::Private, HttpError::Blocked, {doc + "/to/" + link}},
      {server.url(global, "/to/" + doc), AddressReach::Private, HttpError::Blocked, {global + "/to/" + doc}},
      // A private address may lead to another.
      {server.url(priv, "/to/" + link), AddressReach::Private, HttpError::None, {priv + "/to/" + link, link + "/img"}},
  };
  for (const char* a : kSpecial) {
    cases.push_back({server.url(a, "/img"), AddressReach::Documentation, HttpError::Blocked, {}});
    cases.push_back({server.url(a, "/img"), AddressReach::Private, HttpError::None, {std::string(a) + "/img"}});
  }
  for (const char* a : kSpecialV6) {
    cases.push_back(
        {server.url("[" + std::string(a) + "]", "/img"), AddressReach::Documentation, HttpError::Blocked, {}});
    cases.push_back({server.url("[" + std::string(a) + "]", "/img"),
                     AddressReach::Private,
                     HttpError::None,
                     {std::string(a) + "/img"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " named by reach " + std::to_string(static_cast<int>(c.named_by)));
    server.clear();
    HttpRequestArgs args;
    args.named_by = c.named_by;
    const HttpResponse r = http_fetch(c.url, args);
    EXPECT_EQ(r.error, c.error) << r.message;
    if (c.error == HttpError::Blocked) {
      EXPECT_EQ(r.message, "blocked: private address");
    }
    EXPECT_EQ(server.addresses_asked(), c.asked);
  }
}

// A run: the page on the global address gets only its global image, the
// page on the documentation address also the documentation one, and the
// same page from a private address gets all of them.
TEST_F(PrivateNetworkInside, PageGetsOnlyTheImagesItsAddressReaches) {
  AnyAddressServer server;
  struct Case {
    std::string page_host;
    std::vector<bool> fetched;  // per image, in the page's order
  };
  const Case cases[] = {
      {kGlobal, {false, false, false, false, true}},
      {kDocumentation, {false, false, false, true, true}},
      {kPrivate, {true, true, true, true, true}},
  };
  const std::string expected_bodies[] = {std::string("image at ") + kPrivate, std::string("image at ") + kLinkLocal,
                                         "image at 127.0.0.1", std::string("image at ") + kDocumentation,
                                         std::string("image at ") + kGlobal};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_host);
    fs::remove_all(save_dir());
    fs::create_directories(save_dir());
    server.clear();
    const std::size_t events_before = host_.events().size();
    host_.set_addresses(server.url(c.page_host, "/page.html"));
    {
      WorkerRun run(host_, site_, home_text());
      ASSERT_TRUE(run.wait());
    }
    const fs::path main = save_dir() / "商品" / "主图";
    std::size_t fetched = 0;
    for (std::size_t i = 0; i < c.fetched.size(); ++i) {
      const std::string body = file_bytes(main / ("(" + std::to_string(i + 1) + ")主图.jpg"));
      EXPECT_EQ(body, c.fetched[i] ? expected_bodies[i] : "") << i + 1;
      fetched += c.fetched[i];
    }
    EXPECT_EQ(server.addresses_asked().size(), 1 + fetched);
    std::size_t blocked = 0;
    const auto events = host_.events();
    for (std::size_t i = events_before; i < events.size(); ++i) blocked += events[i].error == HttpError::Blocked;
    EXPECT_EQ(blocked, c.fetched.size() - fetched);
  }
}

}  // namespace
}  // namespace skupix::testing
