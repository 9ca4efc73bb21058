// SPDX-License-Identifier: MIT
// The rules of a profile applied to pages, addresses and answers; what they
// say of a shop is in its SiteRules (site/detail/shop.cpp for today's).
#include "site/site_profile.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

#include "site/detail/description_document.h"
#include "site/detail/image_address.h"
#include "site/detail/site_rules.h"
#include "text/gbk.h"

namespace skupix {

namespace {

// The host of an address, lower case, without port, user info or the
// brackets of an IPv6 address. An address without "://" is taken as
// starting with its host.
std::string host_of(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos)
    address.remove_prefix(scheme + 3);
  // The cut comes before the search for "@", so an "@" in the path or query is not taken for the
  // end of user info.
  address = address.substr(0, address.find_first_of("/?#"));
  if (const std::size_t at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
  // The colons inside the brackets belong to the address, so the port cut at the end cannot serve
  // here: "[::1]:8080" gives "::1". shop_domain relies on those colons to tell an address literal.
  if (address.starts_with('[')) {
    const std::size_t close = address.find(']');
    return ascii_lower(address.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return ascii_lower(address.substr(0, address.find(':')));
}

// False for an empty list, while holds_all is true for one; classify therefore asks for shell
// markers to exist before it uses holds_all.
bool holds_any(std::string_view text, const std::vector<Text>& words) {
  return std::any_of(words.begin(), words.end(), [text](const Text& w) { return text.find(w) != std::string::npos; });
}

bool holds_all(std::string_view text, const std::vector<Text>& words) {
  return std::all_of(words.begin(), words.end(), [text](const Text& w) { return text.find(w) != std::string::npos; });
}

// The path of an address, lower case, without query and fragment.
std::string path_of(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos)
    address.remove_prefix(scheme + 3);
  const std::size_t slash = address.find('/');
  if (slash == std::string_view::npos) return {};
  address.remove_prefix(slash);
  return ascii_lower(address.substr(0, address.find_first_of("?#")));
}

// host is the label (or labels) itself or starts with it and a dot.
bool has_first_labels(std::string_view host, std::string_view labels) {
  // The dot behind the labels keeps "passport" from matching "passport2.example". Case counts
  // here, so the rules' labels must be lower case like the results of host_of and path_of.
  return host == labels || (host.size() > labels.size() && host.starts_with(labels) && host[labels.size()] == '.');
}

// A segment of the path is the name, whole or in front of a dot.
bool has_segment(std::string_view path, std::string_view name) {
  std::size_t from = 0;
  // "<=" lets an empty last segment be looked at too. "/new/login.aspx" gives "", "new" and
  // "login.aspx", and the last one matches "login" because of its dot.
  while (from <= path.size()) {
    std::size_t to = path.find('/', from);
    if (to == std::string_view::npos) to = path.size();
    const std::string_view segment = path.substr(from, to - from);
    if (has_first_labels(segment, name)) return true;
    from = to + 1;
  }
  return false;
}

// Whether the header block has a line of that header, name case ignored.
bool has_header(std::string_view headers, std::string_view name) {
  // A profile without a challenge header has an empty name, which must not match a line that
  // starts with a colon.
  if (name.empty()) return false;
  std::size_t from = 0;
  while (from < headers.size()) {
    std::size_t to = headers.find('\n', from);
    if (to == std::string_view::npos) to = headers.size();
    const std::string_view line = headers.substr(from, to - from);
    const std::size_t colon = line.find(':');
    // Only the text in front of the first colon is compared, so a status line without a colon is
    // passed over and a trailing "\r" stays with the value.
    if (colon != std::string_view::npos && ascii_lower(line.substr(0, colon)) == ascii_lower(name)) return true;
    from = to + 1;
  }
  return false;
}

// The shop's domain: the page host without its port and, when at least
// two labels are left, its first label; empty for an address literal.
std::string shop_domain(std::string_view page_host) {
  const std::string host = host_of(page_host);
  // host_of has already taken a port away, so a colon still here means an IPv6 address, which has
  // no domain to derive.
  if (host.empty() || host.find(':') != std::string::npos) return {};
  if (std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) return {};
  const std::size_t dot = host.find('.');
  // A second dot must follow the first: "item.example.com" becomes "example.com", but
  // "example.com" stays whole instead of shrinking to "com".
  if (dot != std::string::npos && host.find('.', dot + 1) != std::string::npos) return host.substr(dot + 1);
  return host;
}

std::optional<Text> non_empty(Text t) {
  if (t.empty()) return std::nullopt;
  return t;
}

// The configuration's pattern between the tags; empty when it has none.
Text configured(std::string_view configuration, const SiteRules::Tag& tag) {
  // An empty result tells patterns() to keep the default for that tag.
  if (configuration.empty()) return {};
  return text_between(configuration, tag.open, tag.close);
}

// The size test comes first because the subtraction behind it would wrap around for a text shorter
// than the end. Equal sizes pass, which without_scheme needs to compare a whole prefix.
bool ends_with_letters(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && ascii_lower(text.substr(text.size() - end.size())) == ascii_lower(end);
}

// A scheme-less image address without the format suffixes a page's script
// puts behind the image's own extension ("a.jpg.avif", "a.png!q70.dpg.webp"
// become "a.jpg", "a.png"); any other address as it is.
Text without_format_suffix(std::string_view address, const SiteRules& r) {
  const std::size_t slash = address.rfind('/');
  // Only the last path segment is examined, so a dot or a quality mark in a directory name plays
  // no part.
  const std::size_t name = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t end = address.size();
  // Suffixes can be stacked in any order, so each drop starts the list again: "a.png!q70.dpg.webp"
  // loses ".webp", then ".dpg", and the next round finds nothing.
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (const Text& suffix : r.format_suffixes) {
      // The strict ">" leaves at least one character of the name.
      if (end - name > suffix.size() && ends_with_letters(address.substr(name, end - name), suffix)) {
        end -= suffix.size();
        dropped = true;
        break;
      }
    }
  }
  // Without a dropped suffix the quality mark is not looked for either: "a.jpg!q70" stays as it
  // is.
  if (end == address.size()) return Text(address);
  std::size_t digits = end;
  while (digits > name && std::isdigit(static_cast<unsigned char>(address[digits - 1]))) --digits;
  const std::string_view mark = r.quality_mark;
  // The mark counts only with at least one digit behind it. For "a.png!q70" digits stands at the
  // "7", the two characters before it are "!q", and end moves back to just behind "a.png".
  if (digits < end && digits - name >= mark.size() && ends_with_letters(address.substr(name, digits - name), mark)) {
    end = digits - mark.size();
  }
  const std::string_view stem = address.substr(name, end - name);
  // The shortened name is used only when it still ends in an image extension with something in
  // front. "a.webp" shortens to "a", which has none, so the address is returned uncut.
  const bool own_extension = std::any_of(r.image_extensions.begin(), r.image_extensions.end(), [stem](const Text& e) {
    return stem.size() > e.size() && ends_with_letters(stem, e);
  });
  return own_extension ? Text(address.substr(0, end)) : Text(address);
}

// A video's address without its scheme or leading "//"; empty when nothing
// is left.
std::string_view without_scheme(std::string_view address) {
  // At most one prefix goes, whatever its letter case. The result is a view into the caller's
  // text, and callers compare its size with the original to learn whether a prefix was there at
  // all.
  for (const std::string_view scheme : {"https://", "http://", "//"}) {
    if (ends_with_letters(address.substr(0, std::min(address.size(), scheme.size())), scheme)) {
      address.remove_prefix(scheme.size());
      break;
    }
  }
  return address;
}

// The character of a numeric reference, GBK; "?" where GBK has none.
Text referenced_character(std::string_view digits, bool hex) {
  char32_t c = 0;
  for (const char d : digits) {
    // The caller has checked the digits, so what is no decimal digit is a hex letter: "a" gives
    // 10, "F" gives 15.
    const int v = std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (std::tolower(d) - 'a' + 10);
    c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
    // Tested after each digit, so a long number cannot wrap around: the largest value carried on,
    // 0x10FFFF, times 16 still fits in 32 bits.
    if (c > 0x10FFFF) return "?";
  }
  // Zero and the surrogate range stand for no character of their own and could not be encoded as
  // valid UTF-8 text.
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return "?";
  std::string utf8;
  append_utf8(c, utf8);
  return utf8_to_gbk(utf8);
}

// Character references of markup resolved: the named ones an attribute
// value holds as the browser serialises it, and numeric ones.
Text resolve_references(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"}, {"quot", "\""}, {"apos", "'"}, {"lt", "<"}, {"gt", ">"}, {"nbsp", " "}};
  Text out;
  out.reserve(text.size());
  // One pass over the input; what is written to out is never read again, so "&amp;lt;" becomes
  // "&lt;" and not "<".
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      const std::size_t semi = text.find(';', i + 1);
      // The limit allows names of up to nine characters. A bare "&" in a query with a ";" far
      // behind it is thus copied as text.
      if (semi != std::string_view::npos && semi - i <= 10) {
        const std::string_view name = text.substr(i + 1, semi - i - 1);
        const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                        [name](const auto& n) { return n.first == ascii_lower(name); });
        if (named != std::end(kNamed)) {
          out += named->second;
          i = semi + 1;
          continue;
        }
        const bool hex = name.size() > 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X');
        const std::string_view digits = name.substr(hex ? 2 : 1);
        const bool numeric = name.size() > 1 && name[0] == '#' && !digits.empty() &&
                             std::all_of(digits.begin(), digits.end(), [hex](char d) {
                               return hex ? std::isxdigit(static_cast<unsigned char>(d)) != 0
                                          : std::isdigit(static_cast<unsigned char>(d)) != 0;
                             });
        // A reference that is neither named in the table nor numeric falls through, and its "&" is
        // copied like an ordinary character.
        if (numeric) {
          out += referenced_character(digits, hex);
          i = semi + 1;
          continue;
        }
      }
    }
    // Advancing by the character's width keeps the two bytes of a GBK character together.
    const std::size_t w = char_width(text, i);
    out.append(text.substr(i, w));
    i += w;
  }
  return out;
}

