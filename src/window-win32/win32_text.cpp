// SPDX-License-Identifier: MIT
#include "window-win32/win32_text.h"

#include "text/gbk.h"

namespace skupix::win32 {

std::wstring to_wide(std::string_view gbk_text) {
  const std::u16string utf16 = gbk_to_utf16(gbk_text);
  return std::wstring(utf16.begin(), utf16.end());
}

Text from_wide(std::wstring_view s) { return utf16_to_gbk(std::u16string(s.begin(), s.end())); }

std::wstring wide_caption(std::string_view utf8) { return to_wide(gbk(utf8)); }

std::wstring to_edit_lines(std::string_view gbk_text) {
  const std::wstring text = to_wide(gbk_text);
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
    out += text[i];
  }
  return out;
}

std::wstring window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

void set_window_text(HWND window, std::string_view gbk_text) { SetWindowTextW(window, to_wide(gbk_text).c_str()); }

}  // namespace skupix::win32
