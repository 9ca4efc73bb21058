// SPDX-License-Identifier: MIT
#include "pipeline/page_analysis.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fs/files.h"
#include "http/http_request.h"
#include "pipeline/description_document.h"
#include "pipeline/file_name.h"
#include "pipeline/login_page.h"
#include "pipeline/product_sheet.h"
#include "pipeline/url_rules.h"
#include "regex/regex_object.h"
#include "text/gbk.h"

namespace skupix {

Text default_main_pattern() { return "src='(.*?)' data-url="; }

Text default_attribute_pattern() {
  return R"re(<div class="item(.*?)" data-sku="(\d+)" data-value="(.*?)">\n\s*?<b></b>\n\s*?)re"
         R"re(<a href="#none" clstag="shangpin.*?">\n\s*?<img data-img="1" src="//(.*?)" width=)re";
}

Text default_description_pattern() { return R"re(//img(.*?)\.(jpg|bmp|gif|jpeg|bmp|png))re"; }

namespace {

constexpr std::size_t kMetaWindow = 2048;
// Seconds per phase of a product page request.
constexpr int kPageTimeout = 15;

// The value after "charset=" in s (quotes and trailing parameters dropped),
// or empty when s names no charset.
std::string charset_in(std::string_view s) {
  const std::string lower = ascii_lower(s);
  const std::size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::size_t p = at + 8;
  while (p < lower.size() && (lower[p] == ' ' || lower[p] == '"' || lower[p] == '\'')) ++p;
  std::size_t end = p;
  while (end < lower.size() && lower[end] != '"' && lower[end] != '\'' && lower[end] != ';' && lower[end] != ' ' &&
         lower[end] != '>' && lower[end] != '/' && lower[end] != '\r' && lower[end] != '\n' && lower[end] != '\t')
    ++end;
  return lower.substr(p, end - p);
}

// The charset of the last Content-Type header in a raw header block (the
// block may hold the headers of several responses when redirects were
// followed; the last one describes the body).
std::string header_charset(std::string_view headers) { return charset_in(last_header_value(headers, "Content-Type")); }

// The charset named by the first <meta ... charset=...> tag that starts in
// the first 2 KB of the page, or empty.
std::string meta_charset(std::string_view page) {
  const std::string head = ascii_lower(page.substr(0, std::min(page.size(), kMetaWindow)));
  std::size_t pos = 0;
  while ((pos = head.find("<meta", pos)) != std::string::npos) {
    std::size_t end = page.find('>', pos);
    if (end == std::string_view::npos) end = page.size();
    const std::string cs = charset_in(page.substr(pos, end - pos));
    if (!cs.empty()) return cs;
    pos += 5;
  }
  return {};
}

bool declares_utf8(std::string_view response_headers, std::string_view page) {
  std::string cs = header_charset(response_headers);
  if (cs.empty()) cs = meta_charset(page);
  return cs == "utf-8" || cs == "utf8";
}

Text resolve_pattern(std::string_view config, std::string_view open, std::string_view close, Text fallback) {
  if (config.empty()) return fallback;
  Text p = text_between(config, open, close);
  return p.empty() ? fallback : p;
}

// A pattern group ends where the pattern's decoder ends a character. On a
// page in another code page taken as GBK that can be a lead byte left
// without its trail; in the sheet it would pair with the separator or tag
// behind it, merging lines or hiding a closing tag, so it is dropped.
Text whole_characters(Text t) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < t.size(); i += char_width(t, i)) last = i;
  if (!t.empty() && last == t.size() - 1 && is_lead_byte(static_cast<unsigned char>(t.back()))) t.pop_back();
  return t;
}

}  // namespace

Text page_text_of(const HttpResponse& response) {
  Text page;
  if (response.received()) page = to_text(response.body);
  // Modern pages are UTF-8; everything downstream (markers, folder names)
  // works on GBK text, so such a page is converted once here.
  if (declares_utf8(response.headers, page) && mostly_utf8(page)) page = utf8_to_gbk(page);
  return page;
}

