// SPDX-License-Identifier: MIT
#include "ui/help_text.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "text/gbk.h"
#include "text/text.h"

namespace skupix {

namespace {

// The text of a character reference's name ("lt", "#65", "#x41"); nothing
// when the name is not one this knows.
bool decode_reference(std::string_view name, std::string& out) {
  // The comma operator appends the character first and then yields true, here and in the lines
  // below.
  if (name == "lt") return out += '<', true;
  if (name == "gt") return out += '>', true;
  if (name == "amp") return out += '&', true;
  if (name == "quot") return out += '"', true;
  if (name == "apos") return out += '\'', true;
  // Becomes a plain space, but the caller writes it with literal(), so several in a row are all
  // kept.
  if (name == "nbsp") return out += ' ', true;
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  // Drops "#" or "#x": "#x41" leaves "41", which the loop reads as 4 * 16 + 1 = 65, the letter A.
  const std::string_view digits = name.substr(hex ? 2 : 1);
  // Six digits are enough for the highest code point, 10FFFF in hex, and keep code far below the
  // 32-bit limit, so the loop cannot overflow.
  if (digits.empty() || digits.size() > 6) return false;
  std::uint32_t code = 0;
  for (char c : digits) {
    const int lower = std::tolower(static_cast<unsigned char>(c));
    std::uint32_t v;
    if (c >= '0' && c <= '9') {
      v = static_cast<std::uint32_t>(c - '0');
    } else if (hex && lower >= 'a' && lower <= 'f') {
      v = static_cast<std::uint32_t>(lower - 'a' + 10);
    } else {
      return false;
    }
    code = code * (hex ? 16 : 10) + v;
  }
  // Zero, surrogates and values past the Unicode range are no characters. The caller then shows
  // the reference as it was written.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  append_utf8(static_cast<char32_t>(code), out);
  return true;
}

// Builds the text one line at a time. Breaks and spaces are only noted when they are met and are
// written by put() before the next character, so none are left at the end of the text or doubled
// between blocks.
class TextWriter {
 public:
  // Text of the document, white space collapsed unless preformatted.
  void text(std::string_view s, bool preformatted) {
    for (char c : s) {
      if (preformatted) {
        if (c == '\r') continue;
        if (c == '\n') {
          end_line();
          pending_break_ = true;
        } else {
          put(c);
        }
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        // White space counts only after something on the line, which drops indentation; a run of
        // it sets the same flag again and so gives one space.
        space_ = !line_.empty();
      } else {
        put(c);
      }
    }
  }
  void literal(std::string_view s) {
    // Bypasses the collapsing in text(), so the space after a list number or bullet survives.
    for (char c : s) put(c);
  }
  // The next text starts a new line; blank: after an empty line.
  void block(bool blank) {
    end_line();
    pending_break_ = true;
    if (blank && !out_.empty()) blank_ = true;
  }
  std::string finish() {
    end_line();
    return out_;
  }

 private:
  void put(char c) {
    if (pending_break_ || blank_) {
      // A blank line wins over a plain break, and neither is written before the first text.
      // "</p><p>" asks twice but gives one empty line.
      if (!out_.empty()) out_ += blank_ ? "\r\n\r\n" : "\r\n";
      pending_break_ = false;
      blank_ = false;
      space_ = false;
    }
    if (space_) line_ += ' ';
    space_ = false;
    line_ += c;
  }
  void end_line() {
    out_ += line_;
    line_.clear();
    space_ = false;
  }

  std::string out_;
  std::string line_;
  bool space_ = false;
  bool pending_break_ = false;
  bool blank_ = false;
};

}  // namespace

// A single pass over the tags, references and text between them. Unknown tags vanish while their
// content stays.
std::string help_html_to_text(std::string_view html) {
  TextWriter out;
  int skipped = 0;  // inside head, style or script
  int preformatted = 0;
  std::vector<int> lists;  // per open list: 0 for a bullet list, else the next number
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      if (html.compare(i, 4, "<!--") == 0) {
        const std::size_t end = html.find("-->", i + 4);
        // A comment that is never closed swallows the rest of the page.
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      const std::size_t end = html.find('>', i);
      // A tag without its end stops the conversion; the text gathered so far is still returned.
      if (end == std::string_view::npos) break;
      std::string_view tag = html.substr(i + 1, end - i - 1);
      i = end + 1;
      const bool closing = !tag.empty() && tag[0] == '/';
      if (closing) tag.remove_prefix(1);
      std::size_t name_end = 0;
      while (name_end < tag.size() && std::isalnum(static_cast<unsigned char>(tag[name_end]))) ++name_end;
      // The name ends at the first character that is no letter or digit, so "<br/>" and "<p
      // class=x>" give "br" and "p".
      const std::string name = ascii_lower(tag.substr(0, name_end));
      if (name == "head" || name == "style" || name == "script") {
        skipped += closing ? -1 : 1;
        // A stray closing tag must not take the depth below zero, or the next real head or script
        // would be shown.
        if (skipped < 0) skipped = 0;
        continue;
      }
      if (skipped > 0) continue;
      if (name == "h1" || name == "h2" || name == "h3" || name == "h4" || name == "p") {
        out.block(true);
      } else if (name == "pre") {
        out.block(true);
        preformatted += closing ? -1 : 1;
        if (preformatted < 0) preformatted = 0;
      } else if (name == "ol" || name == "ul") {
        // Only the outermost list gets an empty line before it; a nested one just starts a new
        // line.
        out.block(!closing && lists.empty());
        if (closing) {
          if (!lists.empty()) lists.pop_back();
        } else {
          lists.push_back(name == "ol" ? 1 : 0);
        }
      } else if (name == "li") {
        out.block(false);
        if (!closing) {
          if (!lists.empty() && lists.back() > 0) {
            // The number is used and then raised, so the first item is "1. " and the next "2. ".
            // Each open list counts for itself, and an outer one goes on where it was.
            out.literal(std::to_string(lists.back()++) + ". ");
          } else {
            out.literal("\xC2\xB7 ");  // a middle dot, which GBK has
          }
        }
      } else if (name == "br" || name == "div" || name == "tr") {
        out.block(false);
      }
      continue;
    }
    if (c == '&') {
      const std::size_t semicolon = html.find(';', i);
      std::string decoded;
      // The limit stops a bare "&" from pairing with a semicolon far away. The longest form,
      // "&#x10FFFF;", has its semicolon 9 places on and fits.
      if (semicolon != std::string_view::npos && semicolon - i <= 10 &&
          decode_reference(html.substr(i + 1, semicolon - i - 1), decoded)) {
        if (skipped == 0) out.literal(decoded);
        i = semicolon + 1;
        continue;
      }
    }
    // Searching from i + 1 takes a "&" that was no reference into the text and makes sure the loop
    // moves on.
    std::size_t next = html.find_first_of("<&", i + 1);
    if (next == std::string_view::npos) next = html.size();
    if (skipped == 0) out.text(html.substr(i, next - i), preformatted > 0);
    i = next;
  }
  return out.finish();
}

}  // namespace skupix
