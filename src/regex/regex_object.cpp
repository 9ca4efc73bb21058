// SPDX-License-Identifier: MIT
// RegexObject over PCRE2 with 16-bit code units in UTF mode. Patterns are
// written in ECMAScript syntax and translated (see
// detail/ecma_translation.h). Subjects are decoded from
// GBK once, with a table from UTF-16 units back to GBK byte offsets, so every
// match and group is kept as a byte range of the original subject.
#define PCRE2_CODE_UNIT_WIDTH 16
#include "regex/regex_object.h"

#include <pcre2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "regex/detail/ecma_translation.h"
#include "text/gbk.h"
#include "text/text.h"

namespace skupix {

using regex_detail::is_high_surrogate;
using regex_detail::is_low_surrogate;
using regex_detail::repair_surrogates;
using regex_detail::translate_pattern;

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

// JIT stack sizes. The first maximum covers the default patterns over pages
// of several megabytes; a match that still runs out is retried with a stack
// eight times larger, up to the last size. The memory is reserved up front
// but only touched as the stack grows.
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackSizes[] = {8u << 20, 64u << 20, 512u << 20};

// Steps one match may take before it gives up (PCRE2's match limit, which
// the JIT code honours too), and how deep the interpreter may backtrack.
// The default patterns need a tiny fraction of either on real pages.
constexpr std::uint32_t kMatchLimit = 100'000'000;
constexpr std::uint32_t kDepthLimit = 10'000'000;
// PCRE2 counts its match limit afresh at every start position, so a subject
// with many expensive starts could still run for minutes. Every pattern is
// compiled with a callout before each of its items; the callout counts the
// steps of the whole execute against this budget and asks the interrupt
// every kInterruptEvery steps. The default patterns take some 10^5 steps on
// a real page.
constexpr std::uint64_t kStepBudget = 100'000'000;
constexpr std::uint64_t kInterruptEvery = 65'536;

// What the callout of one execute counts and asks. The callout runs before
// every pattern item, so its common path is one decrement; every
// kInterruptEvery steps it adds them up, checks the budget and asks the
// interrupt.
struct StepBudget {
  std::uint64_t until_check = kInterruptEvery;
  std::uint64_t steps = 0;
  const std::function<bool()>* interrupted = nullptr;

  int check() {
    until_check = kInterruptEvery;
    steps += kInterruptEvery;
    const bool give_up = steps >= kStepBudget || (*interrupted && (*interrupted)());
    // A negative answer ends the match with that error.
    return give_up ? PCRE2_ERROR_MATCHLIMIT : 0;
  }
};

// A runaway execute calls this some 10^8 times; instrumented builds (the
// sanitizers, the fuzzers' coverage) leave it out, or it would take most of
// their time.
#if defined(__clang__)
#define SKUPIX_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined", "coverage")))
#elif defined(__GNUC__)
#define SKUPIX_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))
#else
#define SKUPIX_UNINSTRUMENTED
#endif

SKUPIX_UNINSTRUMENTED int count_step(pcre2_callout_block_16* /*block*/, void* data) {
  auto& budget = *static_cast<StepBudget*>(data);
  return --budget.until_check != 0 ? 0 : budget.check();
}

// Which code unit a global search continues from after an empty match at
// `at`: one whole character further.
PCRE2_SIZE step_one_character(const std::u16string& s, PCRE2_SIZE at) {
  if (at < s.size() && is_high_surrogate(s[at]) && at + 1 < s.size() && is_low_surrogate(s[at + 1])) {
    return at + 2;
  }
  return at + 1;
}

}  // namespace

struct RegexObject::Compiled {
  Text pattern;  // the pattern in force, GBK
  CodePtr code;  // null when the pattern did not compile
  std::size_t groups = 0;
};

// Byte ranges into the subject; for every match (groups + 1) pairs of
// begin and end, begin kUnset for a group that took no part.
struct RegexObject::Matches {
  static constexpr std::int64_t kUnset = -1;
  std::size_t groups = 0;
  std::vector<std::int64_t> ranges;
  Pos count() const { return static_cast<Pos>(ranges.size() / ((groups + 1) * 2)); }
  // The range of group k (0 = whole match) of match n (0-based).
  std::pair<std::int64_t, std::int64_t> range(std::size_t n, std::size_t k) const {
    const std::size_t at = (n * (groups + 1) + k) * 2;
    return {ranges[at], ranges[at + 1]};
  }
};

