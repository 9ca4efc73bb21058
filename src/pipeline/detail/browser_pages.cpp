// SPDX-License-Identifier: MIT
#include "pipeline/detail/browser_pages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "fs/files.h"
#include "http/address_reach.h"
#include "pipeline/browser_source.h"
#include "text/gbk.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace skupix {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Page loads start at least the interval apart, each gap drawn within
// ±30 % of it.
constexpr double kIntervalJitter = 0.3;
// After the shop's rate-limit page the loads stop for 1, 2, 4 … minutes;
// a page that meets it more often than this ends as rate-limited.
constexpr double kRateLimitPauseSeconds = 60;
constexpr int kRateLimitRetries = 3;
// How long a check page waits for the user to pass it in the browser.
constexpr int kVerificationMs = 5 * 60 * 1000;
// How often a wait looks at the run's pause and stop.
constexpr auto kPoll = std::chrono::milliseconds(50);
// The browser's own close, which writes its profile, before it is killed.
constexpr int kCloseGraceMs = 3000;
// The cookies files of the image transfers, in the profile folder.
const std::string kCookieFilePrefix = "skupix-image-cookies-";

int process_id() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// The host part of an address as a navigation rule's entry ("name:port"),
// without user info.
std::string host_entry(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
  }
  address = address.substr(0, address.find_first_of("/?#"));
  if (const std::size_t at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
  return std::string(address);
}

// Whether the address's host is this machine or its network: an address
// literal of such a range, or a name under .localhost. Any other name counts
// as public, so that the page's requests are held to public addresses.
bool host_is_private(std::string_view address) {
  std::string host = ascii_lower(host_entry(address));
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') - 1);
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
    host.erase(colon);
  }
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  const bool literal = host.find(':') != std::string::npos ||
                       (!host.empty() && std::all_of(host.begin(), host.end(),
                                                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; }));
  return literal && address_text_reach(host) == AddressReach::Private;
}

HttpError http_error_of(browser::BrowserError e) {
  switch (e) {
    case browser::BrowserError::None:
      return HttpError::None;
    case browser::BrowserError::Navigation:
      return HttpError::Refused;
    case browser::BrowserError::Timeout:
      return HttpError::Timeout;
    case browser::BrowserError::Blocked:
      return HttpError::Blocked;
    case browser::BrowserError::Stopped:
      return HttpError::Cancelled;
    default:
      break;
  }
  return HttpError::Protocol;
}

bool same_cookies(const std::vector<browser::Cookie>& a, const std::vector<browser::Cookie>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const browser::Cookie& x, const browser::Cookie& y) {
    return x.name == y.name && x.value == y.value && x.domain == y.domain && x.path == y.path && x.secure == y.secure;
  });
}

struct Job {
  std::string address;  // UTF-8
  Text address_text;    // as the run has it
  const SiteProfile* site = nullptr;
  AddressReach named_by = AddressReach::Private;
  std::size_t line = 0;
  BrowserPages::Done done;
};

struct Finished {
  BrowserPage page;
  BrowserPages::Done done;
};

}  // namespace

