// SPDX-License-Identifier: MIT
// The Unicode edge: GBK text to and from Unicode, for the regex engine,
// file-system paths, the widgets and the terminal. Decoding follows Windows
// code page 936 (0x80 is the euro sign); a lead byte without a valid trail
// byte becomes "?" and the bytes around it are kept. Characters GBK lacks
// are written as GB18030 four-byte sequences, which decode back, so a round
// trip loses nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace skupix {

// When offsets is given it receives, for every UTF-16 unit of the result,
// the byte offset in gbk of the character that unit belongs to, plus one
// final entry holding gbk.size(); so the bytes of units [a, b) are
// gbk.substr(offsets[a], offsets[b] - offsets[a]).
std::u16string gbk_to_utf16(std::string_view gbk, std::vector<std::uint32_t>* offsets = nullptr);
// A lone surrogate is written as "?".
Text utf16_to_gbk(std::u16string_view utf16);

std::string gbk_to_utf8(std::string_view gbk);
// Invalid UTF-8 bytes become "?".
Text utf8_to_gbk(std::string_view utf8);
bool is_valid_utf8(std::string_view bytes);
// Appends one code point (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(char32_t c, std::string& out);
// Bytes in the charset of that name as UTF-8; nothing when the name is
// unknown to this system (iconv's names on Linux, the common code pages on
// Windows) or the bytes are not valid in it.
std::optional<std::string> charset_to_utf8(std::string_view bytes, const std::string& charset);
// Whether bytes declared UTF-8 are UTF-8 with a few bad bytes rather than
// text in another code page: true when the invalid bytes (each of which
// utf8_to_gbk makes a "?") are at most 1 % of the valid multi-byte
// sequences. Plain ASCII counts as UTF-8; any invalid byte in a text without
// a single multi-byte sequence does not.
bool mostly_utf8(std::string_view bytes);

// Text for a terminal or a spreadsheet cell with every control character
// written as "\xNN" (two lower-case hex digits of its code point): the C0
// controls, DEL and the C1 controls. Each occurrence of kept (a line break:
// "\r\n" or "\n") stays as it is. In GBK text the C1 controls are
// GB18030 four-byte sequences, and a byte that starts no GBK character is
// written as "\xNN" too; in UTF-8 text so is a byte that is no UTF-8.
Text escape_controls(std::string_view gbk, std::string_view kept = {});
std::string escape_utf8_controls(std::string_view utf8, std::string_view kept = {});

// An attribute value of an HTML page (GBK) with its character references
// resolved as a browser resolves them: "&#38;", "&#x26;" and the usual
// names ("&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;"); a name
// without its ";" only when no letter, digit or "=" follows (so
// "?a=1&amp=2" keeps its text). A reference to no character gives U+FFFD;
// one this does not know stays as it is.
Text resolve_character_references(std::string_view gbk);

// GBK text of a UTF-8 constant written in the source: gbk("获取标题：").
Text gbk(std::string_view utf8);

namespace literals {
inline Text operator""_gbk(const char* s, std::size_t n) { return gbk(std::string_view(s, n)); }
}  // namespace literals

}  // namespace skupix
