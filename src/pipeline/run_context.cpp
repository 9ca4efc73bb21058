// SPDX-License-Identifier: MIT
#include "pipeline/run_context.h"

#include <utility>

#include "fs/files.h"
#include "pipeline/detail/run_log.h"

namespace skupix {

RunContext::RunContext(RunOptions options, RunHost& host, WorkerControl& control, HttpClient& http)
    : options_(std::move(options)),
      sites_(options_.site),
      host_(host),
      control_(control),
      http_(http),
      // The CA file is a GBK path like every other; libcurl needs it in the
      // form of this system.
      ca_file_(site().ca_file.empty() ? std::string() : native_path(site().ca_file).string()),
      cookie_file_(site().cookie_file.empty() ? std::string() : native_path(site().cookie_file).string()) {}

bool RunContext::checkpoint() {
  if (stopped_) return false;  // a stop is final for the run
  if (!control_.checkpoint()) stopped_ = true;
  return !stopped_;
}

bool RunContext::wait_for(int ms) {
  if (stopped_) return false;
  clock_->wait(control_, ms);
  return checkpoint();
}

bool RunContext::log(std::string_view text) {
  if (!checkpoint()) return false;
  host_.log(text);
  return true;
}

Text RunContext::save_folder() const {
  return options_.save_folder.empty() ? options_.folders.default_save : options_.save_folder;
}

void RunContext::save_failed() {
  if (stopped_) return;
  const Text folder = save_folder();
  host_.log(log_text({.what = LogLine::Kind::SaveFailed, .text = folder}));
  stopped_ = true;
  host_.save_failed(folder);
}

void RunContext::write_record(const Text& path, std::string_view bytes) {
  int error = 0;
  if (!write_file(path, bytes, error)) record_failed(path, error);
}

void RunContext::record_failed(const Text& path, int error) {
  ProgressEvent e;
  e.type = ProgressEvent::Type::RecordFailed;
  e.path = path;
  e.write_error = error;
  host_.progress(e);
}

std::unique_ptr<Transfers> RunContext::make_transfers(int connections_per_origin) const {
  if (make_transfers_) return make_transfers_(connections_per_origin);
  return engine_transfers(connections_per_origin);
}

HttpRequestArgs RunContext::request_args(int timeout_seconds) {
  HttpRequestArgs args;
  args.timeout_seconds = timeout_seconds;
  args.http_object = &http_;
  args.ca_file = ca_file_;
  args.cookie_file = cookie_file_;
  args.user_agent = site().user_agent;
  args.connect_to = site().connect_to;
  args.proceed = [this] { return checkpoint(); };
  return args;
}

}  // namespace skupix