RegexObject::RegexObject() = default;
RegexObject::~RegexObject() = default;
RegexObject::RegexObject(const RegexObject& other) = default;
RegexObject& RegexObject::operator=(const RegexObject& other) = default;
RegexObject::RegexObject(RegexObject&&) noexcept = default;
RegexObject& RegexObject::operator=(RegexObject&&) noexcept = default;

bool RegexObject::execute(std::string_view pattern, std::string_view subject, bool case_sensitive, bool multiline,
                          bool global, bool quote_escape) {
  static const Text quote_marker = gbk("#引号");
  compiled_.reset();
  matches_.reset();

  auto compiled = std::make_shared<Compiled>();
  compiled->pattern = quote_escape ? replace_text(pattern, quote_marker, "\"", 1, kAll, true) : Text(pattern);
  subject_ = Text(subject);

  std::u16string pattern16 = gbk_to_utf16(compiled->pattern);
  repair_surrogates(pattern16);
  std::u16string translated;
  const bool translated_ok = translate_pattern(pattern16, multiline, translated);

  if (translated_ok) {
    CompileContextPtr ccontext(pcre2_compile_context_create(nullptr));
    if (ccontext) pcre2_set_newline(ccontext.get(), PCRE2_NEWLINE_LF);
    // PCRE2_ALT_CIRCUMFLEX: a multi-line "^" also matches after a line feed
    // that ends the subject, as in ECMAScript. No PCRE2_UCP, so \s, \d and \w
    // stay ASCII.
    std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                            PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX | PCRE2_NO_UTF_CHECK | PCRE2_AUTO_CALLOUT;
    if (!case_sensitive) options |= PCRE2_CASELESS;
    if (multiline) options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options,
                                       &error, &error_offset, ccontext.get()));
  }
  if (!compiled->code) {
    // The pattern stays readable through pattern_text, but nothing matched.
    compiled_ = std::move(compiled);
    return false;
  }
  // Without JIT support the interpreter runs the same code.
  pcre2_jit_compile(compiled->code.get(), PCRE2_JIT_COMPLETE);
  std::uint32_t capture_count = 0;
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_CAPTURECOUNT, &capture_count);
  compiled->groups = capture_count;

  std::vector<std::uint32_t> offsets;
  std::u16string subject16 = gbk_to_utf16(subject_, &offsets);
  repair_surrogates(subject16);

  MatchDataPtr data(pcre2_match_data_create_from_pattern(compiled->code.get(), nullptr));
  MatchContextPtr mcontext(pcre2_match_context_create(nullptr));
  if (!data || !mcontext) {
    compiled_ = std::move(compiled);
    return false;
  }
  // A pattern that backtracks without end gives up rather than hang the run.
  pcre2_set_match_limit(mcontext.get(), kMatchLimit);
  pcre2_set_depth_limit(mcontext.get(), kDepthLimit);
  StepBudget budget;
  budget.interrupted = &interrupted_;
  pcre2_set_callout(mcontext.get(), count_step, &budget);
  JitStackPtr stack;
  std::size_t stack_size = 0;
  auto assign_stack = [&]() {
    stack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackSizes[stack_size], nullptr));
    pcre2_jit_stack_assign(mcontext.get(), nullptr, stack.get());
  };
  assign_stack();

  auto matches = std::make_shared<Matches>();
  matches->groups = compiled->groups;
  const auto subject_units = reinterpret_cast<PCRE2_SPTR>(subject16.data());
  const PCRE2_SIZE length = subject16.size();
  PCRE2_SIZE from = 0;
  while (from <= length) {
    const int rc =
        pcre2_match(compiled->code.get(), subject_units, length, from, PCRE2_NO_UTF_CHECK, data.get(), mcontext.get());
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT && stack_size + 1 < std::size(kJitStackSizes)) {
      ++stack_size;
      assign_stack();
      continue;
    }
    if (rc < 0) {
      // Over the step budget, the match or depth limit, interrupted, or out
      // of memory or stack even at the largest size: report a failure
      // rather than a partial list of matches.
      compiled_ = std::move(compiled);
      return false;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    for (std::size_t k = 0; k <= matches->groups; ++k) {
      const PCRE2_SIZE b = ov[2 * k];
      const PCRE2_SIZE e = ov[2 * k + 1];
      // Groups past rc - 1 and groups that took no part are unset.
      if (k >= static_cast<std::size_t>(rc) || b == PCRE2_UNSET || e < b) {
        matches->ranges.push_back(Matches::kUnset);
        matches->ranges.push_back(Matches::kUnset);
      } else {
        matches->ranges.push_back(offsets[b]);
        matches->ranges.push_back(offsets[e]);
      }
    }
    if (!global) break;
    const PCRE2_SIZE start = ov[0];
    const PCRE2_SIZE end = ov[1];
    from = end > start ? end : step_one_character(subject16, start);
  }
  compiled_ = std::move(compiled);
  matches_ = std::move(matches);
  return true;
}

