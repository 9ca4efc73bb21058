// SPDX-License-Identifier: MIT
// Many short runs of the built skupix-cli against the test server, each
// with a bound of a few seconds: a run that hangs at its start (its thread
// never released) fails with what it had written instead of holding the
// test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

TEST(CliStress, ShortRunsAllStartAndEnd) {
  constexpr int kRuns = 200;
  constexpr int kBoundMs = 5000;
  TestServer server;
  const std::string image = "//" + server.host() + "/image";
  server.add_route("/p/1.html", Route{200, "<title>t</title><img src='" + image + "' data-url='x'>", "text/html", {}});
  const std::string done = "\n商品下载完毕\n";
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; ++i) {
    TempDir home, save;
    CliProcess run(
        {"-q", "-o", save.path(), "--no-description", "--no-attribute", "--retries", "0", server.url("/p/1.html")},
        home.path());
    const int status = run.wait_for(kBoundMs);
    if (status == -2) {
      FAIL() << "run " << i + 1 << " of " << kRuns << " still ran after " << kBoundMs / 1000
             << " s; it had written:\n--- standard output:\n"
             << run.out() << "\n--- standard error:\n"
             << run.err();
    }
    const std::string out = run.out();
    ASSERT_EQ(status, 0) << "run " << i + 1 << ": " << out << run.err();
    ASSERT_TRUE(out.ends_with(done)) << "run " << i + 1 << ": " << out;
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  std::printf("cli: %d runs in %lld ms\n", kRuns, static_cast<long long>(ms));
}

}  // namespace
}  // namespace skupix::testing