// The inside of a JSON string with its escapes resolved; as it is when it
// is no such text.
Text resolve_json_escapes(std::string_view text) {
  // A backslash byte can also be the second half of a GBK character. Such a text goes on to the
  // parser, but converted to UTF-8 first, where that byte no longer looks like an escape.
  if (text.find('\\') == std::string_view::npos) return Text(text);
  std::string quoted(1, '"');
  quoted.append(gbk_to_utf8(text));
  quoted.push_back('"');
  // With the last argument false a parse error throws nothing and gives a discarded value, which
  // is no string, so the text is returned unchanged. A good one such as "a\/b" becomes "a/b".
  const nlohmann::json value = nlohmann::json::parse(quoted, nullptr, false);
  if (!value.is_string()) return Text(text);
  return utf8_to_gbk(value.get_ref<const std::string&>());
}

// The browser's page text ends with one block per captured response, in
// the order they came: the request's address, then the body.
constexpr std::string_view kResponseOpen = "<script type=\"application/json\" class=\"skupix-response\" data-src=\"";
// description_in_page finds the blocks by these exact texts, so they must agree with the attribute
// order and quotes in which the page text is written.
constexpr std::string_view kResponseBody = "\">";
constexpr std::string_view kResponseEnd = "</script>";

}  // namespace

