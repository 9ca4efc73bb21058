// SPDX-License-Identifier: MIT
// skupix-cli: the one-key download of the window, without a window. The run
// reads the options given, the run log goes to standard output, and Ctrl-C
// (or a closed terminal, or termination) stops the run as the stop button
// does.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/run_session.h"
#include "app/run_summary.h"
#include "app/settings.h"
#include "cli/address_input.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/demo_shop.h"
#include "cli/run_report.h"
#include "fs/atomic_file.h"
#include "fs/files.h"
#include "http/http_request.h"
#include "pipeline/browser_source.h"
#include "pipeline/run_host.h"
#include "pipeline/run_options.h"
#include "site/site_profile.h"
#include "text/gbk.h"

namespace skupix {
namespace {

constexpr int kExitFinished = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadArgument = 2;
constexpr int kExitSomethingFailed = 3;
constexpr int kExitInterrupted = 130;  // Ctrl-C; other requests to end carry their own

// Writes log texts to standard output: GBK unchanged, or UTF-8 with CR LF
// made LF. On a terminal the bytes a page put into the log could be taken
// for commands (a title that sets the window's name or clears the screen),
// so there every control character but the line breaks is written out as
// "\xNN"; a file or a pipe gets the log's bytes as they are. Called from
// the UI-side thread and from the worker.
class LogWriter {
 public:
  LogWriter(LogEncoding encoding, bool terminal) : encoding_(encoding), escape_(terminal) {}

  void write(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (encoding_ == LogEncoding::Gbk && !escape_) {
      put_log(text);
      return;
    }
    // A CR at the end of one text may pair with an LF at the start of the
    // next, so it is held back until the next text shows.
    std::string gbk_text = held_cr_ ? "\r" : "";
    held_cr_ = false;
    gbk_text += text;
    if (!gbk_text.empty() && gbk_text.back() == '\r') {
      gbk_text.pop_back();
      held_cr_ = true;
    }
    if (escape_) gbk_text = escape_controls(gbk_text, "\r\n");
    if (encoding_ == LogEncoding::Gbk) {
      put_log(gbk_text);
      return;
    }
    const std::string utf8 = gbk_to_utf8(gbk_text);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
      out += utf8[i];
    }
    put_log(out);
  }

  void finish() {
    std::lock_guard lock(mutex_);
    if (held_cr_) held_line_ += escape_ ? "\\x0d" : "\r";
    held_cr_ = false;
    erase_progress();
    std::fwrite(held_line_.data(), 1, held_line_.size(), stdout);
    held_line_.clear();
    std::fflush(stdout);
  }

