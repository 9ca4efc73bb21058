// SPDX-License-Identifier: MIT
// A small regular-expression object with ECMAScript-style semantics over GBK
// text. Pattern and subject are decoded to UTF-16, so "." matches a whole
// two-byte character; group texts come back as the subject's own GBK bytes.
// Matches and groups are numbered from 1. Nothing throws: failures show as
// false, 0 or an empty text.
#pragma once

#include <memory>
#include <string_view>

#include "text/text.h"

namespace skupix {

class RegexObject {
 public:
  RegexObject();
  ~RegexObject();
  // A copy shares the compiled pattern and the matches, and holds its own
  // copy of the subject text.
  RegexObject(const RegexObject& other);
  RegexObject& operator=(const RegexObject& other);
  RegexObject(RegexObject&&) noexcept;
  RegexObject& operator=(RegexObject&&) noexcept;

  // Compiles pattern and runs it over subject. True when the pattern
  // compiled (even with no matches); false for an invalid pattern or for a
  // match that gives up (after about 10^8 backtracking steps), which also
  // drops the matches of an earlier execute. With quote_escape every "#引号"
  // in the pattern stands for a double quote.
  bool execute(std::string_view pattern, std::string_view subject, bool case_sensitive = false, bool multiline = true,
               bool global = true, bool quote_escape = false);

  // The pattern of the last execute (after the "#引号" replacement), also
  // when it failed to compile; empty before the first execute.
  Text pattern_text() const;
  // The last subject with the matches replaced; $1..$99, $&, $`, $' and $$
  // as in ECMAScript.
  Text replace(std::string_view replacement) const;
  Pos match_count() const;
  // Whole match n; empty when n is out of range.
  Text match_text(Pos n) const;
  // Group k of match n; empty when out of range or when the group took no
  // part in the match.
  Text submatch_text(Pos n, Pos k) const;
  // Number of groups, as reported by the first match; 0 without matches.
  Pos submatch_count() const;

 private:
  struct Compiled;  // the compiled pattern (shared by copies)
  struct Matches;   // the match list of the last execute (shared by copies)
  std::shared_ptr<const Compiled> compiled_;
  std::shared_ptr<const Matches> matches_;
  Text subject_;
};

}  // namespace skupix