// Each marker is searched behind the one before, so their order in the form counts, and one
// missing marker makes the region empty. The result is a view into page and lives no longer than
// it.
std::string_view form_region(std::string_view page, const PatternForm& form) {
  for (const Text& marker : form.within) {
    const std::size_t at = page.find(marker);
    if (at == std::string_view::npos) return {};
    page.remove_prefix(at + marker.size());
  }
  // The end text counts only for a form with markers; when it is not found the region runs to the
  // end of the page. With "imageList:" and "]", the text "imageList: [1,2], x" gives " [1,2".
  if (!form.within.empty() && !form.until.empty()) page = page.substr(0, page.find(form.until));
  return page;
}

Text read_group(std::string_view found, GroupText reads) {
  switch (reads) {
    case GroupText::AsFound:
      break;
    case GroupText::Markup:
      return resolve_references(found);
    case GroupText::Json:
      return resolve_json_escapes(found);
  }
  return Text(found);
}

// Both sides pass through host_of, so letter case, user info and a port make no difference.
bool SiteProfile::serves(std::string_view address) const { return host_of(address) == host_of(rules_->page_host); }

Text SiteProfile::product_page(std::string_view sku) const {
  return concat(rules_->page_scheme, rules_->page_host, "/", sku, rules_->page_extension);
}

