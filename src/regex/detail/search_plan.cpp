// SPDX-License-Identifier: MIT
#include "regex/detail/search_plan.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "regex/detail/ecma_translation.h"

namespace skupix::regex_detail {

namespace {

// How many repeats of one character, class or type PCRE2's JIT shares
// between the start positions of a call: the first three of a pattern's
// leading run of simple items.
constexpr int kSharedRepeats = 3;
// How many optional items ("?" and groups of plain alternatives) a cheap
// prefix may hold; each can double the ways a start position is tried.
constexpr int kMaxChoices = 4;
// How deep the prefix may reach into nested groups.
constexpr int kMaxDepth = 2;

constexpr std::u16string_view kCallout = u"(?C)";

enum class Tok { Literal, Type, Class, ZeroWidth, Open, Close, Alt, Quant, Other };
enum class Group { Capture, NamedCapture, NonCapture, Lookaround, Special };

// One item of the pattern's text, [begin, end). The tokens of a pattern
// follow each other without gaps. An Open token covers the group's
// opening, up to its contents.
struct Token {
  Tok kind = Tok::Other;
  std::size_t begin = 0;
  std::size_t end = 0;
  Group group = Group::NonCapture;  // Open only
};

bool is_ascii_alnum(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The end of a "{n}", "{n,}" or "{n,m}" quantifier starting at i, or i
// when the brace is a plain character there.
std::size_t brace_quantifier_end(const std::u16string& p, std::size_t i) {
  std::size_t j = i + 1;
  const std::size_t first = j;
  while (j < p.size() && is_digit(p[j])) ++j;
  if (j == first) return i;
  if (j < p.size() && p[j] == u',') {
    ++j;
    while (j < p.size() && is_digit(p[j])) ++j;
  }
  return j < p.size() && p[j] == u'}' ? j + 1 : i;
}

// The end of a group name that starts at i and ends with `close`, past the
// closing character; 0 when there is none.
std::size_t name_end(const std::u16string& p, std::size_t i, char16_t close) {
  for (std::size_t j = i; j < p.size(); ++j) {
    if (p[j] == close) return j + 1;
    if (!is_ascii_alnum(p[j]) && p[j] != u'_') return 0;
  }
  return 0;
}

Token read_token(const std::u16string& p, std::size_t i) {
  const std::size_t n = p.size();
  const char16_t c = p[i];
  auto token = [i](Tok kind, std::size_t end) { return Token{kind, i, end}; };
  auto character_end = [&](std::size_t at) {
    return at + 1 < n && is_high_surrogate(p[at]) && is_low_surrogate(p[at + 1]) ? at + 2 : at + 1;
  };
  switch (c) {
    case u'\\': {
      if (i + 1 >= n) return token(Tok::Other, n);
      const char16_t e = p[i + 1];
      switch (e) {
        case u'd':
        case u'D':
        case u's':
        case u'S':
        case u'w':
        case u'W':
          return token(Tok::Type, i + 2);
        case u'b':
        case u'B':
          return token(Tok::ZeroWidth, i + 2);
        case u'n':
        case u'r':
        case u't':
        case u'f':
          return token(Tok::Literal, i + 2);
        default:
          // Back references ("\g{N}") and anything else the translation
          // never writes.
          if (is_ascii_alnum(e)) return token(Tok::Other, i + 2);
          return token(Tok::Literal, character_end(i + 1));
      }
    }
    case u'.':
      return token(Tok::Type, i + 1);
    case u'[': {
      std::size_t j = i + 1;
      if (j < n && p[j] == u'^') ++j;
      // "[]" and "[^]" are complete classes.
      if (j < n && p[j] == u']') return token(Tok::Class, j + 1);
      while (j < n) {
        if (p[j] == u'\\') {
          j += 2;
        } else if (p[j] == u']') {
          return token(Tok::Class, j + 1);
        } else {
          ++j;
        }
      }
      return token(Tok::Other, n);
    }
    case u'(': {
      Token t = token(Tok::Open, i + 1);
      t.group = Group::Capture;
      if (i + 1 >= n || p[i + 1] != u'?') return t;
      const char16_t k = i + 2 < n ? p[i + 2] : u'\0';
      const char16_t k2 = i + 3 < n ? p[i + 3] : u'\0';
      std::size_t body = 0;
      if (k == u':') {
        t.group = Group::NonCapture;
        t.end = i + 3;
      } else if (k == u'=' || k == u'!') {
        t.group = Group::Lookaround;
        t.end = i + 3;
      } else if (k == u'<' && (k2 == u'=' || k2 == u'!')) {
        t.group = Group::Lookaround;
        t.end = i + 4;
      } else if (k == u'<' && (body = name_end(p, i + 3, u'>')) != 0) {
        t.group = Group::NamedCapture;
        t.end = body;
      } else if (k == u'P' && k2 == u'<' && (body = name_end(p, i + 4, u'>')) != 0) {
        t.group = Group::NamedCapture;
        t.end = body;
      } else if (k == u'\'' && (body = name_end(p, i + 3, u'\'')) != 0) {
        t.group = Group::NamedCapture;
        t.end = body;
      } else {
        // Options, atomic groups, conditions, recursion, comments, callouts.
        t.group = Group::Special;
        t.end = i + 2;
      }
      return t;
    }
    case u')':
      return token(Tok::Close, i + 1);
    case u'|':
      return token(Tok::Alt, i + 1);
    case u'*':
    case u'+':
    case u'?': {
      const bool suffix = i + 1 < n && (p[i + 1] == u'?' || p[i + 1] == u'+');
      return token(Tok::Quant, i + (suffix ? 2 : 1));
    }
    case u'{': {
      const std::size_t end = brace_quantifier_end(p, i);
      if (end == i) return token(Tok::Literal, i + 1);
      const bool suffix = end < n && (p[end] == u'?' || p[end] == u'+');
      return token(Tok::Quant, end + (suffix ? 1 : 0));
    }
    case u'^':
    case u'$':
      return token(Tok::ZeroWidth, i + 1);
    default:
      return token(Tok::Literal, character_end(i));
  }
}

class Planner {
 public:
  explicit Planner(const std::u16string& p) : p_(p) {}

  SearchPlan plan() {
    if (!tokenize()) return {};
    std::vector<std::size_t> stops;  // token indices where a callout goes
    std::size_t from = 0;
    for (std::size_t t = 0; t <= tokens_.size(); ++t) {
      if (t < tokens_.size() && !(tokens_[t].kind == Tok::Alt && depth_[t] == 0)) continue;
      Budget budget;
      const std::size_t stop = walk(from, t, 0, budget);
      if (stop != t) stops.push_back(stop);
      from = t + 1;
    }
    if (stops.empty()) return {SearchPlan::Kind::Plain, {}};
    return {SearchPlan::Kind::Scout, scout(stops)};
  }

 private:
  struct Budget {
    int repeats = 0;  // repeats whose scan the JIT shares
    int choices = 0;
  };

  // Splits the pattern into tokens and pairs the groups; false when the
  // pattern holds something the plan does not see through.
  bool tokenize() {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < p_.size();) {
      const Token t = read_token(p_, i);
      if (t.kind == Tok::Other || (t.kind == Tok::Open && t.group == Group::Special)) return false;
      const std::size_t index = tokens_.size();
      tokens_.push_back(t);
      depth_.push_back(open.size());
      close_.push_back(0);
      alternatives_.push_back(false);
      plain_.push_back(true);
      if (t.kind == Tok::Open) {
        if (!open.empty()) plain_[open.back()] = false;
        open.push_back(index);
      } else if (t.kind == Tok::Close) {
        if (open.empty()) return false;
        close_[open.back()] = index;
        open.pop_back();
        depth_.back() = open.size();
      } else if (!open.empty()) {
        if (t.kind == Tok::Alt) alternatives_[open.back()] = true;
        if (t.kind == Tok::Quant) plain_[open.back()] = false;
      }
      i = t.end;
    }
    return open.empty();
  }

  bool quantified(std::size_t t) const { return t + 1 < tokens_.size() && tokens_[t + 1].kind == Tok::Quant; }

  // Walks tokens [a, b) of one alternative while each item costs a bounded
  // amount per start position; returns the token where that ends, or b.
  std::size_t walk(std::size_t a, std::size_t b, int depth, Budget& budget) const {
    std::size_t t = a;
    while (t < b) {
      const Token& token = tokens_[t];
      switch (token.kind) {
        case Tok::ZeroWidth:
          if (quantified(t)) return t;
          ++t;
          break;
        case Tok::Literal:
        case Tok::Type:
        case Tok::Class: {
          if (!quantified(t)) {
            ++t;
            break;
          }
          const char16_t q = p_[tokens_[t + 1].begin];
          if ((q == u'*' || q == u'+') && budget.repeats < kSharedRepeats) {
            ++budget.repeats;
          } else if (q == u'?' && budget.choices < kMaxChoices) {
            ++budget.choices;
          } else {
            return t;
          }
          t += 2;
          break;
        }
        case Tok::Open: {
          if (token.group == Group::Lookaround || quantified(close_[t])) return t;
          if (alternatives_[t]) {
            // A choice between plain characters costs a bounded amount.
            if (!plain_[t] || budget.choices >= kMaxChoices) return t;
            ++budget.choices;
          } else {
            if (depth >= kMaxDepth) return t;
            const std::size_t stop = walk(t + 1, close_[t], depth + 1, budget);
            if (stop != close_[t]) return stop;
          }
          t = close_[t] + 1;
          break;
        }
        default:
          return t;
      }
    }
    return b;
  }

  // The pattern with its groups made non-capturing and a callout before
  // each of the given tokens.
  std::u16string scout(const std::vector<std::size_t>& stops) const {
    std::u16string out;
    out.reserve(p_.size() + 8 * stops.size() + 16);
    std::size_t next_stop = 0;
    for (std::size_t t = 0; t < tokens_.size(); ++t) {
      const Token& token = tokens_[t];
      if (next_stop < stops.size() && stops[next_stop] == t) {
        out += kCallout;
        ++next_stop;
      }
      if (token.kind == Tok::Open && (token.group == Group::Capture || token.group == Group::NamedCapture)) {
        out += u"(?:";
      } else {
        out.append(p_, token.begin, token.end - token.begin);
      }
    }
    return out;
  }

  const std::u16string& p_;
  std::vector<Token> tokens_;
  std::vector<std::size_t> depth_;  // groups open around each token
  std::vector<std::size_t> close_;  // Open tokens: the index of their Close
  std::vector<bool> alternatives_;  // Open tokens: "|" directly inside
  std::vector<bool> plain_;         // Open tokens: only characters and "|" inside
};

}  // namespace

SearchPlan plan_search(const std::u16string& pattern) { return Planner(pattern).plan(); }

std::u16string guarded_pattern(const std::u16string& pattern) {
  std::u16string out(kCallout);
  out += u"(?:";
  out += pattern;
  out += u')';
  return out;
}

}  // namespace skupix::regex_detail
