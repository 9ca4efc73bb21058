// SPDX-License-Identifier: MIT
// Images over HTTP/2: skupix's transfer engine against curl on the same
// image addresses of an HTTP/2 server on 127.0.0.1 (nghttpd behind a relay
// that answers every request 20 ms late), side by side in one run, with the
// connections each opened. The engine runs in a child process of its own,
// keeping as many transfers in flight as the row says: 8 as the scheduler
// of -j8 keeps them, 32 (4 x 8 streams on one connection), or as many as
// the engine's room() allows. With a skupix-cli, its whole run too: product
// pages on the same server, 20 images each, with 图片使用HTTPS, beside curl
// on the same page and image addresses.
//
//   h2_bench [--cli SKUPIX_CLI] [IMAGES [ROUNDS]]
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "http/transfer_engine.h"
#include "support/h2_server.h"
#include "support/test_server.h"

namespace {

using skupix::HttpRequestArgs;
using skupix::HttpResponse;
using skupix::TransferEngine;
using skupix::bench::CliRun;
using skupix::bench::run_program;
using skupix::testing::H2Server;
using skupix::testing::TempDir;

constexpr int kDelayMs = 20;
constexpr std::size_t kImageBytes = 20000;
constexpr int kPerPage = 20;

class FileSink final : public skupix::BodySink {
 public:
  explicit FileSink(const std::string& path) : out_(path, std::ios::binary) {}
  void restart() override { out_.seekp(0); }
  void write(std::string_view bytes) override { out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }

 private:
  std::ofstream out_;
};

// The child: fetches every address of the list into dir, in_flight at
// once (0: as many as room() allows). Exit status 0 when all came whole.
int fetch(const std::string& list, const std::string& ca, const std::string& dir, int in_flight) {
  std::vector<std::string> addresses;
  {
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) addresses.push_back(line);
  }
  TransferEngine engine(8);
  std::vector<std::unique_ptr<FileSink>> sinks;
  std::size_t next = 0, good = 0;
  while (next < addresses.size() || engine.active() > 0) {
    while (next < addresses.size() &&
           (in_flight > 0 ? engine.active() < static_cast<std::size_t>(in_flight) : engine.room(addresses[next]) > 0)) {
      sinks.push_back(std::make_unique<FileSink>(dir + "/" + std::to_string(next)));
      HttpRequestArgs args;
      args.ca_file = ca;
      args.body_sink = sinks.back().get();
      args.decode_content = false;
      engine.start(addresses[next], args, [&good, &sinks, index = sinks.size() - 1](const HttpResponse& r) {
        good += r.status == 200 && r.body_bytes == kImageBytes;
        sinks[index].reset();  // the file is whole
      });
      ++next;
    }
    engine.run({}, 100);
  }
  return good == addresses.size() ? 0 : 1;
}

