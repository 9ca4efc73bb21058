// SPDX-License-Identifier: MIT
// skupix-cli against a loopback shop where one image request in five fails
// once (a 503 answer or a body cut short, in turn): how many images a run
// saves, and its wall time, with the default retries and with --retries 0.
//
//   flaky_bench SKUPIX_CLI [PRODUCTS IMAGES]
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using skupix::bench::CliRun;
using skupix::bench::product_page;
using skupix::bench::run_cli;
using skupix::bench::start_server;
using skupix::testing::TempDir;

// Serves a shop whose image handler fails chosen first requests, runs skupix-cli against it with
// each pairing of two retry and two job settings, and counts the files that arrived. Which request
// fails depends on the counts a Shop keeps for each path, so every run needs a new Shop. An image
// is known on disk by its exact size alone; this size must therefore differ from that of any other
// file a run saves, and from the half body sent on a failure.
constexpr std::size_t kImageBytes = 20000;

// Every fifth image (by its number across the shop) fails its first request.
struct Shop {
  // The handlers capture this, so a Shop must stay where it was built.
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::vector<std::string> addresses;
  std::size_t images = 0;
  std::size_t failing = 0;
  // Guards served, since httplib answers requests on several threads.
  std::mutex mutex;
  std::map<std::string, int> served;

  Shop(int products, int per_product) {
    // Shared because the content provider below still reads the bytes after the handler has
    // returned.
    auto jpeg = std::make_shared<const std::string>(kImageBytes, 'j');
    server.Get(R"(/n12/jfs/t1/(\d+)/(\d+)\.jpg)",
               [this, jpeg, per_product](const httplib::Request& req, httplib::Response& res) {
                 // The image's number across the shop, from 0. With 10 images per product, image 6
                 // of 100002 has index 1 * 10 + 6 - 1 = 15.
                 const int index = (std::atoi(req.matches[1].str().c_str()) - 100001) * per_product +
                                   std::atoi(req.matches[2].str().c_str()) - 1;
                 int n = 0;
                 {
                   std::lock_guard lock(mutex);
                   // n is the number of earlier requests for this path, so a retry sees 1 or more
                   // and gets the whole image.
                   n = served[req.path]++;
                 }
                 if (n == 0 && index % 5 == 0) {
                   // Of the failing indexes, 0, 10 and 20 get the 503 and 5, 15 and 25 the short
                   // body.
                   if ((index / 5) % 2 == 0) {
                     res.status = 503;
                     res.set_content("busy", "text/plain");
                   } else {
                     // The full 20000 bytes are announced as the length. The first call sends
                     // 10000; the next comes with offset 10000 and returns false, which drops the
                     // connection in mid-body.
                     res.set_content_provider(kImageBytes, "image/jpeg",
                                              [jpeg](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                if (offset > 0) return false;
                                                sink.write(jpeg->data(), kImageBytes / 2);
                                                return true;
                                              });
                   }
                   return;
                 }
                 res.set_content(*jpeg, "image/jpeg");
               });
    server.Get(R"(/(\d+)\.html)", [this, per_product](const httplib::Request& req, httplib::Response& res) {
      const std::string sku = req.matches[1];
      res.set_content(product_page("flaky " + sku, host(), sku, per_product), "text/html; charset=gbk");
    });
    // Comes after both handlers are registered and before the addresses are built, as host() needs
    // the port.
    port = start_server(server, thread);
    for (int p = 1; p <= products; ++p) {
      addresses.push_back("http://" + host() + "/" + std::to_string(100000 + p) + ".html");
    }
    images = static_cast<std::size_t>(products) * static_cast<std::size_t>(per_product);
    failing = (images + 4) / 5;
  }
  ~Shop() {
    // listen_after_bind() returns only once the server is stopped; joining first would wait
    // forever.
    server.stop();
    thread.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
};

struct Run {
  double seconds = 0;
  std::size_t saved = 0;
  int status = -1;
};

// One run over the shop; the images saved are the files of an image's size.
Run run(const std::string& cli, const Shop& shop, const std::vector<std::string>& extra) {
  const TempDir save;
  const CliRun c = run_cli(cli, shop.addresses, shop.host(), save.path(), extra);
  Run r{c.seconds, 0, c.status};
  std::error_code ec;
  // With the error code, a folder that cannot be read ends the walk instead of throwing, and what
  // was counted so far stands.
  for (fs::recursive_directory_iterator it(save.path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->file_size() == kImageBytes) ++r.saved;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any Shop, whose constructor starts threads.
  skupix::bench::start_spawner();
  // Both numbers or neither: argc 3 would leave the images per product open.
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: flaky_bench SKUPIX_CLI [PRODUCTS IMAGES]\n");
    return 2;
  }
  // posix_spawn() does not search PATH, so a bare name is taken as a file in the current folder.
  const std::string cli = fs::absolute(argv[1]).string();
  const int products = argc == 4 ? std::atoi(argv[2]) : 20;
  const int images = argc == 4 ? std::atoi(argv[3]) : 10;
  std::printf("%d products x %d images, one image request in five fails once (503 or a body cut short)\n\n", products,
              images);
  std::printf("%-14s %8s %8s %10s %6s\n", "retries", "saved", "of", "wall ms", "exit");
  // A path fails only on its first request, so a single retry is enough to get it. With 200
  // images, indexes 0 to 195 in steps of 5 fail, 40 in all.
  for (const char* retries : {"3", "0"}) {
    for (const char* jobs : {"1", "4"}) {
      Shop shop(products, images);  // every run meets the failures afresh
      const Run r = run(cli, shop, {"--retries", retries, "-j", jobs});
      const std::string label = std::string(retries) + " (-j" + jobs + ")";
      // Exit 3: the run finished with failed images.
      std::printf("%-14s %8zu %8zu %10.0f %6d\n", label.c_str(), r.saved, shop.images, r.seconds * 1000, r.status);
    }
  }
  return 0;
}
