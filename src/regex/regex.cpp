// SPDX-License-Identifier: MIT
// Patterns, subjects and searches over PCRE2 with 16-bit code units in UTF
// mode. Patterns are written in ECMAScript syntax and translated (see
// detail/ecma_translation.h); how a search keeps control of its time is
// planned per pattern (see detail/search_plan.h).
#define PCRE2_CODE_UNIT_WIDTH 16
#include "regex/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "regex/detail/check_access.h"
#include "regex/detail/ecma_translation.h"
#include "regex/detail/search_plan.h"
#include "text/gbk.h"
#include "text/text.h"

namespace skupix {

using regex_detail::SearchPlan;

namespace {

struct CodeDeleter {
  void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct JitStackDeleter {
  void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;
using CompileContextPtr = std::unique_ptr<pcre2_compile_context, CompileContextDeleter>;
using MatchContextPtr = std::unique_ptr<pcre2_match_context, MatchContextDeleter>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;
using JitStackPtr = std::unique_ptr<pcre2_jit_stack, JitStackDeleter>;

using Clock = std::chrono::steady_clock;

// A search starts on the JIT's own 32 KB stack; a match that runs out is
// tried again with a stack of the next size. The first covers the default
// patterns over pages of several megabytes. The memory is reserved up
// front but only touched as the stack grows.
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackSizes[] = {8u << 20, 64u << 20, 512u << 20};

// How deep the interpreter may backtrack (the JIT has its stack instead).
constexpr std::uint32_t kDepthLimit = 10'000'000;

// How often a running search asks its interrupt.
constexpr auto kAskEvery = std::chrono::milliseconds(2);
// Longer time limits count as this (and cannot overflow the clock).
constexpr auto kLongestTimeLimit = std::chrono::hours(24 * 365);

// Compiled patterns kept by cached_regex_pattern.
constexpr std::size_t kCacheSize = 32;

CodePtr compile(const std::u16string& pattern, std::uint32_t options) {
  CompileContextPtr context(pcre2_compile_context_create(nullptr));
  if (context) pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  return CodePtr(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                               &error_offset, context.get()));
}

bool jit_compile(const CodePtr& code) { return code && pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0; }

// Which code unit a global search continues from after an empty match at
// `at`, or after giving up on the start position `at`: one whole character
// further.
PCRE2_SIZE step_one_character(const std::u16string& s, PCRE2_SIZE at) {
  if (at + 1 < s.size() && regex_detail::is_high_surrogate(s[at]) && regex_detail::is_low_surrogate(s[at + 1])) {
    return at + 2;
  }
  return at + 1;
}

// The clock and the interrupt of one search, read between matches and in
// the callouts of a guarded pattern.
struct Guard {
  enum class End { None, TimeUp, Interrupted };

  Clock::time_point deadline;
  Clock::time_point next_ask;
  const std::function<bool()>* interrupted = nullptr;
  End end = End::None;
  // The start position of the latest callout of the current call.
  PCRE2_SIZE last_start = PCRE2_UNSET;

