// SPDX-License-Identifier: MIT
// The option parser of skupix-cli: the input split at zero bytes is argv.
// A parse that succeeds keeps the addresses as given and in order; the
// address box texts never hold a bare line feed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "cli/cli_options.h"

namespace {

bool has_bare_lf(const std::string& t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n' && (i == 0 || t[i - 1] != '\r')) return true;
  }
  return false;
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
    FUZZ_CHECK(!has_bare_lf(address_box_text(o.addresses)));
  }
  FUZZ_CHECK(parse_cli_options(args).error == parsed.error);  // no hidden state
  FUZZ_CHECK(!has_bare_lf(address_box_text_from_bytes(std::string(input))));
  return 0;
}
