// SPDX-License-Identifier: MIT
#include "pipeline/run_options.h"

#include <algorithm>
#include <utility>

namespace skupix {

namespace {

// The width of the blank at t[i] (a space, a tab or the full-width space
// A1 A1), 0 for none.
std::size_t blank_at(std::string_view t, std::size_t i) {
  if (t[i] == ' ' || t[i] == '\t') return 1;
  if (static_cast<unsigned char>(t[i]) == 0xA1 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0xA1)
    return 2;
  return 0;
}

}  // namespace

AddressSource::Read AddressList::next(Text& line, int) {
  if (next_ >= lines_.size()) return Read::End;
  line = lines_[next_++];
  return Read::Line;
}

std::shared_ptr<AddressSource> address_list(TextArray lines) { return std::make_shared<AddressList>(std::move(lines)); }

void AddressLineCutter::feed(std::string_view bytes, std::deque<Text>& lines) {
  std::size_t i = 0;
  if (after_cr_ && !bytes.empty() && bytes.front() == '\n') ++i;
  if (!bytes.empty()) after_cr_ = false;
  while (i < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", i);
    const std::string_view piece = bytes.substr(i, end == std::string_view::npos ? end : end - i);
    if (current_.size() < kMaxLine) current_.append(piece.substr(0, kMaxLine - current_.size()));
    if (end == std::string_view::npos) return;
    lines.push_back(std::move(current_));
    current_.clear();
    i = end + 1;
    if (bytes[end] == '\r') {
      if (i == bytes.size()) {
        after_cr_ = true;
      } else if (bytes[i] == '\n') {
        ++i;
      }
    }
  }
}

std::optional<Text> AddressLineCutter::finish() {
  Text last = std::move(current_);
  current_.clear();
  after_cr_ = false;
  if (trim_address(last).empty()) return std::nullopt;
  return last;
}

Text trim_address(std::string_view t) {
  std::size_t begin = 0;
  while (begin < t.size()) {
    const std::size_t w = blank_at(t, begin);
    if (w == 0) break;
    begin += w;
  }
  // Walk forward from there so that the trailing run is found on character
  // boundaries: a trail byte A1 followed by A1 A1 must not count.
  std::size_t end = begin;
  for (std::size_t i = begin; i < t.size();) {
    const std::size_t w = blank_at(t, i);
    if (w != 0) {
      i += w;
    } else {
      i += char_width(t, i);
      end = std::min(i, t.size());
    }
  }
  return Text(t.substr(begin, end - begin));
}

TextArray address_box_lines(std::string_view box) {
  AddressLineCutter cutter;
  std::deque<Text> cut;
  cutter.feed(box, cut);
  if (std::optional<Text> last = cutter.finish()) cut.push_back(std::move(*last));
  TextArray lines;
  for (const Text& line : cut) lines.push_back(trim_address(line));
  return lines;
}

}  // namespace skupix