struct BrowserPages::Impl {
  explicit Impl(RunContext& c)
      : ctx(c),
        control(c.control()),
        page_jobs(static_cast<std::size_t>(std::clamp(c.options().page_jobs, 1, kMaxPageJobs))),
        interval(std::max(0, c.options().page_interval)),
        scale(c.retry_timing().scale),
        jitter(c.retry_timing().jitter),
        verify(c.options().verify_in_browser),
        launch(browser_launch_options(c.options())),
        cookie_file_in(c.site().cookie_file.empty() ? fs::path() : native_path(c.site().cookie_file)) {
    if (launch.profile_folder.empty()) launch.profile_folder = browser::default_profile_folder();
    // What a run that was killed left there: only one browser, and so one
    // run, uses the profile at a time.
    std::error_code ec;
    for (auto it = fs::directory_iterator(launch.profile_folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      if (it->path().filename().string().starts_with(kCookieFilePrefix)) fs::remove(it->path(), ec);
    }
  }

  ~Impl() {
    stopping.store(true);
    work_cv.notify_all();
    for (std::thread& t : threads) t.join();
    std::lock_guard lock(browser_m);
    if (browser) browser->close(kCloseGraceMs);
    std::error_code ec;
    for (const fs::path& written : cookie_paths) fs::remove(written, ec);
  }

  // --- the worker's side ---

  void start(Job job) {
    if (threads.empty()) {
      for (std::size_t i = 0; i < page_jobs; ++i) threads.emplace_back([this] { page_thread(); });
    }
    {
      std::lock_guard lock(m);
      ++in_work;
      queue.push_back(std::move(job));
    }
    work_cv.notify_all();
  }

  bool deliver() {
    std::deque<Finished> pages;
    std::deque<ProgressEvent> reports;
    {
      std::lock_guard lock(m);
      pages.swap(finished);
      reports.swap(notices);
      in_work -= pages.size();
    }
    for (const ProgressEvent& e : reports) ctx.report(e);
    for (Finished& f : pages) f.done(std::move(f.page));
    return !pages.empty() || !reports.empty();
  }

  bool wait(int ms) {
    if (!ctx.checkpoint()) return false;
    std::unique_lock lock(m);
    done_cv.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                     [this] { return !finished.empty() || !notices.empty(); });
    return true;
  }

  // --- the page threads' side ---

  // False once the run is stopped; waits while it is paused. The browser
  // room polls it while it waits for a page.
  bool proceed() {
    while (!stopping.load() && !control.stop_requested() && control.suspend_count() > 0) {
      std::this_thread::sleep_for(kPoll);
    }
    return !stopping.load() && !control.stop_requested();
  }

  void post(ProgressEvent e) {
    {
      std::lock_guard lock(m);
      notices.push_back(std::move(e));
    }
    done_cv.notify_all();
  }

  double draw_jitter() {
    if (jitter) return std::clamp(jitter(), -1.0, 1.0);
    return std::uniform_real_distribution<double>(-1.0, 1.0)(random);
  }