  // Keeps a progress line on standard error from now on. When standard
  // output is a terminal too, the log is written a whole line at a time, so
  // that the progress line always sits below the last complete log line.
  void enable_progress() {
    std::lock_guard lock(mutex_);
    progress_ = true;
    shared_terminal_ = stdout_is_terminal();
  }
  bool progress_enabled() {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  // Rewrites the progress line in place; line is GBK.
  void show_progress(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (!progress_) return;
    progress_line_ = for_terminal(line, {});
    draw_progress();
  }
  // Removes the progress line for good.
  void end_progress() {
    std::lock_guard lock(mutex_);
    erase_progress();
    progress_ = false;
  }

  // A message for standard error in the log's encoding, every control
  // character but the line break kept written out as "\xNN".
  std::string for_terminal(const Text& gbk_text, std::string_view kept = "\n") const {
    const Text safe = escape_controls(gbk_text, kept);
    return encoding_ == LogEncoding::Gbk ? safe : gbk_to_utf8(safe);
  }

 private:
  // Standard output gets the bytes of the log unchanged; only the moments
  // they are written differ while a progress line shares the terminal.
  void put_log(std::string_view bytes) {
    if (!progress_ || !shared_terminal_) {
      std::fwrite(bytes.data(), 1, bytes.size(), stdout);
      std::fflush(stdout);
      return;
    }
    held_line_ += bytes;
    const std::size_t end = held_line_.rfind('\n');
    if (end == std::string::npos) return;
    erase_progress();
    std::fwrite(held_line_.data(), 1, end + 1, stdout);
    std::fflush(stdout);
    held_line_.erase(0, end + 1);
    draw_progress();
  }
  void draw_progress() {
    if (progress_line_.empty()) return;
    const std::string out = "\r" + progress_line_ + "\x1b[K";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    progress_shown_ = true;
  }
  void erase_progress() {
    if (!progress_shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    progress_shown_ = false;
  }

  std::mutex mutex_;
  LogEncoding encoding_;
  bool escape_;  // standard output is a terminal
  bool held_cr_ = false;
  bool progress_ = false;
  bool shared_terminal_ = false;
  bool progress_shown_ = false;
  std::string progress_line_;  // in the terminal's encoding
  std::string held_line_;      // log bytes after the last line break, while the terminal is shared
};

// What a run reports: the log goes to the writer, the progress events to
// the summary. Called on the worker thread.
class CliHost final : public RunHost {
 public:
  explicit CliHost(LogWriter& log) : log_(log) {}

  void log(std::string_view text) override { log_.write(text); }
  void run_finished() override {}
  void progress(const ProgressEvent& event) override { summary.add(event); }
  void save_failed(const Text&) override { save_failed_ = true; }
  bool run_save_failed() const { return save_failed_; }

  // Lines are folded into the totals once settled: a list of any length
  // costs the same.
  RunSummary summary{false};

 private:
  LogWriter& log_;
  std::atomic<bool> save_failed_{false};
};

// message: UTF-8, as the arguments it names.
int bad_argument(const std::string& message) {
  std::cerr << "skupix-cli: " << escape_utf8_controls(message) << '\n';
  return kExitBadArgument;
}

[[nodiscard]] bool read_whole_file(const std::string& path, std::string& out) {
  if (path == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  // Only a regular file: a FIFO or a device would hold the start for ever.
  return read_regular_file(path_from_utf8(path), out);
}

// A native path (UTF-8 on this system) as the GBK text a control holds.
Text path_text(const std::string& native) { return utf8_to_gbk(native); }

// Why the report could not be written where --report names it, empty when
// it could: the run's last step should not be the first to find out. The
// report replaces a regular file by way of a temporary one beside it, so
// that is tried and removed again.
std::string report_target_problem(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path_from_utf8(path), ec);
  if (std::filesystem::is_directory(status)) return "it is a folder";
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return "not a regular file";
  AtomicFile probe(path_text(path));
  if (!probe.open()) return std::strerror(probe.error() != 0 ? probe.error() : EIO);
  probe.abandon();
  return {};
}

// The report's target checked; false after the message for a bad one.
[[nodiscard]] bool report_target_usable(const CliOptions& o, int& status) {
  if (!o.report_file) return true;
  const std::string problem = report_target_problem(*o.report_file);
  if (problem.empty()) return true;
  status = bad_argument("cannot write the report file " + *o.report_file + ": " + problem);
  return false;
}

// Starts the run as the one-key button does and waits for its end or for
// Ctrl-C or another request to end, which this thread takes
// (cli/console.h), so the stop runs here.
int run_download(LogWriter& log, RunOptions options) {
  RunSession session([&log](std::string_view text) { log.write(text); });
  const auto host = std::make_shared<CliHost>(log);
  session.start(std::move(options), host);

  // The run's end shows as its thread returning; polling every 10 ms lets
  // the tool exit promptly without a channel back from the worker.
  int interrupted = 0;  // the exit status a request to end asks for
  // The progress line is redrawn at most ten times a second.
  auto next_draw = std::chrono::steady_clock::now();
  while (session.running()) {
    if ((interrupted = wait_for_interrupt(10)) != 0) {
      session.stop();
      break;
    }
    if (log.progress_enabled() && std::chrono::steady_clock::now() >= next_draw) {
      next_draw = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      log.show_progress(progress_line_text(host->summary.totals(), terminal_columns() - 1));
    }
  }
  session.wait();
  log.finish();
  log.end_progress();
  host->summary.finish(interrupted != 0 || host->run_save_failed());
  std::fflush(stdout);
  std::fputs(log.for_terminal(summary_text(host->summary)).c_str(), stderr);
  std::fflush(stderr);
  if (interrupted != 0) return interrupted;
  // A full or read-only disk stopped the run: that is a failure too.
  if (host->run_save_failed()) return kExitSomethingFailed;
  return host->summary.all_succeeded() ? kExitFinished : kExitSomethingFailed;
}

// The browser of the options could not start: the reason, and exit 1.
int browser_problem(const browser::Status& st) {
  std::cerr << "skupix-cli: " << st.message << '\n';
  return kExitFailure;
}

// Opens the shop's sign-in page in the browser and waits until the user has
// signed in there, closed it, or pressed Ctrl-C.
int run_sign_in(const RunOptions& run) {
  if (const browser::Status st = check_browser(run); !st.ok()) return browser_problem(st);
  std::cerr << "skupix-cli: sign in to the shop in the browser; this ends once you have, or when the browser is "
               "closed (Ctrl-C gives up)\n";
  int interrupted = 0;  // the exit status a request to end asks for
  const browser::Status st = sign_in_to_shop(run, [&interrupted] {
    if (interrupted == 0) interrupted = wait_for_interrupt(0);
    return interrupted == 0;
  });
  switch (st.error) {
    case browser::BrowserError::None:
      std::cerr << "skupix-cli: signed in\n";
      return kExitFinished;
    case browser::BrowserError::Stopped:
      return interrupted != 0 ? interrupted : kExitInterrupted;
    case browser::BrowserError::Closed:
    case browser::BrowserError::Gone:
      std::cerr << "skupix-cli: the browser was closed before the sign-in ended\n";
      return kExitFailure;
    default:
      return browser_problem(st);
  }
}

// The settings given on the command line over values: a path converted to
// the settings file's GBK.
void apply_cli_settings(const CliOptions& o, SettingValues& values) {
  for (const auto& [setting, value] : o.settings) {
    values.set(setting, setting_row(setting).type == SettingType::Path ? path_text(value) : Text(value));
  }
}

int run_cli(const CliOptions& o, LogWriter& log) {
  // The addresses of -i are read as the run goes; whether there are any
  // is known once the first bytes have come (a pipe may take its time, and
  // Ctrl-C still ends the program then).
  std::shared_ptr<AddressSource> addresses;
  std::shared_ptr<AddressStream> stream;
  if (o.input_file) {
    stream = AddressStream::open(*o.input_file);
    if (!stream) return bad_argument("cannot read the address file " + *o.input_file);
    if (stream->has_text()) {
      addresses = stream;
    } else if (stream->error() != 0) {
      return bad_argument("cannot read the address file " + *o.input_file);
    }
  } else if (std::optional<TextArray> lines = address_lines(o.addresses)) {
    addresses = address_list(std::move(*lines));
  }
  std::string patterns;
  if (o.patterns_file && !read_whole_file(*o.patterns_file, patterns)) {
    return bad_argument("cannot read the pattern file " + *o.patterns_file);
  }
  if (const auto ca_file = o.setting(Setting::CaFile)) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_from_utf8(*ca_file), ec))
      return bad_argument("cannot read the CA file " + *ca_file);
  }
  if (int status = 0; !report_target_usable(o, status)) return status;

