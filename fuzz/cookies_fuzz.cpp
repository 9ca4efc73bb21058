// SPDX-License-Identifier: MIT
// Cookie bookkeeping on fuzzed texts: the input is split at its first zero
// byte into a jar and a header block (also taken as the new cookies).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "http/detail/cookies.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skupix;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  Text jar(input.substr(0, cut));
  const Text block = cut == std::string_view::npos ? Text() : Text(input.substr(cut + 1));

  const Text collected = collect_cookies(block);
  FUZZ_CHECK(collected.size() <= block.size());

  Text fresh = collected.empty() ? block : collected;
  const Text merged = merge_cookies(jar, fresh);
  // The jar holds the result; both arguments lose their spaces.
  FUZZ_CHECK(merged == jar);
  FUZZ_CHECK(remove_all_spaces(fresh) == fresh);
  // No item twice, none deleted. (An empty last item leaves the jar ending
  // in "; ", so the items are compared, not the texts.)
  const TextArray items = split_text(jar, "; ");
  for (std::size_t i = 0; i < items.size(); ++i) {
    FUZZ_CHECK(right_text(items[i], 8) != "=deleted");
    FUZZ_CHECK(index_in_list(items, items[i]) == static_cast<Pos>(i + 1));
    FUZZ_CHECK(has_cookie(items, cookie_name(items[i])));
  }
  FUZZ_CHECK(split_text(remove_duplicates(jar, "; "), "; ") == items);
  return 0;
}
