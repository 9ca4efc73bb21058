// SPDX-License-Identifier: MIT
// skupix-cli against a loopback shop beside other downloaders, side by side
// in one run. The shop serves GBK product pages over HTTPS and their images
// over plain HTTP, every answer 20 ms late and the first of every new
// connection 40 ms later still. skupix fetches the pages, reads them and
// fetches the images; curl, aria2c and wget get the same pages and images
// as one flat list (each product's page, then its images).
//
// Sections (all by default):
//   small    5 products x 21 images
//   large    200 products x 20 images
//   scale    no delays: 100, 1,000 and 5,000 products x 10 images, peak memory
//   cookies  1 product x 20 images with a cookies file of 0, 30,000 and 100,000 cookies
//   h2pages  100 products x 4 images, the pages over HTTP/2 (nghttpd), the
//            images over HTTP, both 20 ms late: skupix alone, with the
//            connections each server saw
// For each run: wall time and its ratio to the bound (ceil(requests / p) x
// 20 ms + 40 ms for p transfers at once), CPU seconds per 1,000 images, peak
// memory and the connections the shop saw; the median of the rounds.
//
//   shop_bench SKUPIX_CLI [--base BASE_CLI] [--rounds N] [SECTION...]
//
// BASE_CLI: another skupix-cli (an earlier build), run beside SKUPIX_CLI.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/self_signed_cert.h"
#include "cli_run.h"
#include "support/h2_server.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using skupix::SelfSignedCert;
using skupix::bench::CliRun;
using skupix::bench::product_page;
using skupix::bench::run_cli;
using skupix::bench::run_program;
using skupix::testing::TempDir;

// Used both by the servers to wait and by bound_ms to compute the bound, so a change here moves
// the two together.
constexpr int kResponseDelayMs = 20;
constexpr int kConnectionDelayMs = 40;
constexpr std::size_t kImageBytes = 20000;

// Counts the connections a server saw and holds each answer for the delays.
class Delays {
 public:
  // With a delay of 0 the object only counts connections.
  explicit Delays(int delay_ms) : delay_ms_(delay_ms) {}
  // Tells a new connection by the client's address and port: insert reports true only the first
  // time a pair is seen. With a 20 ms delay, the first request on a connection waits 60 ms and the
  // later ones 20 ms.
  void wait(const httplib::Request& req) {
    bool fresh = false;
    {
      // The lock covers only the set. Sleeping while holding it would make parallel requests wait
      // in turn and spoil the timing of every downloader with several transfers.
      std::lock_guard lock(mutex_);
      fresh = connections_.insert({req.remote_addr, req.remote_port}).second;
    }
    // Without a response delay the extra wait for a new connection is dropped too, which is what
    // the sections without delays rely on.
    if (delay_ms_ <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_ + (fresh ? kConnectionDelayMs : 0)));
  }
  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    connections_.clear();
  }

 private:
  int delay_ms_;
  mutable std::mutex mutex_;
  std::set<std::pair<std::string, int>> connections_;
};

// The two servers with their threads, the certificate for the page server, and the address lists
// the downloaders work from. The request handlers keep a pointer to this object, so it has to stay
// where it was built until the destructor has stopped both servers.
struct Shop {
  TempDir cert_dir;
  SelfSignedCert cert = skupix::make_self_signed_cert();
  std::unique_ptr<httplib::SSLServer> pages;
  httplib::Server images;
  std::thread page_thread, image_thread;
  int page_port = 0, image_port = 0;
  Delays page_delays, image_delays;
  std::vector<std::string> page_addresses;  // what skupix gets
  std::vector<std::string> flat;            // what the others get
  std::size_t image_count = 0;

