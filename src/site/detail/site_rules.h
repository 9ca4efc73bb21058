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
  // product when its host starts with a sign-in prefix or its address holds
  // a sign-in or check word (ASCII case ignored).
  std::vector<Text> sign_in_host_prefixes;
  std::vector<Text> sign_in_words;
  std::vector<Text> challenge_words;

  // A variant's folder: "<title>\<name><variant_suffix>" when the product
  // page named its main SKU, else "<title><other_variants><name><variant_suffix>".
  Text variant_suffix;
  Text other_variants;
};

}  // namespace skupix
