// SPDX-License-Identifier: MIT
#include "text/gbk.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "text/detail/gbk_platform.h"

namespace skupix {
namespace {

constexpr char32_t kReplacement = U'?';
constexpr char32_t kEuro = 0x20AC;

// Two-byte GBK codes: lead 0x81..0xFE, trail 0x40..0xFE without 0x7F.
constexpr int kLeads = 0xFE - 0x81 + 1;
constexpr int kTrails = 0xFE - 0x40 + 1;

struct Tables {
  std::array<char32_t, kLeads * kTrails> decode{};                   // 0: no character
  std::array<std::uint16_t, 0x10000> encode{};                       // 0: not a two-byte code
  std::unordered_map<char32_t, std::uint16_t> encode_supplementary;  // a few codes map beyond the BMP
};

// Built once from the system's tables: code page 936 first, GB18030 for the
// codes it leaves out (the user-defined areas), so every two-byte code
// decodes. The euro sign is written as the single byte 0x80, as code page
// 936 does; A2 E3, which only GB18030 defines, still reads as the euro sign.
const Tables& tables() {
  static const std::unique_ptr<Tables> t = [] {
    auto tab = std::make_unique<Tables>();
    std::array<char32_t, kTrails> cp936{};
    std::array<char32_t, kTrails> gb18030{};
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      platform_decode_row(Charset::cp936, static_cast<unsigned char>(lead), cp936.data());
      bool gaps = false;
      for (int trail = 0x40; trail <= 0xFE; ++trail) gaps = gaps || (trail != 0x7F && cp936[trail - 0x40] == 0);
      if (gaps) platform_decode_row(Charset::gb18030, static_cast<unsigned char>(lead), gb18030.data());
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const auto code = static_cast<std::uint16_t>(lead << 8 | trail);
        char32_t c = cp936[trail - 0x40];
        if (c == 0 && gaps) c = gb18030[trail - 0x40];
        if (c == 0) continue;
        tab->decode[(lead - 0x81) * kTrails + (trail - 0x40)] = c;
        if (c > 0xFFFF) {
          tab->encode_supplementary.emplace(c, code);
        } else if (tab->encode[c] == 0) {
          tab->encode[c] = code;
        }
      }
    }
    return tab;
  }();
  return *t;
}

// Four-byte GB18030 sequences are rare in GBK text; they go to the system's
// converter one by one.
char32_t decode_four(std::string_view seq) { return platform_decode(Charset::gb18030, seq); }

bool encode_four(char32_t c, Text& out) { return platform_encode_gb18030(c, out); }

inline bool in_range(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Calls emit(code point, byte offset) for every character of gbk.
template <typename Emit>
void decode_gbk(std::string_view gbk, Emit emit) {
  const Tables& tab = tables();
  const std::size_t n = gbk.size();
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(gbk[i]);
    if (b < 0x80) {
      emit(static_cast<char32_t>(b), i);
      ++i;
      continue;
    }
    if (b == 0x80) {
      emit(kEuro, i);
      ++i;
      continue;
    }
    if (b == 0xFF || i + 1 >= n) {
      emit(kReplacement, i);
      ++i;
      continue;
    }
    const auto t = static_cast<unsigned char>(gbk[i + 1]);
    if (in_range(t, 0x30, 0x39)) {
      if (i + 3 < n && in_range(static_cast<unsigned char>(gbk[i + 2]), 0x81, 0xFE) &&
          in_range(static_cast<unsigned char>(gbk[i + 3]), 0x30, 0x39)) {
        if (const char32_t c = decode_four(gbk.substr(i, 4)); c != 0) {
          emit(c, i);
          i += 4;
          continue;
        }
      }
    } else if (in_range(t, 0x40, 0xFE) && t != 0x7F) {
      if (const char32_t c = tab.decode[(b - 0x81) * kTrails + (t - 0x40)]; c != 0) {
        emit(c, i);
        i += 2;
        continue;
      }
    }
    // A lead byte without a valid trail: only the lead byte is lost.
    emit(kReplacement, i);
    ++i;
  }
}

