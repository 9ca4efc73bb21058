// SPDX-License-Identifier: MIT
// Today's shop: its product pages of 2014 to 2026, as served and as the
// browser renders them, and its image host.
#include <algorithm>

#include "site/detail/site_rules.h"
#include "site/site_profile.h"
#include "text/gbk.h"

namespace skupix {

namespace {

// The host of a path on the image host: one of the shop's numbered image
// hosts, or, where the settings name the image host by its address, that.
Text store_host_of(const Text& domain) {
  const bool address = domain.find(':') != Text::npos || std::all_of(domain.begin(), domain.end(), [](char c) {
                         return c == '.' || (c >= '0' && c <= '9');
                       });
  return address ? domain : concat("img14.", domain);
}

}  // namespace

SiteProfile SiteProfile::shop(const SiteSettings& settings) {
  auto r = std::make_shared<SiteRules>();
  r->page_host = settings.product_page_host;
  r->page_scheme = "https://";
  r->page_extension = ".html";
  r->image_scheme = settings.https_images ? "https://" : "http://";

  r->defaults.main = "src='(.*?)' data-url=";
  r->defaults.attribute = R"re(<div class="item(.*?)" data-sku="(\d+)" data-value="(.*?)">\n\s*?<b></b>\n\s*?)re"
                          R"re(<a href="#none" clstag="shangpin.*?">\n\s*?<img data-img="1" src="//(.*?)" width=)re";
  r->defaults.description = R"re(//img(.*?)\.(jpg|bmp|gif|jpeg|bmp|png))re";
  // Where today's patterns find nothing: the thumbnails of the strip
  // as the browser serialises them; the gallery of 2026, whose first item
  // shows the video's poster under a play icon; the image list of the
  // page's configuration script.
  r->defaults.main_forms = {
      {.pattern = R"re(<img\s(?:[^>]*?\s)?src="([^"]+)"[^>]*?\sdata-url=")re", .reads = GroupText::Markup},
      {.pattern =
           R"re(<img(?=[^>]*?\sclass="image")[^>]*?\ssrc="([^"]+)"[^>]*>(?!\s*<img[^>]*?thumbnails-play-icon))re",
       .within = {"class=\"image-carousel"},
       .until = "id=\"spec-n1\"",
       .reads = GroupText::Markup},
      {.pattern = R"re("([^"]+)")re",
       .within = {"imageList:"},
       .until = "]",
       .stored_path = true,
       .reads = GroupText::Json},
  };
  // The colour swatches of 2026 (another layout of blanks, the current one
  // marked "selected"), and the variants the ware-business call answers,
  // which have names but no swatch images.
  r->defaults.attribute_forms = {
      {.pattern = R"re(<div\s+class="item([^"]*)"\s+data-sku="(\d+)"\s+data-value="([^"]*)"\s*>\s*<b></b>\s*)re"
                  R"re(<a\s[^>]*>\s*<img\s(?:[^>]*?\s)?src="(?:https?:)?//([^"]+)")re",
       .address = 4,
       .sku = 2,
       .name = 3,
       .current = 1,
       .current_word = "selected",
       .reads = GroupText::Markup},
      {.pattern = R"re(\{(?=[^{}]*"skuId":\s*"?(\d+))(?=[^{}]*"text":\s*"((?:[^"\\]|\\.)*)"))re",
       .within = {"functionId=pc_detailpage_wareBusiness", "\"colorSizeList\""},
       .until = "</script>",
       .address = -1,
       .sku = 1,
       .name = 2,
       .reads = GroupText::Json},
  };
  r->main_tag = {gbk("<主图正则>"), gbk("</主图正则>")};
  r->attribute_tag = {gbk("<属性图正则>"), gbk("</属性图正则>")};
  r->description_tag = {gbk("<描述图正则>"), gbk("</描述图正则>")};

  r->title = {"<title>", "</title>"};
  r->main_sku = {"mainSkuId:'", "'"};
  // The canonical link as served, and as the browser serialises it.
  const Text canonical = concat("<link rel=\"canonical\" href=\"//", settings.product_page_host, "/");
  r->page_sku = {{canonical, ".html\"/>"}, {canonical, ".html\">"}};

  r->image_domain = settings.image_host_domain;
  r->size_segment = "n12";
  r->store_segment = "jfs";
  r->thumb_prefix = "/s54x54_";
  r->store_host = store_host_of(settings.image_host_domain);
  r->image_extensions = {".jpg", ".jpeg", ".png", ".gif", ".bmp"};
  r->format_suffixes = {".avif", ".webp", ".dpg"};
  r->quality_mark = "!q";

  r->description_marker = "desc: '";
  // The default headers, with the product page as it was requested as Referer.
  r->description_headers = "Accept: */*\r\nReferer: ";
  r->description_path = "/description/channel?";
  r->description_requests = {"functionId=pc_item_getWareGraphic", "functionId=pc_description_channel"};
  r->stylesheet_name = "cssurl";

  r->video_player = "id=\"tx-video\"";
  r->video_number = {"\"mainVideoId\":\"", "\""};
  r->video_lookup = settings.video_lookup;
  r->video_member = "playUrl";

  // The sign-in wall (passport.…/new/login.aspx, plogin.m.…/login/…), the
  // risk check (cfe.m.…/privatedomain/risk_handler/…), the rate-limit page
  // (pc-frequent-pro.pf.…/?reason=403, also cfe.…/pc-frequent-pro) and the
  // block page (bizsafe-intercept.…).
  r->address_rules = {
      {PageKind::SignInWall, {"passport", "plogin"}, {"login"}},
      {PageKind::Challenge, {}, {"risk_handler"}},
      {PageKind::RateLimited, {"pc-frequent-pro"}, {"pc-frequent-pro"}},
      {PageKind::Blocked, {"bizsafe-intercept"}, {}},
  };
  // The risk decision's header, and the check page of about 2.7 KB.
  r->challenge_header = "x-rp-content";
  r->challenge_title = gbk("京东验证");
  r->challenge_marker = "\"JDR_shields\"";
  r->rate_limit_title = gbk("PC频控页");
  // Pages of 2014 to 2021 carry their product in pageConfig and the
  // thumbnails' data-url; today's shell has an emptied pageConfig.product
  // that names only the domain of the API its script calls.
  r->product_markers = {"skuid:", "imageList", "data-url="};
  r->shell_markers = {"pageConfig", "colorApiDomain"};

  r->stand_in_labels = {"passport", "plogin.m", "cfe.m", "cfe", "pc-frequent-pro.pf", "bizsafe-intercept"};
  r->sign_in_labels = {"passport", "plogin.m"};
  r->sign_in_path = "/new/login.aspx";
  r->sign_in_page = settings.sign_in_page;
  // The product's data (gallery, variants), its description, and the
  // description channel of 2022 to 2024.
  r->response_patterns = {{"functionId=pc_detailpage_wareBusiness", false},
                          {"functionId=pc_item_getWareGraphic", false},
                          {"functionId=pc_description_channel", false}};

  r->variant_suffix = gbk("_的主图及描述图");
  r->other_variants = gbk("\\其他属性图：");
  return SiteProfile(std::move(r));
}

}  // namespace skupix
