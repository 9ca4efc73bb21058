// SPDX-License-Identifier: MIT
// Internal to the regex room: from the ECMAScript pattern syntax the users
// write to the PCRE2 syntax that reads the same way, over UTF-16.
#pragma once

#include <string>

namespace skupix::regex_detail {

inline bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Replaces every unpaired surrogate by U+FFFD, so the text is valid UTF-16
// and can be matched without PCRE2's own check. Keeps the unit count.
void repair_surrogates(std::u16string& s);

// Rewrites an ECMAScript pattern into one PCRE2 reads the same way:
// - in multi-line mode "^" and "$" also match after and before a carriage
//   return (PCRE2 knows a single newline, the line feed);
// - "\v" is U+000B, "\xHH", "\uHHHH", "\cX" and "\0" are written out;
// - a letter escape that only PCRE2 knows ("\a", "\e", "\h", "\Q", "\K", ...)
//   stands for its letter;
// - "\N" is a back reference (written "\g{N}") when there are at least N
//   groups, otherwise a legacy octal escape or the digit itself;
// - "[" inside a class is a plain character (no POSIX classes).
// Returns false for "(*", which is an error in ECMAScript but would start a
// PCRE2 option setting.
bool translate_pattern(const std::u16string& p, bool multiline, std::u16string& out);

}  // namespace skupix::regex_detail
