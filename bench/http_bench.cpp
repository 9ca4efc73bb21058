// SPDX-License-Identifier: MIT
// 200 image requests in a row against the loopback test server, the way a
// worker fetches a product's images: once over the thread's reused client,
// once with a fresh client (a new connection) per request; HTTP and HTTPS.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "http/http_request.h"
#include "support/test_server.h"

namespace {

using skupix::http_request;
using skupix::HttpClient;
using skupix::testing::TestServer;

constexpr int kRequests = 200;

// Mean wall time of one run of 200 requests, by benchmark name.
std::map<std::string, double> g_seconds;

// Times each pass over the requests separately and stores the mean in g_seconds under the
// benchmark's name, where main looks it up for the closing table. A failed request returns before
// that store, so a failed benchmark leaves no time behind.
void run(benchmark::State& state, TestServer& server, bool reuse, const std::string& name) {
  const std::string url = server.url("/image");
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
      int status = 0;
      if (reuse) {
        benchmark::DoNotOptimize(http_request(url, {.status = &status, .timeout_seconds = 50}));
      } else {
        // Declared inside the loop, so the client lives for one request and the next one has no
        // open connection to take over.
        HttpClient fresh;
        benchmark::DoNotOptimize(http_request(url, {.status = &status, .timeout_seconds = 50, .http_object = &fresh}));
      }
      if (status != 200) {
        state.SkipWithError("request failed");
        return;
      }
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  if (runs > 0) g_seconds[name] = total / runs;
  state.counters["connections"] = static_cast<double>(server.connection_count());
}

}  // namespace

int main(int argc, char** argv) {
  skupix::http_global_init();
  TestServer http_server;
  TestServer https_server(TestServer::Scheme::Https);
  // Set before the benchmarks run, because the HTTPS entries can only verify the test server's
  // certificate against this file.
  skupix::set_http_ca_file(https_server.ca_file());

  struct Entry {
    const char* name;
    TestServer* server;
    bool reuse;
  } entries[] = {
      {"http/reused", &http_server, true},
      {"http/fresh", &http_server, false},
      {"https/reused", &https_server, true},
      {"https/fresh", &https_server, false},
  };
  for (const auto& e : entries) {
    // Copies the entry into the closure; its server pointers stay good because both servers
    // outlive RunSpecifiedBenchmarks. Five fixed iterations make 1,000 requests per benchmark, and
    // real time counts the waiting that CPU time would leave out.
    benchmark::RegisterBenchmark(e.name, [e](benchmark::State& st) { run(st, *e.server, e.reuse, e.name); })
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%d sequential image requests, mean wall time per run:\n", kRequests);
  for (const char* scheme : {"http", "https"}) {
    const auto reused = g_seconds.find(std::string(scheme) + "/reused");
    const auto fresh = g_seconds.find(std::string(scheme) + "/fresh");
    // A benchmark filter or a failed request can leave one of the pair without a time, and then
    // the scheme gets no row. With 100 ms reused and 400 ms fresh the ratio reads 4.0x.
    if (reused == g_seconds.end() || fresh == g_seconds.end()) continue;
    std::printf("  %-5s reused %8.1f ms   fresh %8.1f ms   fresh/reused %.1fx\n", scheme, reused->second * 1000,
                fresh->second * 1000, fresh->second / reused->second);
  }
  return 0;
}