Text SiteProfile::pasted_line_address(std::string_view line) const {
  // Nothing is trimmed: a number with a blank beside it counts as an address and is returned as it
  // came, as is an empty line.
  const bool digits_only =
      !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits_only ? product_page(line) : Text(line);
}

PagePatterns SiteProfile::patterns(std::string_view configuration) const {
  const SiteRules& r = *rules_;
  // A copy of the defaults, so what a configuration replaces does not reach the rules that other
  // callers share.
  PagePatterns p = r.defaults;
  if (Text main = configured(configuration, r.main_tag); !main.empty()) {
    p.main = std::move(main);
    // A configured pattern stands alone: were the default forms kept, they could still find images
    // where the configured pattern finds none.
    p.main_forms.clear();
  }
  if (Text attribute = configured(configuration, r.attribute_tag); !attribute.empty()) {
    p.attribute = std::move(attribute);
    p.attribute_forms.clear();
  }
  if (Text description = configured(configuration, r.description_tag); !description.empty()) {
    p.description = std::move(description);
  }
  return p;
}

const PagePatterns& SiteProfile::default_patterns() const { return rules_->defaults; }

Text SiteProfile::default_pattern_configuration() const {
  const SiteRules& r = *rules_;
  // The same tags patterns() reads. Passing this text back there restores the three patterns but
  // drops the fallback forms, since the main and attribute patterns then count as configured.
  return concat(r.main_tag.open, r.defaults.main, r.main_tag.close, "\r\n", r.attribute_tag.open, r.defaults.attribute,
                r.attribute_tag.close, "\r\n", r.description_tag.open, r.defaults.description, r.description_tag.close);
}

Text SiteProfile::title(std::string_view page) const {
  return text_between(page, rules_->title.open, rules_->title.close);
}

std::optional<Text> SiteProfile::main_sku(std::string_view page) const {
  return non_empty(text_between(page, rules_->main_sku.open, rules_->main_sku.close));
}

std::optional<Text> SiteProfile::page_sku(std::string_view page) const {
  for (const SiteRules::Tag& tag : rules_->page_sku) {
    if (Text sku = text_between(page, tag.open, tag.close); !sku.empty()) return sku;
  }
  return std::nullopt;
}

Text SiteProfile::main_image(std::string_view found) const {
  Text address(found);
  // Rewrites address in place. With D as the image domain, "//img14.D/n5/s54x54_jfs/t1/a.jpg.avif"
  // becomes "//img14.D/n12/jfs/t1/a.jpg.avif"; the next two steps leave
  // "img14.D/n12/jfs/t1/a.jpg".
  normalise_image_url(address, *rules_);
  strip_url_scheme(address);
  address = without_format_suffix(address, *rules_);
  // The scheme goes on last, because strip_url_scheme takes out scheme markers wherever they
  // stand. An empty address stays empty instead of becoming a bare scheme.
  return address.empty() ? Text() : concat(rules_->image_scheme, address);
}

Text SiteProfile::attribute_image(std::string_view found) const { return main_image(found); }

Text SiteProfile::description_image(std::string_view found) const {
  // Description addresses are full size already: only the scheme goes.
  Text address(found);
  strip_url_scheme(address);
  address = without_format_suffix(address, *rules_);
  return address.empty() ? Text() : concat(rules_->image_scheme, address);
}

Text SiteProfile::stored_image(std::string_view path) const {
  const SiteRules& r = *rules_;
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return {};
  // The address is built at full size already, so main_image leaves its size segment alone and
  // only drops format suffixes and puts the scheme in front. Leading slashes had to go first, or
  // the path would begin with a double slash.
  return main_image(concat("//", r.store_host, "/", r.size_segment, "/", path));
}

