// SPDX-License-Identifier: MIT
#include "regex/detail/ecma_translation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skupix::regex_detail {

namespace {

bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_octal(char16_t c) { return c >= u'0' && c <= u'7'; }
int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Writes one character as a pattern literal. ASCII punctuation gets a
// backslash; everything else stands for itself, since without extended
// syntax even control characters and NUL are plain literals. (PCRE2_ALT_BSUX
// leaves no "\x{...}" form for code points above 0xFF.)
void append_code_point(std::u16string& out, std::uint32_t cp) {
  if (cp < 0x80 && cp > 0x20 && !is_ascii_letter(static_cast<char16_t>(cp)) && !is_digit(static_cast<char16_t>(cp))) {
    out += u'\\';
  }
  if (cp >= 0x10000) {
    const std::uint32_t v = cp - 0x10000;
    out += static_cast<char16_t>(0xD800 + (v >> 10));
    out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// Number of capturing groups, counted by their opening parenthesis the way
// PCRE2 numbers them; used to tell a back reference from an octal escape.
std::size_t count_groups(const std::u16string& p) {
  std::size_t groups = 0;
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char16_t c = p[i];
    if (c == u'\\') {
      ++i;
    } else if (in_class) {
      if (c == u']') in_class = false;
    } else if (c == u'[') {
      in_class = true;
      if (i + 1 < p.size() && p[i + 1] == u'^') ++i;
      // "[]" and "[^]" are complete classes.
      if (i + 1 < p.size() && p[i + 1] == u']') {
        ++i;
        in_class = false;
      }
    } else if (c == u'(') {
      if (i + 1 >= p.size() || p[i + 1] != u'?') {
        ++groups;
      } else if (i + 2 < p.size()) {
        const char16_t k = p[i + 2];
        const bool named = (k == u'<' && i + 3 < p.size() && p[i + 3] != u'=' && p[i + 3] != u'!') ||
                           (k == u'P' && i + 3 < p.size() && p[i + 3] == u'<') || k == u'\'';
        if (named) ++groups;
      }
    }
  }
  return groups;
}

// Reads a legacy octal escape at p[i] (one to three digits, at most 0377).
// Returns the value and advances i past the digits.
std::uint32_t read_octal(const std::u16string& p, std::size_t& i) {
  std::uint32_t v = 0;
  const std::size_t max_digits = p[i] <= u'3' ? 3 : 2;
  std::size_t n = 0;
  while (n < max_digits && i < p.size() && is_octal(p[i])) {
    v = v * 8 + (p[i] - u'0');
    ++i;
    ++n;
  }
  return v;
}

}  // namespace

void repair_surrogates(std::u16string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (is_high_surrogate(s[i])) {
      if (i + 1 < s.size() && is_low_surrogate(s[i + 1])) {
        ++i;
      } else {
        s[i] = u'\uFFFD';
      }
    } else if (is_low_surrogate(s[i])) {
      s[i] = u'\uFFFD';
    }
  }
}

