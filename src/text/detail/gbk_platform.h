// SPDX-License-Identifier: MIT
// The system's own character-set converter under the GBK edge (gbk.cpp):
// glibc's iconv on Linux, code pages 936 and 54936 on Windows.
#pragma once

#include <string_view>

#include "text/text.h"

namespace skupix {

enum class Charset { cp936, gb18030 };

// The one character that bytes stand for in charset; 0 when they are
// invalid, incomplete, unassigned or more than one character.
char32_t platform_decode(Charset charset, std::string_view bytes);
// platform_decode of every two-byte code of one lead byte: row[i] for the
// code lead, 0x40 + i (i < 191), 0 for the trail 0x7F, which is no code.
void platform_decode_row(Charset charset, unsigned char lead, char32_t* row);
// Appends c as a GB18030 byte sequence; false when there is none.
bool platform_encode_gb18030(char32_t c, Text& out);

}  // namespace skupix
