// SPDX-License-Identifier: MIT
#include "cli/cli_options.h"

#include <charconv>
#include <iterator>
#include <string_view>
#include <vector>

#include "text/gbk.h"

namespace skupix {

namespace {

// take() asks this first: a line of ASCII alone is the same in UTF-8 and GBK and needs no
// conversion.
bool has_high_byte(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The value of a host or domain option: non-empty, no blanks, no slash, and
// a port after the last colon made of digits only.
bool plausible_host(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    // The comparison covers the space and all control characters. Without the cast a byte of 0x80
    // or more would be negative where char is signed, and every non-ASCII name would be refused as
    // a blank.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) <= ' ') return false;
  }
  // "[::1]:443": the port follows the closing bracket of an IPv6 address.
  const std::size_t bracket = host.starts_with('[') ? host.find(']') : 0;
  if (bracket == std::string_view::npos) return false;
  // The search starts at the bracket, or at 0 without one. In "[::1]:443" the bracket is at 4 and
  // the colon found is at 5, so the port is "443" and the colons of the address are not looked at.
  const std::size_t colon = host.find(':', bracket);
  if (colon == std::string_view::npos) return true;
  // Without brackets a second colon leaves open where the host ends, so a bare "::1" is refused.
  if (bracket == 0 && host.find(':', colon + 1) != std::string_view::npos) return false;
  const std::string_view port = host.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// HOST1:PORT1:HOST2:PORT2 as libcurl reads it: an IPv6 host in brackets,
// each port empty or digits; no blanks.
bool plausible_connect_to(std::string_view entry) {
  std::vector<std::string_view> fields;
  std::size_t p = 0;
  // Each round cuts one field and steps over its colon. "a:443:[::1]:8443" gives "a", then "443"
  // from 2, then "[::1]" from 6, where the colon is looked for behind the bracket, and "8443" from
  // 12.
  for (int k = 0; k < 4; ++k) {
    std::size_t end;
    if (k == 3) {
      // The last field takes all that is left, so an extra colon ends up in it: "a:1:b:2:3" gives
      // "2:3" as the last port, which the digit check refuses.
      end = entry.size();
    } else if (p < entry.size() && entry[p] == '[') {
      const std::size_t close = entry.find(']', p);
      if (close == std::string_view::npos) return false;
      end = entry.find(':', close);
    } else {
      end = entry.find(':', p);
    }
    // Fewer than three separating colons end here, so fields holds four entries whenever the
    // checks below are reached.
    if (end == std::string_view::npos) return false;
    fields.push_back(entry.substr(p, end - p));
    p = end + 1;
  }
  for (const std::string_view f : fields) {
    for (const char c : f) {
      if (static_cast<unsigned char>(c) <= ' ' || c == '/') return false;
    }
  }
  // An empty port passes, as neither check finds anything in it: "::b:8443" stands for any host
  // and port on the left side.
  for (const std::string_view port : {fields[1], fields[3]}) {
    if (port.size() > 5) return false;
    for (const char c : port) {
      if (c < '0' || c > '9') return false;
    }
  }
  return true;
}

// The settings row an option names, and whether it is the "--no-" form of
// a flag; null for an option of no row.
const SettingRow* setting_option(std::string_view name, bool& negated) {
  for (const SettingRow& row : kSettingRows) {
    // A row without an option cannot be named on the command line. Passing over it also keeps
    // substr(2) below off an empty text, where it would throw.
    if (row.cli_option.empty()) continue;
    negated = false;
    if (name == row.cli_option || (!row.cli_short.empty() && name == row.cli_short)) return &row;
    // "--no-video" without its first five characters is "video", the same as "--video" without its
    // two dashes. A row that is not negatable leaves its "--no-" form unknown.
    if (row.cli_negatable && name.starts_with("--no-") && name.substr(5) == row.cli_option.substr(2)) {
      negated = true;
      return &row;
    }
  }
  return nullptr;
}

// An error for a value that a setting's option does not take; empty when
// the value is good.
std::string setting_value_error(const SettingRow& row, const std::string& name, const std::string& v) {
  if (row.type == SettingType::Number) {
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole text must be the number: "12x" stops before the end, an empty text and one too
    // large for an int give an error code, and a leading "+" is not taken. Both limits are
    // themselves allowed.
    if (ec != std::errc() || end != v.data() + v.size() || n < row.minimum || n > row.maximum) {
      return "bad value for " + name + ": " + v + " (" + std::to_string(row.minimum) + " to " +
             std::to_string(row.maximum) + ")";
    }
    return {};
  }
  switch (row.id) {
    case Setting::SaveFolder:
      return v.empty() ? "option " + name + " needs a folder" : "";
    case Setting::PageHost:
      return plausible_host(v) ? "" : "bad host for " + name + ": " + v;
    case Setting::ImageDomain:
      return plausible_host(v) ? "" : "bad domain for " + name + ": " + v;
    case Setting::CookieFile:
    case Setting::BrowserPath:
      return v.empty() ? "option " + name + " needs a file" : "";
    case Setting::SignInPage:
      return v.starts_with("http://") || v.starts_with("https://") ? "" : "bad address for " + name + ": " + v;
    case Setting::UserAgent:
      // A line break would end the header line, and the rest of the value would be sent as a
      // header of its own.
      return v.empty() || v.find_first_of("\r\n") != std::string::npos ? "bad value for " + name : "";
    // A setting without a rule of its own takes any value, so a new one that needs a check needs a
    // case here.
    default:
      return {};
  }
}

// True when the options name a folder, a file, a host or a text of the
// settings: the save folder or one of the site's.
bool sets_a_place(const CliOptions& o) {
  for (const auto& [setting, value] : o.settings) {
    const SettingType type = setting_row(setting).type;
    // Numbers, flags and choices do not count, so --demo can still be combined with options like
    // --jobs or --no-video.
    if (type == SettingType::Plain || type == SettingType::Path) return true;
  }
  return false;
}

}  // namespace

// The limits and defaults come from the same rows that setting_value_error checks against, so the
// help follows a change in the table by itself.
std::string cli_usage() {
  const SettingRow& jobs = setting_row(Setting::Jobs);
  const SettingRow& retries = setting_row(Setting::Retries);
  const SettingRow& page_jobs = setting_row(Setting::PageJobs);
  const SettingRow& page_interval = setting_row(Setting::PageInterval);
  // A row with 1, 16 and 4 would read "1 to 16 (default: the settings file's, else 4)".
  const auto range = [](const SettingRow& row) {
    return std::to_string(row.minimum) + " to " + std::to_string(row.maximum) +
           " (default: the settings file's, else " + std::to_string(row.default_number) + ")";
  };
  // Neighbouring literals are joined before any "+" applies, and each "+" has the std::string of
  // range() on one side. Two literals with a "+" between them would not compile.
  return "Usage: skupix-cli [options] [ADDRESS ...]\n"
         "Downloads the images of product pages into one folder per product.\n"
         "\n"
         "  -i FILE                    read the addresses from FILE, one per line (- for standard input)\n"
         "  -o, --save-dir DIR         save folder (default: the settings file's, else the program directory)\n"
         "  -p, --patterns FILE        pattern configuration (default: the pattern file beside the program)\n"
         "      --variants             also download the other colour variants of each product\n"
         "      --attribute, --no-attribute      attribute (colour) images on or off\n"
         "      --description, --no-description  description images on or off\n"
         "      --page-host HOST[:PORT]          host of the product pages\n"
         "      --image-domain DOMAIN            domain of the image host\n"
         "      --ca-file FILE         extra CA certificates (PEM) trusted for HTTPS\n"
         "  -j, --jobs N               transfers at once, " +
         range(jobs) +
         "\n"
         "      --detail-description, --no-detail-description\n"
         "                             description images from the product's description document\n"
         "      --video, --no-video    the product's main video too, into the folder 视频\n"
         "      --https-images, --no-https-images\n"
         "                             request image and video addresses over HTTPS\n"
         "      --cookies FILE         send the matching cookies of a Netscape-format cookies.txt\n"
         "      --user-agent TEXT      User-Agent of every request\n"
         "      --connect-to HOST1:PORT1:HOST2:PORT2\n"
         "                             connect to HOST2:PORT2 for HOST1:PORT1 (repeatable)\n"
         "      --retries N            retries of a failed transfer, " +
         range(retries) +
         "\n"
         "      --skip-existing        leave images that an earlier run saved whole, without a request\n"
         "      --metadata             write the product information file into each product folder\n"
         "      --report FILE.csv      write one CSV row per image of the run into FILE.csv\n"
         "      --browser, --no-browser          product pages from a browser (Chromium, Edge or Chrome)\n"
         "                             with skupix's own profile, or fetched directly\n"
         "      --browser-path FILE    the browser program (default: found in its usual places)\n"
         "      --headless             the browser without a window\n"
         "      --page-jobs N          browser pages loading at once, " +
         range(page_jobs) +
         "\n"
         "      --page-interval SECONDS          from one browser page load to the next (+-30 %), " +
         range(page_interval) +
         "\n"
         "      --sign-in              open the shop's sign-in page in the browser and wait until signed in\n"
         "      --sign-in-page ADDRESS the shop's sign-in page (default: the shop's own)\n"
         "      --log-encoding utf-8|gbk         encoding of the run log on standard output\n"
         "      --demo [DIR]           serve a sample shop on 127.0.0.1 and download it into DIR\n"
         "                             (default ./skupix-demo)\n"
         "  -q, --quiet                no progress line on standard error\n"
         "      --help                 show this help\n"
         "      --version              show the version\n"
         "\n"
         "Exit status: 0 when every product and image succeeded, 3 when the run finished but something\n"
         "failed or a full or read-only disk stopped it, 2 for a bad argument or no address, 130 after Ctrl-C,\n"
         "143, 129 and 131 after SIGTERM, SIGHUP and SIGQUIT, which stop the run as Ctrl-C does;\n"
         "with --sign-in 0 when signed in, 1 otherwise.\n"
         "SKUPIX_HOME names the program directory (settings and pattern files). As root the browser runs\n"
         "only with SKUPIX_BROWSER_NO_SANDBOX=1, without its sandbox.\n";
}

// The arguments are read once from left to right, and the first error ends the reading. The
// options are then filled in part, so the caller has to look at error before using them. --help
// and --version merely set a flag: a bad argument after them is still an error.
CliParse parse_cli_options(const std::vector<std::string>& args) {
  CliParse result;
  CliOptions& o = result.options;
  bool only_addresses = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument counts as an address and is kept. A lone "-" is no address; it has a
    // meaning as the value of -i.
    if (only_addresses || arg.empty() || arg[0] != '-') {
      o.addresses.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_addresses = true;
      continue;
    }

    // "--name=value" carries its value inline.
    std::string name = arg;
    std::optional<std::string> inline_value;
    if (arg.starts_with("--")) {
      // The first "=" separates, so "--user-agent=a=b" gives the value "a=b". An option with one
      // dash is not split here.
      if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
    }
    auto value = [&](std::string& out) {
      // An inline value counts even when empty, as in "--report=", and it is for each option to
      // refuse that.
      if (inline_value) {
        out = *inline_value;
        return true;
      }
      if (i + 1 >= args.size()) {
        result.error = "option " + name + " needs a value";
        return false;
      }
      // The next argument is taken whatever it starts with, which lets "-i -" name standard input.
      // Moving i on keeps the loop from reading the value again as an option or address.
      out = args[++i];
      return true;
    };
    auto no_value = [&] {
      if (!inline_value) return true;
      result.error = "option " + name + " takes no value";
      return false;
    };

    // The short option of a number ("-jN") carries its value inline too.
    if (name.size() > 2 && name[1] != '-') {
      for (const SettingRow& row : kSettingRows) {
        // "-j8" becomes the name "-j" with the inline value "8" and then goes the same way as
        // "--jobs=8". Rows of other types are left out, so "-oDIR" stays whole and ends as an
        // unknown option.
        if (row.type == SettingType::Number && !row.cli_short.empty() && name.starts_with(row.cli_short)) {
          inline_value = name.substr(row.cli_short.size());
          name = std::string(row.cli_short);
          break;
        }
      }
    }

    std::string v;
    bool negated = false;
    // Options of the settings table are looked up first; the names below are those without a row.
    // A new setting with an option in its row needs no branch here.
    if (const SettingRow* row = setting_option(name, negated)) {
      if (row->type == SettingType::Flag || row->type == SettingType::Choice) {
        if (!no_value()) return result;
        // A later option replaces an earlier one: "--video --no-video" ends with the flag off. A
        // setting that was not named has no entry, which is how it differs from one switched off.
        o.settings[row->id] = flag_text(*row, !negated);
      } else {
        if (!value(v)) return result;
        result.error = setting_value_error(*row, name, v);
        // The value is stored after the check, so settings holds no text that its row refuses.
        if (!result.error.empty()) return result;
        o.settings[row->id] = v;
      }
    } else if (name == "-i") {
      if (!value(v)) return result;
      o.input_file = v;
    } else if (name == "-p" || name == "--patterns") {
      if (!value(v)) return result;
      o.patterns_file = v;
    } else if (name == "--variants") {
      if (!no_value()) return result;
      o.variants = true;
    } else if (name == "--report") {
      if (!value(v)) return result;
      if (v.empty()) {
        result.error = "option --report needs a file";
        return result;
      }
      o.report_file = v;
    } else if (name == "--connect-to") {
      if (!value(v)) return result;
      if (!plausible_connect_to(v)) {
        result.error = "bad value for --connect-to: " + v + " (HOST1:PORT1:HOST2:PORT2)";
        return result;
      }
      o.connect_to.push_back(v);
    } else if (name == "--log-encoding") {
      if (!value(v)) return result;
      if (v == "utf-8") {
        o.log_encoding = LogEncoding::Utf8;
      } else if (v == "gbk") {
        o.log_encoding = LogEncoding::Gbk;
      } else {
        result.error = "bad value for --log-encoding: " + v + " (utf-8 or gbk)";
        return result;
      }
    } else if (name == "--demo") {
      o.demo = true;
      // The folder may be left out, so value() does not fit here. In "--demo --quiet" the next
      // argument starts with a dash and stays an option, while in "--demo DIR" it is taken.
      // Without a folder demo_dir keeps its default.
      if (inline_value) {
        o.demo_dir = *inline_value;
      } else if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        o.demo_dir = args[++i];
      }
      // This is reached with "--demo=", where the value is given but empty.
      if (o.demo_dir.empty()) {
        result.error = "option --demo needs a folder";
        return result;
      }
    } else if (name == "--headless") {
      if (!no_value()) return result;
      o.headless = true;
    } else if (name == "--sign-in") {
      if (!no_value()) return result;
      o.sign_in = true;
    } else if (name == "-q" || name == "--quiet") {
      if (!no_value()) return result;
      o.quiet = true;
    } else if (name == "--help") {
      if (!no_value()) return result;
      o.help = true;
    } else if (name == "--version") {
      if (!no_value()) return result;
      o.version = true;
    } else {
      result.error = "unknown option " + name;
      return result;
    }
  }