std::optional<Text> SiteProfile::video_in_page(std::string_view page) const {
  const std::size_t player = page.find(rules_->video_player);
  if (player == std::string_view::npos) return std::nullopt;
  const std::size_t video = page.find("<video", player);
  if (video == std::string_view::npos) return std::nullopt;
  // When the tag has no ">", the count is huge and substr takes the rest of the page.
  const std::string_view tag = page.substr(video, page.find('>', video) - video);
  // The src attribute, not data-src or any other name ending in "src".
  for (std::size_t at = tag.find("src=\""); at != std::string_view::npos; at = tag.find("src=\"", at + 1)) {
    // A blank must stand in front of the name; in "data-src" it is a "-", so the search moves on
    // to the next hit.
    if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\n' && tag[at - 1] != '\t' && tag[at - 1] != '\r')) continue;
    const std::size_t begin = at + 5;
    const std::size_t end = tag.find('"', begin);
    if (end == std::string_view::npos) return std::nullopt;
    const Text address = resolve_references(tag.substr(begin, end - begin));
    const std::string_view rest = without_scheme(address);
    // An equal size means no scheme or "//" was removed, as with a relative path or a "blob:"
    // address, and such an address cannot be requested from here.
    if (rest.empty() || rest.size() == address.size()) return std::nullopt;
    return concat(rules_->image_scheme, rest);
  }
  return std::nullopt;
}

std::optional<Text> SiteProfile::video_lookup(std::string_view page) const {
  const Text number = text_between(page, rules_->video_number.open, rules_->video_number.close);
  // An empty lookup address in the settings turns the lookup off.
  if (number.empty() || rules_->video_lookup.empty()) return std::nullopt;
  // The number is put into the address without escaping, so a character such as "&" or "/" would
  // change what is requested.
  const bool plain = std::all_of(number.begin(), number.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
  });
  if (!plain) return std::nullopt;
  return concat(rules_->video_lookup, number);
}

std::optional<Text> SiteProfile::video_of_lookup(std::string_view body, std::string_view content_type) const {
  const std::optional<std::string> text = body_as_utf8(body, content_type);
  if (!text) return std::nullopt;
  const std::optional<std::string> address = json_string_member(*text, rules_->video_member);
  if (!address) return std::nullopt;
  const std::string_view rest = without_scheme(*address);
  if (rest.empty() || rest.size() == address->size()) return std::nullopt;
  // The member was read as UTF-8, but the profile gives out its texts in GBK. As in video_in_page,
  // the address's own scheme gives way to the image scheme.
  return concat(rules_->image_scheme, utf8_to_gbk(rest));
}

std::optional<Text> SiteProfile::description_document(std::string_view page) const {
  const std::string_view marker = rules_->description_marker;
  const std::size_t at = page.find(marker);
  // The search by path is used only where the marker is absent; a marker with an unusable address
  // behind it ends in nothing.
  if (at == std::string_view::npos) return named_description_document(page);
  const std::size_t begin = at + marker.size();
  const std::size_t end = page.find('\'', begin);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view address = page.substr(begin, end - begin);
  if (address.starts_with("//")) return concat("https:", address);
  if (address.starts_with("http://") || address.starts_with("https://")) return Text(address);
  // Other forms, such as a path without a host, are refused, since this method has no base address
  // to resolve them against.
  return std::nullopt;
}