  // The image server starts first because the product pages name its port; by the time the page
  // server can answer, image_port is set.
  Shop(int products, int per_product, int delay_ms) : page_delays(delay_ms), image_delays(delay_ms) {
    if (!cert.write_to(cert_dir.path())) {
      std::fprintf(stderr, "shop_bench: cannot write the certificate\n");
      std::exit(1);
    }
    pages = std::make_unique<httplib::SSLServer>(cert.cert_path.c_str(), cert.key_path.c_str());
    // One body of 20,000 equal bytes, shared by all image answers. It is not a decodable picture,
    // only a payload with an image content type.
    auto jpeg = std::make_shared<const std::string>(kImageBytes, 'j');
    images.Get(R"(/n12/jfs/t1/(\d+)/(\d+)\.jpg)", [this, jpeg](const httplib::Request& req, httplib::Response& res) {
      image_delays.wait(req);
      res.set_content(*jpeg, "image/jpeg");
    });
    image_port = skupix::bench::start_server(images, image_thread);
    // Pages are built on request from the number in the address and not stored, so a shop of 5,000
    // products needs no page memory up front.
    pages->Get(R"(/(\d+)\.html)", [this, per_product](const httplib::Request& req, httplib::Response& res) {
      page_delays.wait(req);
      const std::string sku = req.matches[1];
      // The content provider runs after this handler has returned, so it holds its own reference
      // to the page text until the answer is sent.
      auto page = std::make_shared<const std::string>(product_page("bench " + sku, image_host(), sku, per_product));
      // Sent as it is: the shop compresses for no one, so every downloader
      // gets the same bytes.
      res.set_content_provider(page->size(), "text/html; charset=gbk",
                               [page](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // Caps the piece at what is left: at offset 8,000 of a
                                 // 10,000-byte page, no more than 2,000 bytes are written.
                                 return sink.write(page->data() + offset, std::min(length, page->size() - offset));
                               });
    });
    page_port = skupix::bench::start_server(*pages, page_thread);
    // Product numbers start at 100001. For 5 products with 21 images, page_addresses gets 5
    // entries and flat gets 5 x 22 = 110.
    for (int p = 1; p <= products; ++p) {
      const std::string sku = std::to_string(100000 + p);
      page_addresses.push_back("https://" + page_host() + "/" + sku + ".html");
      flat.push_back(page_addresses.back());
      for (int i = 1; i <= per_product; ++i)
        flat.push_back("http://" + image_host() + "/n12/jfs/t1/" + sku + "/" + std::to_string(i) + ".jpg");
    }
    image_count = static_cast<std::size_t>(products) * static_cast<std::size_t>(per_product);
  }
  // Each listening thread ends only once its server is stopped, so stop comes before join.
  // Destroying a thread that is still joinable would end the program.
  ~Shop() {
    pages->stop();
    images.stop();
    page_thread.join();
    image_thread.join();
  }
  // Meaningful only after the server has started, since the port is 0 until then; the same holds
  // for image_host.
  std::string page_host() const { return "127.0.0.1:" + std::to_string(page_port); }
  std::string image_host() const { return "127.0.0.1:" + std::to_string(image_port); }
  // Pages and images together, the number bound_ms needs. CPU time is divided by image_count
  // instead.
  std::size_t requests() const { return flat.size(); }
  std::size_t connections() const { return page_delays.connections() + image_delays.connections(); }
  void reset() {
    page_delays.reset();
    image_delays.reset();
  }
};

