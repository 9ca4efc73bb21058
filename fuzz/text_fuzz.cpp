// SPDX-License-Identifier: MIT
// The byte-text primitives and the file-name sanitiser. The input is split
// at its first two zero bytes into a text, a needle and a few control bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "pipeline/detail/file_name.h"
#include "text/gbk.h"
#include "text/text.h"

namespace {

using namespace skupix;

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool same_at(std::string_view t, std::size_t at, std::string_view what, bool ignore_case) {
  if (at + what.size() > t.size()) return false;
  for (std::size_t k = 0; k < what.size(); ++k) {
    const auto a = static_cast<unsigned char>(t[at + k]);
    const auto b = static_cast<unsigned char>(what[k]);
    if (ignore_case ? fold(a) != fold(b) : a != b) return false;
  }
  return true;
}

// Byte offsets where characters start, stepping from `from` as the
// primitives do: two bytes at a lead byte.
bool starts_character(std::string_view t, std::size_t from, std::size_t at) {
  std::size_t i = from;
  while (i < at) i += is_lead_byte(static_cast<unsigned char>(t[i])) ? 2 : 1;
  return i == at;
}

Text join(const TextArray& parts, std::string_view delimiter) {
  Text out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += delimiter;
    out += parts[i];
  }
  return out;
}

// Whether a character the sanitiser removes still starts at a character
// boundary of t.
bool holds_removed_character(std::string_view t) {
  static const Text full_width[] = {gbk("："), gbk("、"), gbk("？"), gbk("。"), gbk("（"),
                                    gbk("）"), gbk("·"),  gbk("！"), gbk("，")};
  for (std::size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (!is_lead_byte(c)) {
      if (std::string_view(":\\/?*<>|. ").find(static_cast<char>(c)) != std::string_view::npos) return true;
      ++i;
      continue;
    }
    if (i + 1 < t.size()) {
      for (const Text& w : full_width) {
        if (t.compare(i, 2, w) == 0) return true;
      }
    }
    i += 2;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut1 = input.find('\0');
  const std::string_view t = input.substr(0, cut1);
  const std::string_view rest = cut1 == std::string_view::npos ? std::string_view() : input.substr(cut1 + 1);
  const std::size_t cut2 = rest.find('\0');
  const std::string_view what = rest.substr(0, cut2);
  const std::string_view control = cut2 == std::string_view::npos ? std::string_view() : rest.substr(cut2 + 1);
  const auto control_byte = [&](std::size_t i) {
    return i < control.size() ? static_cast<unsigned char>(control[i]) : 0;
  };
  const Pos start = static_cast<Pos>(control_byte(0) % 8) - 1;  // -1 .. 6
  const bool ignore_case = control_byte(1) & 1;

  // find_text: -1, or a position at or after start, on a character
  // boundary, where the needle is.
  const Pos found = find_text(t, what, start, ignore_case);
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
  if (what.empty()) {
    FUZZ_CHECK(found == (from >= t.size() ? kNotFound : 1));
  } else if (found != kNotFound) {
    FUZZ_CHECK(found >= 1 && static_cast<std::size_t>(found - 1) >= from);
    const std::size_t at = static_cast<std::size_t>(found - 1);
    FUZZ_CHECK(same_at(t, at, what, ignore_case));
    FUZZ_CHECK(starts_character(t, from, at));
  }

  // replace_text: nothing to replace keeps the text; a replacement by the
  // needle itself keeps it too when case matters.
  FUZZ_CHECK(replace_text(t, what, "x", 1, 0) == t);
  FUZZ_CHECK(replace_text(t, what, what, 1, kAll, true) == t);
  if (!what.empty() && find_text(t, what, 1, false) == kNotFound)
    FUZZ_CHECK(replace_text(t, what, "y", 1, kAll, true) == t);

  // split_text: joined again it gives the text, less a final delimiter.
  const TextArray parts = split_text(t, what);
  if (t.empty()) {
    FUZZ_CHECK(parts.empty());
  } else if (what.empty()) {
    FUZZ_CHECK(parts.size() == 1 && parts[0] == t);
  } else {
    const Text joined = join(parts, what);
    FUZZ_CHECK(joined == t || concat(joined, what) == t);
  }
  const std::int64_t max_parts = control_byte(2) % 5;
  FUZZ_CHECK(split_text(t, what, max_parts).size() <= static_cast<std::size_t>(max_parts));

  // Spaces: trimming and removal are idempotent; trimming gives a part of t.
  const Text trimmed = trim_spaces(t);
  FUZZ_CHECK(trim_spaces(trimmed) == trimmed);
  FUZZ_CHECK(std::string_view(t).find(trimmed) != std::string_view::npos);
  const Text no_spaces = remove_all_spaces(t);
  FUZZ_CHECK(remove_all_spaces(no_spaces) == no_spaces);
  FUZZ_CHECK(no_spaces.size() <= t.size());

  // text_between: a part of t.
  const Text between = text_between(t, what, control, start, ignore_case);
  FUZZ_CHECK(between.empty() || std::string_view(t).find(between) != std::string_view::npos);

  // The sanitiser leaves none of its characters and is idempotent.
  const Text name = sanitise_file_name(t);
  FUZZ_CHECK(!holds_removed_character(name));
  FUZZ_CHECK(sanitise_file_name(name) == name);
  FUZZ_CHECK(name.size() <= t.size());

  // The rest never fails.
  (void)left_text(t, start);
  (void)right_text(t, start);
  (void)mid_text(t, start, static_cast<Pos>(control_byte(3)));
  return 0;
}
