// SPDX-License-Identifier: MIT
// Everything one download run works with, passed down from the worker to
// page analysis and image storage: the run's options, the host it reports
// to, pause and stop, the HTTP client, the transfers and the clock.
// Worker thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "http/http_request.h"
#include "pipeline/retry_policy.h"
#include "pipeline/run_host.h"
#include "pipeline/run_options.h"
#include "pipeline/transfers.h"
#include "pipeline/worker_control.h"
#include "site/site_profile.h"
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
// A main video may bring up to 2 GiB, and take as much longer.
inline constexpr std::uint64_t kVideoBodyLimit = std::uint64_t{2} << 30;
inline constexpr int kVideoDeadlineSeconds =
    static_cast<int>(kImageDeadlineSeconds * (kVideoBodyLimit / kImageBodyLimit));

class RunContext {
 public:
  RunContext(RunOptions options, RunHost& host, WorkerControl& control, HttpClient& http);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  const RunOptions& options() const { return options_; }
  RunHost& host() { return host_; }
  const SiteSettings& site() const { return options_.site; }
  // The site profiles of the run, with the site settings as overrides.
  const SiteCatalog& sites() const { return sites_; }
  HttpClient& http() { return http_; }
  const RunFolders& folders() const { return options_.folders; }
  // The extra CA file in this system's path form, empty for none.
  const std::string& ca_file() const { return ca_file_; }
  // The cookies file in this system's path form, empty for none.
  const std::string& cookie_file() const { return cookie_file_; }

  // Where a step begins: waits while the run is paused; false once it is
  // stopped, and from then on always false.
  bool checkpoint();
  // Waits up to ms on the run's clock (a retry's pause); returns at once on
  // a stop. A checkpoint follows: false when stopped.
  bool wait_for(int ms);
  // True once a checkpoint (also one inside a transfer) has seen the stop.
  bool stopped() const { return stopped_; }
  // The run's pause and stop, for threads that work for the run beside
  // the worker (WorkerControl::helper_checkpoint).
  WorkerControl& control() { return control_; }
  // A checkpoint, then the text to the host's log. False when stopped.
  bool log(std::string_view text);
  void report(const ProgressEvent& event) { host_.progress(event); }
  // The save folder of the options, or the default one.
  Text save_folder() const;
  // A write failed for a reason that every later write shares (a full disk,
  // quota or read-only file system, see storage_exhausted): the log says
  // so, the host hears of it, and the run stops as a stop does.
  void save_failed();

  // Writes a file the run keeps besides the images (the page dump, an
  // information file, the report). A failure is reported as RecordFailed
  // and the run goes on.
  void write_record(const Text& path, std::string_view bytes);

  // Request arguments with this run's CA file, client and checkpoint.
  HttpRequestArgs request_args(int timeout_seconds);

  // How the pauses between retries are drawn.
  const RetryTiming& retry_timing() const { return retry_timing_; }
  void set_retry_timing(RetryTiming timing) { retry_timing_ = std::move(timing); }

  // The clock of the run's timers and waits; the system's unless set. The
  // clock must outlive the run.
  RunClock& clock() const { return *clock_; }
  void set_clock(RunClock& clock) { clock_ = &clock; }
  // The transfers of the run's requests: the transfer engine's unless a
  // maker is set (connections_per_origin as engine_transfers takes it).
  using TransfersMaker = std::function<std::unique_ptr<Transfers>(int connections_per_origin)>;
  std::unique_ptr<Transfers> make_transfers(int connections_per_origin) const;
  void set_transfers(TransfersMaker maker) { make_transfers_ = std::move(maker); }

 private:
  RunOptions options_;
  SiteCatalog sites_;
  RunHost& host_;
  WorkerControl& control_;
  HttpClient& http_;
  std::string ca_file_;
  std::string cookie_file_;
  bool stopped_ = false;
  RetryTiming retry_timing_;
  RunClock* clock_ = &system_run_clock();
  TransfersMaker make_transfers_;
};

}  // namespace skupix
