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
  // Around the page's own SKU (its canonical link), the first that gives one.
  std::vector<Tag> page_sku;

  // Thumbnail to full size: on the image host (image_domain, taken as a
  // pattern), the first path segment becomes size_segment, a second segment
  // holding store_segment becomes it, and every thumb_prefix goes.
  Text image_domain;
  Text size_segment;
  Text store_segment;
  Text thumb_prefix;
  // A path on the image host ("jfs/...") is on this host, at size_segment.
  Text store_host;
  // Behind an image's own extension (one of image_extensions), a page's
  // script adds format suffixes, with a quality mark ("!q70") before them.
  std::vector<Text> image_extensions;
  std::vector<Text> format_suffixes;
  Text quality_mark;

  Text description_marker;   // in front of the description document's address, up to a "'"
  Text description_headers;  // of its request, the page address behind them
  // Where a page has no description marker: the document's path and query
  // start, which an address with a host in front of it holds.
  Text description_path;
  // The browser's page text carries the responses of the page's own
  // requests; one whose address holds one of these is the document's.
  std::vector<Text> description_requests;
  // A document whose content has an empty style block names the stylesheet
  // its pictures are in by this name: a member of the document, or an
  // attribute in its content.
  Text stylesheet_name;

  // The main video: the rendered page's player (its first video element
  // behind the player's marker), or the number a page names, looked up at
  // video_lookup; the lookup's answer names the video in video_member.
  Text video_player;
  Tag video_number;
  Text video_lookup;
  Text video_member;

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
