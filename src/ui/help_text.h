// SPDX-License-Identifier: MIT
// The help page as readable plain text, for a window that shows no HTML.
#pragma once

#include <string>
#include <string_view>

namespace skupix {

// UTF-8 HTML to UTF-8 text with "\r\n" line breaks: the head, styles and
// scripts are left out; headings, paragraphs, preformatted blocks and list
// items start lines of their own (list items with "· ", or their number in
// an ordered list); runs of white space outside preformatted blocks become
// one space; the usual character references are decoded.
std::string help_html_to_text(std::string_view html);

}  // namespace skupix
