// SPDX-License-Identifier: MIT
// The GBK edge: decoding never fails, the UTF-16 and UTF-8 paths agree, and
// text that decodes cleanly comes back byte for byte, except for the few
// two-byte codes that are a second spelling of a character.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "text/gbk.h"

namespace {

using namespace skupix;

// Two-byte codes whose character is written with another code.
const std::set<std::string>& second_spellings() {
  static const std::set<std::string> codes = [] {
    std::set<std::string> out;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
        const std::u16string u = gbk_to_utf16(code);
        if (u.size() == 1 && u[0] == u'?') continue;  // no character there
        if (utf16_to_gbk(u) != code) out.insert(code);
      }
    }
    return out;
  }();
  return codes;
}

// Whether valid UTF-8 holds one of U+E78D..U+E864 (EE 9E 8D .. EE A1 A4).
bool holds_unwritable(std::string_view utf8) {
  for (std::size_t i = 0; i + 2 < utf8.size(); ++i) {
    if (static_cast<unsigned char>(utf8[i]) != 0xEE) continue;
    const unsigned cp = 0xE000u | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
                        (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
    if (cp >= 0xE78D && cp <= 0xE864) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::vector<std::uint32_t> offsets;
  const std::u16string u = gbk_to_utf16(bytes, &offsets);
  FUZZ_CHECK(offsets.size() == u.size() + 1);
  FUZZ_CHECK(offsets.back() == bytes.size());
  for (std::size_t i = 0; i + 1 < offsets.size(); ++i) FUZZ_CHECK(offsets[i] <= offsets[i + 1]);

  // Whatever the bytes, the text that comes out decodes to the same units.
  const Text encoded = utf16_to_gbk(u);
  FUZZ_CHECK(gbk_to_utf16(encoded) == u);
  // The UTF-8 path gives valid UTF-8 and the same GBK text.
  const std::string utf8 = gbk_to_utf8(bytes);
  FUZZ_CHECK(is_valid_utf8(utf8));
  FUZZ_CHECK(mostly_utf8(utf8));
  FUZZ_CHECK(utf8_to_gbk(utf8) == encoded);

  // Clean text: every "?" unit stands for a "?" byte. Then each character
  // comes back as its own bytes, unless they are a second spelling.
  bool clean = true;
  for (std::size_t i = 0; i < u.size() && clean; ++i) {
    if (u[i] == u'?' && bytes[offsets[i]] != '?') clean = false;
  }
  if (clean && encoded != bytes) {
    for (std::size_t i = 0; i < u.size();) {
      std::size_t j = i + 1;
      while (j < u.size() && offsets[j] == offsets[i]) ++j;  // both halves of a surrogate pair
      const std::string_view original = bytes.substr(offsets[i], offsets[j] - offsets[i]);
      if (utf16_to_gbk(u.substr(i, j - i)) != original) {
        FUZZ_CHECK(original.size() == 4 || second_spellings().count(std::string(original)) == 1);
      }
      i = j;
    }
  }

  // Bytes taken as UTF-8: valid UTF-8 is mostly UTF-8 and comes back whole,
  // since GBK with its four-byte sequences holds every character, except 24
  // private-use characters between U+E78D and U+E864 that neither the
  // two-byte table nor glibc's GB18030 writes; those become "?".
  const Text from_utf8 = utf8_to_gbk(bytes);
  if (is_valid_utf8(bytes)) {
    FUZZ_CHECK(mostly_utf8(bytes));
    if (!holds_unwritable(bytes)) FUZZ_CHECK(gbk_to_utf8(from_utf8) == bytes);
  }
  return 0;
}
