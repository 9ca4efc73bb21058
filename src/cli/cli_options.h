// SPDX-License-Identifier: MIT
// The command line of skupix-cli, parsed without side effects.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_schema.h"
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

// The address lines of the bytes of -i, or of the ADDRESS arguments (each
// one starting a line of its own), as the window's address box would hold
// them pasted: UTF-8 (a BOM at the start, or valid UTF-8 holding a byte of
// 0x80 or more) converted to GBK; blanks at the start and the end of the
// whole text dropped; lines ending at LF or CR LF, a final line break ending
// the last line; an empty line kept as an empty entry. Nothing when there is
// no text at all (the box would be empty); a text of blanks has no lines.
std::optional<TextArray> address_lines_from_bytes(std::string_view bytes);
std::optional<TextArray> address_lines(const std::vector<std::string>& addresses);

}  // namespace skupix
