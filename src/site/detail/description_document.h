// SPDX-License-Identifier: MIT
// A description document: JSON (plain, or wrapped in a call such as
// "showdesc({…})") whose member "content" carries the description's HTML.
#pragma once

#include <optional>
#include <string_view>

#include "site/site_profile.h"
#include "text/text.h"

namespace skupix {

// The GBK text of the document's "content" member, or of the member
// "graphicContent" of its member "data". body: the response body as
// received; content_type: its Content-Type header value (may be empty).
// Nothing when the charset is unknown, the bytes are invalid in it, the body
// is no JSON object, or neither member is there as a string. Never throws.
std::optional<Text> description_json_content(std::string_view body, std::string_view content_type);

// The same, with the stylesheet the document names by stylesheet_name (a
// member beside the content, or an attribute in it) while the content's
// style blocks hold nothing.
std::optional<DescriptionParts> description_json_parts(std::string_view body, std::string_view content_type,
                                                       std::string_view stylesheet_name);

// The body as UTF-8 text by its charset (without one: UTF-8 when it is
// valid UTF-8, else GBK); nothing when the charset is unknown or the bytes
// are invalid in it. Never throws.
std::optional<std::string> body_as_utf8(std::string_view body, std::string_view content_type);

// The value of the JSON text's first member of that name at any depth that
// is a string (UTF-8); the text may be wrapped in a call such as "cb(…)".
// Nothing when there is none. Never throws.
std::optional<std::string> json_string_member(std::string_view utf8, std::string_view name);

}  // namespace skupix
