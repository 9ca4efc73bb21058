// SPDX-License-Identifier: MIT
// The description document of a product page: the page's script names it
// ("desc: '//…'"), and its JSON (plain, or wrapped in a call such as
// "showdesc({…})") carries the description's HTML in the member "content".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace skupix {

// The address in the page's first "desc: '…'" (case-sensitive): "//…" gets
// "https:" in front, an http:// or https:// address stays as it is; any
// other text, or no marker, gives nothing.
std::optional<Text> description_document_address(std::string_view page);

// The value of the last header of that name (ASCII case ignored) in a raw
// header block, blanks trimmed; empty when there is none.
Text last_header_value(std::string_view header_block, std::string_view name);

// The GBK text of the document's "content" member. body: the response body
// as received; content_type: its Content-Type header value (may be empty).
// Nothing when the charset is unknown, the bytes are invalid in it, the body
// is no JSON object, or "content" is missing or not a string. Never throws.
std::optional<Text> description_content(std::string_view body, std::string_view content_type);

}  // namespace skupix