// Looks in three fixed directories and ignores PATH. An empty result means the tool is not
// installed there, and main then leaves its peer out.
std::string find_program(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    const std::string path = std::string(dir) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// HOME names a directory that is not expected to exist, so settings files a tool would look up
// there do not alter its behaviour.
std::vector<std::string> base_env() {
  std::vector<std::string> env = {"HOME=/nonexistent", "LC_ALL=C"};
  return env;
}

// One downloader: how it runs, and how many transfers it keeps at once.
struct Peer {
  std::string label;
  // Feeds bound_ms, so it must agree with the parallel option the run function passes to the
  // program; otherwise the ratio compares against the wrong bound.
  int parallel = 1;
  std::function<CliRun(const Shop&, const std::string& dir)> run;
};

// Passes jobs both as the -j option and as the peer's parallel count. Only the product pages are
// handed over, as skupix finds the images by reading them. The closure copies its arguments
// because it runs long after this call has returned.
Peer skupix_peer(const std::string& label, const std::string& cli, int jobs, std::vector<std::string> extra = {}) {
  return {label, jobs, [cli, jobs, extra](const Shop& shop, const std::string& dir) {
            std::vector<std::string> args = {"-j" + std::to_string(jobs), "--ca-file", shop.cert.cert_path, "-q"};
            args.insert(args.end(), extra.begin(), extra.end());
            return run_cli(cli, shop.page_addresses, shop.page_host(), shop.image_host(), dir, args);
          }};
}

Peer curl_peer(int parallel) {
  return {"curl -Z --parallel-max " + std::to_string(parallel), parallel,
          [parallel](const Shop& shop, const std::string& dir) {
            // Each address gets its position in the flat list as output name, since image names
            // such as 1.jpg repeat from product to product.
            const std::string config = dir + "/curl.config";
            {
              // The inner block closes the stream, so the whole list is on disk before curl opens
              // it.
              std::ofstream out(config);
              for (std::size_t i = 0; i < shop.flat.size(); ++i)
                out << "url = \"" << shop.flat[i] << "\"\noutput = \"" << dir << "/" << i << "\"\n";
            }
            return run_program({find_program("curl"), "-Z", "--parallel-max", std::to_string(parallel), "-s",
                                "--cacert", shop.cert.cert_path, "-K", config},
                               base_env());
          }};
}

Peer aria2_peer() {
  return {"aria2c -j8 -x1", 8, [](const Shop& shop, const std::string& dir) {
            const std::string list = dir + "/aria2.list";
            {
              std::ofstream out(list);
              // The indented out= line belongs to the address above it and names the saved file by
              // its position, as for curl.
              for (std::size_t i = 0; i < shop.flat.size(); ++i) out << shop.flat[i] << "\n  out=" << i << "\n";
            }
            return run_program({find_program("aria2c"), "-j8", "-x1", "-i", list, "-d", dir, "--ca-certificate",
                                shop.cert.cert_path, "-q", "--allow-overwrite=true", "--auto-file-renaming=false"},
                               base_env());
          }};
}

// Fetches one address after another, hence a parallel count of 1. The -x option saves into
// directories that follow the address, which keeps the equally named images of different products
// apart.
Peer wget_peer() {
  return {"wget -i", 1, [](const Shop& shop, const std::string& dir) {
            const std::string list = dir + "/wget.list";
            {
              std::ofstream out(list);
              for (const auto& a : shop.flat) out << a << "\n";
            }
            return run_program(
                {find_program("wget"), "-q", "-x", "-P", dir, "--ca-certificate", shop.cert.cert_path, "-i", list},
                base_env());
          }};
}

// One table row for a peer: medians over its rounds, and failed set as soon as a single round
// ended with a non-zero status.
struct Measured {
  double wall = 0, cpu = 0;
  long peak_kib = 0;
  std::size_t connections = 0;
  bool failed = false;
};

// Takes its own copy to sort. With an even count it returns the upper of the two middle values, so
// 1, 2, 3, 4 gives 3; an empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Every peer, round after round, so that each round sees the same machine.
std::vector<Measured> measure(Shop& shop, const std::vector<Peer>& peers, int rounds) {
  std::vector<std::vector<CliRun>> runs(peers.size());
  std::vector<std::vector<std::size_t>> connections(peers.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t p = 0; p < peers.size(); ++p) {
      // A new directory for each run, so no downloader finds files saved by an earlier one.
      const TempDir dir;
      // Clears the connection counts before each run, so that the number read afterwards belongs
      // to this peer and round alone.
      shop.reset();
      runs[p].push_back(peers[p].run(shop, dir.path()));
      connections[p].push_back(shop.connections());
    }
  }
  std::vector<Measured> out(peers.size());
  for (std::size_t p = 0; p < peers.size(); ++p) {
    std::vector<double> wall, cpu, peak, conns;
    for (std::size_t r = 0; r < runs[p].size(); ++r) {
      wall.push_back(runs[p][r].seconds);
      cpu.push_back(runs[p][r].cpu_seconds);
      peak.push_back(static_cast<double>(runs[p][r].peak_kib));
      conns.push_back(static_cast<double>(connections[p][r]));
      out[p].failed = out[p].failed || runs[p][r].status != 0;
    }
    // Replaces the whole entry, so the failed flag gathered above is passed in again. Each median
    // is taken on its own, and the figures in a row may come from different rounds.
    out[p] = {median(wall), median(cpu), static_cast<long>(median(peak)), static_cast<std::size_t>(median(conns)),
              out[p].failed};
  }
  return out;
}

