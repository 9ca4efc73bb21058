// SPDX-License-Identifier: MIT
// What a run has done so far, from its progress events: one result per
// address line, the totals, the speed and the time left. The window's
// progress bar and results table and the command line's progress line and
// summary read it. Every method may be called from any thread: the worker
// feeds events while a front end takes snapshots.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "http/http_request.h"
#include "pipeline/failure_reason.h"
#include "pipeline/run_host.h"
#include "text/text.h"

namespace skupix {

enum class LineStatus {
  Waiting,  // 等待
  Running,  // 进行中
  Done,     // 完成: the page was reached and every image saved
  // 部分失败: some images saved, some not (or maybe not found: a pattern
  // gave up)
  Partial,
  Failed,         // 失败: page not reached, nothing found on it, or no image saved
  LoginRequired,  // 需要登录: the shop answered with its sign-in page
  Stopped,        // 已停止: the run was stopped before the line was done
  // The shop answered with another page instead of the product:
  NeedsVerification,  // 需要验证: its risk check or verification page
  RateLimited,        // 被限流: its rate-limit page
  Blocked,            // 被拦截: its block page
  NeedsBrowser,       // 需要浏览器: a page only its scripts fill in (the direct page source)
};

// The status's caption in the results table (GBK).
Text line_status_text(LineStatus status);

// A failure's reason as the window shows it (GBK): the command line's
// reason (pipeline/failure_reason.h) in Chinese, "HTTP 404" as it is, a
// reason without a caption of its own in English.
Text reason_caption(const FailureReason& reason);
// An errno value of a failed file or folder operation in Chinese (GBK);
// one without a caption of its own as the system words it.
Text error_caption(int error);

struct FailedItem {
  std::size_t line = 0;
  bool image = false;  // false: the product's page (or a colour variant's page)
  Text address;
  FailureReason reason;
  // With reason.pattern_gave_up: the kind of images whose pattern gave up
  // on the page at address.
  ImageKind kind = ImageKind::Main;
};

struct LineResult {
  std::size_t line = 0;  // 1-based line of the address text
  Text address;
  Text title;  // the page's title, empty until the page has arrived and for a page not reached
  std::size_t images_saved = 0;
  std::size_t images_failed = 0;
  std::size_t pages_failed = 0;  // colour-variant pages not reached
  LineStatus status = LineStatus::Waiting;
  Text folder;                          // the product's own image folder as the run chose it; empty until told
  std::optional<FailureReason> reason;  // of the line's first failure
  // What the row counts as failed: its images and its colour variants' pages.
  std::size_t failed() const { return images_failed + pages_failed; }
};

// A file the run writes besides the images (the page dump, an information
// file, the report) that could not be written.
struct RecordFailure {
  Text path;
  int write_error = 0;  // errno value, 0 when unknown
};

struct RunTotals {
  std::size_t lines = 0;     // address lines read so far, empty ones too
  std::size_t products = 0;  // non-empty address lines
  std::size_t products_done = 0;
  std::size_t products_failed = 0;   // Partial, Failed, or a page that stood in for the product
  std::size_t products_partial = 0;  // Partial (counted in products_failed too)
  std::size_t products_skipped = 0;  // empty lines, and lines a stop left undone
  std::size_t products_stopped = 0;  // lines a stop left undone (counted in products_skipped too)
  std::size_t products_settled = 0;  // products done, failed or stopped
  // The image counts and bytes hold each product folder once: a product
  // listed again (its folder an earlier line's) counts in its own line only.
  std::size_t images = 0;  // images listed so far (an estimate until the run ends)
  std::size_t images_saved = 0;
  std::size_t images_failed = 0;
  std::size_t images_skipped = 0;   // already on disk, not requested (counted in images_saved)
  std::size_t retries = 0;          // transfers made again after a failure
  std::uint64_t bytes = 0;          // in the image files, those already there included
  std::uint64_t bytes_fetched = 0;  // received by this run
  double seconds = 0;               // since the first event
  double bytes_per_second = 0;      // of the bytes fetched, over the last few seconds
  double seconds_left = -1;         // estimate; -1 while unknown
  // 0 to 1; after a stop, the part of the products settled before it
  double fraction = 0;
  bool finished = false;  // finish() was called
  bool stopped = false;   // by a stop, or because the save folder's disk was full or read-only
  // A check page waits in the browser for the user to pass it.
  bool awaiting_verification = false;
  Text current_title;    // of the product being handled, once its page has arrived
  Text current_address;  // of the product being handled
  std::size_t current_line = 0;
};

class RunSummary {
 public:
  using Clock = std::chrono::steady_clock;

