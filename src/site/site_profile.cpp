// SPDX-License-Identifier: MIT
// The rules of a profile applied to pages, addresses and answers; what they
// say of a shop is in its SiteRules (site/detail/shop.cpp for today's).
#include "site/site_profile.h"

#include <algorithm>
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
  address = address.substr(0, address.find_first_of("/?#"));
  if (const std::size_t at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
  if (address.starts_with('[')) {
    const std::size_t close = address.find(']');
    return ascii_lower(address.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return ascii_lower(address.substr(0, address.find(':')));
}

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
  return host == labels || (host.size() > labels.size() && host.starts_with(labels) && host[labels.size()] == '.');
}

// A segment of the path is the name, whole or in front of a dot.
bool has_segment(std::string_view path, std::string_view name) {
  std::size_t from = 0;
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
  if (name.empty()) return false;
  std::size_t from = 0;
  while (from < headers.size()) {
    std::size_t to = headers.find('\n', from);
    if (to == std::string_view::npos) to = headers.size();
    const std::string_view line = headers.substr(from, to - from);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && ascii_lower(line.substr(0, colon)) == ascii_lower(name)) return true;
    from = to + 1;
  }
  return false;
}

// The shop's domain: the page host without its port and, when at least
// two labels are left, its first label; empty for an address literal.
std::string shop_domain(std::string_view page_host) {
  const std::string host = host_of(page_host);
  if (host.empty() || host.find(':') != std::string::npos) return {};
  if (std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) return {};
  const std::size_t dot = host.find('.');
  if (dot != std::string::npos && host.find('.', dot + 1) != std::string::npos) return host.substr(dot + 1);
  return host;
}

std::optional<Text> non_empty(Text t) {
  if (t.empty()) return std::nullopt;
  return t;
}

Text resolve(std::string_view configuration, const SiteRules::Tag& tag, const Text& fallback) {
  if (configuration.empty()) return fallback;
  Text p = text_between(configuration, tag.open, tag.close);
  return p.empty() ? fallback : p;
}

}  // namespace

bool SiteProfile::serves(std::string_view address) const { return host_of(address) == host_of(rules_->page_host); }

Text SiteProfile::product_page(std::string_view sku) const {
  return concat(rules_->page_scheme, rules_->page_host, "/", sku, rules_->page_extension);
}

Text SiteProfile::pasted_line_address(std::string_view line) const {
  const bool digits_only =
      !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits_only ? product_page(line) : Text(line);
}

PagePatterns SiteProfile::patterns(std::string_view configuration) const {
  const SiteRules& r = *rules_;
  return {resolve(configuration, r.main_tag, r.defaults.main),
          resolve(configuration, r.attribute_tag, r.defaults.attribute),
          resolve(configuration, r.description_tag, r.defaults.description)};
}

const PagePatterns& SiteProfile::default_patterns() const { return rules_->defaults; }

Text SiteProfile::default_pattern_configuration() const {
  const SiteRules& r = *rules_;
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
  return non_empty(text_between(page, rules_->page_sku.open, rules_->page_sku.close));
}

// An image address comes from an attribute of the page (or of the
// description's HTML), where "&" is written as "&amp;".
Text SiteProfile::main_image(std::string_view found) const {
  Text address = resolve_character_references(found);
  normalise_image_url(address, *rules_);
  strip_url_scheme(address);
  return address.empty() ? Text() : concat(rules_->image_scheme, address);
}

Text SiteProfile::attribute_image(std::string_view found) const { return main_image(found); }

Text SiteProfile::description_image(std::string_view found) const {
  // Description addresses are full size already: only the scheme goes.
  Text address = resolve_character_references(found);
  strip_url_scheme(address);
  return address.empty() ? Text() : concat(rules_->image_scheme, address);
}

std::optional<Text> SiteProfile::description_document(std::string_view page) const {
  const std::string_view marker = rules_->description_marker;
  const std::size_t at = page.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t begin = at + marker.size();
  const std::size_t end = page.find('\'', begin);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view address = page.substr(begin, end - begin);
  if (address.starts_with("//")) return concat("https:", address);
  if (address.starts_with("http://") || address.starts_with("https://")) return Text(address);
  return std::nullopt;
}

Text SiteProfile::description_request_headers(std::string_view page_address) const {
  return concat(rules_->description_headers, page_address);
}

std::optional<Text> SiteProfile::description_content(std::string_view body, std::string_view content_type) const {
  return description_json_content(body, content_type);
}

PageKind SiteProfile::classify(const PageAnswer& answer) const {
  const SiteRules& r = *rules_;
  const std::string host = host_of(answer.final_address);
  if (host != host_of(answer.requested)) {
    const std::string path = path_of(answer.final_address);
    for (const SiteRules::AddressRule& rule : r.address_rules) {
      const bool by_host = std::any_of(rule.host_labels.begin(), rule.host_labels.end(),
                                       [&host](const Text& labels) { return has_first_labels(host, labels); });
      const bool by_path = std::any_of(rule.path_segments.begin(), rule.path_segments.end(),
                                       [&path](const Text& name) { return has_segment(path, name); });
      if (by_host || by_path) return rule.kind;
    }
  }
  if (has_header(answer.headers, r.challenge_header)) return PageKind::Challenge;
  const Text page_title = trim_spaces(title(answer.page));
  if (!r.challenge_title.empty() && page_title == r.challenge_title) return PageKind::Challenge;
  if (!r.rate_limit_title.empty() && page_title.starts_with(r.rate_limit_title)) return PageKind::RateLimited;
  if (!r.challenge_marker.empty() && answer.page.find(r.challenge_marker) != std::string_view::npos) {
    return PageKind::Challenge;
  }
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
    const std::string entry(rest.substr(0, rest.find_first_of("/?#")));
    if (!entry.empty()) {
      b.sign_in_hosts.insert(b.sign_in_hosts.begin(), entry);
      b.document_hosts.push_back(entry);
    }
  }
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
  v.description = !main_sku;
  return v;
}

SiteCatalog::SiteCatalog(const SiteSettings& settings) { profiles_.push_back(SiteProfile::shop(settings)); }

const SiteProfile& SiteCatalog::for_address(std::string_view address) const {
  for (const SiteProfile& p : profiles_) {
    if (p.serves(address)) return p;
  }
  return profiles_.front();
}

const SiteProfile& default_site_profile() {
  static const SiteProfile profile = SiteProfile::shop(SiteSettings{});
  return profile;
}

}  // namespace skupix