std::optional<Text> SiteProfile::named_description_document(std::string_view page) const {
  // The document's address where no marker introduces it: its path behind
  // a host, up to a quote, a blank or the end of a tag.
  const std::string_view path = rules_->description_path;
  // An empty path would be found at the very start of each page, so it switches this search off.
  if (path.empty()) return std::nullopt;
  const std::size_t at = page.find(path);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t begin = at;
  while (begin > 0 && (std::isalnum(static_cast<unsigned char>(page[begin - 1])) != 0 || page[begin - 1] == '.' ||
                       page[begin - 1] == '-' || page[begin - 1] == ':'))
    --begin;
  if (begin == at || begin < 2 || page.substr(begin - 2, 2) != "//") return std::nullopt;
  begin -= 2;
  // The scheme is optional: where the page has one it becomes part of the address, otherwise the
  // address starts with "//" and gets "https:" below.
  for (const std::string_view scheme : {"https:", "http:"}) {
    if (begin >= scheme.size() && page.substr(begin - scheme.size(), scheme.size()) == scheme) {
      begin -= scheme.size();
      break;
    }
  }
  // The search starts at the path, not at the host, and a backslash ends the address too, as in an
  // escaped quote of a script string.
  const std::size_t end = page.find_first_of("'\" \t\r\n<>\\", at);
  Text address =
      resolve_references(page.substr(begin, end == std::string_view::npos ? page.size() - begin : end - begin));
  if (address.starts_with("//")) return concat("https:", address);
  return address;
}

std::optional<DescriptionParts> SiteProfile::description_in_page(std::string_view page) const {
  const SiteRules& r = *rules_;
  // Blocks are tried in page order and the first wanted one whose body can be read as a document
  // wins; a wanted one that cannot be read does not end the search.
  for (std::size_t at = page.find(kResponseOpen); at != std::string_view::npos; at = page.find(kResponseOpen, at + 1)) {
    const std::size_t address = at + kResponseOpen.size();
    const std::size_t body = page.find(kResponseBody, address);
    if (body == std::string_view::npos) return std::nullopt;
    const std::string_view source = page.substr(address, body - address);
    const bool wanted = std::any_of(r.description_requests.begin(), r.description_requests.end(),
                                    [source](const Text& m) { return source.find(m) != std::string_view::npos; });
    if (!wanted) continue;
    const std::size_t begin = body + kResponseBody.size();
    const std::size_t end = page.find(kResponseEnd, begin);
    // A block without its end tag was cut off, and no complete block can follow it.
    if (end == std::string_view::npos) return std::nullopt;
    // The page text is GBK by now, the body with it.
    if (auto parts =
            description_json_parts(page.substr(begin, end - begin), "text/plain; charset=gbk", r.stylesheet_name)) {
      return parts;
    }
  }
  return std::nullopt;
}

Text SiteProfile::description_request_headers(std::string_view page_address) const {
  // The rule's headers end in "Referer: ", so the address completes that line; no line break is
  // added behind it.
  return concat(rules_->description_headers, page_address);
}

std::optional<Text> SiteProfile::description_content(std::string_view body, std::string_view content_type) const {
  return description_json_content(body, content_type);
}

std::optional<DescriptionParts> SiteProfile::description_parts(std::string_view body,
                                                               std::string_view content_type) const {
  return description_json_parts(body, content_type, rules_->stylesheet_name);
}

std::optional<Text> SiteProfile::stylesheet_content(std::string_view body, std::string_view content_type) const {
  const std::optional<std::string> text = body_as_utf8(body, content_type);
  if (!text) return std::nullopt;
  // A stylesheet is no JSON, so it is only decoded by its charset and turned into GBK, the
  // encoding the page text has.
  return utf8_to_gbk(*text);
}

PageKind SiteProfile::classify(const PageAnswer& answer) const {
  const SiteRules& r = *rules_;
  const std::string host = host_of(answer.final_address);
  // The address rules apply only after a move to another host, so a product host's own path with a
  // "login" segment is not mistaken for a sign-in wall.
  if (host != host_of(answer.requested)) {
    const std::string path = path_of(answer.final_address);
    for (const SiteRules::AddressRule& rule : r.address_rules) {
      const bool by_host = std::any_of(rule.host_labels.begin(), rule.host_labels.end(),
                                       [&host](const Text& labels) { return has_first_labels(host, labels); });
      const bool by_path = std::any_of(rule.path_segments.begin(), rule.path_segments.end(),
                                       [&path](const Text& name) { return has_segment(path, name); });
      // The first matching rule decides, so the order of address_rules matters. When none matches,
      // the answer is still judged by its headers and text.
      if (by_host || by_path) return rule.kind;
    }
  }
  if (has_header(answer.headers, r.challenge_header)) return PageKind::Challenge;
  const Text page_title = trim_spaces(title(answer.page));
  // Without the test for an empty rule, a page without a title would equal an empty challenge
  // title, and each title would start with an empty rate-limit title.
  if (!r.challenge_title.empty() && page_title == r.challenge_title) return PageKind::Challenge;
  if (!r.rate_limit_title.empty() && page_title.starts_with(r.rate_limit_title)) return PageKind::RateLimited;
  if (!r.challenge_marker.empty() && answer.page.find(r.challenge_marker) != std::string_view::npos) {
    return PageKind::Challenge;
  }
  // A rendered page has run its scripts already, so it is never reported as a shell. One product
  // marker is enough to keep a served page a product.
  if (!answer.rendered && !r.shell_markers.empty() && holds_all(answer.page, r.shell_markers) &&
      !holds_any(answer.page, r.product_markers)) {
    return PageKind::ScriptShell;
  }
  return PageKind::Product;
}

