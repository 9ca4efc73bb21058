// SPDX-License-Identifier: MIT
// Runs of skupix-cli with product pages from the browser (headless), on the
// loopback shop of today's kind, signed in: pages per minute at the default
// pacing and with pacing off, the peak memory of skupix-cli and of the
// browser (all of its processes: resident set summed, and proportional set
// summed, which counts shared pages once), and the time from Ctrl-C, and
// from a run session's stop (the window's 结束下载), to the last browser
// process gone. Linux only; run by hand:
//   build/release/bench/browser_run_bench [PRODUCTS] [paced|unpaced|stop ...]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/run_session.h"
#include "browser/browser.h"
#include "browser/browser_support.h"
#include "browser/process_probe.h"
#include "pipeline/run_host.h"
#include "support/modern_shop.h"
#include "support/test_server.h"
#include "text/gbk.h"

// Starts skupix-cli as a child against a shop served from this process, and finds the browser it
// launches through the profile folder on the browser's command line. Each run or round builds its
// own Setup, so no profile, cookie file or request count carries over. run() polls until the child
// has exited and keeps the peaks it saw. stops() holds a page load open with a slow API answer and
// hands time_to_gone() the way to stop: SIGINT to a child, or stop() on a session inside this
// process.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace skupix;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The number behind the first line that starts with field, with the unit dropped. A file that
// cannot be opened, such as that of a process just ended, gives 0, so it adds nothing to a sum and
// cannot lower a peak.
long field_kb(const std::string& file, const std::string& field) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  return 0;
}

// The browser's processes: those started with the profile folder, and the
// members of their process groups.
std::vector<int> browser_processes(const std::string& profile, std::set<int>& groups) {
  std::vector<int> found = testing::processes_of(0, "--user-data-dir=" + profile);
  // Ids are added and never removed, and the caller keeps the set between calls. A helper process
  // without the folder on its command line is thus still found by its group after the process that
  // led the group has gone.
  for (const int pid : found) groups.insert(pid);
  for (const int g : groups) {
    for (const int pid : testing::processes_of(g)) {
      // A process can turn up both by folder and by group. Listing it twice would count its memory
      // twice.
      if (std::find(found.begin(), found.end(), pid) == found.end()) found.push_back(pid);
    }
  }
  return found;
}

// Three tagged patterns on CRLF-separated lines, written for the markup of the loopback shop. The
// second has four groups: the rest of the class name, the digits of data-sku, the data-value text
// and the image address without its "//". The third has no group: its lookbehinds keep the
// attribute name out of the match.
const char* const kPatterns =
    "<主图正则><img class=\"image\" src=\"([^\"]+)\"></主图正则>\r\n"
    "<属性图正则><div class=\"item([^\"]*)\" data-sku=\"(\\d+)\" data-value=\"([^\"]*)\"><b></b><a href=\"#none\">"
    "<img data-img=\"1\" src=\"//([^\"]+)\"</属性图正则>\r\n"
    "<描述图正则>(?<=data-lazyload=\")[^\"]+|(?<=class=\"skupix-background\" src=\")[^\"]+</描述图正则>";

// Members are built in the order declared, so folder and shop exist when the constructor body uses
// them. The programs started get paths into folder and addresses of shop, so a Setup must outlive
// them.
struct Setup {
  testing::TempDir folder;
  testing::ModernShop shop{"bench"};
  std::string program;
  std::string profile;
  std::string cookies;
  std::string patterns;
  Setup() {
    program = testing::loopback_browser_program(folder.path()).string();
    // Has to agree with the XDG_DATA_HOME that spawn_cli() and stops() set to folder/data.
    // browser_processes() searches for exactly this path, and with another one it would find no
    // browser.
    profile = folder.path() + "/data/skupix/browser";
    std::string text = shop.session_cookie_file();
    // In a cookie file the field before the name is the expiry, where 0 marks a session cookie;
    // this gives pt_key a lasting one. The 9 is the length of the text searched for, both tabs
    // included. Were that text absent, find() would give npos and replace() would throw.
    text.replace(text.find("\t0\tpt_key"), 9, "\t4102444800\tpt_key");
    cookies = folder.path() + "/session.txt";
    // The unnamed stream is closed at the end of the statement, so the file is complete before a
    // program reads it.
    std::ofstream(cookies, std::ios::binary) << text;
    patterns = folder.path() + "/patterns.txt";
    // Binary mode keeps the GBK bytes and the CRLFs as they are.
    std::ofstream(patterns, std::ios::binary) << gbk(kPatterns);
  }
  std::vector<std::string> addresses(int products) {
    std::vector<std::string> out;
    for (int i = 0; i < products; ++i) out.push_back(shop.item_url(std::to_string(200001 + i)));
    return out;
  }
};

