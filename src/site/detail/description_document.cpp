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

// The document's JSON object; discarded when the text is none.
nlohmann::json document_object(std::string_view doc) {
  const std::optional<std::string_view> json = json_text(doc);
  if (!json) return nlohmann::json(nlohmann::json::value_t::discarded);
  nlohmann::json value = nlohmann::json::parse(json->begin(), json->end(), nullptr, false);
  if (!value.is_object()) return nlohmann::json(nlohmann::json::value_t::discarded);
  return value;
}

// The string member of that name of an object, or null.
const std::string* string_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The description's markup: "content", else "data"."graphicContent".
const std::string* content_member(const nlohmann::json& doc) {
  if (const std::string* content = string_member(doc, "content")) return content;
  const auto data = doc.find("data");
  return data != doc.end() ? string_member(*data, "graphicContent") : nullptr;
}

const nlohmann::json* first_string_member(const nlohmann::json& value, std::string_view name) {
  if (value.is_object()) {
    if (const auto it = value.find(name); it != value.end() && it->is_string()) return &*it;
  }
  if (value.is_object() || value.is_array()) {
    for (const auto& item : value) {
      if (const nlohmann::json* found = first_string_member(item, name)) return found;
    }
  }
  return nullptr;
}

// True when some <style> block of the markup holds more than blanks.
bool styles_hold_text(std::string_view markup) {
  const std::string lower = ascii_lower(markup);
  std::size_t at = 0;
  while ((at = lower.find("<style", at)) != std::string::npos) {
    const std::size_t open_end = lower.find('>', at);
    if (open_end == std::string::npos) return false;
    std::size_t close = lower.find("</style", open_end);
    if (close == std::string::npos) close = lower.size();
    for (std::size_t i = open_end + 1; i < close; ++i) {
      if (!is_blank(lower[i])) return true;
    }
    at = close;
  }
  return false;
}

// The value of the first attribute of that name in the markup, quoted with
// either quote.
std::optional<std::string> attribute_value(std::string_view markup, std::string_view name) {
  const std::string lower = ascii_lower(markup);
  const std::string wanted = ascii_lower(name);
  std::size_t at = 0;
  while ((at = lower.find(wanted, at)) != std::string::npos) {
    std::size_t p = at + wanted.size();
    const bool starts_name = at == 0 || !is_identifier_char(lower[at - 1]);
    at = p;
    if (!starts_name) continue;
    while (p < lower.size() && is_blank(lower[p])) ++p;
    if (p >= lower.size() || lower[p] != '=') continue;
    ++p;
    while (p < lower.size() && is_blank(lower[p])) ++p;
    if (p >= lower.size() || (lower[p] != '"' && lower[p] != '\'')) continue;
    const char quote = lower[p];
    const std::size_t end = lower.find(quote, p + 1);
    if (end == std::string::npos) return std::nullopt;
    return std::string(markup.substr(p + 1, end - p - 1));
  }
  return std::nullopt;
}

// A stylesheet's address as it is requested: "//" gets "https:", an http
// or https address stays; nothing for any other form.
std::optional<Text> stylesheet_address(std::string_view named) {
  std::string address;
  for (std::size_t i = 0; i < named.size(); ++i) {
    address += named[i];
    if (named.substr(i, 5) == "&amp;") i += 4;
  }
  while (!address.empty() && is_blank(address.front())) address.erase(address.begin());
  while (!address.empty() && is_blank(address.back())) address.pop_back();
  if (address.starts_with("//")) return utf8_to_gbk("https:" + address);
  const std::string lower = ascii_lower(address.substr(0, 8));
  if (lower.starts_with("http://") || lower.starts_with("https://")) return utf8_to_gbk(address);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> body_as_utf8(std::string_view body, std::string_view content_type) {
  try {
    return decode_body(body, content_type);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> json_string_member(std::string_view utf8, std::string_view name) {
  try {
    const std::optional<std::string_view> json = json_text(utf8);
    if (!json) return std::nullopt;
    const nlohmann::json value = nlohmann::json::parse(json->begin(), json->end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    const nlohmann::json* found = first_string_member(value, name);
    if (found == nullptr) return std::nullopt;
    return found->get<std::string>();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<DescriptionParts> description_json_parts(std::string_view body, std::string_view content_type,
                                                       std::string_view stylesheet_name) {
  try {
    const std::optional<std::string> doc = decode_body(body, content_type);
    if (!doc) return std::nullopt;
    const nlohmann::json value = document_object(*doc);
    if (value.is_discarded()) return std::nullopt;
    const std::string* content = content_member(value);
    if (content == nullptr) return std::nullopt;
    DescriptionParts parts;
    parts.content = utf8_to_gbk(*content);
    if (!stylesheet_name.empty() && !styles_hold_text(*content)) {
      const std::string* named = string_member(value, stylesheet_name);
      if (named == nullptr) {
        if (const auto data = value.find("data"); data != value.end()) named = string_member(*data, stylesheet_name);
      }
      std::optional<std::string> address =
          named != nullptr ? std::optional<std::string>(*named) : attribute_value(*content, stylesheet_name);
      if (address) parts.stylesheet = stylesheet_address(*address);
    }
    return parts;
  } catch (...) {
    // Allocation failures; parse errors do not throw with exceptions off.
    return std::nullopt;
  }
}

std::optional<Text> description_json_content(std::string_view body, std::string_view content_type) {
  std::optional<DescriptionParts> parts = description_json_parts(body, content_type, {});
  if (!parts) return std::nullopt;
  return std::move(parts->content);
}

}  // namespace skupix
