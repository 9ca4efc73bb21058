// SPDX-License-Identifier: MIT
// Today's shop: its product pages of 2014 to 2021 and its image host.
#include "site/detail/site_rules.h"
#include "site/site_profile.h"
#include "text/gbk.h"

namespace skupix {

SiteProfile SiteProfile::shop(const SiteSettings& settings) {
  auto r = std::make_shared<SiteRules>();
  r->page_host = settings.product_page_host;
  r->page_scheme = "https://";
  r->page_extension = ".html";
  r->image_scheme = "http://";

  r->defaults.main = "src='(.*?)' data-url=";
  r->defaults.attribute = R"re(<div class="item(.*?)" data-sku="(\d+)" data-value="(.*?)">\n\s*?<b></b>\n\s*?)re"
                          R"re(<a href="#none" clstag="shangpin.*?">\n\s*?<img data-img="1" src="//(.*?)" width=)re";
  r->defaults.description = R"re(//img(.*?)\.(jpg|bmp|gif|jpeg|bmp|png))re";
  r->main_tag = {gbk("<主图正则>"), gbk("</主图正则>")};
  r->attribute_tag = {gbk("<属性图正则>"), gbk("</属性图正则>")};
  r->description_tag = {gbk("<描述图正则>"), gbk("</描述图正则>")};

  r->title = {"<title>", "</title>"};
  r->main_sku = {"mainSkuId:'", "'"};
  r->page_sku = {concat("<link rel=\"canonical\" href=\"//", settings.product_page_host, "/"), ".html\"/>"};

  r->image_domain = settings.image_host_domain;
  r->size_segment = "n12";
  r->store_segment = "jfs";
  r->thumb_prefix = "/s54x54_";

  r->description_marker = "desc: '";
  // The default headers, with the product page as it was requested as Referer.
  r->description_headers = "Accept: */*\r\nReferer: ";

  r->sign_in_host_prefixes = {"passport."};
  r->sign_in_words = {"login"};
  r->challenge_words = {"risk"};

  r->variant_suffix = gbk("_的主图及描述图");
  r->other_variants = gbk("\\其他属性图：");
  return SiteProfile(std::move(r));
}

}  // namespace skupix