  // Combinations are checked after the loop, so the order of the arguments makes no difference.
  // When several of them clash, the first in this chain is reported.
  if (o.input_file && !o.addresses.empty()) {
    result.error = "option -i cannot be combined with ADDRESS arguments";
  } else if (o.demo && (o.input_file || !o.addresses.empty() || sets_a_place(o) || !o.connect_to.empty())) {
    result.error = "option --demo sets the addresses, the save folder and the site itself";
  } else if (o.sign_in && (o.demo || o.input_file || !o.addresses.empty())) {
    result.error = "option --sign-in takes no addresses";
  }
  return result;
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

// The pieces may be cut anywhere, even inside the BOM. Until the start is decided, the bytes
// collect in head_ and nothing goes to the cutter.
void AddressLineReader::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!start_known_) {
    // The first three bytes tell whether the text starts with a BOM.
    head_.append(bytes);
    // It waits only while the bytes so far could still become a BOM. "ab" is shorter than one but
    // does not begin like one, so it is decided at once, and a short first line is not held back.
    if (head_.size() < kBom.size() && kBom.starts_with(head_)) return;
    start_known_ = true;
    utf8_ = head_.starts_with(kBom);
    // A string that was moved from has no certain content, so head_ is cleared explicitly.
    const std::string head = std::move(head_);
    head_.clear();
    const std::string_view rest = std::string_view(head).substr(utf8_ ? kBom.size() : 0);
    // A BOM with nothing behind it does not count as text, so any_text() stays false for such an
    // input.
    text_ = text_ || !rest.empty();
    cut(rest);
    return;
  }
  text_ = true;
  cut(bytes);
}

