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
  const std::string host = host_of(answer.final_address);
  if (host == host_of(answer.requested)) return PageKind::Product;
  const std::string final_address = ascii_lower(answer.final_address);
  const SiteRules& r = *rules_;
  const bool sign_in_host = std::any_of(r.sign_in_host_prefixes.begin(), r.sign_in_host_prefixes.end(),
                                        [&host](const Text& prefix) { return host.starts_with(prefix); });
  if (sign_in_host || holds_any(final_address, r.sign_in_words)) return PageKind::SignInWall;
  if (holds_any(final_address, r.challenge_words)) return PageKind::Challenge;
  return PageKind::Product;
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
