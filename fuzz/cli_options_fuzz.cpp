// SPDX-License-Identifier: MIT
// The option parser of skupix-cli: the input split at zero bytes is argv.
// A parse that succeeds keeps the addresses as given and in order; the
// address lines of the input as a file are the same however it is cut into
// pieces, each trimmed and free of line breaks, and for a text without
// UTF-8 what the window's address box makes of it; the arguments' lines are
// those of the arguments joined by line feeds.
#include <algorithm>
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

// The lines of the input fed in pieces of every size from 1 to 7 bytes.
std::optional<TextArray> lines_in_pieces(std::string_view input, std::size_t step) {
  AddressLineReader reader;
  for (std::size_t at = 0; at < input.size(); at += step) reader.feed(input.substr(at, step));
  reader.finish();
  if (!reader.any_text()) return std::nullopt;
  return TextArray(reader.ready().begin(), reader.ready().end());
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
  const std::optional<TextArray> lines = address_lines_from_bytes(input);
  for (std::size_t step = 1; step <= 7; ++step) FUZZ_CHECK(lines_in_pieces(input, step) == lines);
  for (const Text& line : lines.value_or(TextArray{})) {
    FUZZ_CHECK(line.find_first_of("\r\n") == Text::npos);
    FUZZ_CHECK(trim_address(line) == line);
  }
  const bool high =
      std::any_of(input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (!high) FUZZ_CHECK(lines.value_or(TextArray{}) == address_box_lines(input));
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) joined += (i > 0 ? "\n" : "") + args[i];
  FUZZ_CHECK(address_lines(args) == address_lines_from_bytes(joined));
  return 0;
}
