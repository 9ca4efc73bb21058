// SPDX-License-Identifier: MIT
// What a site profile knows, as data: the profile's methods read a page,
// an address or an answer with these.
#pragma once

#include <vector>

#include "site/site_profile.h"
#include "text/text.h"

namespace skupix {

struct SiteRules {
  Text page_host;       // host of product pages, may carry ":port"
  Text page_scheme;     // of a product page made from a SKU
  Text page_extension;  // behind the SKU in a product page's address
  Text image_scheme;    // put in front of every image address found on a page

  struct Tag {
    Text open, close;
  };
  PagePatterns defaults;
  Tag main_tag, attribute_tag, description_tag;  // of a pattern configuration

  Tag title;     // around the page's title
  Tag main_sku;  // around the main SKU
  Tag page_sku;  // around the page's own SKU (its canonical link)

  // Thumbnail to full size: on the image host (image_domain, taken as a
  // pattern), the first path segment becomes size_segment, a second segment
  // holding store_segment becomes it, and every thumb_prefix goes.
  Text image_domain;
  Text size_segment;
  Text store_segment;
  Text thumb_prefix;

  Text description_marker;   // in front of the description document's address, up to a "'"
  Text description_headers;  // of its request, the page address behind them

  // An answer that ended on another host than requested stands in for the
  // product when its host's first labels are one of host_labels
  // ("passport" for passport.<anything>) or a segment of its path is one of
  // path_segments, whole or before a "." ("login" for /login and
  // /new/login.aspx); ASCII case ignored.
  struct AddressRule {
    PageKind kind = PageKind::Product;
    std::vector<Text> host_labels;
    std::vector<Text> path_segments;
  };
  std::vector<AddressRule> address_rules;
  // Whatever the host: an answer carrying this header, titled so, or
  // holding the marker is a check; one whose title starts so is the
  // rate-limit page.
  Text challenge_header;
  Text challenge_title;  // GBK
  Text challenge_marker;
  Text rate_limit_title;  // GBK
  // A page that holds every shell marker and no product marker holds its
  // product only once its scripts have run.
  std::vector<Text> product_markers;
  std::vector<Text> shell_markers;

  // The browser page source: the hosts that stand in for product pages
  // (sign-in, checks, rate limit, block page), each as its first labels in
  // front of the shop's domain (the page host without its first label);
  // the hosts of them that sign a user in; the sign-in page's path on the
  // first of those; the addresses of the responses the page text carries.
  std::vector<Text> stand_in_labels;
  std::vector<Text> sign_in_labels;
  Text sign_in_path;
  Text sign_in_page;  // the site settings' sign-in page; empty for the one made of the above
  std::vector<ResponsePatternText> response_patterns;

  // A variant's folder: "<title>\<name><variant_suffix>" when the product
  // page named its main SKU, else "<title><other_variants><name><variant_suffix>".
  Text variant_suffix;
  Text other_variants;
};

}  // namespace skupix