  // Waits until a load may start: not paused, no check waiting for the
  // user, past a rate-limit pause and the interval after the last load's
  // start. False when the run is stopped.
  bool gate() {
    std::unique_lock lock(m);
    for (;;) {
      if (stopping.load() || control.stop_requested()) return false;
      const Clock::time_point now = Clock::now();
      if (control.suspend_count() == 0 && verifying == 0 && now >= paused_until && now >= next_start) {
        const double gap = interval * (1 + kIntervalJitter * draw_jitter());
        next_start = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap));
        return true;
      }
      const Clock::time_point until = std::max(paused_until, next_start);
      work_cv.wait_until(lock, std::min(until, now + kPoll));
    }
  }

  void page_thread() {
    browser::Tab tab;
    for (;;) {
      Job job;
      {
        std::unique_lock lock(m);
        work_cv.wait(lock, [this] { return stopping.load() || !queue.empty(); });
        if (stopping.load()) break;
        job = std::move(queue.front());
        queue.pop_front();
      }
      BrowserPage page = load(job, tab);
      {
        std::lock_guard lock(m);
        finished.push_back({std::move(page), std::move(job.done)});
      }
      done_cv.notify_all();
    }
  }

  browser::PageRequest request_of(const Job& job) {
    const BrowserSite shop = job.site->browser_site();
    browser::PageRequest r;
    r.address = job.address;
    r.rule.document_hosts = shop.document_hosts;
    // The address the run was given is a page the tab may open, whatever
    // its host.
    r.rule.document_hosts.push_back(host_entry(job.address));
    // As for a fetched page: a page on a public host reaches only public
    // addresses, and so does a page a public page named.
    r.rule.allow_private_addresses = job.named_by == AddressReach::Private && host_is_private(job.address);
    for (const ResponsePatternText& p : shop.response_patterns) r.response_patterns.push_back({p.text, p.regex});
    r.cookie_hosts = shop.cookie_hosts;
    r.proceed = [this] { return proceed(); };
    return r;
  }

  // The browser (started when it is not running) and a tab of it.
  browser::Status open_tab(browser::Tab& tab) {
    if (tab.valid()) return {};
    std::lock_guard lock(browser_m);
    if (start_failure) return *start_failure;
    if (!browser || !browser->running()) {
      if (browser) browser->close(0);
      browser = std::make_unique<browser::Browser>();
      browser::Status st = browser->start(launch);
      if (st.ok() && !cookie_file_in.empty()) st = browser->load_cookie_file(cookie_file_in);
      if (!st.ok()) {
        // No page of the run could load: each fails at once with the reason.
        browser.reset();
        start_failure = st;
        return st;
      }
      std::lock_guard texts_lock(m);
      texts.push_back(browser->user_agent());
      agent = &texts.back();
    }
    // A window of its own: a tab behind another one may not run the page's
    // scripts that wait for parts to scroll into view.
    return browser->open_tab(tab, {.new_window = true});
  }

  BrowserPage read(const Job& job, const browser::PageResult& result) {
    BrowserPage page;
    page.response.final_url = result.final_url;
    if (!result.ok()) {
      page.browser_failed = true;
      page.response.error = http_error_of(result.status.error);
      page.response.message = result.status.message;
      return page;
    }
    page.response.status = result.http_status;
    page.response.headers = result.headers;
    page.response.peer = host_is_private(job.address) ? AddressReach::Private : AddressReach::Public;
    page.page = utf8_to_gbk(result.page_text);
    page.kind = job.site->classify(
        {job.address_text, result.final_url, result.http_status, page.page, result.headers, /*rendered=*/true});
    return page;
  }

  BrowserPage failed(const browser::Status& st) {
    BrowserPage page;
    page.browser_failed = true;
    page.response.error = http_error_of(st.error);
    page.response.message = st.message;
    return page;
  }

  BrowserPage load(const Job& job, browser::Tab& tab) {
    const browser::PageRequest request = request_of(job);
    for (int limits = 0;;) {
      // The tab first: a browser that starts takes its time before the
      // page's own.
      if (browser::Status st = open_tab(tab); !st.ok()) return failed(st);
      if (!gate()) return failed({browser::BrowserError::Stopped, "stopped"});
      const browser::PageResult result = tab.load(request);
      if (result.status.error == browser::BrowserError::Gone || result.status.error == browser::BrowserError::Closed) {
        tab.close();  // a new one next time, in a new browser if need be
      }
      BrowserPage page = read(job, result);
      if (page.kind == PageKind::RateLimited && limits < kRateLimitRetries && proceed()) {
        pause_for_rate_limit(job, ++limits, page.response.status);
        continue;
      }
      if (page.kind == PageKind::Challenge && verify) page = verify_by_user(job, tab, request, std::move(page));
      if (page.kind == PageKind::Product && !page.browser_failed) {
        std::lock_guard lock(m);
        limit_streak = 0;
      }
      if (result.ok()) keep_cookies(result.cookies);
      return page;
    }
  }

  // The loads of every page thread stop for a while; the page is loaded
  // again after it, reported as a retry.
  void pause_for_rate_limit(const Job& job, int retry, int status) {
    {
      std::lock_guard lock(m);
      ++limit_streak;
      const double seconds = kRateLimitPauseSeconds * std::ldexp(1.0, std::min(limit_streak, 8) - 1) * scale;
      const Clock::time_point until =
          Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
      paused_until = std::max(paused_until, until);
    }
    ProgressEvent e;
    e.type = ProgressEvent::Type::Retrying;
    e.line = job.line;
    e.address = job.address_text;
    e.status = status;
    e.retries = retry;
    post(std::move(e));
  }

  // A check page in a visible browser: its tab comes to the front and the
  // product waits for the user to pass the check there, while no other
  // load starts. What the tab then shows is the page; the check itself
  // after the time given.
  BrowserPage verify_by_user(const Job& job, browser::Tab& tab, const browser::PageRequest& request, BrowserPage page) {
    ProgressEvent e;
    e.type = ProgressEvent::Type::Verification;
    e.line = job.line;
    e.address = job.address_text;
    e.waiting = true;
    post(e);
    {
      std::lock_guard lock(m);
      ++verifying;
    }
    (void)tab.bring_to_front();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kVerificationMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      if (!tab.wait_for_change(static_cast<int>(left), request.proceed).ok()) break;
      const browser::PageResult result = tab.capture(request);
      BrowserPage next = read(job, result);
      if (next.browser_failed || next.kind != PageKind::Challenge) {
        if (result.ok()) keep_cookies(result.cookies);
        page = std::move(next);
        break;
      }
    }
    {
      std::lock_guard lock(m);
      --verifying;
    }
    work_cv.notify_all();
    e.waiting = false;
    post(e);
    return page;
  }

  // The browser's cookies for the shop's hosts, as a cookies file for the
  // transfers, written anew when they changed. The file lies in the
  // profile folder, which only its owner may enter.
  void keep_cookies(const std::vector<browser::Cookie>& cookies) {
    std::lock_guard lock(m);
    if (file != nullptr && same_cookies(cookies, last_cookies)) return;
    const fs::path path = launch.profile_folder / (kCookieFilePrefix + std::to_string(process_id()) + "-" +
                                                   std::to_string(cookie_files.size() + 1) + ".txt");
    cookie_paths.push_back(path);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << browser::cookie_file_text(cookies);
      if (!out) return;
    }
    // In the form the transfers take a cookies file's path.
    cookie_files.push_back(path.string());
    file = &cookie_files.back();
    last_cookies = cookies;
  }

  RunContext& ctx;
  WorkerControl& control;
  const std::size_t page_jobs;
  const double interval;  // seconds
  const double scale;
  const std::function<double()> jitter;
  const bool verify;
  browser::LaunchOptions launch;
  const fs::path cookie_file_in;  // the run's own cookies file, loaded into the browser
  std::mt19937 random{std::random_device{}()};

  std::atomic<bool> stopping{false};
  mutable std::mutex m;
  std::condition_variable work_cv;  // page threads: a job, or a change of the gate
  std::condition_variable done_cv;  // the worker: a page or a report came back
  std::deque<Job> queue;
  std::deque<Finished> finished;
  std::deque<ProgressEvent> notices;
  std::size_t in_work = 0;  // handed over and not yet delivered
  Clock::time_point next_start{};
  Clock::time_point paused_until{};
  int limit_streak = 0;  // rate-limit pages since the last product page
  int verifying = 0;     // checks waiting for the user
  // Texts handed to the transfers, kept for the whole run.
  std::deque<std::string> texts;
  std::deque<std::string> cookie_files;
  std::vector<fs::path> cookie_paths;  // removed with the run
  const std::string* agent = &empty;
  const std::string* file = nullptr;
  std::vector<browser::Cookie> last_cookies;
  const std::string empty;

  std::mutex browser_m;  // the browser's start; held while a tab is opened
  std::unique_ptr<browser::Browser> browser;
  std::optional<browser::Status> start_failure;

  std::vector<std::thread> threads;  // last: they use everything above
};

BrowserPages::BrowserPages(RunContext& ctx) : impl_(std::make_unique<Impl>(ctx)) {}

BrowserPages::~BrowserPages() = default;

bool BrowserPages::can_start() const {
  std::lock_guard lock(impl_->m);
  return impl_->in_work < impl_->page_jobs;
}

void BrowserPages::start(const Text& address, const SiteProfile& site, AddressReach named_by, std::size_t line,
                         Done done) {
  Job job;
  job.address = gbk_to_utf8(address);
  job.address_text = address;
  job.site = &site;
  job.named_by = named_by;
  job.line = line;
  job.done = std::move(done);
  impl_->start(std::move(job));
}

std::size_t BrowserPages::active() const {
  std::lock_guard lock(impl_->m);
  return impl_->in_work;
}

bool BrowserPages::deliver() { return impl_->deliver(); }

bool BrowserPages::wait(int ms) { return impl_->wait(ms); }

const std::string& BrowserPages::cookie_file() const {
  std::lock_guard lock(impl_->m);
  return impl_->file != nullptr ? *impl_->file : impl_->empty;
}

const std::string& BrowserPages::user_agent() const {
  std::lock_guard lock(impl_->m);
  return *impl_->agent;
}

}  // namespace skupix
