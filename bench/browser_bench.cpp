// SPDX-License-Identifier: MIT
// The browser page source against the loopback shop, headless: the time to
// load one product page (median of N), the browser's peak memory over those
// loads (all of its processes: resident set summed, and proportional set
// summed, which counts shared pages once), and the time from close() and
// from kill() to the last browser process gone. Linux only; run by hand:
//   build/release/bench/browser_bench [N]
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser.h"
#include "browser/browser_support.h"
#include "support/modern_shop.h"
#include "support/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace skupix;

// Keeps one browser busy loading the same product page while a second thread reads the memory of
// the browser's process group from /proc. The threads share the browser object, the sampling flag
// and three peak values; main reads the peaks only once the flag is cleared and the thread joined.
// The close is timed on that browser, the kill on a second one, started on the same profile folder
// after the first has closed.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Kilobytes of one field ("VmRSS:", "Pss:") in a /proc file.
long field_kb(const std::string& file, const std::string& field) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Only a match at position 0 counts. atol skips the blanks and stops at the unit, so "VmRSS:
    // 1234 kB" gives 1234.
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  // A process may end between being listed and being read; its file then fails to open and it adds
  // 0 to the sum.
  return 0;
}

// Processes of process group pgid.
std::vector<int> group(int pgid) {
  std::vector<int> pids;
  DIR* proc = ::opendir("/proc");
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold blanks or ')', so the fields are
    // read from behind the last one: "42 (a) b) S 1 40" gives state S, parent 1, group 40.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    // A zombie has already exited and only waits to be reaped, so it does not count as a process
    // left.
    if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == pgid && state != 'Z')
      pids.push_back(std::atoi(e->d_name));
  }
  ::closedir(proc);
  return pids;
}

}  // namespace

int main(int argc, char** argv) {
  // At least 1, also for text that is no number, so that the median and sorted.front() have an
  // element to read.
  const int loads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  skupix::testing::RootSandboxOptOut opt_out;
  skupix::testing::TempDir folder;
  skupix::testing::ModernShop shop("bench");
  browser::Browser b;
  const auto started = Clock::now();
  const browser::Status st = b.start(skupix::testing::test_launch_options(std::string(folder.path()) + "/profile"));
  if (!st.ok()) {
    std::fprintf(stderr, "browser_bench: %s\n", st.message.c_str());
    return 1;
  }
  std::printf("browser: %s, started in %.0f ms\n", b.version().c_str(), ms_since(started));
  (void)b.set_cookies(browser::parse_cookie_file(shop.session_cookie_file()));

  // Atomic because main clears it while the sampler reads it. The peaks are plain variables: the
  // sampler alone writes them, and join() comes before main reads them.
  std::atomic<bool> sampling{true};
  long peak_rss = 0, peak_pss = 0;
  std::size_t peak_processes = 0;
  std::thread sampler([&] {
    while (sampling) {
      long rss = 0, pss = 0;
      // Listed anew in each round, since browser processes come and go during the loads.
      const auto pids = group(b.process_id());
      for (const int pid : pids) {
        rss += field_kb("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
        pss += field_kb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
      }
      // Each peak is kept by itself, so the three may come from different rounds.
      peak_rss = std::max(peak_rss, rss);
      peak_pss = std::max(peak_pss, pss);
      peak_processes = std::max(peak_processes, pids.size());
      // A spike shorter than this pause can fall between two samples.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  browser::Tab tab;
  if (!b.open_tab(tab).ok()) return 1;
  std::vector<double> times;
  for (int i = 0; i < loads; ++i) {
    const auto t = Clock::now();
    const browser::PageResult page = tab.load(skupix::testing::shop_request(shop, "100001"));
    times.push_back(ms_since(t));
    if (!page.ok() || page.responses.size() != 2 || page.backgrounds.size() != 3) {
      std::fprintf(stderr, "browser_bench: load %d incomplete: %s\n", i + 1, page.status.message.c_str());
      return 1;
    }
  }
  sampling = false;
  sampler.join();
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  // For 10 loads this is the mean of sorted[4] and sorted[5], for 5 loads it is sorted[2].
  const double median = loads % 2 ? sorted[loads / 2] : (sorted[loads / 2 - 1] + sorted[loads / 2]) / 2;
  std::printf("%d loads of one product page: median %.0f ms, min %.0f ms, max %.0f ms\n", loads, median, sorted.front(),
              sorted.back());
  std::printf("browser peak over the loads: %zu processes, RSS summed %.1f MiB, PSS summed %.1f MiB\n", peak_processes,
              static_cast<double>(peak_rss) / 1024.0, static_cast<double>(peak_pss) / 1024.0);

  tab.close();
  // Noted before close(), because the group is still looked up by this number afterwards.
  const int pid = b.process_id();
  auto t = Clock::now();
  b.close();
  // Taken before group() walks /proc, so that the walk is not part of the time.
  const double close_ms = ms_since(t);
  std::printf("close() to the last browser process gone: %.0f ms (%zu left)\n", close_ms, group(pid).size());

  browser::Browser k;
  if (!k.start(skupix::testing::test_launch_options(std::string(folder.path()) + "/profile")).ok()) return 1;
  const int kpid = k.process_id();
  t = Clock::now();
  k.kill();
  std::printf("kill() to the last browser process gone: %.0f ms (%zu left)\n", ms_since(t), group(kpid).size());
  return 0;
}
