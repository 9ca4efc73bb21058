// SPDX-License-Identifier: MIT
// skupix-cli: the one-key download of the window, without a window. The run
// reads the options given, the run log goes to standard output, and Ctrl-C
// stops the run as the stop button does.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "app/settings.h"
#include "app/worker_thread.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/demo_shop.h"
#include "fs/files.h"
#include "http/http_request.h"
#include "pipeline/run_host.h"
#include "pipeline/site_settings.h"
#include "text/gbk.h"

namespace skupix {
namespace {

constexpr int kExitFinished = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadArgument = 2;
constexpr int kExitSaveFailed = 3;
constexpr int kExitInterrupted = 130;

// Writes log texts to standard output: GBK unchanged, or UTF-8 with CR LF
// made LF. Called from the UI-side thread and from the worker.
class LogWriter {
 public:
  explicit LogWriter(LogEncoding encoding) : encoding_(encoding) {}

  void write(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (encoding_ == LogEncoding::Gbk) {
      std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
      // A CR at the end of one text may pair with an LF at the start of the
      // next, so it is held back until the next text shows.
      std::string gbk_text = held_cr_ ? "\r" : "";
      held_cr_ = false;
      gbk_text += text;
      if (!gbk_text.empty() && gbk_text.back() == '\r') {
        gbk_text.pop_back();
        held_cr_ = true;
      }
      const std::string utf8 = gbk_to_utf8(gbk_text);
      std::string out;
      out.reserve(utf8.size());
      for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
        out += utf8[i];
      }
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
    std::fflush(stdout);
  }

  void finish() {
    std::lock_guard lock(mutex_);
    if (held_cr_) std::fputc('\r', stdout);
    held_cr_ = false;
    std::fflush(stdout);
  }

  // A message for standard error in the log's encoding.
  std::string for_terminal(const Text& gbk_text) const {
    return encoding_ == LogEncoding::Gbk ? gbk_text : gbk_to_utf8(gbk_text);
  }

 private:
  std::mutex mutex_;
  LogEncoding encoding_;
  bool held_cr_ = false;
};

// What a run reads, fixed by the command line; the log goes to the writer.
// Called on the worker thread.
class CliHost final : public RunHost {
 public:
  explicit CliHost(LogWriter& log) : log_(log) {}

  Text address_text() override { return addresses; }
  Text pattern_text() override { return patterns; }
  Text save_folder() override { return save_dir; }
  bool attribute_images() override { return attribute; }
  bool description_images() override { return description; }
  bool colour_variants() override { return variants; }
  int jobs() override { return transfers; }
  void log(std::string_view text) override { log_.write(text); }
  void run_finished() override {}
  void save_failed(const Text&) override { save_failed_ = true; }
  bool run_save_failed() const { return save_failed_; }

  // Set before the run starts.
  Text addresses;
  Text patterns;
  Text save_dir;
  bool attribute = true;
  bool description = true;
  bool variants = false;
  int transfers = kDefaultJobs;

 private:
  LogWriter& log_;
  std::atomic<bool> save_failed_{false};
};

int bad_argument(const std::string& message) {
  std::cerr << "skupix-cli: " << message << '\n';
  return kExitBadArgument;
}

bool read_whole_file(const std::string& path, std::string& out) {
  if (path == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  // Only a regular file: a FIFO or a device would hold the start for ever.
  return read_regular_file(path_from_utf8(path), out);
}

// A native path (UTF-8 on this system) as the GBK text a control holds.
Text path_text(const std::string& native) { return utf8_to_gbk(native); }

// Starts the run as the one-key button does and waits for its end or for
// Ctrl-C, which this thread takes (cli/console.h), so the stop runs here.
int run_download(CliHost& host, LogWriter& log, const SiteSettings& site, const RunFolders& folders) {
  if (host.addresses.empty()) {
    // The message box of the window becomes a line on standard error.
    std::fflush(stdout);
    std::cerr << log.for_terminal(gbk("请输入网址")) << '\n';
    return kExitBadArgument;
  }
  host.log(run_starting_text());
  WorkerThread run(host, site, folders);
  host.log(run_started_text());
  run.release();

  // The run's end shows as the worker thread returning; polling every 10 ms
  // lets the tool exit promptly without a channel back from the worker.
  bool interrupted = false;
  while (!run.returned()) {
    if (wait_for_interrupt(10)) {
      run.stop();
      host.log(run_stopped_text());
      interrupted = true;
      break;
    }
  }
  run.join();
  log.finish();
  if (interrupted) return kExitInterrupted;
  return host.run_save_failed() ? kExitSaveFailed : kExitFinished;
}

SiteSettings with_site_options(SiteSettings site, const CliOptions& o) {
  if (o.page_host) site.product_page_host = *o.page_host;
  if (o.image_domain) site.image_host_domain = *o.image_domain;
  if (o.ca_file) site.ca_file = path_text(*o.ca_file);
  return site;
}

int run_cli(const CliOptions& o, LogWriter& log) {
  Text box;
  if (o.input_file) {
    std::string bytes;
    if (!read_whole_file(*o.input_file, bytes)) return bad_argument("cannot read the address file " + *o.input_file);
    box = address_box_text_from_bytes(std::move(bytes));
  } else {
    box = address_box_text(o.addresses);
  }
  std::string patterns;
  if (o.patterns_file && !read_whole_file(*o.patterns_file, patterns)) {
    return bad_argument("cannot read the pattern file " + *o.patterns_file);
  }
  if (o.ca_file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_from_utf8(*o.ca_file), ec))
      return bad_argument("cannot read the CA file " + *o.ca_file);
  }

