// SPDX-License-Identifier: MIT
// A page on a public address cannot make the program connect to a
// loopback, private, link-local or unspecified address: not directly, not
// through a name, not through a redirect. A page on such an address may.
//
// The test needs addresses besides the loopback one. As root it makes a
// network namespace of its own with a dummy interface holding a public and
// two private addresses (or, where the kernel has no dummy interfaces, its
// own loopback interface holding them), and runs the part named
// PrivateNetworkInside in it; every packet stays inside that namespace.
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
constexpr const char* kPublic = "203.0.113.10";  // counts as public
constexpr const char* kPrivate = "10.7.7.7";
constexpr const char* kLinkLocal = "169.254.7.7";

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
  const bool ready = sh(in + "link set lo up") && sh(in + "addr add " + kPublic + "/32 dev " + dev) &&
                     sh(in + "addr add " + kPrivate + "/32 dev " + dev) &&
                     sh(in + "addr add " + kLinkLocal + "/32 dev " + dev) && sh(in + "link set " + dev + " up");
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

// A server on every address of the namespace, one port, that records which
// of its addresses each request came to.
class AnyAddressServer {
 public:
  AnyAddressServer() {
    server_.Get("/img", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content("image at " + req.local_addr, "image/jpeg");
    });
    server_.Get(R"(/to/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_redirect("http://" + req.matches[1].str() + ":" + std::to_string(port_) + "/img");
    });
    server_.Get("/page.html", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      ShopPage page;
      page.title = "商品";
      for (const char* host : {kPrivate, kLinkLocal, "localhost", kPublic})
        page.thumbnails.push_back(std::string("//") + host + ":" + std::to_string(port_) + "/img");
      res.set_content(page.bytes(), "text/html; charset=gbk");
    });
    port_ = server_.bind_to_any_port("0.0.0.0");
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
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    asked_.push_back(req.local_addr + req.path);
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
    bool allow_private;
    HttpError error;
    std::vector<std::string> asked;  // what the server saw
  };
  const std::string pub = kPublic, priv = kPrivate, link = kLinkLocal;
  const Case cases[] = {
      {server.url(pub, "/img"), false, HttpError::None, {pub + "/img"}},
      {server.url(priv, "/img"), false, HttpError::Blocked, {}},
      {server.url(link, "/img"), false, HttpError::Blocked, {}},
      {server.url("127.0.0.1", "/img"), false, HttpError::Blocked, {}},
      {server.url("localhost", "/img"), false, HttpError::Blocked, {}},  // a name resolving to loopback
      {server.url("0.0.0.0", "/img"), false, HttpError::Blocked, {}},
      {server.url("[fd00::7]", "/img"), false, HttpError::Blocked, {}},
      {server.url("[::1]", "/img"), false, HttpError::Blocked, {}},
      {server.url(pub, "/to/" + link), false, HttpError::Blocked, {pub + "/to/" + link}},
      // A public hop makes the redirects after it keep to public addresses.
      {server.url(pub, "/to/" + link), true, HttpError::Blocked, {pub + "/to/" + link}},
      // A private address may lead to another.
      {server.url(priv, "/to/" + link), true, HttpError::None, {priv + "/to/" + link, link + "/img"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    server.clear();
    HttpRequestArgs args;
    args.allow_private_addresses = c.allow_private;
    const HttpResponse r = http_fetch(c.url, args);
    EXPECT_EQ(r.error, c.error) << r.message;
    if (c.error == HttpError::Blocked) {
      EXPECT_EQ(r.message, "blocked: private address");
    }
    EXPECT_EQ(server.addresses_asked(), c.asked);
  }
}

// A run: the page on the public address gets only its public image; the
// same page from a private address gets all of them.
TEST_F(PrivateNetworkInside, PageOnAPublicAddressGetsOnlyPublicImages) {
  AnyAddressServer server;
  for (const std::string page_host : {kPublic, kPrivate}) {
    SCOPED_TRACE(page_host);
    fs::remove_all(save_dir());
    fs::create_directories(save_dir());
    server.clear();
    const std::size_t events_before = host_.events().size();
    host_.set_addresses(server.url(page_host, "/page.html"));
    {
      WorkerRun run(host_, site_, home_text());
      ASSERT_TRUE(run.wait());
    }
    const fs::path main = save_dir() / "商品" / "主图";
    const bool may = page_host == kPrivate;
    EXPECT_EQ(file_bytes(main / "(1)主图.jpg"), may ? std::string("image at ") + kPrivate : "");
    EXPECT_EQ(file_bytes(main / "(2)主图.jpg"), may ? std::string("image at ") + kLinkLocal : "");
    EXPECT_EQ(file_bytes(main / "(3)主图.jpg"), may ? "image at 127.0.0.1" : "");
    EXPECT_EQ(file_bytes(main / "(4)主图.jpg"), std::string("image at ") + kPublic);
    EXPECT_EQ(server.addresses_asked().size(), may ? 5u : 2u);
    std::size_t blocked = 0;
    const auto events = host_.events();
    for (std::size_t i = events_before; i < events.size(); ++i) blocked += events[i].error == HttpError::Blocked;
    EXPECT_EQ(blocked, may ? 0u : 3u);
  }
}

}  // namespace
}  // namespace skupix::testing