void encode_char(char32_t c, Text& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  if (c == kEuro) {
    out += static_cast<char>(0x80);
    return;
  }
  const Tables& tab = tables();
  std::uint16_t code = 0;
  if (c <= 0xFFFF) {
    code = tab.encode[c];
  } else if (const auto it = tab.encode_supplementary.find(c); it != tab.encode_supplementary.end()) {
    code = it->second;
  }
  if (code != 0) {
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    return;
  }
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || !encode_four(c, out)) out += '?';
}

// Decodes one UTF-8 sequence at i; returns its length, or 0 when invalid.
std::size_t next_utf8(std::string_view s, std::size_t i, char32_t& c) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  char32_t min = 0;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if (in_range(b, 0xC2, 0xDF)) {
    len = 2, c = b & 0x1F, min = 0x80;
  } else if (in_range(b, 0xE0, 0xEF)) {
    len = 3, c = b & 0x0F, min = 0x800;
  } else if (in_range(b, 0xF0, 0xF4)) {
    len = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u16string gbk_to_utf16(std::string_view gbk, std::vector<std::uint32_t>* offsets) {
  std::u16string out;
  out.reserve(gbk.size());
  if (offsets) {
    offsets->clear();
    offsets->reserve(gbk.size() + 1);
  }
  decode_gbk(gbk, [&](char32_t c, std::size_t at) {
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
      if (offsets) offsets->push_back(static_cast<std::uint32_t>(at));
    } else {
      const char32_t v = c - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      if (offsets) offsets->insert(offsets->end(), 2, static_cast<std::uint32_t>(at));
    }
  });
  if (offsets) offsets->push_back(static_cast<std::uint32_t>(gbk.size()));
  return out;
}

Text utf16_to_gbk(std::u16string_view utf16) {
  Text out;
  out.reserve(utf16.size() * 2);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    encode_char(c, out);
  }
  return out;
}

std::string gbk_to_utf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  decode_gbk(gbk, [&](char32_t c, std::size_t) { append_utf8(c, out); });
  return out;
}

