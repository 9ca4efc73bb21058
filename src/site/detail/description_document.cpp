// SPDX-License-Identifier: MIT
#include "site/detail/description_document.h"

#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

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

std::optional<std::string> decode_body(std::string_view body, std::string_view content_type) {
  const std::string charset = charset_parameter(content_type);
  if (charset.empty()) {
    if (is_valid_utf8(body)) return std::string(body);
    return gbk_bytes_to_utf8(body);
  }
  if (charset == "utf-8" || charset == "utf8") {
    if (!is_valid_utf8(body)) return std::nullopt;
    return std::string(body);
  }
  if (charset == "gbk" || charset == "gb2312" || charset == "gb18030" || charset == "cp936") {
    return gbk_bytes_to_utf8(body);
  }
  return charset_to_utf8(body, charset);
}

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
    const std::optional<std::string> doc = decode_body(body, content_type);
    if (!doc) return std::nullopt;
    const std::optional<std::string_view> json = json_text(*doc);
    if (!json) return std::nullopt;
    const nlohmann::json value = nlohmann::json::parse(json->begin(), json->end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    const auto content = value.find("content");
    if (content == value.end() || !content->is_string()) return std::nullopt;
    return utf8_to_gbk(content->get_ref<const std::string&>());
  } catch (...) {
    // Allocation failures; parse errors do not throw with exceptions off.
    return std::nullopt;
  }
}

}  // namespace skupix