HttpRequestArgs page_request_args(RunContext& ctx) {
  HttpRequestArgs args = ctx.request_args(kPageTimeout);
  args.max_body_bytes = kPageBodyLimit;
  return args;
}

bool wants_description_document(RunContext& ctx, bool want_description) {
  return want_description && ctx.site().detail_description && ctx.options().description_images;
}

HttpRequestArgs description_request_args(RunContext& ctx, std::string_view page_address, Text& headers) {
  // The default headers, with the product page as it was requested as Referer.
  headers = concat("Accept: */*\r\nReferer: ", page_address);
  HttpRequestArgs args = ctx.request_args(kPageTimeout);
  args.headers = &headers;
  args.max_body_bytes = kPageBodyLimit;
  return args;
}

std::optional<Text> description_subject_of(const HttpResponse& response) {
  if (!response.received() || response.status < 200 || response.status > 299) return std::nullopt;
  return description_content(response.body, last_header_value(response.headers, "Content-Type"));
}

Text analyse_product_page(RunContext& ctx, std::string_view address, std::string_view patterns,
                          std::string_view page_text, bool want_main, bool want_attribute, bool want_description) {
  PageOutcome outcome;
  return analyse_product_page(ctx, address, patterns, page_text, want_main, want_attribute, want_description, outcome);
}

Text analyse_product_page(RunContext& ctx, std::string_view address, std::string_view patterns,
                          std::string_view page_text, bool want_main, bool want_attribute, bool want_description,
                          PageOutcome& outcome) {
  outcome = PageOutcome{};
  Text page;
  if (!page_text.empty()) {
    page = Text(page_text);
  } else {
    if (!ctx.checkpoint()) return {};
    const HttpResponse response = http_fetch(address, page_request_args(ctx));
    outcome.final_url = response.final_url;
    outcome.login_page = is_login_page(address, response);
    outcome.status = response.status;
    outcome.error = response.error;
    outcome.message = response.message;
    page = page_text_of(response);
  }
  if (ctx.stopped()) return {};
  ProgressEvent fetched{.type = ProgressEvent::Type::PageFetched, .line = ctx.line(), .address = Text(address)};
  fetched.status = outcome.status;
  fetched.error = outcome.error;
  fetched.message = outcome.message;
  fetched.login_page = outcome.login_page;
  if (outcome.login_page) {
    ctx.report(fetched);
    // The dump still receives the page, as for any page.
    if (!ctx.checkpoint()) return {};
    ctx.write_record(concat(ctx.folders().data, "\\lswb.txt"), to_bytes(page));
    return {};
  }
  std::optional<Text> description;
  if (wants_description_document(ctx, want_description)) {
    if (!ctx.checkpoint()) return {};
    if (const std::optional<Text> document = description_document_address(page)) {
      Text headers;
      description = description_subject_of(http_fetch(*document, description_request_args(ctx, address, headers)));
    }
    if (ctx.stopped()) return {};
  }
  Text sheet = analyse_page_text(ctx, page, patterns, want_main, want_attribute, want_description, true, description);
  if (!page_text.empty()) return sheet;  // no page was requested
  fetched.title = ProductSheet::read(sheet).title;
  ctx.report(fetched);
  return sheet;
}

