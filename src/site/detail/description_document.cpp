// SPDX-License-Identifier: MIT
#include "site/detail/description_document.h"

#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "text/gbk.h"

namespace skupix {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The charset parameter of a Content-Type value, lower case, without
// quotes; empty when it names none.
std::string charset_parameter(std::string_view content_type) {
  const std::string lower = ascii_lower(content_type);
  std::size_t at = 0;
  while ((at = lower.find("charset", at)) != std::string::npos) {
    std::size_t p = at + 7;
    while (p < lower.size() && is_blank(lower[p])) ++p;
    if (p < lower.size() && lower[p] == '=') {
      ++p;
      while (p < lower.size() && (is_blank(lower[p]) || lower[p] == '"' || lower[p] == '\'')) ++p;
      std::size_t end = p;
      while (end < lower.size() && lower[end] != '"' && lower[end] != '\'' && lower[end] != ';' &&
             !is_blank(lower[end]))
        ++end;
      return lower.substr(p, end - p);
    }
    at = p;
  }
  return {};
}

// GBK bytes (with GB18030's four-byte sequences) to UTF-8; nothing when a
// byte sequence is not valid GBK. The decoder turns an invalid sequence
// into "?", so a valid text is one that encodes back to the same bytes.
std::optional<std::string> gbk_bytes_to_utf8(std::string_view bytes) {
  std::string utf8 = gbk_to_utf8(bytes);
  if (utf8_to_gbk(utf8) != bytes) return std::nullopt;
  return utf8;
}

// The document as UTF-8: a view of the body itself when it is UTF-8
// already, else the converted text in owned. Nothing when the bytes are
// not valid in the charset.
std::optional<std::string_view> decode_body(std::string_view body, std::string_view content_type, std::string& owned) {
  const std::string charset = charset_parameter(content_type);
  std::optional<std::string> converted;
  if (charset.empty()) {
    if (is_valid_utf8(body)) return body;
    converted = gbk_bytes_to_utf8(body);
  } else if (charset == "utf-8" || charset == "utf8") {
    if (!is_valid_utf8(body)) return std::nullopt;
    return body;
  } else if (charset == "gbk" || charset == "gb2312" || charset == "gb18030" || charset == "cp936") {
    converted = gbk_bytes_to_utf8(body);
  } else {
    converted = charset_to_utf8(body, charset);
  }
  if (!converted) return std::nullopt;
  owned = std::move(*converted);
  return std::string_view(owned);
}

// Deeper nesting than any description document has; a document nested
// deeper is taken as no document.
constexpr std::size_t kMaxDepth = 512;

// Reads a JSON text as events and keeps only the string value of the
// top-level object's member "content" (the last one, when it comes more
// than once), so a large document costs no more than its content.
class ContentReader {
 public:
  using json = nlohmann::json;

  std::optional<std::string> take() {
    if (!object_seen_ || !content_) return std::nullopt;
    return std::move(content_);
  }

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool string(json::string_t& s) {
    if (at_content()) {
      content_ = std::move(s);
      in_content_ = false;
      return true;
    }
    return value();
  }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    in_content_ = depth_ == 1 && k == "content";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool at_content() const { return depth_ == 1 && in_content_; }
  // A value other than a string where the content goes: no content.
  bool value() {
    if (depth_ == 0) return false;  // the text is no object
    if (at_content()) content_.reset();
    in_content_ = false;
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) {
      if (!object) return false;
      object_seen_ = true;
    } else if (at_content()) {
      content_.reset();
    }
    in_content_ = false;
    return ++depth_ <= kMaxDepth;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool object_seen_ = false;
  bool in_content_ = false;
  std::optional<std::string> content_;
};

bool is_identifier_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool is_identifier_char(char c) { return is_identifier_start(c) || std::isdigit(static_cast<unsigned char>(c)); }

// The JSON text of the decoded document: the argument of a call such as
// "showdesc(…)", else the text itself without a leading BOM.
std::optional<std::string_view> json_text(std::string_view doc) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (doc.starts_with(kBom)) doc.remove_prefix(kBom.size());
  while (!doc.empty() && is_blank(doc.front())) doc.remove_prefix(1);
  if (!doc.empty() && is_identifier_start(doc.front())) {
    std::size_t i = 1;
    while (i < doc.size() && is_identifier_char(doc[i])) ++i;
    if (i < doc.size() && doc[i] == '(') {
      const std::size_t close = doc.rfind(')');
      if (close == std::string_view::npos || close < i) return std::nullopt;
      return doc.substr(i + 1, close - i - 1);
    }
  }
  return doc;
}

}  // namespace

std::optional<Text> description_json_content(std::string_view body, std::string_view content_type) {
  try {
    std::string owned;
    const std::optional<std::string_view> doc = decode_body(body, content_type, owned);
    if (!doc) return std::nullopt;
    const std::optional<std::string_view> json = json_text(*doc);
    if (!json) return std::nullopt;
    ContentReader reader;
    if (!nlohmann::json::sax_parse(json->begin(), json->end(), &reader)) return std::nullopt;
    std::optional<std::string> content = reader.take();
    if (!content) return std::nullopt;
    owned.clear();
    owned.shrink_to_fit();
    return utf8_to_gbk(*content);
  } catch (...) {
    // Allocation failures; parse errors end the reading without throwing.
    return std::nullopt;
  }
}

}  // namespace skupix