  // True when the search is to end now.
  bool over(Clock::time_point now) {
    if (*interrupted && now >= next_ask) {
      const bool stop = (*interrupted)();
      const Clock::time_point after = Clock::now();
      // A pause held in the interrupt is no search time.
      deadline += after - now;
      next_ask = after + kAskEvery;
      if (stop) {
        end = End::Interrupted;
        return true;
      }
      now = after;
    }
    if (now >= deadline) {
      end = End::TimeUp;
      return true;
    }
    return false;
  }
};

int guard_callout(pcre2_callout_block_16* block, void* data) {
  auto& guard = *static_cast<Guard*>(data);
  guard.last_start = block->start_match;
  // Any negative answer ends the call with that error; this one PCRE2
  // leaves to callouts.
  return guard.over(Clock::now()) ? PCRE2_ERROR_CALLOUT : 0;
}

}  // namespace

struct RegexPattern::Compiled {
  Text text;  // the pattern in force, GBK
  RegexFlags flags;
  std::size_t groups = 0;
  SearchPlan::Kind kind = SearchPlan::Kind::Guarded;
  // What a search runs from each position on; null when the pattern did
  // not compile. With Kind::Scout it reports where a match is, and
  // `capture` (the pattern anchored; null without groups) its groups.
  CodePtr search;
  CodePtr capture;
};

struct RegexSubject::Decoded {
  Text text;
  std::u16string units;
  // For every unit the byte offset of its character in text, and text's
  // size at the end.
  std::vector<std::uint32_t> offsets;
};

// What regex_search reaches inside the classes.
struct RegexSearchAccess {
  using Compiled = RegexPattern::Compiled;
  static const RegexPattern::Compiled* compiled(const RegexPattern& p) { return p.compiled_.get(); }
  static RegexPattern make(std::shared_ptr<const RegexPattern::Compiled> c) {
    RegexPattern p;
    p.compiled_ = std::move(c);
    return p;
  }
  static const RegexSubject::Decoded& decoded(const RegexSubject& s) { return *s.decoded_; }
  static RegexMatches& prepare(RegexMatches& m, const RegexSubject& subject, std::size_t groups) {
    m.subject_ = subject;
    m.groups_ = groups;
    return m;
  }
  static void add(RegexMatches& m, const RegexSubject::Decoded& d, const PCRE2_SIZE* ovector, int rc) {
    for (std::size_t k = 0; k <= m.groups_; ++k) {
      const PCRE2_SIZE b = ovector[2 * k];
      const PCRE2_SIZE e = ovector[2 * k + 1];
      // Groups past rc - 1 and groups that took no part are unset.
      if (k >= static_cast<std::size_t>(rc) || b == PCRE2_UNSET || e < b) {
        m.spans_.push_back({});
      } else {
        m.spans_.push_back({d.offsets[b], d.offsets[e], true});
      }
    }
    ++m.count_;
  }
};

RegexPattern::RegexPattern() = default;

namespace {

// Compiles pattern; planned false: always Kind::Guarded.
std::shared_ptr<RegexSearchAccess::Compiled> compile_pattern(std::string_view pattern, RegexFlags flags, bool planned) {
  static const Text quote_marker = gbk("#引号");
  auto c = std::make_shared<RegexSearchAccess::Compiled>();
  c->flags = flags;
  c->text = flags.quote_escape ? replace_text(pattern, quote_marker, "\"", 1, kAll, true) : Text(pattern);

  std::u16string pattern16 = gbk_to_utf16(c->text);
  regex_detail::repair_surrogates(pattern16);
  std::u16string translated;
  if (!regex_detail::translate_pattern(pattern16, flags.multiline, translated)) return c;

  // PCRE2_ALT_CIRCUMFLEX: a multi-line "^" also matches after a line feed
  // that ends the subject, as in ECMAScript. No PCRE2_UCP, so \s, \d and \w
  // stay ASCII.
  std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                          PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX | PCRE2_NO_UTF_CHECK;
  if (!flags.case_sensitive) options |= PCRE2_CASELESS;
  if (flags.multiline) options |= PCRE2_MULTILINE;

  // The pattern as written decides whether it is valid.
  CodePtr plain = compile(translated, options);
  if (!plain) return c;
  std::uint32_t capture_count = 0;
  pcre2_pattern_info(plain.get(), PCRE2_INFO_CAPTURECOUNT, &capture_count);
  c->groups = capture_count;

  const SearchPlan plan = planned ? regex_detail::plan_search(translated) : SearchPlan{};
  // Only the JIT shares a scan between start positions; the interpreter
  // asks the guard at every start.
  if (plan.kind == SearchPlan::Kind::Plain && jit_compile(plain)) {
    c->kind = SearchPlan::Kind::Plain;
    c->search = std::move(plain);
    return c;
  }
  if (plan.kind == SearchPlan::Kind::Scout) {
    CodePtr scout = compile(plan.scout, options);
    CodePtr capture = c->groups > 0 ? compile(translated, options | PCRE2_ANCHORED) : nullptr;
    if (jit_compile(scout) && (c->groups == 0 || capture)) {
      if (capture) jit_compile(capture);
      c->kind = SearchPlan::Kind::Scout;
      c->search = std::move(scout);
      c->capture = std::move(capture);
      return c;
    }
  }
  c->kind = SearchPlan::Kind::Guarded;
  c->search = compile(regex_detail::guarded_pattern(translated), options);
  if (c->search) {
    jit_compile(c->search);
  } else {
    c->search = std::move(plain);  // not expected: a pattern that compiles does so with a callout before it
  }
  return c;
}

}  // namespace

RegexPattern::RegexPattern(std::string_view pattern, RegexFlags flags)
    : compiled_(compile_pattern(pattern, flags, true)) {}

bool RegexPattern::valid() const { return compiled_ && compiled_->search; }

const Text& RegexPattern::text() const {
  static const Text none;
  return compiled_ ? compiled_->text : none;
}

RegexFlags RegexPattern::flags() const { return compiled_ ? compiled_->flags : RegexFlags{}; }

std::size_t RegexPattern::group_count() const { return valid() ? compiled_->groups : 0; }

RegexPattern cached_regex_pattern(std::string_view pattern, RegexFlags flags) {
  struct Entry {
    Text key;
    RegexPattern pattern;
  };
  static std::mutex mutex;
  static std::vector<Entry> entries;  // the most recently used last
  auto find = [&]() {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const Entry& e) { return e.pattern.flags() == flags && e.key == pattern; });
  };
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = find();
    if (it != entries.end()) {
      std::rotate(it, std::next(it), entries.end());
      return entries.back().pattern;
    }
  }
  RegexPattern compiled(pattern, flags);
  std::lock_guard<std::mutex> lock(mutex);
  if (find() == entries.end()) {
    if (entries.size() >= kCacheSize) entries.erase(entries.begin());
    entries.push_back({Text(pattern), compiled});
  }
  return compiled;
}

RegexSubject::RegexSubject() {
  static const std::shared_ptr<const Decoded> empty = [] {
    auto d = std::make_shared<Decoded>();
    d->offsets.push_back(0);
    return d;
  }();
  decoded_ = empty;
}

