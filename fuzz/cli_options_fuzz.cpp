// SPDX-License-Identifier: MIT
// The option parser of skupix-cli: the input split at zero bytes is argv.
// A parse that succeeds keeps the addresses as given and in order; the
// address lines, of the arguments and of the whole input as a file, are
// what the window's address box makes of the same text pasted into it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "cli/cli_options.h"
#include "text/gbk.h"
#include "text/text.h"

namespace {

using namespace skupix;

// The address box: the pieces joined by CR LF, UTF-8 converted, every bare
// LF made CR LF, then the whole text trimmed and split at CR LF.
std::optional<TextArray> box_lines(const std::vector<std::string>& pieces) {
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) joined += (i > 0 ? "\r\n" : "") + pieces[i];
  bool high = false;
  for (const char c : joined) high = high || static_cast<unsigned char>(c) >= 0x80;
  if (joined.starts_with("\xEF\xBB\xBF")) {
    joined = utf8_to_gbk(std::string_view(joined).substr(3));
  } else if (high && is_valid_utf8(joined)) {
    joined = utf8_to_gbk(joined);
  }
  std::string box;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] == '\n' && (i == 0 || joined[i - 1] != '\r')) box += '\r';
    box += joined[i];
  }
  if (box.empty()) return std::nullopt;
  const Text trimmed = trim_spaces(box);
  return trimmed.empty() ? TextArray{} : split_text(trimmed, "\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skupix;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t begin = 0;
  while (begin <= input.size()) {
    const std::size_t zero = input.find('\0', begin);
    const std::size_t end = zero == std::string_view::npos ? input.size() : zero;
    args.emplace_back(input.substr(begin, end - begin));
    begin = end + 1;
  }

  const CliParse parsed = parse_cli_options(args);
  if (parsed.error.empty()) {
    const CliOptions& o = parsed.options;
    // Every address is one of the arguments, in order.
    std::size_t next = 0;
    for (const std::string& a : o.addresses) {
      while (next < args.size() && args[next] != a) ++next;
      FUZZ_CHECK(next < args.size());
      ++next;
    }
    FUZZ_CHECK(!(o.demo && o.input_file));
  }
  FUZZ_CHECK(parse_cli_options(args).error == parsed.error);  // no hidden state
  FUZZ_CHECK(address_lines(args) == box_lines(args));
  FUZZ_CHECK(address_lines_from_bytes(input) == box_lines({std::string(input)}));
  return 0;
}
