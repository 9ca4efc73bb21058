// SPDX-License-Identifier: MIT
#include <windows.h>

#include <string>

#include "text/detail/gbk_platform.h"
#include "text/gbk.h"

namespace skupix {

// MultiByteToWideChar gives the default character or a private-use code
// for some unassigned codes instead of failing, so a result counts only
// when it converts back to the same bytes.
char32_t platform_decode(Charset charset, std::string_view bytes) {
  const UINT page = charset == Charset::cp936 ? 936 : 54936;
  const int n = static_cast<int>(bytes.size());
  wchar_t wide[4] = {};
  // With MB_ERR_INVALID_CHARS a bad sequence gives 0 units, as does empty input, and both end in
  // the return of 0 below. Four units leave room for more than one character, so that case is seen
  // and refused as well.
  const int units = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), n, wide, 4);
  char32_t c = 0;
  if (units == 1 && !(wide[0] >= 0xD800 && wide[0] <= 0xDFFF)) {
    c = wide[0];
  } else if (units == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) {
    // The surrogate pair D840 DC00 gives 0x10000 + (0x40 << 10) + 0 = U+20000.
    c = 0x10000 + ((static_cast<char32_t>(wide[0]) - 0xD800) << 10) + (static_cast<char32_t>(wide[1]) - 0xDC00);
  } else {
    return 0;
  }
  char back[8] = {};
  BOOL lossy = FALSE;
  // Only code page 936 is asked whether it fell back to its default character; for 54936 the
  // comparison of the bytes decides alone.
  const int m = WideCharToMultiByte(page, 0, wide, units, back, sizeof back, nullptr, page == 936 ? &lossy : nullptr);
  if (m != n || lossy || std::string_view(back, static_cast<std::size_t>(m)) != bytes) return 0;
  return c;
}

void platform_decode_row(Charset charset, unsigned char lead, char32_t* row) {
  for (int trail = 0x40; trail <= 0xFE; ++trail) {
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    // The slot of trail 0x7F is written too, so the caller's row of 191 entries is filled
    // completely and keeps nothing of an earlier lead.
    row[trail - 0x40] = trail == 0x7F ? 0 : platform_decode(charset, std::string_view(in, 2));
  }
}

// Surrogate code points are refused first, since they are no characters by themselves; out is
// appended to only on success.
bool platform_encode_gb18030(char32_t c, Text& out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  wchar_t wide[2] = {};
  int units = 1;
  if (c < 0x10000) {
    wide[0] = static_cast<wchar_t>(c);
  } else {
    const char32_t v = c - 0x10000;
    // U+20000 leaves v = 0x10000, which splits into D840 and DC00.
    wide[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
    wide[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    units = 2;
  }
  char bytes[8] = {};
  const int n = WideCharToMultiByte(54936, WC_ERR_INVALID_CHARS, wide, units, bytes, sizeof bytes, nullptr, nullptr);
  if (n <= 0) return false;
  out.append(bytes, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> charset_to_utf8(std::string_view bytes, const std::string& charset) {
  // The charset names pages commonly declare, by their Windows code page.
  static const struct {
    const char* name;
    UINT page;
  } kPages[] = {{"big5", 950},       {"shift_jis", 932},    {"sjis", 932},      {"euc-jp", 20932},
                {"euc-kr", 51949},   {"iso-8859-1", 28591}, {"latin1", 28591},  {"windows-1252", 1252},
                {"us-ascii", 20127}, {"ascii", 20127},      {"utf-16le", 1200}, {"koi8-r", 20866}};
  UINT page = 0;
  // The comparison is exact, so a name in upper case or with spaces around it is not found.
  for (const auto& p : kPages) {
    if (charset == p.name) page = p.page;
  }
  if (page == 0) return std::nullopt;
  // MultiByteToWideChar fails on a length of zero, which would read as invalid bytes below.
  if (bytes.empty()) return std::string();
  std::wstring wide;
  // UTF-16LE is already what wchar_t holds on Windows, so the bytes are copied without a
  // conversion; an odd count would cut a unit in half.
  if (page == 1200) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    wide.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  } else {
    const int n = static_cast<int>(bytes.size());
    // The first call only measures and reports invalid bytes; the second fills the buffer of that
    // size.
    const int units = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0);
    if (units <= 0) return std::nullopt;
    wide.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), n, wide.data(), units);
  }
  const int len =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (len <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), len, nullptr, nullptr);
  return out;
}

}  // namespace skupix