// Full batches of parallel transfers, plus one connection delay. For 110 requests with 8 at once:
// ceil(13.75) = 14 batches, 14 x 20 + 40 = 320 ms; one at a time it is 2,240 ms.
double bound_ms(std::size_t requests, int parallel) {
  return std::ceil(static_cast<double>(requests) / parallel) * kResponseDelayMs + kConnectionDelayMs;
}

void delayed_section(int products, int per_product, const std::vector<Peer>& peers, int rounds) {
  Shop shop(products, per_product, kResponseDelayMs);
  std::printf(
      "\n%d products x %d images: %zu requests, %d ms per response, %d ms per new connection; "
      "median of %d rounds\n\n",
      products, per_product, shop.requests(), kResponseDelayMs, kConnectionDelayMs, rounds);
  std::printf("%-30s %9s %9s %7s %12s %9s %6s\n", "", "wall ms", "bound ms", "ratio", "CPU s/1000", "peak MiB",
              "conns");
  // All peers are measured before the first row is printed, so a long section shows only its
  // heading for a while.
  const std::vector<Measured> m = measure(shop, peers, rounds);
  for (std::size_t p = 0; p < peers.size(); ++p) {
    const double bound = bound_ms(shop.requests(), peers[p].parallel);
    // A ratio of 1.00 means the run took exactly the bound. CPU time is scaled to 1,000 images:
    // 0.21 s for 105 images prints as 2.00.
    std::printf("%-30s %9.0f %9.0f %7.2f %12.2f %9.1f %6zu%s\n", peers[p].label.c_str(), m[p].wall * 1000, bound,
                m[p].wall * 1000 / bound, m[p].cpu * 1000 / static_cast<double>(shop.image_count),
                static_cast<double>(m[p].peak_kib) / 1024, m[p].connections, m[p].failed ? "  (failed)" : "");
  }
}

void scale_section(const std::vector<Peer>& peers) {
  std::printf("\nNo delays, 10 images a product: wall time and peak memory\n\n");
  std::printf("%-30s %9s %9s %9s %9s\n", "", "products", "wall ms", "CPU s", "peak MiB");
  for (const int products : {100, 1000, 5000}) {
    // A new shop for each size, without delays and with a single round. The largest one means
    // 55,000 requests per peer. CPU here is the total for the run, not per 1,000 images.
    Shop shop(products, 10, 0);
    const std::vector<Measured> m = measure(shop, peers, 1);
    for (std::size_t p = 0; p < peers.size(); ++p) {
      std::printf("%-30s %9d %9.0f %9.2f %9.1f%s\n", peers[p].label.c_str(), products, m[p].wall * 1000, m[p].cpu,
                  static_cast<double>(m[p].peak_kib) / 1024, m[p].failed ? "  (failed)" : "");
    }
  }
}

// A cookies file of n cookies: a few for the shop's own address, the rest
// spread over a thousand other sites, as a browser's export holds them:
// most with a date to expire, one in ten for the session only.
std::string cookies_file(const std::string& dir, int n) {
  const std::string path = dir + "/cookies-" + std::to_string(n) + ".txt";
  std::ofstream out(path);
  out << "# Netscape HTTP Cookie File\n";
  for (int i = 0; i < n; ++i) {
    // The first 20 cookies match the shop's address. The others go round the thousand sites by
    // remainder: cookie 1234 is c1234 for .site234.example, and a file of 30,000 holds about 30
    // for each site.
    const std::string domain = i < 20 ? "127.0.0.1" : ".site" + std::to_string(i % 1000) + ".example";
    const char* expires = i % 10 == 0 ? "0" : "4102444800";
    out << domain << "\t" << (i < 20 ? "FALSE" : "TRUE") << "\t/\tFALSE\t" << expires << "\tc" << i << "\tvalue" << i
        << "\n";
  }
  return path;
}