void RegexObject::set_interrupt(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }

Text RegexObject::pattern_text() const { return compiled_ ? compiled_->pattern : Text(); }

Text RegexObject::replace(std::string_view replacement) const {
  if (!compiled_ || !compiled_->code || !matches_) return {};
  const Matches& m = *matches_;
  const std::string_view s = subject_;
  auto group_text = [&](std::size_t n, std::size_t k) {
    const auto [b, e] = m.range(n, k);
    return b == Matches::kUnset ? std::string_view()
                                : s.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b));
  };
  Text out;
  out.reserve(s.size());
  std::size_t copied = 0;  // bytes of the subject already handled
  const std::size_t count = static_cast<std::size_t>(m.count());
  for (std::size_t n = 0; n < count; ++n) {
    const auto [mb, me] = m.range(n, 0);
    const auto match_begin = static_cast<std::size_t>(mb);
    const auto match_end = static_cast<std::size_t>(me);
    out.append(s.substr(copied, match_begin - copied));
    for (std::size_t i = 0; i < replacement.size();) {
      const char c = replacement[i];
      if (static_cast<unsigned char>(c) >= 0x80) {
        // A two-byte character: a trail byte is never a "$" or a digit's start.
        out.append(replacement.substr(i, 2));
        i += 2;
        continue;
      }
      if (c != '$' || i + 1 >= replacement.size()) {
        out += c;
        ++i;
        continue;
      }
      const char d = replacement[i + 1];
      if (d == '$') {
        out += '$';
        i += 2;
      } else if (d == '&') {
        out.append(group_text(n, 0));
        i += 2;
      } else if (d == '`') {
        out.append(s.substr(0, match_begin));
        i += 2;
      } else if (d == '\'') {
        out.append(s.substr(match_end));
        i += 2;
      } else if (d >= '0' && d <= '9') {
        const std::size_t one = static_cast<std::size_t>(d - '0');
        const bool has_two = i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9';
        const std::size_t two = has_two ? one * 10 + static_cast<std::size_t>(replacement[i + 2] - '0') : 0;
        if (has_two && two >= 1 && two <= m.groups) {
          out.append(group_text(n, two));
          i += 3;
        } else if (one >= 1 && one <= m.groups) {
          out.append(group_text(n, one));
          i += 2;
        } else {
          out += '$';
          ++i;
        }
      } else {
        out += '$';
        ++i;
      }
    }
    copied = match_end;
  }
  out.append(s.substr(copied));
  return out;
}

Pos RegexObject::match_count() const { return matches_ ? matches_->count() : 0; }

Text RegexObject::match_text(Pos n) const {
  if (!matches_ || n < 1 || n > matches_->count()) return {};
  const auto [b, e] = matches_->range(static_cast<std::size_t>(n - 1), 0);
  return subject_.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b));
}

Text RegexObject::submatch_text(Pos n, Pos k) const {
  if (!matches_ || n < 1 || n > matches_->count() || k < 1 || k > static_cast<Pos>(matches_->groups)) return {};
  const auto [b, e] = matches_->range(static_cast<std::size_t>(n - 1), static_cast<std::size_t>(k));
  if (b == Matches::kUnset) return {};
  return subject_.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b));
}

Pos RegexObject::submatch_count() const {
  return matches_ && matches_->count() > 0 ? static_cast<Pos>(matches_->groups) : 0;
}

}  // namespace skupix