  // The window's start-up: every setting of the files beside the program,
  // under the options given.
  block_interrupt();
  const ProgramFiles files = ProgramFiles::beside_program();
  SettingValues values = load_settings(files);
  apply_cli_settings(o, values);
  RunOptions run;
  apply_settings(values, run);
  if (!o.connect_to.empty()) run.site.connect_to = o.connect_to;
  // Only the path is named: nothing of the file's content reaches a message.
  if (!cookie_file_readable(run.site.cookie_file)) {
    return bad_argument("cannot read the cookies file " + gbk_to_utf8(run.site.cookie_file));
  }
  run.headless = o.headless;
  if (o.sign_in) return run_sign_in(run);
  const Text save_folder = run.save_folder.empty() ? files.default_save_folder : run.save_folder;
  if (const int error = save_folder_error(save_folder); error != 0) {
    return bad_argument("cannot make the save folder " + gbk_to_utf8(save_folder) + ": " + std::strerror(error));
  }

  if (!addresses) {
    // The message box of the window becomes a line on standard error.
    std::fflush(stdout);
    std::cerr << log.for_terminal(gbk("请输入网址")) << '\n';
    return kExitBadArgument;
  }
  run.addresses = std::move(addresses);
  run.patterns = o.patterns_file ? to_text(patterns) : read_pattern_file(files);
  run.colour_variants = o.variants;
  if (o.report_file) run.report_file = path_text(*o.report_file);
  run.folders = {files.folder, files.default_save_folder};
  if (run.use_browser) {
    if (const browser::Status st = check_browser(run); !st.ok()) return browser_problem(st);
  }
  const int status = run_download(log, std::move(run));
  if (stream && stream->error() != 0) {
    // The run ended with the lines read until then.
    std::cerr << "skupix-cli: the address file " << escape_utf8_controls(*o.input_file)
              << " could not be read to its end: " << std::strerror(stream->error()) << '\n';
    return status == kExitFinished ? kExitSomethingFailed : status;
  }
  return status;
}

struct SavedFiles {
  std::size_t count = 0;
  std::uintmax_t bytes = 0;
};

// The image files under dir written since `since`.
SavedFiles files_written_since(const std::filesystem::path& dir, std::filesystem::file_time_type since) {
  SavedFiles saved;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec) || it->last_write_time(fec) < since) continue;
    // The records beside the images are not images.
    const std::filesystem::path name = it->path().filename();
    if (name == std::filesystem::path(u8"商品信息.json") || name == ".skupix.saved") continue;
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
  if (int status = 0; !report_target_usable(o, status)) return status;
  std::error_code ec;
  std::filesystem::create_directories(path_from_utf8(o.demo_dir), ec);
  const std::filesystem::path dir = std::filesystem::absolute(path_from_utf8(o.demo_dir), ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    std::cerr << "skupix-cli: cannot create the folder " << escape_utf8_controls(o.demo_dir) << '\n';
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
  // consulted, so the demo gives the same result everywhere: the settings'
  // defaults under the options given, on the sample shop's site.
  SettingValues values;
  apply_cli_settings(o, values);
  RunOptions run;
  apply_settings(values, run);
  run.save_folder = path_text(path_to_utf8(dir));
  run.patterns = to_text(patterns);
  run.colour_variants = true;
  run.headless = o.headless;
  if (o.report_file) run.report_file = path_text(*o.report_file);
  const std::vector<Text> addresses = shop.product_addresses();
  run.addresses = address_list(addresses);
  run.site = site;
  const ProgramFiles files = ProgramFiles::beside_program();
  run.folders = {files.folder, files.default_save_folder};

  const int status = run_download(log, std::move(run));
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
  LogWriter log(o.log_encoding, stdout_is_terminal());
  if (!o.quiet && stderr_is_terminal()) log.enable_progress();
  return o.demo ? run_demo(o, log) : run_cli(o, log);
}

}  // namespace
}  // namespace skupix

int main(int argc, char** argv) { return skupix::cli_main(argc, argv); }