BrowserSite SiteProfile::browser_site() const {
  const SiteRules& r = *rules_;
  BrowserSite b;
  b.document_hosts.push_back(r.page_host);
  const std::string domain = shop_domain(r.page_host);
  if (!domain.empty()) {
    for (const Text& labels : r.stand_in_labels) b.document_hosts.push_back(concat(labels, ".", domain));
    for (const Text& labels : r.sign_in_labels) b.sign_in_hosts.push_back(concat(labels, ".", domain));
    if (!b.sign_in_hosts.empty()) b.sign_in_page = concat(r.page_scheme, b.sign_in_hosts.front(), r.sign_in_path);
  }
  if (!r.sign_in_page.empty()) {
    // A sign-in page of the settings: its host is where the user signs in.
    b.sign_in_page = r.sign_in_page;
    const std::size_t scheme = r.sign_in_page.find("://");
    std::string_view rest = r.sign_in_page;
    if (scheme != std::string::npos) rest.remove_prefix(scheme + 3);
    // Unlike host_of, this keeps a port and the letter case of the setting.
    const std::string entry(rest.substr(0, rest.find_first_of("/?#")));
    if (!entry.empty()) {
      // Put at the front, so the first sign-in host is the one that sign_in_page is on.
      b.sign_in_hosts.insert(b.sign_in_hosts.begin(), entry);
      b.document_hosts.push_back(entry);
    }
  }
  // Copied only now, so that it includes the host of the settings' sign-in page; the domain entry
  // added next stays out of document_hosts.
  b.sign_in_documents = b.document_hosts;
  if (!domain.empty()) b.sign_in_documents.push_back(concat(".", domain));
  b.response_patterns = r.response_patterns;
  b.cookie_hosts = {r.page_host, r.image_domain};
  if (!domain.empty()) b.cookie_hosts.push_back(domain);
  return b;
}

VariantPage SiteProfile::variant(std::string_view product_title, bool main_sku, std::string_view sku,
                                 std::string_view name) const {
  const SiteRules& r = *rules_;
  VariantPage v;
  v.address = product_page(sku);
  v.folder_title = main_sku ? concat(product_title, "\\", name, r.variant_suffix)
                            : concat(product_title, r.other_variants, name, r.variant_suffix);
  // True only for variants of a page that named no main SKU, the same case that gets the longer
  // folder title above.
  v.description = !main_sku;
  return v;
}

// for_address falls back to the first profile, so the list must never be empty.
SiteCatalog::SiteCatalog(const SiteSettings& settings) { profiles_.push_back(SiteProfile::shop(settings)); }

// The first profile serving the host wins, and an unknown host gets the first in the list. The
// reference points into the catalog and must not outlive it.
const SiteProfile& SiteCatalog::for_address(std::string_view address) const {
  for (const SiteProfile& p : profiles_) {
    if (p.serves(address)) return p;
  }
  return profiles_.front();
}

const SiteProfile& default_site_profile() {
  // Built on the first call from default settings and kept until the program ends, so the
  // reference may be held; C++ makes this initialisation happen once even with several threads.
  static const SiteProfile profile = SiteProfile::shop(SiteSettings{});
  return profile;
}

}  // namespace skupix
