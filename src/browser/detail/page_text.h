// SPDX-License-Identifier: MIT
// The page text of a rendered page and the scripts that gather its parts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "browser/browser.h"

namespace skupix::browser_detail {

// outerHTML, then the background lines, then the response blocks (see
// browser/browser.h).
std::string build_page_text(std::string_view html, const std::vector<std::string>& backgrounds,
                            const std::vector<browser::CapturedResponse>& responses);
// & and " as entities, as in an attribute value of outerHTML.
std::string attribute_escape(std::string_view value);

// Scrolls to the end in viewport steps, bounded in time; its value is the
// document's height.
extern const char* const kScrollScript;
// {html, backgrounds, title, url} of the document.
extern const char* const kCaptureScript;

}  // namespace skupix::browser_detail
