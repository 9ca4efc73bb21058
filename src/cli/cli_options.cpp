// SPDX-License-Identifier: MIT
#include "cli/cli_options.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "text/gbk.h"

namespace skupix {

namespace {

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
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) <= ' ') return false;
  }
  // "[::1]:443": the port follows the closing bracket of an IPv6 address.
  const std::size_t bracket = host.starts_with('[') ? host.find(']') : 0;
  if (bracket == std::string_view::npos) return false;
  const std::size_t colon = host.find(':', bracket);
  if (colon == std::string_view::npos) return true;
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
  for (int k = 0; k < 4; ++k) {
    std::size_t end;
    if (k == 3) {
      end = entry.size();
    } else if (p < entry.size() && entry[p] == '[') {
      const std::size_t close = entry.find(']', p);
      if (close == std::string_view::npos) return false;
      end = entry.find(':', close);
    } else {
      end = entry.find(':', p);
    }
    if (end == std::string_view::npos) return false;
    fields.push_back(entry.substr(p, end - p));
    p = end + 1;
  }
  for (const std::string_view f : fields) {
    for (const char c : f) {
      if (static_cast<unsigned char>(c) <= ' ' || c == '/') return false;
    }
  }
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
    if (row.cli_option.empty()) continue;
    negated = false;
    if (name == row.cli_option || (!row.cli_short.empty() && name == row.cli_short)) return &row;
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
      return v.empty() || v.find_first_of("\r\n") != std::string::npos ? "bad value for " + name : "";
    default:
      return {};
  }
}

// True when the options name a folder, a file, a host or a text of the
// settings: the save folder or one of the site's.
bool sets_a_place(const CliOptions& o) {
  for (const auto& [setting, value] : o.settings) {
    const SettingType type = setting_row(setting).type;
    if (type == SettingType::Plain || type == SettingType::Path) return true;
  }
  return false;
}

}  // namespace

std::string cli_usage() {
  const SettingRow& jobs = setting_row(Setting::Jobs);
  const SettingRow& retries = setting_row(Setting::Retries);
  const SettingRow& page_jobs = setting_row(Setting::PageJobs);
  const SettingRow& page_interval = setting_row(Setting::PageInterval);
  const auto range = [](const SettingRow& row) {
    return std::to_string(row.minimum) + " to " + std::to_string(row.maximum) +
           " (default: the settings file's, else " + std::to_string(row.default_number) + ")";
  };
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
         "failed or a full or read-only disk stopped it, 2 for a bad argument or no address, 130 after Ctrl-C;\n"
         "with --sign-in 0 when signed in, 1 otherwise.\n"
         "SKUPIX_HOME names the program directory (settings and pattern files). As root the browser runs\n"
         "only with SKUPIX_BROWSER_NO_SANDBOX=1, without its sandbox.\n";
}

