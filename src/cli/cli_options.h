// SPDX-License-Identifier: MIT
// The command line of skupix-cli, parsed without side effects.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_schema.h"
#include "pipeline/run_options.h"
#include "text/text.h"

namespace skupix {

enum class LogEncoding { Utf8, Gbk };

struct CliOptions {
  std::vector<std::string> addresses;        // ADDRESS arguments, as given
  std::optional<std::string> input_file;     // -i FILE; "-" is standard input
  std::optional<std::string> patterns_file;  // -p, --patterns
  bool variants = false;                     // --variants
  // The options of the settings table's rows (-o, --jobs, --attribute,
  // --page-host, ...) as given: a flag as the settings file writes it (真 or
  // 假, GBK), a number in digits, a text or path in the system's encoding.
  std::map<Setting, std::string> settings;
  std::vector<std::string> connect_to;     // --connect-to HOST1:PORT1:HOST2:PORT2, in the order given
  std::optional<std::string> report_file;  // --report FILE.csv
  LogEncoding log_encoding = LogEncoding::Utf8;
  bool quiet = false;     // --quiet: no progress line on standard error
  bool headless = false;  // --headless: the browser without a window
  bool sign_in = false;   // --sign-in: the shop's sign-in page in the browser, instead of a run
  bool demo = false;      // --demo [DIR]
  std::string demo_dir = "skupix-demo";
  bool help = false;
  bool version = false;

  // The value given for a setting, or nothing.
  std::optional<std::string> setting(Setting s) const {
    const auto it = settings.find(s);
    return it == settings.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

struct CliParse {
  CliOptions options;
  std::string error;  // one line naming the bad argument; empty on success
};

CliParse parse_cli_options(const std::vector<std::string>& args);
std::string cli_usage();

// The address lines of text that comes in pieces (the bytes of -i), cut
// and trimmed as the window's address box has them (pipeline/run_options.h:
// lines end at CR LF, LF or a lone CR, blanks around each line go, an
// empty line is an empty entry, a final line break ends the last line).
// Every line is converted from UTF-8 to GBK after a BOM at the start (which
// is dropped); without one, each line that holds a byte of 0x80 or more and
// is valid UTF-8.
class AddressLineReader {
 public:
  void feed(std::string_view bytes);
  // The end of the text.
  void finish();
  // The lines complete so far, in order; the caller takes them.
  std::deque<Text>& ready() { return ready_; }
  // Whether any text came besides a BOM.
  bool any_text() const { return text_; }

 private:
  void cut(std::string_view bytes);
  void take(Text line);
  AddressLineCutter cutter_;
  std::deque<Text> ready_;
  std::string head_;  // the first bytes, while they may be a BOM's start
  bool start_known_ = false;
  bool utf8_ = false;  // the text started with a BOM
  bool text_ = false;
};

// The lines of the bytes of -i as a whole, or of the ADDRESS arguments, each
// one after the first starting a line of its own. Nothing when there is no
// text at all (the box would be empty); a text of blanks has no lines.
std::optional<TextArray> address_lines_from_bytes(std::string_view bytes);
std::optional<TextArray> address_lines(const std::vector<std::string>& addresses);

}  // namespace skupix
