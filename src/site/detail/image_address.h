// SPDX-License-Identifier: MIT
// Thumbnail addresses to full-size addresses, and scheme removal. Both
// rewrite the caller's text and also return the new value.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "text/text.h"

namespace skupix {

struct SiteRules;

// The thumbnail rules of a profile (see SiteRules); the image domain is
// taken as a pattern, so its dots match any character.
Text normalise_image_url(Text& address, const SiteRules& rules);
Text strip_url_scheme(Text& address);

using ReplacePair = std::pair<std::string_view, std::string_view>;
// replace_text once per pair (at most five), in order, each with the same
// count, start (0 means 1) and case flag; a pair with an empty find text
// changes nothing.
Text multi_replace(std::string_view text, std::initializer_list<ReplacePair> pairs, std::int64_t count = kAll,
                   Pos start = 0, bool case_sensitive = false);

}  // namespace skupix