bool translate_pattern(const std::u16string& p, bool multiline, std::u16string& out) {
  const std::size_t groups = count_groups(p);
  out.clear();
  out.reserve(p.size() + 16);
  bool in_class = false;
  for (std::size_t i = 0; i < p.size();) {
    const char16_t c = p[i];
    if (c == u'\\') {
      if (i + 1 >= p.size()) {
        out += c;  // a trailing backslash: PCRE2 rejects it too
        ++i;
        continue;
      }
      const char16_t e = p[i + 1];
      i += 2;
      if (is_ascii_letter(e)) {
        switch (e) {
          case u'd':
          case u'D':
          case u's':
          case u'S':
          case u'w':
          case u'W':
          case u'f':
          case u'n':
          case u'r':
          case u't':
            out += u'\\';
            out += e;
            break;
          case u'b':
            if (in_class) {
              append_code_point(out, 0x08);
            } else {
              out += u"\\b";
            }
            break;
          case u'B':
            if (in_class) {
              out += u'B';
            } else {
              out += u"\\B";
            }
            break;
          case u'v':
            append_code_point(out, 0x0B);
            break;
          case u'c':
            if (i < p.size() && is_ascii_letter(p[i])) {
              append_code_point(out, p[i] % 32u);
              ++i;
            } else {
              out += u"\\\\c";  // "\c" without a letter is a backslash and a c
            }
            break;
          case u'x':
            if (i + 1 < p.size() && hex_value(p[i]) >= 0 && hex_value(p[i + 1]) >= 0) {
              append_code_point(out, static_cast<std::uint32_t>(hex_value(p[i]) * 16 + hex_value(p[i + 1])));
              i += 2;
            } else {
              out += u'x';
            }
            break;
          case u'u': {
            auto read4 = [&](std::size_t at, std::uint32_t& v) {
              if (at + 4 > p.size()) return false;
              v = 0;
              for (std::size_t k = at; k < at + 4; ++k) {
                const int h = hex_value(p[k]);
                if (h < 0) return false;
                v = v * 16 + static_cast<std::uint32_t>(h);
              }
              return true;
            };
            std::uint32_t v = 0;
            if (!read4(i, v)) {
              out += u'u';
              break;
            }
            i += 4;
            std::uint32_t low = 0;
            if (v >= 0xD800 && v <= 0xDBFF && i + 1 < p.size() && p[i] == u'\\' && p[i + 1] == u'u' &&
                read4(i + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
              v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
              i += 6;
            } else if (v >= 0xD800 && v <= 0xDFFF) {
              v = 0xFFFD;  // the subject holds no lone surrogates either
            }
            append_code_point(out, v);
            break;
          }
          default:
            out += e;  // an escape only PCRE2 knows: the letter itself
            break;
        }
      } else if (is_digit(e)) {
        if (e == u'0' && (i >= p.size() || !is_digit(p[i]))) {
          append_code_point(out, 0);
          continue;
        }
        if (!in_class && e != u'0') {
          // The whole run of digits is the group number.
          std::size_t end = i - 1;
          std::size_t n = 0;
          while (end < p.size() && is_digit(p[end])) {
            if (n <= groups) n = n * 10 + (p[end] - u'0');
            ++end;
          }
          if (n <= groups) {
            out += u"\\g{";
            for (char ch : std::to_string(n)) out += static_cast<char16_t>(ch);
            out += u'}';
            i = end;
            continue;
          }
        }
        if (is_octal(e)) {
          std::size_t j = i - 1;
          append_code_point(out, read_octal(p, j));
          i = j;
        } else {
          out += e;  // "\8" and "\9" without such a group
        }
      } else if (e < 0x80) {
        out += u'\\';
        out += e;
      } else {
        // An escaped non-ASCII character stands for itself.
        out += e;
        if (is_high_surrogate(e) && i < p.size() && is_low_surrogate(p[i])) out += p[i++];
      }
      continue;
    }
    if (in_class) {
      if (c == u']') {
        in_class = false;
        out += c;
      } else if (c == u'[') {
        out += u"\\[";
      } else {
        out += c;
      }
      ++i;
      continue;
    }
    switch (c) {
      case u'[':
        in_class = true;
        out += c;
        // ECMAScript closes "[]" and "[^]" at once; PCRE2 does the same with
        // PCRE2_ALLOW_EMPTY_CLASS.
        if (i + 1 < p.size() && p[i + 1] == u'^') {
          out += u'^';
          ++i;
        }
        if (i + 1 < p.size() && p[i + 1] == u']') {
          out += u']';
          ++i;
          in_class = false;
        }
        break;
      case u'^':
        out += multiline ? std::u16string_view(u"(?:^|(?<=\\r))") : std::u16string_view(u"^");
        break;
      case u'$':
        out += multiline ? std::u16string_view(u"(?:$|(?=\\r))") : std::u16string_view(u"$");
        break;
      case u'(':
        if (i + 1 < p.size() && p[i + 1] == u'*') return false;
        out += c;
        break;
      default:
        out += c;
        break;
    }
    ++i;
  }
  return true;
}

}  // namespace skupix::regex_detail
