// SPDX-License-Identifier: MIT
// The edge between GBK texts and the UTF-16 of the Windows API, through the
// text room's GBK edge.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "text/text.h"

namespace skupix::win32 {

std::wstring to_wide(std::string_view gbk_text);
Text from_wide(std::wstring_view s);
// A UTF-8 constant of the source (a caption of the layout table).
std::wstring wide_caption(std::string_view utf8);
// For an edit box, whose line breaks are "\r\n": a lone "\n" becomes one.
std::wstring to_edit_lines(std::string_view gbk_text);

// A window's text, and its text as GBK.
std::wstring window_text(HWND window);
inline Text window_gbk_text(HWND window) { return from_wide(window_text(window)); }
void set_window_text(HWND window, std::string_view gbk_text);

}  // namespace skupix::win32
