// SPDX-License-Identifier: MIT
// Byte-text primitives. Every text of the system is GBK bytes held in a
// std::string: a byte below 0x80 is one character, a byte of 0x80 or more
// starts a two-byte character. Lengths and positions count bytes, positions
// are 1-based and -1 means "not found". Nothing here converts code pages.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skupix {

// GBK byte text; never re-encoded. May hold zero bytes.
using Text = std::string;
// Raw bytes (response bodies, file contents); may hold zero bytes.
using Bytes = std::string;
// Ordered list of texts. Element 1 of the system is index 0 here.
using TextArray = std::vector<Text>;
// 1-based byte position or byte count.
using Pos = std::int64_t;

inline constexpr Pos kNotFound = -1;
// "Omitted" for the count of replace_text and the max_parts of split_text.
inline constexpr std::int64_t kAll = -1;

inline constexpr bool is_lead_byte(unsigned char c) { return c >= 0x80; }

// Width in bytes of the character that starts at byte index i (0-based):
// two at a lead byte, but never beyond the end of the text. Every walk over
// GBK text steps with this, so a trail byte is never taken for a character.
inline constexpr std::size_t char_width(std::string_view t, std::size_t i) {
  return (is_lead_byte(static_cast<unsigned char>(t[i])) && i + 1 < t.size()) ? 2 : 1;
}

Pos text_length(std::string_view t);
// First min(n, length) bytes; empty when n <= 0.
Text left_text(std::string_view t, Pos n);
// Last min(n, length) bytes; empty when n <= 0.
Text right_text(std::string_view t, Pos n);
// At most n bytes from position start; empty when start < 1, start > length or n <= 0.
Text mid_text(std::string_view t, Pos start, Pos n);

// Position of the first occurrence of what at or after start, stepping over
// two-byte characters, so a match never starts on a trail byte. -1 when none.
Pos find_text(std::string_view t, std::string_view what, Pos start = 1, bool ignore_case = false);

// Replaces occurrences of what from position start on. count kAll replaces all,
// 0 replaces nothing. Comparison folds ASCII case unless case_sensitive is true.
Text replace_text(std::string_view t, std::string_view what, std::string_view replacement = {}, Pos start = 1,
                  std::int64_t count = kAll, bool case_sensitive = false);

// Splits at an exact delimiter. A trailing delimiter gives no empty last
// element; two delimiters in a row give an empty element between them.
// max_parts kAll means unlimited; 0 gives an empty array.
TextArray split_text(std::string_view t, std::string_view delimiter, std::int64_t max_parts = kAll);

// Spaces are the ASCII space and the full-width space A1 A1; tabs and line
// breaks are not spaces.
Text trim_spaces(std::string_view t);

// Every byte A-Z made a-z, each byte on its own: for ASCII texts such as
// header names, charset names and host names.
Text ascii_lower(std::string_view t);
Text remove_all_spaces(std::string_view t);

// The text between the first left marker and the next right marker behind
// it, or empty. "#引号" in either marker stands for a double quote.
Text text_between(std::string_view t, std::string_view left, std::string_view right, Pos start = 0,
                  bool ignore_case = false);

// Concatenation, allocated once.
template <typename... Parts>
Text concat(const Parts&... parts) {
  const std::string_view views[] = {std::string_view(parts)...};
  std::size_t total = 0;
  for (const auto& v : views) total += v.size();
  Text out;
  out.reserve(total);
  for (const auto& v : views) out.append(v);
  return out;
}

Text space_text(Pos n);
Text repeat_text(Pos n, std::string_view t);

// Text forms: integers in decimal, floating point as "%.13g", booleans as
// "真"/"假", bytes up to the first zero byte.
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) Text to_text(T value) { return std::to_string(value); }
Text to_text(double value);
Text to_text(bool value);
Text to_text(const Bytes& bytes);
Text to_text(const char*) = delete;  // would silently pick the bool overload

Bytes to_bytes(std::string_view t);

}  // namespace skupix
