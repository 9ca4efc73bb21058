// SPDX-License-Identifier: MIT
// The command line of skupix-cli, parsed without side effects.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace skupix {

enum class LogEncoding { Utf8, Gbk };

struct CliOptions {
  std::vector<std::string> addresses;        // ADDRESS arguments, as given
  std::optional<std::string> input_file;     // -i FILE; "-" is standard input
  std::optional<std::string> save_dir;       // -o, --save-dir
  std::optional<std::string> patterns_file;  // -p, --patterns
  bool variants = false;                     // --variants
  std::optional<bool> attribute;             // --attribute / --no-attribute
  std::optional<bool> description;           // --description / --no-description
  std::optional<std::string> page_host;      // --page-host HOST[:PORT]
  std::optional<std::string> image_domain;   // --image-domain DOMAIN
  std::optional<std::string> ca_file;        // --ca-file FILE
  std::optional<int> jobs;                   // -j, --jobs N: transfers at once, 1..16
  std::optional<bool> detail_description;    // --detail-description / --no-detail-description
  std::optional<std::string> cookies;        // --cookies FILE
  std::optional<std::string> user_agent;     // --user-agent TEXT
  std::vector<std::string> connect_to;       // --connect-to HOST1:PORT1:HOST2:PORT2, in the order given
  std::optional<int> retries;                // --retries N: 0..10
  bool skip_existing = false;                // --skip-existing
  bool metadata = false;                     // --metadata
  std::optional<std::string> report_file;    // --report FILE.csv
  LogEncoding log_encoding = LogEncoding::Utf8;
  bool quiet = false;  // --quiet: no progress line on standard error
  bool demo = false;   // --demo [DIR]
  std::string demo_dir = "skupix-demo";
  bool help = false;
  bool version = false;
};

struct CliParse {
  CliOptions options;
  std::string error;  // one line naming the bad argument; empty on success
};

CliParse parse_cli_options(const std::vector<std::string>& args);
std::string cli_usage();

// The address box text from the ADDRESS arguments or the bytes of -i: lines
// joined by CR LF, bare LF made CR LF, UTF-8 (a BOM, or valid UTF-8 holding a
// byte of 0x80 or more) converted to GBK.
std::string address_box_text(const std::vector<std::string>& addresses);
std::string address_box_text_from_bytes(std::string bytes);

}  // namespace skupix
