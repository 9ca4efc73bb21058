// SPDX-License-Identifier: MIT
#include "text/text.h"

#include <cstdio>
#include <mutex>

#include "text/gbk.h"

namespace skupix {
namespace {

using Size = std::string_view::size_type;

// Plain char may be signed, so a byte such as 0xA1 could compare as negative; every test against a
// value of 0x80 or more needs this cast.
inline unsigned char byte_at(std::string_view t, Size i) { return static_cast<unsigned char>(t[i]); }

inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Compares what with t at offset i; the caller guarantees enough bytes.
inline bool matches_at(std::string_view t, Size i, std::string_view what, bool ignore_case) {
  // what must not be empty, since what[0] is read here; find_text, replace_text and split_text
  // each deal with an empty one before they get here. The first-byte test only spares the full
  // compare at most positions.
  if (!ignore_case) return t[i] == what[0] && t.compare(i, what.size(), what) == 0;
  if (fold(byte_at(t, i)) != fold(byte_at(what, 0))) return false;
  for (Size k = 1; k < what.size(); ++k) {
    if (fold(byte_at(t, i + k)) != fold(byte_at(what, k))) return false;
  }
  return true;
}

// Width of a space at i (1 for ASCII, 2 for A1 A1), or 0 when none is there.
inline Size space_at(std::string_view t, Size i) {
  if (t[i] == ' ') return 1;
  // An A1 that is the last byte has no partner and is not a space; the bounds test must come
  // before the second read.
  if (byte_at(t, i) == 0xA1 && i + 1 < t.size() && byte_at(t, i + 1) == 0xA1) return 2;
  return 0;
}

}  // namespace

Pos text_length(std::string_view t) { return static_cast<Pos>(t.size()); }

Text left_text(std::string_view t, Pos n) {
  if (n <= 0) return {};
  return Text(t.substr(0, static_cast<Size>(n)));
}

Text right_text(std::string_view t, Pos n) {
  if (n <= 0) return {};
  // Clamped first, so the subtraction below cannot wrap around when n exceeds the length.
  const Size k = std::min(static_cast<Size>(n), t.size());
  return Text(t.substr(t.size() - k));
}

Text mid_text(std::string_view t, Pos start, Pos n) {
  // start has to be checked because substr throws for an offset beyond the end; an n that is too
  // large is simply cut off by substr.
  if (start < 1 || start > text_length(t) || n <= 0) return {};
  return Text(t.substr(static_cast<Size>(start - 1), static_cast<Size>(n)));
}

Pos find_text(std::string_view t, std::string_view what, Pos start, bool ignore_case) {
  const Size from = start < 1 ? 0 : static_cast<Size>(start - 1);
  // This comes before the test for an empty what, so an empty text gives kNotFound even then.
  if (from >= t.size()) return kNotFound;
  // An empty what is found at position 1 whatever start is, which makes an empty left marker in
  // text_between begin at the start of the text.
  if (what.empty()) return 1;
  for (Size i = from; i + what.size() <= t.size();) {
    if (matches_at(t, i, what, ignore_case)) return static_cast<Pos>(i + 1);
    i += char_width(t, i);
  }
  return kNotFound;
}

Text replace_text(std::string_view t, std::string_view what, std::string_view replacement, Pos start,
                  std::int64_t count, bool case_sensitive) {
  const Size from = start < 1 ? 0 : static_cast<Size>(start - 1);
  if (t.empty() || what.empty() || from >= t.size() || count == 0) return Text(t);
  Text out;
  out.reserve(t.size());
  // The bytes before start are kept as they are and never compared.
  out.append(t.substr(0, from));
  std::int64_t done = 0;
  Size i = from;
  Size run = from;  // start of the bytes copied unchanged since the last match
  while (i + what.size() <= t.size() && (count < 0 || done < count)) {
    if (matches_at(t, i, what, !case_sensitive)) {
      out.append(t.substr(run, i - run));
      out.append(replacement);
      // Continues behind the match in t, so matches never overlap and the replacement is not
      // searched again: "aaa" with "aa" replaced by "b" gives "ba".
      i += what.size();
      run = i;
      ++done;
    } else {
      i += char_width(t, i);
    }
  }
  // Adds what follows the last match, also when count ended the loop early. A run equal to the
  // size of t adds nothing.
  out.append(t.substr(run));
  return out;
}

TextArray split_text(std::string_view t, std::string_view delimiter, std::int64_t max_parts) {
  TextArray parts;
  if (t.empty() || max_parts == 0) return parts;
  if (delimiter.empty()) {
    parts.emplace_back(t);
    return parts;
  }
  // Once the limit is reached the rest of the text is dropped, not put into the last element:
  // "a,b,c" with max_parts 2 gives "a" and "b".
  const auto limit_reached = [&] { return max_parts > 0 && static_cast<std::int64_t>(parts.size()) >= max_parts; };
  Size cut = 0;
  Size i = 0;
  while (i + delimiter.size() <= t.size() && !limit_reached()) {
    if (matches_at(t, i, delimiter, false)) {
      parts.emplace_back(t.substr(cut, i - cut));
      i += delimiter.size();
      cut = i;
    } else {
      i += char_width(t, i);
    }
  }
  // After a trailing delimiter cut equals the size of t, so "a," gives just "a".
  if (cut < t.size() && !limit_reached()) parts.emplace_back(t.substr(cut));
  return parts;
}

Text ascii_lower(std::string_view t) {
  Text out(t);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Text trim_spaces(std::string_view t) {
  Size begin = 0;
  while (begin < t.size()) {
    const Size w = space_at(t, begin);
    if (w == 0) break;
    begin += w;
  }
  // Walk forward from there so that the trailing run is found on character
  // boundaries: a trail byte A1 followed by A1 A1 must not count.
  Size end = begin;
  Size i = begin;
  while (i < t.size()) {
    const Size w = space_at(t, i);
    if (w != 0) {
      i += w;
    } else {
      i += char_width(t, i);
      // Only a character that is not a space moves end, so inner spaces stay and trailing ones
      // fall away: "a b " leaves end at 3. In a text of spaces alone end stays at begin and the
      // result is empty.
      end = i;
    }
  }
  return Text(t.substr(begin, end - begin));
}

Text remove_all_spaces(std::string_view t) {
  Text out;
  out.reserve(t.size());
  for (Size i = 0; i < t.size();) {
    const Size w = space_at(t, i);
    if (w != 0) {
      i += w;
      continue;
    }
    const Size c = char_width(t, i);
    // Copies the whole character, so its trail byte is never tested as the first half of a
    // full-width space.
    out.append(t.substr(i, c));
    i += c;
  }
  return out;
}

Text text_between(std::string_view t, std::string_view left, std::string_view right, Pos start, bool ignore_case) {
  static const Text quote_marker = gbk("#引号");
  const Text l = replace_text(left, quote_marker, "\"", 1, kAll, true);
  const Text r = replace_text(right, quote_marker, "\"", 1, kAll, true);
  Pos p1 = find_text(t, l, start, ignore_case);
  // Moves from the start of the left marker to the first byte behind it. In "a[b]c" with "[" and
  // "]", p1 goes from 2 to 3, p2 is 4, and one byte, "b", is returned.
  if (p1 != kNotFound) p1 += text_length(l);
  // Without a left marker this search still runs from position 1, but the next line discards its
  // result.
  const Pos p2 = find_text(t, r, p1 == kNotFound ? 1 : p1, ignore_case);
  if (p1 == kNotFound || p2 == kNotFound) return {};
  return mid_text(t, p1, p2 - p1);
}

Text space_text(Pos n) { return n < 1 ? Text() : Text(static_cast<Size>(n), ' '); }

Text repeat_text(Pos n, std::string_view t) {
  Text out;
  if (n <= 0) return out;
  out.reserve(static_cast<Size>(n) * t.size());
  for (Pos i = 0; i < n; ++i) out.append(t);
  return out;
}

Text to_text(double value) {
  char buf[64];
  // At most 13 significant digits, which hides binary rounding: 0.1 + 0.2 gives "0.3". From 1e13
  // on the exponent form appears, as in "1e+13".
  std::snprintf(buf, sizeof buf, "%.13g", value);
  return buf;
}

Text to_text(bool value) {
  static const Text yes = gbk("真");
  static const Text no = gbk("假");
  return value ? yes : no;
}

Text to_text(const Bytes& bytes) {
  // Text and Bytes are the same type, so passing a Text here also cuts it at its first zero byte;
  // to_bytes keeps them all.
  const auto zero = bytes.find('\0');
  return zero == Bytes::npos ? bytes : bytes.substr(0, zero);
}

Bytes to_bytes(std::string_view t) { return Bytes(t); }

}  // namespace skupix