  // The window's start-up: save folder, options and patterns from the files
  // beside the program, and the [站点] section.
  block_interrupt();
  const ProgramFiles files = ProgramFiles::beside_program();
  const StartupSettings startup = load_startup_settings(files);
  const SiteSettings site = with_site_options(load_site_settings(files.settings_file), o);

  CliHost host(log);
  host.save_dir = o.save_dir ? path_text(*o.save_dir) : startup.save_folder;
  host.patterns = o.patterns_file ? to_text(patterns) : startup.patterns;
  host.attribute = o.attribute.value_or(startup.attribute_images);
  host.description = o.description.value_or(startup.description_images);
  host.variants = o.variants;
  host.transfers = o.jobs.value_or(startup.jobs);
  host.addresses = box;
  return run_download(host, log, site, {files.folder, files.default_save_folder});
}

struct SavedFiles {
  std::size_t count = 0;
  std::uintmax_t bytes = 0;
};

// The files under dir written since `since`.
SavedFiles files_written_since(const std::filesystem::path& dir, std::filesystem::file_time_type since) {
  SavedFiles saved;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec) || it->last_write_time(fec) < since) continue;
    ++saved.count;
    saved.bytes += it->file_size(fec);
  }
  return saved;
}

int run_demo(const CliOptions& o, LogWriter& log) {
  std::string patterns;
  if (o.patterns_file && !read_whole_file(*o.patterns_file, patterns)) {
    return bad_argument("cannot read the pattern file " + *o.patterns_file);
  }
  std::error_code ec;
  std::filesystem::create_directories(path_from_utf8(o.demo_dir), ec);
  const std::filesystem::path dir = std::filesystem::absolute(path_from_utf8(o.demo_dir), ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    std::cerr << "skupix-cli: cannot create the folder " << o.demo_dir << '\n';
    return kExitFailure;
  }

  block_interrupt();
  DemoShop shop;
  if (!shop.start()) {
    std::cerr << "skupix-cli: the sample shop could not start\n";
    return kExitFailure;
  }
  const auto started = std::chrono::steady_clock::now();
  const auto since = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);

  SiteSettings site;
  site.product_page_host = shop.product_page_host();
  site.image_host_domain = shop.image_host_domain();
  site.ca_file = path_text(shop.ca_file());

  // Every kind of image and every colour variant, with the default patterns
  // unless a pattern file is given; the settings beside the program are not
  // consulted, so the demo gives the same result everywhere.
  CliHost host(log);
  host.save_dir = path_text(path_to_utf8(dir));
  host.patterns = to_text(patterns);
  host.attribute = o.attribute.value_or(true);
  host.description = o.description.value_or(true);
  host.variants = true;
  host.transfers = o.jobs.value_or(kDefaultJobs);
  const std::vector<Text> addresses = shop.product_addresses();
  for (const Text& address : addresses) host.addresses += host.addresses.empty() ? address : "\r\n" + address;

  const ProgramFiles files = ProgramFiles::beside_program();
  const int status = run_download(host, log, site, {files.folder, files.default_save_folder});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  shop.stop();

  const SavedFiles saved = files_written_since(dir, since);
  char summary[512];
  std::snprintf(summary, sizeof summary,
                "\n\nskupix demo: %zu products, %zu images, %ju bytes, %.2f seconds, saved in %s\n", addresses.size(),
                saved.count, saved.bytes, seconds, path_to_utf8(dir).c_str());
  std::fputs(summary, stdout);
  std::fflush(stdout);
  return status;
}

int cli_main(int argc, char** argv) {
  const std::vector<std::string> args = program_arguments(argc, argv);
  const CliParse parsed = parse_cli_options(args);
  if (!parsed.error.empty()) return bad_argument(parsed.error);
  const CliOptions& o = parsed.options;
  if (o.help) {
    std::cout << cli_usage();
    return kExitFinished;
  }
  if (o.version) {
    std::cout << "skupix-cli " << SKUPIX_VERSION << '\n';
    return kExitFinished;
  }

  http_global_init();
  LogWriter log(o.log_encoding);
  return o.demo ? run_demo(o, log) : run_cli(o, log);
}

}  // namespace
}  // namespace skupix

int main(int argc, char** argv) { return skupix::cli_main(argc, argv); }
