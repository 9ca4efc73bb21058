// SPDX-License-Identifier: MIT
// Everything one download run works with, passed down from the worker to
// page analysis and image storage: the host, pause and stop, the site
// settings as they were when the run started, and the HTTP client.
// Worker thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "http/http_request.h"
#include "pipeline/retry_policy.h"
#include "pipeline/run_host.h"
#include "pipeline/site_settings.h"
#include "pipeline/worker_control.h"
#include "text/text.h"

namespace skupix {

// The most a page may bring, and an image; a larger response is a failed
// request, so a hostile server cannot fill the memory or the disk.
inline constexpr std::uint64_t kPageBodyLimit = std::uint64_t{32} << 20;
inline constexpr std::uint64_t kImageBodyLimit = std::uint64_t{256} << 20;
// The most an image's whole transfer may take (a page's is the HTTP room's
// default of 5 minutes), so a body that trickles in just above the speed
// floor cannot hold a transfer for hours.
inline constexpr int kImageDeadlineSeconds = 30 * 60;

// The program's own folders a run writes into.
struct RunFolders {
  Text data;          // the folder of the page dump file "lswb.txt"
  Text default_save;  // the save folder when the host gives none
};

class RunContext {
 public:
  RunContext(RunHost& host, WorkerControl& control, SiteSettings site, HttpClient& http, RunFolders folders);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  RunHost& host() { return host_; }
  const SiteSettings& site() const { return site_; }
  HttpClient& http() { return http_; }
  const RunFolders& folders() const { return folders_; }
  // The extra CA file in this system's path form, empty for none.
  const std::string& ca_file() const { return ca_file_; }
  // The cookies file in this system's path form, empty for none.
  const std::string& cookie_file() const { return cookie_file_; }

  // Where a step begins: waits while the run is paused; false once it is
  // stopped, and from then on always false.
  bool checkpoint();
  // Waits up to ms (a retry's pause); returns at once on a stop. A
  // checkpoint follows: false when stopped.
  bool wait_for(int ms);
  // True once a checkpoint (also one inside a transfer) has seen the stop.
  bool stopped() const { return stopped_; }
  // A checkpoint, then the text to the host's log. False when stopped.
  bool log(std::string_view text);
  void report(const ProgressEvent& event) {
    if (event.type == ProgressEvent::Type::ProductStarted) line_ = event.line;
    host_.progress(event);
  }
  // The address line of the product being handled: that of the last
  // ProductStarted report, 0 before the first.
  std::size_t line() const { return line_; }
  // The save folder as the host gives it, or the default one.
  Text save_folder();
  // A write failed for a reason that every later write shares (a full disk,
  // quota or read-only file system, see storage_exhausted): the log says
  // so, the host hears of it, and the run stops as a stop does.
  void save_failed();

  // Request arguments with this run's CA file, client and checkpoint.
  HttpRequestArgs request_args(int timeout_seconds);

  // How the pauses between retries are drawn.
  const RetryTiming& retry_timing() const { return retry_timing_; }
  void set_retry_timing(RetryTiming timing) { retry_timing_ = std::move(timing); }

 private:
  RunHost& host_;
  WorkerControl& control_;
  SiteSettings site_;
  HttpClient& http_;
  RunFolders folders_;
  std::string ca_file_;
  std::string cookie_file_;
  bool stopped_ = false;
  std::size_t line_ = 0;
  RetryTiming retry_timing_;
};

}  // namespace skupix
