// SPDX-License-Identifier: MIT
// A description document: JSON (plain, or wrapped in a call such as
// "showdesc({…})") whose member "content" carries the description's HTML.
#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace skupix {

// The GBK text of the document's "content" member. body: the response body
// as received; content_type: its Content-Type header value (may be empty).
// Nothing when the charset is unknown, the bytes are invalid in it, the body
// is no JSON object, or "content" is missing or not a string. Never throws.
std::optional<Text> description_json_content(std::string_view body, std::string_view content_type);

}  // namespace skupix
