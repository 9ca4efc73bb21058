// SPDX-License-Identifier: MIT
#include "http/transfer_engine.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/h2_server.h"
#include "support/test_server.h"

namespace skupix {
namespace {

using testing::H2Server;
using testing::TestServer;

// Runs the engine until every transfer is done, for 30 s at most.
void drain(TransferEngine& engine) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (engine.active() > 0 && std::chrono::steady_clock::now() < until) engine.run({}, 100);
}

// Rounds of four images at once from one origin, then a page from another:
// neither gives up its idle connections for the other's.
TEST(TransferEngine, EveryOriginKeepsItsConnections) {
  TestServer images, pages;
  TransferEngine engine(4);
  int ok = 0;
  const auto count = [&ok](const HttpResponse& r) { ok += r.status == 200; };
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 4; ++i) engine.start(images.url("/image"), {}, count);
    drain(engine);
    engine.start(pages.url("/page"), {}, count);
    drain(engine);
  }
  EXPECT_EQ(ok, 50);
  EXPECT_EQ(images.connection_count(), 4u);
  EXPECT_EQ(pages.connection_count(), 1u);
  EXPECT_FALSE(engine.multiplexes(images.url("/image"))) << "HTTP/1.1 carries one transfer at a time";
}

// Three names of one address are one origin: all their requests together
// stay within its connections, however many are started at once.
TEST(TransferEngine, NamesOfOneAddressShareItsLimit) {
  TestServer server;
  std::mutex mutex;
  int now = 0, peak = 0;
  server.add_handler("/slow", [&](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      peak = std::max(peak, ++now);
    }
    server.wait_unless_stopping(50);
    {
      std::lock_guard lock(mutex);
      --now;
    }
    res.set_content("x", "text/plain");
  });
  TransferEngine engine(3);
  const std::string port = std::to_string(server.port());
  const char* hosts[] = {"127.0.0.1", "a.localhost", "b.localhost"};
  int ok = 0;
  for (int i = 0; i < 24; ++i) {
    engine.start("http://" + std::string(hosts[i % 3]) + ":" + port + "/slow", {},
                 [&ok](const HttpResponse& r) { ok += r.status == 200; });
  }
  drain(engine);
  EXPECT_EQ(ok, 24);
  EXPECT_LE(peak, 3);
}

// Over HTTP/2 many images share one connection, up to 4 x the per-origin
// limit at a time; the engine says how many more would fit. However many
// are started at once, the connections stay within the limit.
TEST(TransferEngine, Http2CarriesManyImagesOnOneConnection) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 40; ++i) files.emplace_back("/" + std::to_string(i) + ".jpg", std::string(1000 + i, 'j'));
  H2Server server(files);
  if (!server.available()) GTEST_SKIP() << server.why_not();
  const std::string ca = server.ca_file();
  std::size_t ok = 0;
  const auto fetch = [&](TransferEngine& engine, int i) {
    engine.start(server.url("/" + std::to_string(i) + ".jpg"), {.ca_file = ca},
                 [&ok, i](const HttpResponse& r) { ok += r.status == 200 && r.body == std::string(1000 + i, 'j'); });
  };
  {
    TransferEngine engine(2);
    const std::string first = server.url("/0.jpg");
    EXPECT_EQ(engine.room(first), 2u);  // nothing known of the origin yet
    EXPECT_FALSE(engine.multiplexes(first));
    fetch(engine, 0);
    drain(engine);
    ASSERT_EQ(ok, 1u);
    EXPECT_TRUE(engine.multiplexes(first));
    EXPECT_EQ(engine.room(first), 2u * 8u);
    for (int i = 0; i < 8; ++i) fetch(engine, i);
    EXPECT_EQ(engine.room(first), 2u * 8u - 8u);
    drain(engine);
    EXPECT_EQ(ok, 9u);
    EXPECT_EQ(server.connection_count(), 1u);
  }
  {
    TransferEngine engine(1);
    for (int i = 0; i < 40; ++i) fetch(engine, i);
    drain(engine);
    EXPECT_EQ(ok, 49u);
    EXPECT_EQ(server.connection_count(), 2u);
  }
}

}  // namespace
}  // namespace skupix