// Takes pairs of label and program path. One shop serves every run, as no connection counts are
// reported, and each combination of file size and program runs once, without a median.
void cookies_section(const std::vector<std::pair<std::string, std::string>>& clis) {
  Shop shop(1, 20, 0);
  const TempDir dir;
  std::printf("\n1 product x 20 images (21 requests, no delays), -j8, with a cookies file\n\n");
  std::printf("%-30s %9s %9s %9s\n", "", "cookies", "wall ms", "peak MiB");
  for (const int n : {0, 30000, 100000}) {
    // A count of 0 gives an empty name, and the --cookies option is then left out, which makes the
    // first rows the baseline.
    const std::string file = n > 0 ? cookies_file(dir.path(), n) : std::string();
    for (const auto& [label, cli] : clis) {
      const TempDir save;
      std::vector<std::string> extra = {"-j8", "--ca-file", shop.cert.cert_path, "-q"};
      if (!file.empty()) extra.insert(extra.end(), {"--cookies", file});
      const CliRun r = run_cli(cli, shop.page_addresses, shop.page_host(), shop.image_host(), save.path(), extra);
      std::printf("%-30s %9d %9.0f %9.1f%s\n", label.c_str(), n, r.seconds * 1000,
                  static_cast<double>(r.peak_kib) / 1024, r.status == 0 ? "" : "  (failed)");
    }
  }
}

