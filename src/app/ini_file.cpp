// SPDX-License-Identifier: MIT
#include "app/ini_file.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fs/files.h"

namespace skupix {

namespace {

// The result buffer of a read is 10240 bytes including the terminating zero.
constexpr std::size_t kMaxValue = 10239;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_blanks(std::string_view t) {
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
  return t;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names compare ignoring ASCII case. Two-byte characters compare exactly, so
// a trail byte that happens to be a letter is never folded.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size();) {
    const std::size_t n = char_width(a, i);
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (fold(a[i]) != fold(b[i])) {
      return false;
    }
    i += n;
  }
  return true;
}

// Position of the first ASCII byte c that starts a character, or npos.
std::size_t find_char(std::string_view t, char c) {
  for (std::size_t i = 0; i < t.size(); i += char_width(t, i)) {
    if (t[i] == c) return i;
  }
  return std::string_view::npos;
}

// Position of the last such byte, or npos.
std::size_t find_last_char(std::string_view t, char c) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < t.size(); i += char_width(t, i)) {
    if (t[i] == c) found = i;
  }
  return found;
}

// One line of the file, without its line break. A line ends at "\r\n", at
// "\n" or at a lone "\r".
struct Line {
  std::size_t begin = 0;  // offset of the line in the file
  std::size_t end = 0;    // offset just past its text, before its line break
  std::size_t next = 0;   // offset of the following line
};

std::vector<Line> split_lines(std::string_view file) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    const std::size_t brk = file.find_first_of("\r\n", start);
    Line line;
    line.begin = start;
    line.end = brk == std::string_view::npos ? file.size() : brk;
    line.next = line.end;
    if (line.next < file.size()) {
      line.next += (file[line.next] == '\r' && line.next + 1 < file.size() && file[line.next + 1] == '\n') ? 2 : 1;
    }
    lines.push_back(line);
    start = line.next;
  }
  return lines;
}

// The section name of a "[name]" line (blanks inside the brackets trimmed).
std::optional<std::string_view> section_name(std::string_view line) {
  const std::string_view t = trim_blanks(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const std::size_t close = find_last_char(t, ']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim_blanks(t.substr(1, close - 1));
}

struct Entry {
  std::string_view key;
  std::string_view value;  // after "=", trimmed; empty for a line without "="
};

Entry parse_entry(std::string_view line) {
  const std::size_t eq = find_char(line, '=');
  if (eq == std::string_view::npos) return {trim_blanks(line), {}};
  return {trim_blanks(line.substr(0, eq)), trim_blanks(line.substr(eq + 1))};
}

// Where a section and a key sit in a file. Lines are indices into lines.
struct Location {
  std::optional<std::size_t> section;  // the section's header line
  std::size_t section_last = 0;        // its last non-blank line (the header when it has none)
  std::optional<std::size_t> key;      // the key's line within the section
};

Location locate(std::string_view file, const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Location where;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = file.substr(lines[i].begin, lines[i].end - lines[i].begin);
    if (const auto name = section_name(text)) {
      if (inside) break;  // the first section of that name is the one used
      if (same_name(*name, section)) {
        inside = true;
        where.section = i;
        where.section_last = i;
      }
      continue;
    }
    if (!inside || trim_blanks(text).empty()) continue;
    where.section_last = i;
    if (!where.key && same_name(parse_entry(text).key, key)) where.key = i;
  }
  return where;
}

// Reads and writes of the same file from different threads do not mix.
std::mutex& file_mutex() {
  static std::mutex mutex;
  return mutex;
}

bool has_line_break(std::string_view t) { return t.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

Text ini_read(std::string_view file, std::string_view section, std::string_view key) {
  std::lock_guard lock(file_mutex());
  const Bytes content = read_file(file);
  const std::vector<Line> lines = split_lines(content);
  const Location where = locate(content, lines, section, key);
  if (!where.key) return {};

  const Line& line = lines[*where.key];
  std::string_view value = parse_entry(std::string_view(content).substr(line.begin, line.end - line.begin)).value;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  // Cut at a character boundary, so a long value never ends in half a character.
  std::size_t length = 0;
  while (length < value.size()) {
    const std::size_t n = char_width(value, length);
    if (length + n > kMaxValue) break;
    length += n;
  }
  return Text(value.substr(0, length));
}

bool ini_write(std::string_view file, std::string_view section, std::string_view key, std::string_view value) {
  // A line break in any part would add lines of its own to the file.
  if (section.empty() || key.empty() || has_line_break(section) || has_line_break(key) || has_line_break(value)) {
    return false;
  }
  std::lock_guard lock(file_mutex());
  const Bytes content = read_file(file);
  const std::vector<Line> lines = split_lines(content);
  const Location where = locate(content, lines, section, key);

  // New lines follow the file's own line ends.
  const bool lf_only = content.find('\n') != Bytes::npos && content.find("\r\n") == Bytes::npos;
  const std::string_view eol = lf_only ? "\n" : "\r\n";

  Bytes out;
  out.reserve(content.size() + section.size() + key.size() + value.size() + 8);
  if (where.key) {
    // The key keeps its spelling in the file; only its value changes.
    const Line& line = lines[*where.key];
    const std::string_view old_key =
        parse_entry(std::string_view(content).substr(line.begin, line.end - line.begin)).key;
    out.append(content, 0, line.begin);
    out.append(old_key).append("=").append(value);
    out.append(content, line.end, Bytes::npos);
  } else if (where.section) {
    const Line& last = lines[where.section_last];
    out.append(content, 0, last.end);
    // The section's last line may be the last line of a file without a final break.
    if (last.next == last.end) {
      out.append(eol);
    } else {
      out.append(content, last.end, last.next - last.end);
    }
    out.append(key).append("=").append(value).append(eol);
    out.append(content, last.next, Bytes::npos);
  } else {
    out = content;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out.append(eol);
    out.append("[").append(section).append("]").append(eol);
    out.append(key).append("=").append(value).append(eol);
  }
  remove_stale_temporaries_beside(file);  // left by a killed earlier write
  return write_file(file, out);
}

}  // namespace skupix