Text utf8_to_gbk(std::string_view utf8) {
  Text out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const std::size_t len = next_utf8(utf8, i, c);
    if (len == 0) {
      out += '?';
      ++i;
    } else {
      encode_char(c, out);
      i += len;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    const std::size_t len = next_utf8(bytes, i, c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool mostly_utf8(std::string_view bytes) {
  std::size_t invalid = 0;
  std::size_t multi_byte = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    const std::size_t len = next_utf8(bytes, i, c);
    if (len == 0) {
      ++invalid;
      ++i;
    } else {
      if (len > 1) ++multi_byte;
      i += len;
    }
  }
  return invalid * 100 <= multi_byte;
}

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_escape(std::uint32_t code, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[(code >> 4) & 0xF];
  out += kDigits[code & 0xF];
}

bool in_range(char c, unsigned lo, unsigned hi) {
  const auto u = static_cast<unsigned char>(c);
  return u >= lo && u <= hi;
}

// The length of the GBK character at t[i] (1, 2 or 4), and in c1 the code
// point of a C1 control in GB18030 four-byte form; 0 for a byte that starts
// no character.
std::size_t gbk_character(std::string_view t, std::size_t i, char32_t& c1) {
  c1 = 0;
  const auto b = static_cast<unsigned char>(t[i]);
  if (b < 0x81) return 1;  // ASCII, and 0x80, the euro sign of code page 936
  if (b == 0xFF || i + 1 >= t.size()) return 0;
  if (in_range(t[i + 1], 0x40, 0x7E) || in_range(t[i + 1], 0x80, 0xFE)) return 2;
  if (!in_range(t[i + 1], 0x30, 0x39) || i + 3 >= t.size() || !in_range(t[i + 2], 0x81, 0xFE) ||
      !in_range(t[i + 3], 0x30, 0x39))
    return 0;
  // U+0080 is the first four-byte sequence, 81 30 81 30; the linear index
  // counts on from there.
  const std::uint32_t index = ((((b - 0x81u) * 10u + (static_cast<unsigned char>(t[i + 1]) - 0x30u)) * 126u +
                                (static_cast<unsigned char>(t[i + 2]) - 0x81u)) *
                                   10u +
                               (static_cast<unsigned char>(t[i + 3]) - 0x30u));
  if (index < 0x20) c1 = 0x80 + index;
  return 4;
}

// Copies t with each control character written as \xNN and kept copied as
// it is. next(t, i, control) gives the length of the character at i (0 for
// a byte that starts none, which is escaped alone) and sets control to its
// code when it is a control character.
template <typename Next>
std::string escaped(std::string_view t, std::string_view kept, Next next) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    if (!kept.empty() && t.substr(i, kept.size()) == kept) {
      out += kept;
      i += kept.size();
      continue;
    }
    std::optional<char32_t> control;
    const std::size_t len = next(t, i, control);
    if (len == 0) {
      append_escape(static_cast<unsigned char>(t[i]), out);
      ++i;
    } else if (control) {
      append_escape(*control, out);
      i += len;
    } else {
      out += t.substr(i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace

Text escape_controls(std::string_view t, std::string_view kept) {
  return escaped(t, kept, [](std::string_view s, std::size_t i, std::optional<char32_t>& control) {
    char32_t c1 = 0;
    const std::size_t len = gbk_character(s, i, c1);
    const auto byte = static_cast<unsigned char>(s[i]);
    // A lone 0x80 is the euro sign in this code page, no C1 control.
    if (c1 != 0) {
      control = c1;
    } else if (len == 1 && is_control(byte) && byte != 0x80) {
      control = byte;
    }
    return len;
  });
}

std::string escape_utf8_controls(std::string_view t, std::string_view kept) {
  return escaped(t, kept, [](std::string_view s, std::size_t i, std::optional<char32_t>& control) {
    char32_t c = 0;
    const std::size_t len = next_utf8(s, i, c);
    if (len != 0 && is_control(c)) control = c;
    return len;
  });
}

namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The number of a numeric reference at t[i] ("&#" or "&#x" and digits, an
// optional ";"), the reference's length in used; 0 when there is none.
bool numeric_reference(std::string_view t, std::size_t i, char32_t& code, std::size_t& used) {
  std::size_t p = i + 2;
  const bool hex = p < t.size() && (t[p] == 'x' || t[p] == 'X');
  if (hex) ++p;
  const std::size_t digits = p;
  std::uint32_t value = 0;
  for (; p < t.size(); ++p) {
    const char c = t[p];
    std::uint32_t d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      d = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
    } else {
      break;
    }
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);
  }
  if (p == digits) return false;
  if (p < t.size() && t[p] == ';') ++p;
  used = p - i;
  // Code points 0x80 to 0x9F stand for what windows-1252 puts there, as in
  // browsers.
  static constexpr char16_t kWindows1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                                0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  if (value >= 0x80 && value <= 0x9F) {
    code = kWindows1252[value - 0x80];
  } else if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    code = 0xFFFD;
  } else {
    code = value;
  }
  return true;
}

}  // namespace

Text resolve_character_references(std::string_view t) {
  // The names and their characters as UTF-8.
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  if (t.find('&') == std::string_view::npos) return Text(t);
  Text out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] != '&') {
      const std::size_t w = char_width(t, i);
      out += t.substr(i, w);
      i += w;
      continue;
    }
    std::size_t used = 0;
    char32_t code = 0;
    if (i + 1 < t.size() && t[i + 1] == '#' && numeric_reference(t, i, code, used)) {
      std::string utf8;
      append_utf8(code, utf8);
      out += utf8_to_gbk(utf8);
      i += used;
      continue;
    }
    bool resolved = false;
    for (const auto& [name, value] : kNames) {
      if (t.substr(i + 1, name.size()) != name) continue;
      const std::size_t end = i + 1 + name.size();
      const bool semicolon = end < t.size() && t[end] == ';';
      // apos has no form without its semicolon.
      if (!semicolon && (name == "apos" || (end < t.size() && (is_ascii_alnum(t[end]) || t[end] == '=')))) break;
      out += utf8_to_gbk(value);
      i = end + (semicolon ? 1 : 0);
      resolved = true;
      break;
    }
    if (!resolved) {
      out += '&';
      ++i;
    }
  }
  return out;
}

Text gbk(std::string_view utf8) { return utf8_to_gbk(utf8); }

}  // namespace skupix
