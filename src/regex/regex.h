// SPDX-License-Identifier: MIT
// Regular expressions with ECMAScript-style semantics over GBK text.
//
// A RegexPattern is compiled once and then searched for in any number of
// subjects, from any number of threads at once. A RegexSubject is a text
// decoded to UTF-16 once, so "." matches a whole two-byte character, and
// every match comes back as a byte range of the subject's own GBK text.
// regex_search bounds its work: each start position has a budget of
// matching steps, the whole search a time limit, and an interrupt can end
// it; the matches found until a search ends that way are kept, and the
// outcome tells which way it ended. Nothing throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace skupix {

struct RegexFlags {
  bool case_sensitive = false;
  // "^" and "$" also match at line ends (a line feed or a carriage return).
  bool multiline = true;
  // Every "#引号" in the pattern stands for a double quote.
  bool quote_escape = false;
  bool operator==(const RegexFlags&) const = default;
};

// A compiled pattern. Copies share the compiled code, which never changes.
class RegexPattern {
 public:
  // An empty pattern that is not valid.
  RegexPattern();
  // Compiles pattern (and, where the machine allows, JIT-compiles it).
  explicit RegexPattern(std::string_view pattern, RegexFlags flags = {});

  // False when the pattern did not compile; a search then finds nothing.
  bool valid() const;
  // The pattern in force (after the "#引号" replacement), also when it did
  // not compile.
  const Text& text() const;
  RegexFlags flags() const;
  // Number of capturing groups; 0 for an invalid pattern.
  std::size_t group_count() const;

 private:
  friend struct RegexSearchAccess;
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

// The pattern for this text and flags from a small cache the whole process
// shares, so a pattern used again and again (for each page or each address)
// is compiled once.
RegexPattern cached_regex_pattern(std::string_view pattern, RegexFlags flags = {});

// A text to search in, decoded once. Copies share the decoded text.
class RegexSubject {
 public:
  RegexSubject();
  explicit RegexSubject(std::string_view text);
  const Text& text() const;

 private:
  friend struct RegexSearchAccess;
  struct Decoded;
  std::shared_ptr<const Decoded> decoded_;
};

// The matches of one search: byte ranges of the subject, in order. Copies
// share the subject.
class RegexMatches {
 public:
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool matched = false;  // false for a group that took no part
  };

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Capturing groups of each match.
  std::size_t group_count() const { return groups_; }
  // Group k (0 = the whole match) of match i (from 0); not matched when
  // either is out of range.
  Span span(std::size_t i, std::size_t k = 0) const;
  // Its text; empty when out of range or when the group took no part.
  Text text(std::size_t i, std::size_t k = 0) const;

 private:
  friend struct RegexSearchAccess;
  RegexSubject subject_;
  std::size_t groups_ = 0;
  std::size_t count_ = 0;
  std::vector<Span> spans_;  // groups_ + 1 per match
};

enum class RegexOutcome {
  Ok,              // the whole subject was searched
  InvalidPattern,  // the pattern did not compile: nothing was searched
  // A start position went over its step budget (and was skipped), the
  // search over its time limit, or matching ran out of memory: some
  // matches may be missing.
  GaveUp,
  Interrupted,  // the interrupt answered true
};

struct RegexLimits {
  // Matching steps one start position may take (PCRE2's match limit). The
  // shipped patterns take a few hundred on a product page; a scan of a
  // line takes about one per character.
  std::uint32_t steps_per_start = 10'000'000;
  // The whole search, not counting the time the interrupt takes.
  std::chrono::milliseconds time_limit{2000};
};

struct RegexSearchOptions {
  // Every match, each search continuing after the previous match; false:
  // the first match only.
  bool global = true;
  RegexLimits limits;
  // Asked every few milliseconds while the search runs (between matches,
  // and within a match where the pattern can run long); true ends it. It
  // may block (a pause holds the search); that time does not count
  // against the time limit. Empty: never asked.
  std::function<bool()> interrupted;
};

struct RegexResult {
  RegexOutcome outcome = RegexOutcome::Ok;
  // All matches when the outcome is Ok, otherwise those found before the
  // search ended (and, after a skipped start position, after it).
  RegexMatches matches;
  bool ok() const { return outcome == RegexOutcome::Ok; }
};

[[nodiscard]] RegexResult regex_search(const RegexPattern& pattern, const RegexSubject& subject,
                                       const RegexSearchOptions& options = {});

}  // namespace skupix
