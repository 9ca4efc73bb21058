// SPDX-License-Identifier: MIT
// Internal to the regex room: how a search with a pattern is kept in check.
//
// A search gives control back to the caller (for its clock and its stop)
// only between matches and in a callout. PCRE2's JIT shares the scans of
// the first three single-character repeats ("lazy dots" and the like) of a
// pattern's leading run of simple items between the start positions of one
// call ("src='(.*?)' data-url=" on a line of 2,000 tags scans the line
// once, not 2,000 times), but it gives that up for a repeat inside a
// capturing group as soon as the pattern holds a callout, and for every
// repeat after a callout. So the plan is one of:
// - Plain: every part of the pattern costs a bounded amount per start
//   position apart from repeats whose scans the JIT shares; each call is
//   then about linear in the subject and needs no callout.
// - Scout: a copy of the pattern with every group made non-capturing and a
//   callout where the cheap prefix of each alternative ends finds where a
//   match starts; the pattern itself, anchored there, gives the groups.
//   Every start position reaches the callout after a bounded amount of
//   work, so the clock is read between any two expensive stretches.
// - Guarded: a callout before the whole pattern, asked at every start
//   position. For what the plan cannot see through (back references,
//   PCRE2's own group syntax) and for matching without the JIT.
#pragma once

#include <string>

namespace skupix::regex_detail {

struct SearchPlan {
  enum class Kind { Plain, Scout, Guarded };
  Kind kind = Kind::Guarded;
  std::u16string scout;  // Kind::Scout only: the copy described above
};

// The plan for a translated pattern that compiles.
SearchPlan plan_search(const std::u16string& pattern);

// The pattern with a callout before it, asked at every start position.
std::u16string guarded_pattern(const std::u16string& pattern);

}  // namespace skupix::regex_detail
