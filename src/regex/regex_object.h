// SPDX-License-Identifier: MIT
// A small regular-expression object with ECMAScript-style semantics over GBK
// text. Pattern and subject are decoded to UTF-16, so "." matches a whole
// two-byte character; group texts come back as the subject's own GBK bytes.
// Matches and groups are numbered from 1. Nothing throws: failures show as
// false, 0 or an empty text.
#pragma once

#include <functional>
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
  // compiled (even with no matches); false for an invalid pattern or for an
  // execute that gives up, which also drops the matches of an earlier
  // execute. An execute gives up after about 10^8 matching steps in all,
  // over every start position and every match of a global search, or when
  // the interrupt answers true. With quote_escape every "#引号" in the
  // pattern stands for a double quote.
  bool execute(std::string_view pattern, std::string_view subject, bool case_sensitive = false, bool multiline = true,
               bool global = true, bool quote_escape = false);

  // Asked now and then while an execute matches (about every 65536 steps,
  // well under a millisecond apart), so that a stop need not wait for a
  // long match; true makes the execute give up. Empty: never asked. Kept by
  // copies; used by every later execute.
  void set_interrupt(std::function<bool()> interrupted);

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
  std::function<bool()> interrupted_;
};

}  // namespace skupix