// Needed once at the end of the input: it releases the bytes held back for the BOM and hands on a
// last line that has no line end. Without it "a\nb" would lose its "b".
void AddressLineReader::finish() {
  if (!start_known_) {
    // A text shorter than a BOM: a BOM's start is text too.
    start_known_ = true;
    text_ = !head_.empty();
    cut(head_);
    head_.clear();
  }
  if (std::optional<Text> last = cutter_.finish()) take(std::move(*last));
}

// The cutter keeps an unfinished line between calls, so a line spread over two pieces comes out
// once and whole. Conversion waits for the whole line, since a piece may end in the middle of a
// character.
void AddressLineReader::cut(std::string_view bytes) {
  std::deque<Text> lines;
  cutter_.feed(bytes, lines);
  for (Text& line : lines) take(std::move(line));
}

// Without a BOM each line is judged by itself, so UTF-8 and GBK lines may be mixed in one list. A
// line that is not valid UTF-8 is taken as GBK and passed on unconverted.
void AddressLineReader::take(Text line) {
  // A line in UTF-8: after a BOM, or valid UTF-8 holding a byte of 0x80 or
  // more (GBK text hardly ever is).
  if (utf8_ || (has_high_byte(line) && is_valid_utf8(line))) line = utf8_to_gbk(line);
  // Trimming comes after the conversion, so trim_address sees GBK in either case. Blank lines are
  // queued too; this step drops none.
  ready_.push_back(trim_address(line));
}

namespace {

// Nothing is returned for an input without text, which the caller can thus tell from one that
// holds blank lines. The lines are moved out of the queue, so the reader is used up afterwards.
std::optional<TextArray> lines_read(AddressLineReader& reader) {
  reader.finish();
  if (!reader.any_text()) return std::nullopt;
  std::deque<Text>& ready = reader.ready();
  return TextArray(std::make_move_iterator(ready.begin()), std::make_move_iterator(ready.end()));
}

}  // namespace

// For text that is already in memory: one feed, then the end. It passes the same reader as a
// stream does, so both give the same lines.
std::optional<TextArray> address_lines_from_bytes(std::string_view bytes) {
  AddressLineReader reader;
  reader.feed(bytes);
  return lines_read(reader);
}

std::optional<TextArray> address_lines(const std::vector<std::string>& addresses) {
  AddressLineReader reader;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // The line end goes between the arguments, so each becomes a line of its own and the last gets
    // no empty line behind it. As they form one text for the reader, a BOM counts only at the
    // start of the first.
    if (i > 0) reader.feed("\n");
    reader.feed(addresses[i]);
  }
  return lines_read(reader);
}

}  // namespace skupix