  // keep_settled false: a line is folded into the totals once it is
  // settled, and failures past the first kKeptFailures are only counted, so
  // that the summary of a long run stays small; lines() and
  // failed_addresses() then hold only the lines not settled yet. A front
  // end that lists every line keeps them.
  explicit RunSummary(bool keep_settled = true) : keep_settled_(keep_settled) {}
  RunSummary(const RunSummary&) = delete;
  RunSummary& operator=(const RunSummary&) = delete;

  // Forgets everything, for a new run.
  void reset();
  void add(const ProgressEvent& event);
  // The run stopped because the save folder's disk is full or read-only:
  // its end counts as a stop.
  void note_save_failed();
  // The run has ended; stopped: by a stop, so lines not done become
  // Stopped, or Failed or Partial when something of theirs failed before.
  void finish(bool stopped);

  // Times are measured from now on the clock given (tests pass their own).
  RunTotals totals(Clock::time_point now = Clock::now()) const;
  // The non-empty address lines in order.
  std::vector<LineResult> lines() const;
  static constexpr std::size_t kKeptFailures = 10'000;
  // What failed, by address line.
  std::vector<FailedItem> failures() const;
  // Failures counted but not kept (only without keep_settled).
  std::size_t failures_not_kept() const;
  // The files besides the images that could not be written, in the order
  // the run told them.
  std::vector<RecordFailure> record_failures() const;
  // The addresses of the products that did not complete, one per line,
  // joined by CR LF.
  Text failed_addresses() const;
  // Grows with every change, so a display can skip a redraw.
  std::uint64_t version() const;

  // The status the run's exit code reflects: true when every product and
  // every image succeeded, every other file was written and the run was not
  // stopped.
  bool all_succeeded() const;

 private:
  struct Line {
    LineResult result;
    bool empty = false;
    bool page_seen = false;
    bool page_reached = false;
    bool variant_failed = false;             // a colour variant's page was not reached
    bool pattern_gave_up = false;            // on the product's page or a variant's
    PageKind page_kind = PageKind::Product;  // what the product's own page was
    bool repeat = false;                     // its folder is an earlier line's: the same product listed again
    std::size_t skipped = 0;                 // images already on disk
    std::uint64_t bytes = 0;                 // of its images
    std::size_t started = 0;                 // images started
    std::size_t finished = 0;                // images finished
    std::size_t listed = 0;                  // images listed by the pages seen so far
    // The image kinds of the product (variant 0) and of each colour variant
    // whose count is in listed.
    std::set<std::pair<std::size_t, ImageKind>> kinds_counted;
    // Long transfers in flight, by variant, kind and number: the bytes so
    // far and the whole length (0 while unknown).
    std::map<std::tuple<std::size_t, ImageKind, std::size_t>, std::pair<std::uint64_t, std::uint64_t>> in_flight;
  };
  // Adds what a line counts to t: its product and, unless an earlier line
  // has its folder, its images and bytes. True for a product settled.
  static bool count_line(const Line& l, RunTotals& t);
  Line* find(std::size_t line);
  // The failure of a line; its first is the line's reason.
  void add_failure(Line& line, FailedItem item);
  void settle(Line& line);
  // Without keep_settled_: folds the settled lines at the front away.
  void fold_settled();
  RunTotals totals_locked(Clock::time_point now) const;

  const bool keep_settled_;
  mutable std::mutex mutex_;
  // A deque: a long list grows by blocks, without a copy of all it holds.
  std::deque<Line> lines_;
  RunTotals folded_;  // the counts of the lines folded away
  std::vector<FailedItem> failures_;
  std::size_t failures_not_kept_ = 0;
  std::vector<RecordFailure> record_failures_;
  std::unordered_set<std::size_t> product_folders_;  // hashes of the lines' folders
  std::uint64_t version_ = 0;
  std::uint64_t bytes_ = 0;            // of the images finished
  std::uint64_t in_flight_bytes_ = 0;  // of the long transfers not yet finished
  std::uint64_t fetched_ = 0;
  std::size_t retries_ = 0;
  bool started_ = false;
  Clock::time_point start_{};
  Clock::time_point end_{};
  bool finished_ = false;
  bool stopped_ = false;
  bool save_failed_ = false;
  std::size_t current_ = 0;
  int verifying_ = 0;  // check pages waiting for the user
  // (time, bytes fetched so far), for the speed.
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

}  // namespace skupix
