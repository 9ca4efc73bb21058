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

// What a description document holds besides the content's neighbours.
struct DocumentMembers {
  std::string content;                    // "content", else "data"."graphicContent"
  std::optional<std::string> stylesheet;  // the member of the stylesheet's name, at the top or in "data"
};

// Reads a JSON text as events and keeps only the strings a description
// needs: the top-level object's "content" and the stylesheet's member, and
// of its object "data" the members "graphicContent" and the stylesheet's;
// so a large document costs no more than those. A member that comes more
// than once counts by its last value.
class DocumentReader {
 public:
  using json = nlohmann::json;

  // stylesheet_name: the member naming a stylesheet; empty for none.
  explicit DocumentReader(std::string_view stylesheet_name) : stylesheet_name_(stylesheet_name) {}

  std::optional<DocumentMembers> take() {
    if (!object_seen_) return std::nullopt;
    std::optional<std::string>& content = content_ ? content_ : graphic_content_;
    if (!content) return std::nullopt;
    DocumentMembers m;
    m.content = std::move(*content);
    m.stylesheet = stylesheet_ ? std::move(stylesheet_) : std::move(data_stylesheet_);
    return m;
  }

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool string(json::string_t& s) {
    if (depth_ == 0) return false;  // the text is no object
    if (slot_ != nullptr) *slot_ = std::move(s);
    after_key();
    return true;
  }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    const bool named = !stylesheet_name_.empty() && k == stylesheet_name_;
    slot_ = nullptr;
    data_next_ = false;
    if (depth_ == 1) {
      if (k == "content") {
        slot_ = &content_;
      } else if (named) {
        slot_ = &stylesheet_;
      } else if (k == "data") {
        data_next_ = true;
      }
    } else if (depth_ == 2 && in_data_) {
      if (k == "graphicContent") {
        slot_ = &graphic_content_;
      } else if (named) {
        slot_ = &data_stylesheet_;
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // The value of the member just named has come: it is no longer pending.
  void after_key() {
    slot_ = nullptr;
    data_next_ = false;
  }
  // A value other than a string where a kept string goes: that member is
  // none; "data" that is no object has none of its members.
  void not_a_string(bool data_object) {
    if (slot_ != nullptr) slot_->reset();
    if (data_next_) {
      graphic_content_.reset();
      data_stylesheet_.reset();
      in_data_ = data_object;
    }
    after_key();
  }
  bool value() {
    if (depth_ == 0) return false;  // the text is no object
    not_a_string(false);
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) {
      if (!object) return false;
      object_seen_ = true;
    } else {
      not_a_string(object);
    }
    return ++depth_ <= kMaxDepth;
  }
  bool close() {
    if (--depth_ == 1) in_data_ = false;
    return true;
  }

  std::string stylesheet_name_;
  std::size_t depth_ = 0;
  bool object_seen_ = false;
  bool data_next_ = false;                      // the member just named is the top-level "data"
  bool in_data_ = false;                        // the object open at depth 2 is that "data"
  std::optional<std::string>* slot_ = nullptr;  // where the member just named goes, if kept
  std::optional<std::string> content_;
  std::optional<std::string> stylesheet_;
  std::optional<std::string> graphic_content_;
  std::optional<std::string> data_stylesheet_;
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
    std::string owned;
    const std::optional<std::string_view> text = decode_body(body, content_type, owned);
    if (!text) return std::nullopt;
    if (text->data() == owned.data()) return owned;
    return std::string(*text);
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
    std::string owned;
    const std::optional<std::string_view> doc = decode_body(body, content_type, owned);
    if (!doc) return std::nullopt;
    const std::optional<std::string_view> json = json_text(*doc);
    if (!json) return std::nullopt;
    DocumentReader reader(stylesheet_name);
    if (!nlohmann::json::sax_parse(json->begin(), json->end(), &reader)) return std::nullopt;
    std::optional<DocumentMembers> members = reader.take();
    if (!members) return std::nullopt;
    owned.clear();
    owned.shrink_to_fit();
    const std::string& content = members->content;
    DescriptionParts parts;
    parts.content = utf8_to_gbk(content);
    if (!stylesheet_name.empty() && !styles_hold_text(content)) {
      std::optional<std::string> address =
          members->stylesheet ? std::move(members->stylesheet) : attribute_value(content, stylesheet_name);
      if (address) parts.stylesheet = stylesheet_address(*address);
    }
    return parts;
  } catch (...) {
    // Allocation failures; parse errors end the reading without throwing.
    return std::nullopt;
  }
}

std::optional<Text> description_json_content(std::string_view body, std::string_view content_type) {
  std::optional<DescriptionParts> parts = description_json_parts(body, content_type, {});
  if (!parts) return std::nullopt;
  return std::move(parts->content);
}

}  // namespace skupix
