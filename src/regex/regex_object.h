// SPDX-License-Identifier: MIT
// A small regular-expression object over GBK text in one call: compile (or
// take from the shared cache), decode the subject, search. Patterns and
// semantics are those of regex/regex.h; matches and groups are numbered
// from 1 here. Nothing throws: failures show as false, 0 or an empty text.
#pragma once

#include <functional>
#include <string_view>

#include "regex/regex.h"
#include "text/text.h"

namespace skupix {

class RegexObject {
 public:
  // Searches subject for pattern, compiled once per pattern and flags in
  // the process (see cached_regex_pattern). True when the pattern compiled
  // and the search ended normally (even with no matches); false for an
  // invalid pattern or a search that gave up or was interrupted (see
  // regex_search), which also drops the matches of an earlier execute.
  // With quote_escape every "#引号" in the pattern stands for a double
  // quote.
  bool execute(std::string_view pattern, std::string_view subject, bool case_sensitive = false, bool multiline = true,
               bool global = true, bool quote_escape = false);

  // Asked every few milliseconds while an execute searches, so that a stop
  // need not wait for a long match; true makes the execute give up. Empty:
  // never asked. Kept by copies; used by every later execute.
  void set_interrupt(std::function<bool()> interrupted);

  // How the last execute ended; Ok before the first.
  RegexOutcome outcome() const { return outcome_; }
  // The pattern of the last execute (after the "#引号" replacement), also
  // when it failed to compile; empty before the first execute.
  Text pattern_text() const { return pattern_.text(); }
  Pos match_count() const;
  // Whole match n; empty when n is out of range.
  Text match_text(Pos n) const;
  // Group k of match n; empty when out of range or when the group took no
  // part in the match.
  Text submatch_text(Pos n, Pos k) const;
  // Number of groups; 0 without matches.
  Pos submatch_count() const;

 private:
  RegexPattern pattern_;
  RegexMatches matches_;
  RegexOutcome outcome_ = RegexOutcome::Ok;
  std::function<bool()> interrupted_;
};

}  // namespace skupix