// Returns as soon as the program is started, with its pid, or -1 when it could not be. The caller
// has to reap it with waitpid().
pid_t spawn_cli(const std::string& cli, Setup& s, const std::vector<std::string>& extra, const std::string& save) {
  std::vector<std::string> args = {cli,
                                   "-q",
                                   "-o",
                                   save,
                                   "-p",
                                   s.patterns,
                                   "--page-host",
                                   s.shop.host("item"),
                                   "--image-domain",
                                   s.shop.host("img"),
                                   "--browser",
                                   "--headless",
                                   "--browser-path",
                                   s.program,
                                   "--cookies",
                                   s.cookies};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("XDG_DATA_HOME=" + s.folder.path() + "/data");
  env.push_back("SKUPIX_HOME=" + s.folder.path());
  if (testing::running_as_root()) env.push_back(std::string(browser::kNoSandboxVariable) + "=1");
  // The pointers lead into the strings of args and env, so both lists must be complete before the
  // first one is taken: a later push_back could move the strings. A null pointer ends each array.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These opens happen in the child, so this process keeps its own output. Errors go to a file in
  // the Setup's folder, emptied at each start.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (s.folder.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn() returns the error instead of setting errno, and leaves pid unspecified when it
  // fails, hence the reset.
  if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// One run of products; pages per minute over the whole run, and the peaks.
void run(const std::string& cli, int products, const char* name, const std::vector<std::string>& pacing) {
  Setup s;
  testing::TempDir save;
  std::vector<std::string> extra = pacing;
  for (const auto& a : s.addresses(products)) extra.push_back(a);
  const Clock::time_point start = Clock::now();
  const pid_t pid = spawn_cli(cli, s, extra, save.path());
  long skupix_peak = 0, rss_peak = 0, pss_peak = 0;
  std::size_t processes_peak = 0;
  std::set<int> groups;
  int status = 0;
  // With WNOHANG, 0 means still running. The end is noticed up to one round late, that is the
  // pause of 50 ms plus the reading of /proc, and the wall time includes that.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    // VmHWM is the kernel's own high-water mark, so a spike between two rounds is still seen in
    // the next. The browser's sums have no such mark and depend on the sampling.
    skupix_peak = std::max(skupix_peak, field_kb("/proc/" + std::to_string(pid) + "/status", "VmHWM:"));
    long rss = 0, pss = 0;
    const auto pids = browser_processes(s.profile, groups);
    for (const int p : pids) {
      rss += field_kb("/proc/" + std::to_string(p) + "/status", "VmRSS:");
      pss += field_kb("/proc/" + std::to_string(p) + "/smaps_rollup", "Pss:");
    }
    rss_peak = std::max(rss_peak, rss);
    pss_peak = std::max(pss_peak, pss);
    processes_peak = std::max(processes_peak, pids.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const double wall = seconds_since(start);
  // The rate covers the whole run, from the start of the program to its exit: 50 products in 75 s
  // give 60 * 50 / 75 = 40 pages a minute. A run ended by a signal prints exit -1.
  std::printf(
      "%s, %d products: exit %d, %.1f s, %.1f pages/min; skupix-cli peak RSS %.1f MiB; browser peak %zu processes, "
      "RSS summed %.1f MiB, PSS summed %.1f MiB; %d item page requests\n",
      name, products, WIFEXITED(status) ? WEXITSTATUS(status) : -1, wall, 60.0 * products / wall,
      static_cast<double>(skupix_peak) / 1024.0, processes_peak, static_cast<double>(rss_peak) / 1024.0,
      static_cast<double>(pss_peak) / 1024.0, static_cast<int>(s.shop.request_times("item", ".html").size()));
}

// Waits until the browser has a page in work, then stops; the time until
// the last browser process is gone.
template <typename Stop>
double time_to_gone(Setup& s, Stop stop) {
  // Filled once before the clock starts, while the browser is still whole, so that processes
  // outliving their group's leader are recognised in the loop after stop().
  std::set<int> groups;
  while (s.shop.requests_to("api") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  (void)browser_processes(s.profile, groups);
  // The time includes stop() itself, for as long as it blocks. The wait after it looks every 5 ms,
  // which sets the resolution of the result.
  const Clock::time_point at = Clock::now();
  stop();
  while (!browser_processes(s.profile, groups).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return seconds_since(at) * 1000;
}

void stops(const std::string& cli) {
  for (int round = 1; round <= 3; ++round) {
    Setup s;
    testing::TempDir save;
    // Ten seconds keep the page unfinished after its first API request, the sign time_to_gone()
    // waits for. With a quick answer the load could be over before the stop arrives.
    s.shop.set_api_delay_ms(10000);
    const pid_t pid = spawn_cli(cli, s, {s.shop.item_url("100001")}, save.path());
    const double ms = time_to_gone(s, [pid] { ::kill(pid, SIGINT); });
    int status = 0;
    // The browser's end does not imply the program's, so this blocks until it has exited and
    // yields the status printed below.
    waitpid(pid, &status, 0);
    std::printf("Ctrl-C during a page load to the last browser process gone: %.0f ms (exit %d)\n", ms,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  for (int round = 1; round <= 3; ++round) {
    Setup s;
    testing::TempDir save;
    s.shop.set_api_delay_ms(10000);
    // The session runs in this process, so the variable is set here and not in a child's
    // environment, and before the session starts.
    testing::ScopedEnv data("XDG_DATA_HOME", s.folder.path() + "/data");
    RunOptions o;
    o.addresses = {s.shop.item_url("100001")};
    o.save_folder = save.path();
    o.use_browser = true;
    o.headless = true;
    o.browser_path = s.program;
    o.page_interval = 0;
    o.site.product_page_host = s.shop.host("item");
    o.site.image_host_domain = s.shop.host("img");
    o.site.cookie_file = s.cookies;
    o.folders = {s.folder.path(), save.path()};
    // Drops the log and the end notice; the end of the run is awaited through session.wait()
    // instead.
    struct Quiet : RunHost {
      void log(std::string_view) override {}
      void run_finished() override {}
    };
    RunSession session([](std::string_view) {});
    session.start(o, std::make_shared<Quiet>());
    const double ms = time_to_gone(s, [&session] { session.stop(); });
    // Outside the measured time, which ends with the last browser process.
    session.wait();
    std::printf("a run session's stop (结束下载) during a page load to the last browser process gone: %.0f ms\n", ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument is read as the count whatever it says: "stop" alone gives atoi 0, hence 1
  // product, and as no kind is named all three run.
  const int products = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  testing::RootSandboxOptOut opt_out;
  const std::string cli = SKUPIX_CLI;
  std::vector<std::string> what;
  for (int i = 2; i < argc; ++i) what.emplace_back(argv[i]);
  if (what.empty()) what = {"unpaced", "paced", "stop"};
  // Kinds run in the order given, and one named twice runs twice. A word that matches none of the
  // three does nothing.
  for (const std::string& w : what) {
    // No option is passed here, so the label restates the program's own defaults and has to follow
    // them when they change.
    if (w == "paced") run(cli, products, "default pacing (2 pages at once, 3 s +-30 % apart)", {});
    if (w == "unpaced") run(cli, products, "pacing off (2 pages at once, 0 s apart)", {"--page-interval", "0"});
    if (w == "stop") stops(cli);
  }
  return 0;
}