Text analyse_page_text(RunContext& ctx, std::string_view page, std::string_view patterns, bool want_main,
                       bool want_attribute, bool want_description, bool write_dump,
                       const std::optional<Text>& description) {
  static const Text kMainOpen = gbk("<主图正则>"), kMainClose = gbk("</主图正则>");
  static const Text kAttrOpen = gbk("<属性图正则>"), kAttrClose = gbk("</属性图正则>");
  static const Text kDescOpen = gbk("<描述图正则>"), kDescClose = gbk("</描述图正则>");

  RegexObject regex;
  // A long match waits while the run is paused and gives up on a stop.
  regex.set_interrupt([&ctx] { return !ctx.checkpoint(); });

  const Text main_pattern = resolve_pattern(patterns, kMainOpen, kMainClose, default_main_pattern());
  const Text attr_pattern = resolve_pattern(patterns, kAttrOpen, kAttrClose, default_attribute_pattern());
  const Text desc_pattern = resolve_pattern(patterns, kDescOpen, kDescClose, default_description_pattern());

  ProductSheet sheet;
  sheet.main_sku = text_between(page, "mainSkuId:'", "'");
  if (sheet.main_sku.empty()) sheet.main_sku = "-1";

  if (!ctx.checkpoint()) return {};
  if (write_dump) ctx.write_record(concat(ctx.folders().data, "\\lswb.txt"), to_bytes(page));

  const Text sku_left = concat("<link rel=\"canonical\" href=\"//", ctx.site().product_page_host, "/");
  sheet.page_sku = text_between(page, sku_left, ".html\"/>");
  if (sheet.page_sku.empty()) sheet.page_sku = "-1";

  sheet.title = sanitise_file_name(text_between(page, "<title>", "</title>"));

  if (want_main && !main_pattern.empty()) {
    regex.execute(main_pattern, page);
    if (ctx.stopped()) return {};
    TextArray list;
    const Pos n = regex.match_count();
    for (Pos k = 1; k <= n; ++k) {
      if (ctx.stopped()) return {};
      Text url = whole_characters(regex.submatch_text(k, 1));
      normalise_image_url(url, ctx.site().image_host_domain);
      strip_url_scheme(url);
      if (!url.empty()) list.push_back(std::move(url));
    }
    sheet.main_images = std::move(list);
  }

  // The attribute images and the variants both come from the attribute
  // pattern: each swatch gives an image line and, unless it is the page's
  // own product, a variant line.
  if (want_attribute) {
    std::vector<ProductSheet::AttributeImage> images;
    std::vector<ProductSheet::Variant> variants;
    std::unordered_set<Text> seen_lines;
    std::unordered_set<Text> seen_skus;
    regex.execute(attr_pattern, page);
    if (ctx.stopped()) return {};
    const Pos n = regex.match_count();
    for (Pos k = 1; k <= n; ++k) {
      if (ctx.stopped()) return {};
      const Text sku = whole_characters(regex.submatch_text(k, 2));
      const Text name = whole_characters(regex.submatch_text(k, 3));
      Text url = whole_characters(regex.submatch_text(k, 4));
      normalise_image_url(url, ctx.site().image_host_domain);
      strip_url_scheme(url);
      if (!url.empty()) {
        ProductSheet::AttributeImage image{sku, concat("http://", url), name};
        if (seen_lines.insert(concat(sku, "----", image.address, "----", name)).second) {
          images.push_back(std::move(image));
        }
      }
      if (sku != sheet.page_sku && seen_skus.insert(sku).second) {
        // The name becomes a folder name inside the product's folder.
        variants.push_back({sku, sanitise_file_name(name)});
      }
    }
    sheet.attribute_images = std::move(images);
    sheet.variants = std::move(variants);
  }

  if (want_description) {
    // The description document's content, when there is one, in place of
    // the page.
    regex.execute(desc_pattern, description ? std::string_view(*description) : page);
    if (ctx.stopped()) return {};
    TextArray lines;
    std::unordered_set<Text> seen;
    const Pos n = regex.match_count();
    for (Pos k = 1; k <= n; ++k) {
      if (ctx.stopped()) return {};
      // Description addresses are full size already: only the scheme goes.
      Text url = whole_characters(regex.match_text(k));
      strip_url_scheme(url);
      if (url.empty()) continue;
      Text line = concat("http://", url);
      if (seen.insert(line).second) lines.push_back(std::move(line));
    }
    sheet.description_images = std::move(lines);
  }

  return sheet.write();
}

}  // namespace skupix
