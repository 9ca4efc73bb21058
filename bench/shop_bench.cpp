// SPDX-License-Identifier: MIT
// skupix-cli with one, four and eight transfers at once against a loopback
// shop that answers every request after a fixed delay and makes the first
// request of every new connection wait longer, side by side in one run.
// Each wall time is shown against the limit the delays allow: requests x delay / transfers + one
// connection set-up. Then the peak memory of a large run (200 products x 30
// images, no delays) for each number of transfers.
//
//   shop_bench SKUPIX_CLI [PRODUCTS IMAGES [REFERENCE_CLI]]
//
// REFERENCE_CLI: another skupix-cli, run without -j beside the others.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_run.h"
#include "support/test_server.h"

namespace {

using skupix::bench::CliRun;
using skupix::bench::product_page;
using skupix::bench::run_cli;
using skupix::bench::start_server;
using skupix::testing::TempDir;

constexpr int kResponseDelayMs = 20;
constexpr int kConnectionDelayMs = 40;

// A plain HTTP shop on 127.0.0.1: every answer after delay_ms, and the
// first request of every connection after another kConnectionDelayMs.
struct Shop {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::vector<std::string> addresses;
  std::size_t requests = 0;
  std::mutex mutex;
  std::set<std::pair<std::string, int>> connections;

  Shop(int products, int images, int delay_ms) {
    auto jpeg = std::make_shared<const std::string>(20000, 'j');
    server.Get(R"(/n12/jfs/t1/(\d+)/(\d+)\.jpg)",
               [this, jpeg, delay_ms](const httplib::Request& req, httplib::Response& res) {
                 wait(req, delay_ms);
                 res.set_content(*jpeg, "image/jpeg");
               });
    server.Get(R"(/(\d+)\.html)", [this, images, delay_ms](const httplib::Request& req, httplib::Response& res) {
      wait(req, delay_ms);
      const std::string sku = req.matches[1];
      res.set_content(product_page("bench " + sku, host(), sku, images), "text/html; charset=gbk");
    });
    port = start_server(server, thread);
    for (int p = 1; p <= products; ++p) {
      addresses.push_back("http://" + host() + "/" + std::to_string(100000 + p) + ".html");
      requests += 1 + static_cast<std::size_t>(images);
    }
  }
  ~Shop() {
    server.stop();
    thread.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  void wait(const httplib::Request& req, int delay_ms) {
    if (delay_ms <= 0) return;
    bool fresh = false;
    {
      std::lock_guard lock(mutex);
      fresh = connections.insert({req.remote_addr, req.remote_port}).second;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms + (fresh ? kConnectionDelayMs : 0)));
  }
};

// Runs skupix-cli -jN over the shop's addresses; jobs 0: the reference
// build, without the option.
CliRun run(const std::string& cli, const Shop& shop, int jobs) {
  const TempDir save;
  std::vector<std::string> extra;
  if (jobs > 0) extra.push_back("-j" + std::to_string(jobs));
  return run_cli(cli, shop.addresses, shop.host(), save.path(), extra);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc == 3 || argc > 5) {
    std::fprintf(stderr, "usage: shop_bench SKUPIX_CLI [PRODUCTS IMAGES [REFERENCE_CLI]]\n");
    return 2;
  }
  const std::string reference = argc == 5 ? std::filesystem::absolute(argv[4]).string() : std::string();
  const std::string cli = std::filesystem::absolute(argv[1]).string();
  const int products = argc >= 4 ? std::atoi(argv[2]) : 5;
  const int images = argc >= 4 ? std::atoi(argv[3]) : 21;
  const int jobs[] = {1, 4, 8};

  {
    Shop shop(products, images, kResponseDelayMs);
    std::printf("%d products x %d images: %zu requests, %d ms per response, %d ms per new connection\n\n", products,
                images, shop.requests, kResponseDelayMs, kConnectionDelayMs);
    std::printf("%-6s %10s %10s %8s %10s\n", "jobs", "wall ms", "limit ms", "ratio", "peak KiB");
    if (!reference.empty()) {
      const CliRun r = run(reference, shop, 0);
      const double limit_ms = static_cast<double>(shop.requests) * kResponseDelayMs + kConnectionDelayMs;
      std::printf("%-6s %10.0f %10.0f %8.2f %10ld%s\n", "ref", r.seconds * 1000, limit_ms, r.seconds * 1000 / limit_ms,
                  r.peak_kib, r.status == 0 ? "" : "  (failed)");
    }
    for (const int n : jobs) {
      const CliRun r = run(cli, shop, n);
      const double limit_ms = static_cast<double>(shop.requests) * kResponseDelayMs / n + kConnectionDelayMs;
      std::printf("-j%-4d %10.0f %10.0f %8.2f %10ld%s\n", n, r.seconds * 1000, limit_ms, r.seconds * 1000 / limit_ms,
                  r.peak_kib, r.status == 0 ? "" : "  (failed)");
    }
  }
  {
    Shop big(200, 30, 0);
    std::printf("\n200 products x 30 images (%zu requests, no delays): peak memory\n\n", big.requests);
    std::printf("%-6s %10s %10s\n", "jobs", "wall ms", "peak KiB");
    if (!reference.empty()) {
      const CliRun r = run(reference, big, 0);
      std::printf("%-6s %10.0f %10ld%s\n", "ref", r.seconds * 1000, r.peak_kib, r.status == 0 ? "" : "  (failed)");
    }
    for (const int n : jobs) {
      const CliRun r = run(cli, big, n);
      std::printf("-j%-4d %10.0f %10ld%s\n", n, r.seconds * 1000, r.peak_kib, r.status == 0 ? "" : "  (failed)");
    }
  }
  return 0;
}
