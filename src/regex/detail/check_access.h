// SPDX-License-Identifier: MIT
// Internal to the regex room, for its tests and fuzzers: the plan a
// compiled pattern searches with, and the same pattern without a plan.
#pragma once

#include <string_view>

#include "regex/detail/search_plan.h"
#include "regex/regex.h"

namespace skupix::regex_detail {

// The pattern compiled to ask its guard at every start position, whatever
// its plan would be: the reference a planned search must agree with.
RegexPattern guarded_regex_pattern(std::string_view pattern, RegexFlags flags = {});

// Guarded for an invalid pattern.
SearchPlan::Kind search_kind(const RegexPattern& pattern);

}  // namespace skupix::regex_detail