CliParse parse_cli_options(const std::vector<std::string>& args) {
  CliParse result;
  CliOptions& o = result.options;
  bool only_addresses = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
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
      if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
    }
    auto value = [&](std::string& out) {
      if (inline_value) {
        out = *inline_value;
        return true;
      }
      if (i + 1 >= args.size()) {
        result.error = "option " + name + " needs a value";
        return false;
      }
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
        if (row.type == SettingType::Number && !row.cli_short.empty() && name.starts_with(row.cli_short)) {
          inline_value = name.substr(row.cli_short.size());
          name = std::string(row.cli_short);
          break;
        }
      }
    }

    std::string v;
    bool negated = false;
    if (const SettingRow* row = setting_option(name, negated)) {
      if (row->type == SettingType::Flag || row->type == SettingType::Choice) {
        if (!no_value()) return result;
        o.settings[row->id] = flag_text(*row, !negated);
      } else {
        if (!value(v)) return result;
        result.error = setting_value_error(*row, name, v);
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
      if (inline_value) {
        o.demo_dir = *inline_value;
      } else if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        o.demo_dir = args[++i];
      }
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

// The pieces of a text as GBK: UTF-8 converted when the text starts with a
// BOM (dropped) or is valid UTF-8 with a byte of 0x80 or more, judged over
// all the pieces as one text.
std::vector<Text> as_gbk(std::vector<std::string_view> pieces) {
  std::vector<Text> out;
  bool convert = !pieces.empty() && pieces.front().starts_with(kBom);
  if (convert) {
    pieces.front().remove_prefix(kBom.size());
  } else {
    bool high = false;
    bool valid = true;
    for (const std::string_view p : pieces) {
      high = high || has_high_byte(p);
      valid = valid && is_valid_utf8(p);
    }
    convert = high && valid;
  }
  for (const std::string_view p : pieces) out.push_back(convert ? utf8_to_gbk(p) : Text(p));
  return out;
}

bool space_at(std::string_view t, std::size_t i, std::size_t& width) {
  width =
      t[i] == ' ' ? 1
      : (static_cast<unsigned char>(t[i]) == 0xA1 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0xA1)
          ? 2
          : 0;
  return width != 0;
}

// Blanks (the ASCII space and the full-width space) dropped at the start,
// at the end, or both, on character boundaries.
std::string_view trim_start(std::string_view t) {
  std::size_t begin = 0;
  std::size_t w = 0;
  while (begin < t.size() && space_at(t, begin, w)) begin += w;
  return t.substr(begin);
}
std::string_view trim_end(std::string_view t) {
  std::size_t end = 0;
  std::size_t w = 0;
  for (std::size_t i = 0; i < t.size();) {
    if (space_at(t, i, w)) {
      i += w;
    } else {
      i += char_width(t, i);
      end = i;
    }
  }
  return t.substr(0, end);
}

// The lines of pieces of text, each piece after the first starting a line
// of its own, read as the address box reads the text pasted into it. The
// box makes every bare LF a CR LF and breaks lines at CR LF that starts a
// character, so an LF that is the second byte of a two-byte character
// breaks no line but gains a CR, and so does the break after a piece that
// ends in half a character.
TextArray lines_of(const std::vector<Text>& pieces) {
  TextArray lines;
  Text current;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    std::string_view t = pieces[k];
    if (k == 0) t = trim_start(t);
    if (k + 1 == pieces.size()) t = trim_end(t);
    if (k > 0) {
      const Text& before = pieces[k - 1];
      // A lead byte at the very end takes the CR of the break as its second byte.
      bool half = false;
      for (std::size_t i = 0; i < before.size(); i += char_width(before, i)) {
        half = i + 1 == before.size() && is_lead_byte(static_cast<unsigned char>(before[i]));
      }
      if (half) {
        current += "\r\n";
      } else {
        lines.push_back(std::move(current));
        current.clear();
      }
    }
    for (std::size_t i = 0; i < t.size();) {
      const char prev = i > 0 ? t[i - 1] : (k > 0 ? '\n' : '\0');
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
        lines.push_back(std::move(current));
        current.clear();
        i += 2;
      } else if (t[i] == '\n' && prev != '\r') {
        lines.push_back(std::move(current));
        current.clear();
        ++i;
      } else if (char_width(t, i) == 2 && t[i + 1] == '\n') {
        current += t[i];
        current += "\r\n";
        i += 2;
      } else {
        const std::size_t w = char_width(t, i);
        current.append(t.substr(i, w));
        i += w;
      }
    }
  }
  // A final line break ends the last line; no empty line follows it.
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::optional<TextArray> lines_or_nothing(const std::vector<Text>& pieces) {
  // No piece, or one empty one, is no text; two make an empty line.
  if (pieces.empty() || (pieces.size() == 1 && pieces.front().empty())) return std::nullopt;
  return lines_of(pieces);
}

}  // namespace

std::optional<TextArray> address_lines_from_bytes(std::string_view bytes) { return lines_or_nothing(as_gbk({bytes})); }

std::optional<TextArray> address_lines(const std::vector<std::string>& addresses) {
  return lines_or_nothing(as_gbk(std::vector<std::string_view>(addresses.begin(), addresses.end())));
}

}  // namespace skupix
