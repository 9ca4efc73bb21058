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

}  // namespace

std::string cli_usage() {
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
         "  -j, --jobs N               transfers at once, 1 to 16 (default: the settings file's, else 4)\n"
         "      --detail-description, --no-detail-description\n"
         "                             description images from the product's description document\n"
         "      --cookies FILE         send the matching cookies of a Netscape-format cookies.txt\n"
         "      --user-agent TEXT      User-Agent of every request\n"
         "      --connect-to HOST1:PORT1:HOST2:PORT2\n"
         "                             connect to HOST2:PORT2 for HOST1:PORT1 (repeatable)\n"
         "      --retries N            retries of a failed transfer, 0 to 10 (default: the settings file's, else 3)\n"
         "      --skip-existing        leave images whose file already holds bytes, without a request\n"
         "      --metadata             write the product information file into each product folder\n"
         "      --report FILE.csv      write one CSV row per image of the run into FILE.csv\n"
         "      --log-encoding utf-8|gbk         encoding of the run log on standard output\n"
         "      --demo [DIR]           serve a sample shop on 127.0.0.1 and download it into DIR\n"
         "                             (default ./skupix-demo)\n"
         "  -q, --quiet                no progress line on standard error\n"
         "      --help                 show this help\n"
         "      --version              show the version\n"
         "\n"
         "Exit status: 0 when every product and image succeeded, 3 when the run finished but something\n"
         "failed or a full or read-only disk stopped it, 2 for a bad argument or no address, 130 after Ctrl-C.\n"
         "SKUPIX_HOME names the program directory (settings and pattern files).\n";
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

    // "-jN" carries its value inline too.
    if (name.size() > 2 && name.starts_with("-j") && name[1] != '-') {
      inline_value = name.substr(2);
      name = "-j";
    }

    std::string v;
    if (name == "-i") {
      if (!value(v)) return result;
      o.input_file = v;
    } else if (name == "-o" || name == "--save-dir") {
      if (!value(v)) return result;
      if (v.empty()) {
        result.error = "option " + name + " needs a folder";
        return result;
      }
      o.save_dir = v;
    } else if (name == "-p" || name == "--patterns") {
      if (!value(v)) return result;
      o.patterns_file = v;
    } else if (name == "--variants") {
      if (!no_value()) return result;
      o.variants = true;
    } else if (name == "--attribute" || name == "--no-attribute") {
      if (!no_value()) return result;
      o.attribute = name == "--attribute";
    } else if (name == "--description" || name == "--no-description") {
      if (!no_value()) return result;
      o.description = name == "--description";
    } else if (name == "--page-host") {
      if (!value(v)) return result;
      if (!plausible_host(v)) {
        result.error = "bad host for --page-host: " + v;
        return result;
      }
      o.page_host = v;
    } else if (name == "--image-domain") {
      if (!value(v)) return result;
      if (!plausible_host(v)) {
        result.error = "bad domain for --image-domain: " + v;
        return result;
      }
      o.image_domain = v;
    } else if (name == "-j" || name == "--jobs") {
      if (!value(v)) return result;
      int n = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 16) {
        result.error = "bad value for " + name + ": " + v + " (1 to 16)";
        return result;
      }
      o.jobs = n;
    } else if (name == "--retries") {
      if (!value(v)) return result;
      int n = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || end != v.data() + v.size() || n < 0 || n > 10) {
        result.error = "bad value for --retries: " + v + " (0 to 10)";
        return result;
      }
      o.retries = n;
    } else if (name == "--skip-existing") {
      if (!no_value()) return result;
      o.skip_existing = true;
    } else if (name == "--metadata") {
      if (!no_value()) return result;
      o.metadata = true;
    } else if (name == "--report") {
      if (!value(v)) return result;
      if (v.empty()) {
        result.error = "option --report needs a file";
        return result;
      }
      o.report_file = v;
    } else if (name == "--ca-file") {
      if (!value(v)) return result;
      o.ca_file = v;
    } else if (name == "--detail-description" || name == "--no-detail-description") {
      if (!no_value()) return result;
      o.detail_description = name == "--detail-description";
    } else if (name == "--cookies") {
      if (!value(v)) return result;
      if (v.empty()) {
        result.error = "option --cookies needs a file";
        return result;
      }
      o.cookies = v;
    } else if (name == "--user-agent") {
      if (!value(v)) return result;
      if (v.empty() || v.find_first_of("\r\n") != std::string::npos) {
        result.error = "bad value for --user-agent";
        return result;
      }
      o.user_agent = v;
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
  } else if (o.demo && (o.input_file || !o.addresses.empty() || o.save_dir || o.page_host || o.image_domain ||
                        o.ca_file || o.cookies || o.user_agent || !o.connect_to.empty())) {
    result.error = "option --demo sets the addresses, the save folder and the site itself";
  }
  return result;
}

std::string address_box_text_from_bytes(std::string bytes) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (bytes.starts_with(kBom)) {
    bytes = utf8_to_gbk(std::string_view(bytes).substr(kBom.size()));
  } else if (has_high_byte(bytes) && is_valid_utf8(bytes)) {
    bytes = utf8_to_gbk(bytes);
  }
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += bytes[i];
  }
  return out;
}

std::string address_box_text(const std::vector<std::string>& addresses) {
  std::string joined;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) joined += "\r\n";
    joined += addresses[i];
  }
  return address_box_text_from_bytes(std::move(joined));
}

}  // namespace skupix