RegexSubject::RegexSubject(std::string_view text) {
  auto d = std::make_shared<Decoded>();
  d->text = Text(text);
  d->units = gbk_to_utf16(d->text, &d->offsets);
  regex_detail::repair_surrogates(d->units);
  decoded_ = std::move(d);
}

const Text& RegexSubject::text() const { return decoded_->text; }

RegexMatches::Span RegexMatches::span(std::size_t i, std::size_t k) const {
  if (i >= count_ || k > groups_) return {};
  return spans_[i * (groups_ + 1) + k];
}

Text RegexMatches::text(std::size_t i, std::size_t k) const {
  const Span s = span(i, k);
  if (!s.matched) return {};
  return subject_.text().substr(s.begin, s.end - s.begin);
}

RegexResult regex_search(const RegexPattern& pattern, const RegexSubject& subject, const RegexSearchOptions& options) {
  RegexResult result;
  const auto* c = RegexSearchAccess::compiled(pattern);
  RegexMatches& matches = RegexSearchAccess::prepare(result.matches, subject, c && c->search ? c->groups : 0);
  if (!c || !c->search) {
    result.outcome = RegexOutcome::InvalidPattern;
    return result;
  }
  const auto& d = RegexSearchAccess::decoded(subject);

  MatchContextPtr context(pcre2_match_context_create(nullptr));
  MatchDataPtr data(pcre2_match_data_create_from_pattern(c->search.get(), nullptr));
  MatchDataPtr capture_data(c->capture ? pcre2_match_data_create_from_pattern(c->capture.get(), nullptr) : nullptr);
  if (!context || !data || (c->capture && !capture_data)) {
    result.outcome = RegexOutcome::GaveUp;
    return result;
  }
  pcre2_set_match_limit(context.get(), options.limits.steps_per_start);
  pcre2_set_depth_limit(context.get(), kDepthLimit);

  Guard guard;
  const Clock::time_point started = Clock::now();
  guard.deadline =
      started + std::clamp<Clock::duration>(options.limits.time_limit, Clock::duration::zero(), kLongestTimeLimit);
  guard.next_ask = started + kAskEvery;
  guard.interrupted = &options.interrupted;
  if (c->kind != SearchPlan::Kind::Plain) pcre2_set_callout(context.get(), guard_callout, &guard);

  JitStackPtr stack;
  std::size_t stack_sizes_used = 0;
  const auto units = reinterpret_cast<PCRE2_SPTR>(d.units.data());
  const PCRE2_SIZE length = d.units.size();
  // One call: the first match from `at` on, or an error.
  auto run = [&](const pcre2_code* code, PCRE2_SIZE at, pcre2_match_data* md) {
    for (;;) {
      guard.last_start = PCRE2_UNSET;
      const int rc = pcre2_match(code, units, length, at, PCRE2_NO_UTF_CHECK, md, context.get());
      if (rc != PCRE2_ERROR_JIT_STACKLIMIT || stack_sizes_used == std::size(kJitStackSizes)) return rc;
      stack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackSizes[stack_sizes_used++], nullptr));
      if (!stack) return rc;
      pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
    }
  };

  bool skipped = false;  // a start position was given up on
  PCRE2_SIZE from = 0;
  while (from <= length && !guard.over(Clock::now())) {
    int rc = run(c->search.get(), from, data.get());
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_CALLOUT) break;
    if (rc < 0) {
      // Over the step budget, the depth limit, or out of memory or stack
      // even at the largest size. When the guard saw which start position
      // that was, the search goes on after it.
      skipped = true;
      if (guard.last_start == PCRE2_UNSET) break;
      from = step_one_character(d.units, guard.last_start);
      continue;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    if (c->capture) {
      const PCRE2_SIZE start = ovector[0];
      rc = run(c->capture.get(), start, capture_data.get());
      if (rc < 0) {
        skipped = true;
        from = step_one_character(d.units, start);
        continue;
      }
      ovector = pcre2_get_ovector_pointer(capture_data.get());
    }
    RegexSearchAccess::add(matches, d, ovector, rc);
    if (!options.global) break;
    from = ovector[1] > ovector[0] ? ovector[1] : step_one_character(d.units, ovector[0]);
  }

  if (guard.end == Guard::End::Interrupted) {
    result.outcome = RegexOutcome::Interrupted;
  } else if (guard.end == Guard::End::TimeUp || skipped) {
    result.outcome = RegexOutcome::GaveUp;
  }
  return result;
}

}  // namespace skupix

namespace skupix::regex_detail {

RegexPattern guarded_regex_pattern(std::string_view pattern, RegexFlags flags) {
  return RegexSearchAccess::make(compile_pattern(pattern, flags, false));
}

SearchPlan::Kind search_kind(const RegexPattern& pattern) {
  const auto* c = RegexSearchAccess::compiled(pattern);
  return c ? c->kind : SearchPlan::Kind::Guarded;
}

}  // namespace skupix::regex_detail