std::string self_path() {
  char buf[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--fetch") return fetch(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  skupix::bench::start_spawner();
  std::string cli;
  if (argc > 2 && std::string(argv[1]) == "--cli") {
    cli = std::filesystem::absolute(argv[2]).string();
    argv += 2;
    argc -= 2;
  }
  const int images = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  std::vector<std::pair<std::string, std::string>> files;
  const std::string jpeg = "\xFF\xD8\xFF" + std::string(kImageBytes - 3, 'j');
  for (int i = 0; i < images; ++i) files.emplace_back("/img/" + std::to_string(i) + ".jpg", jpeg);
  // The shop of the whole run: products of kPerPage images each, their
  // thumbnails on this server, where the main pattern's full size is.
  const int products = cli.empty() ? 0 : (images + kPerPage - 1) / kPerPage;
  std::vector<std::string> shop_addresses, page_addresses;
  for (int p = 0; p < products; ++p) {
    const std::string sku = std::to_string(100000 + p);
    for (int i = 1; i <= std::min(kPerPage, images - p * kPerPage); ++i)
      files.emplace_back("/n12/jfs/t1/" + sku + "/" + std::to_string(i) + ".jpg", jpeg);
  }
  H2Server server(files, kDelayMs);
  if (!server.available()) {
    std::fprintf(stderr, "h2_bench: %s\n", server.why_not().c_str());
    return 1;
  }
  const TempDir work;
  const std::string list = work.path() + "/list.txt";
  {
    std::ofstream out(list);
    for (int i = 0; i < images; ++i) out << server.url("/img/" + std::to_string(i) + ".jpg") << "\n";
  }
  for (int p = 0; p < products; ++p) {
    const std::string sku = std::to_string(100000 + p);
    server.add_file("/p/" + sku + ".html", skupix::bench::product_page("P" + sku, server.host(), sku,
                                                                       std::min(kPerPage, images - p * kPerPage)));
    page_addresses.push_back(server.url("/p/" + sku + ".html"));
    shop_addresses.push_back(page_addresses.back());
    for (int i = 1; i <= std::min(kPerPage, images - p * kPerPage); ++i)
      shop_addresses.push_back(server.url("/n12/jfs/t1/" + sku + "/" + std::to_string(i) + ".jpg"));
  }
  const std::string curl_config = work.path() + "/curl.config";
  // curl on the addresses given, else on the plain image list.
  const auto curl_run = [&](int parallel, const std::string& dir, const std::vector<std::string>& addresses = {}) {
    {
      std::ofstream out(curl_config);
      for (int i = 0; i < images; ++i) {
        if (!addresses.empty()) break;
        out << "url = \"" << server.url("/img/" + std::to_string(i) + ".jpg") << "\"\noutput = \"" << dir << "/" << i
            << "\"\n";
      }
      for (std::size_t i = 0; i < addresses.size(); ++i)
        out << "url = \"" << addresses[i] << "\"\noutput = \"" << dir << "/" << i << "\"\n";
    }
    return run_program({"/usr/bin/curl", "-Z", "--http2", "--parallel-max", std::to_string(parallel), "-s", "--cacert",
                        server.ca_file(), "-K", curl_config},
                       {"HOME=/nonexistent"});
  };
  struct Row {
    std::string label;
    int parallel;  // for the bound
    std::function<CliRun(const std::string&)> run;
  };
  const std::string self = self_path();
  const auto engine_run = [&](int in_flight) {
    return [&, in_flight](const std::string& dir) {
      return run_program({self, "--fetch", list, server.ca_file(), dir, std::to_string(in_flight)}, {});
    };
  };
  std::vector<Row> rows = {
      {"skupix engine, 8 at once (-j8)", 8, engine_run(8)},
      {"skupix engine, 32 at once", 32, engine_run(32)},
      {"skupix engine, as room() allows", 32, engine_run(0)},
      {"curl -Z --http2 --parallel-max 8", 8, [&](const std::string& dir) { return curl_run(8, dir); }},
      {"curl -Z --http2 --parallel-max 32", 32, [&](const std::string& dir) { return curl_run(32, dir); }},
  };
  if (!cli.empty()) {
    // The whole run: pages, then their images, each page's behind it.
    rows.push_back({"skupix-cli -j8 --https-images (run)", 8, [&](const std::string& dir) {
                      return skupix::bench::run_cli(
                          cli, page_addresses, server.host(), dir,
                          {"-j", "8", "--https-images", "--ca-file", server.ca_file(), "--retries", "0"});
                    }});
    rows.push_back({"curl -Z --http2 -8 (same addresses)", 8,
                    [&](const std::string& dir) { return curl_run(8, dir, shop_addresses); }});
  }
  std::printf("%d images of %zu bytes over HTTP/2, %d ms per response; median of %d rounds\n\n", images, kImageBytes,
              kDelayMs, rounds);
  std::printf("%-36s %9s %9s %7s %12s %9s %6s\n", "", "wall ms", "bound ms", "ratio", "CPU s/1000", "peak MiB",
              "conns");
  std::vector<std::vector<CliRun>> runs(rows.size());
  std::vector<std::vector<std::size_t>> conns(rows.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TempDir dir;
      const std::size_t before = server.connection_count();
      runs[i].push_back(rows[i].run(dir.path()));
      conns[i].push_back(server.connection_count() - before);
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::sort(runs[i].begin(), runs[i].end(), [](const CliRun& a, const CliRun& b) { return a.seconds < b.seconds; });
    std::sort(conns[i].begin(), conns[i].end());
    const CliRun& m = runs[i][runs[i].size() / 2];
    // A whole run also asks for its pages.
    const double requests = static_cast<double>(
        images + (rows[i].label.find("(run)") != std::string::npos || rows[i].label.find("(same") != std::string::npos
                      ? products
                      : 0));
    const double bound = std::ceil(requests / rows[i].parallel) * kDelayMs + 2 * kDelayMs;
    std::printf("%-36s %9.0f %9.0f %7.2f %12.2f %9.1f %6zu%s\n", rows[i].label.c_str(), m.seconds * 1000, bound,
                m.seconds * 1000 / bound, m.cpu_seconds * 1000 / images, static_cast<double>(m.peak_kib) / 1024,
                conns[i][conns[i].size() / 2], m.status == 0 ? "" : "  (failed)");
  }
  return 0;
}