// Pages over HTTP/2, where transfers beyond the jobs share its connections,
// and few images each, so that the pages weigh.
void h2_pages_section(const std::vector<std::pair<std::string, std::string>>& clis, int rounds) {
  constexpr int kProducts = 100, kImages = 4;
  httplib::Server images;
  std::thread image_thread;
  Delays image_delays(kResponseDelayMs);
  // The image handler refers to this string and to image_delays by reference, so the server has to
  // be stopped before this function returns.
  const std::string jpeg(kImageBytes, 'j');
  images.Get(R"(/n12/jfs/t1/(\d+)/(\d+)\.jpg)", [&](const httplib::Request& req, httplib::Response& res) {
    image_delays.wait(req);
    res.set_content(jpeg, "image/jpeg");
  });
  const int image_port = skupix::bench::start_server(images, image_thread);
  const std::string image_host = "127.0.0.1:" + std::to_string(image_port);
  // The HTTP/2 server takes finished path and body pairs, so all the pages are made beforehand.
  // They contain image_host, which is why the image server is already running.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> skus;
  for (int p = 1; p <= kProducts; ++p) {
    skus.push_back(std::to_string(100000 + p));
    files.emplace_back("/" + skus.back() + ".html",
                       product_page("bench " + skus.back(), image_host, skus.back(), kImages));
  }
  {
    skupix::testing::H2Server pages(files, kResponseDelayMs, kConnectionDelayMs);
    // When the HTTP/2 server cannot run, the section prints the reason and falls through to the
    // image server's shutdown below.
    if (!pages.available()) {
      std::printf("\nh2pages: %s\n", pages.why_not().c_str());
    } else {
      std::vector<std::string> addresses;
      for (const std::string& sku : skus) addresses.push_back(pages.url("/" + sku + ".html"));
      std::printf(
          "\n%d products x %d images, pages over HTTP/2, images over HTTP, %d ms per response; median of %d "
          "rounds\n\n",
          kProducts, kImages, kResponseDelayMs, rounds);
      std::printf("%-30s %9s %12s %12s %12s\n", "", "wall ms", "CPU s/1000", "page conns", "image conns");
      for (const auto& [label, cli] : clis) {
        for (const int jobs : {2, 8}) {
          std::vector<double> wall, cpu, page_conns, image_conns;
          bool failed = false;
          for (int r = 0; r < rounds; ++r) {
            const TempDir save;
            image_delays.reset();
            // This server's count runs on from one run to the next, so the run's own share is the
            // difference: 12 before and 14 after means 2. The image count is reset instead.
            const std::size_t before = pages.connection_count();
            const CliRun run = run_cli(cli, addresses, pages.host(), image_host, save.path(),
                                       {"-j" + std::to_string(jobs), "--ca-file", pages.ca_file(), "-q"});
            wall.push_back(run.seconds);
            cpu.push_back(run.cpu_seconds);
            page_conns.push_back(static_cast<double>(pages.connection_count() - before));
            image_conns.push_back(static_cast<double>(image_delays.connections()));
            failed = failed || run.status != 0;
          }
          const std::string row = label + " -j" + std::to_string(jobs);
          // CPU time per 1,000 images again: a run fetches 100 x 4 = 400 images, so 0.8 s prints
          // as 2.00.
          std::printf("%-30s %9.0f %12.2f %12.0f %12.0f%s\n", row.c_str(), median(wall) * 1000,
                      median(cpu) * 1000 / (kProducts * kImages), median(page_conns), median(image_conns),
                      failed ? "  (failed)" : "");
        }
      }
    }
  }
  // Reached whether or not the HTTP/2 part ran; the image thread must be joined on both paths.
  images.stop();
  image_thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  skupix::bench::start_spawner();
  if (argc < 2) {
    std::fprintf(
        stderr, "usage: shop_bench SKUPIX_CLI [--base BASE_CLI] [--rounds N] [small|large|scale|cookies|h2pages...]\n");
    return 2;
  }
  const std::string cli = fs::absolute(argv[1]).string();
  std::string base;
  int rounds = 3;
  std::set<std::string> sections;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--base" && i + 1 < argc) {
      base = fs::absolute(argv[++i]).string();
    } else if (a == "--rounds" && i + 1 < argc) {
      // Text that is not a number reads as 0 and is raised to one round, so the medians have at
      // least one value.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      sections.insert(a);
    }
  }
  // With no section named on the command line, every section is wanted.
  const auto wanted = [&sections](const char* s) { return sections.empty() || sections.count(s) > 0; };

  // The order of the rows: one transfer at a time first, then eight. The base build stands
  // directly above the build under test, and tools that are not found are left out.
  std::vector<Peer> peers;
  if (!base.empty()) peers.push_back(skupix_peer("skupix-cli -j1 (base)", base, 1));
  peers.push_back(skupix_peer("skupix-cli -j1", cli, 1));
  if (!find_program("wget").empty()) peers.push_back(wget_peer());
  if (!base.empty()) peers.push_back(skupix_peer("skupix-cli -j8 (base)", base, 8));
  peers.push_back(skupix_peer("skupix-cli -j8", cli, 8));
  if (!find_program("curl").empty()) peers.push_back(curl_peer(8));
  if (!find_program("aria2c").empty()) peers.push_back(aria2_peer());

  if (wanted("small")) delayed_section(5, 21, peers, rounds);
  // A third of the rounds, but at least one: 3 gives 1 and 9 gives 3. The section has 4,200
  // requests, so even the bound for one transfer at a time is about 84 seconds a round.
  if (wanted("large")) delayed_section(200, 20, peers, std::max(1, rounds / 3));
  if (wanted("scale")) {
    // Only peers with eight transfers at once; going through 5,000 products one request at a time
    // would add long runs.
    std::vector<Peer> scale;
    if (!base.empty()) scale.push_back(skupix_peer("skupix-cli -j8 (base)", base, 8));
    scale.push_back(skupix_peer("skupix-cli -j8", cli, 8));
    if (!find_program("curl").empty()) scale.push_back(curl_peer(8));
    scale_section(scale);
  }
  if (wanted("cookies")) {
    // Plain label and path pairs instead of peers, because the cookies section builds its own
    // options for each file; the HTTP/2 section does so for each job count.
    std::vector<std::pair<std::string, std::string>> clis;
    if (!base.empty()) clis.emplace_back("skupix-cli -j8 (base)", base);
    clis.emplace_back("skupix-cli -j8", cli);
    cookies_section(clis);
  }
  if (wanted("h2pages")) {
    std::vector<std::pair<std::string, std::string>> clis;
    if (!base.empty()) clis.emplace_back("skupix-cli (base)", base);
    clis.emplace_back("skupix-cli", cli);
    h2_pages_section(clis, rounds);
  }
  return 0;
}
