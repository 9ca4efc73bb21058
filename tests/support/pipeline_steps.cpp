// SPDX-License-Identifier: MIT
#include "support/pipeline_steps.h"

#include <utility>

#include "fs/files.h"
#include "pipeline/run_scheduler.h"
#include "text/gbk.h"

namespace skupix {

namespace {

void print_list(std::ostream& out, const char* name, const TextArray& list) {
  out << "\n  " << name << ":";
  for (const Text& t : list) out << " [" << gbk_to_utf8(t) << "]";
}

}  // namespace

void PrintTo(const ProductSheet& sheet, std::ostream* out) {
  *out << "{title [" << gbk_to_utf8(sheet.title) << "]";
  print_list(*out, "main", sheet.main_images);
  *out << "\n  attribute:";
  for (const auto& a : sheet.attribute_images)
    *out << " [" << gbk_to_utf8(a.sku) << " " << gbk_to_utf8(a.address) << " " << gbk_to_utf8(a.name) << "]";
  print_list(*out, "description", sheet.description_images);
  *out << "\n  main sku " << (sheet.main_sku ? gbk_to_utf8(*sheet.main_sku) : "none") << ", page sku "
       << (sheet.page_sku ? gbk_to_utf8(*sheet.page_sku) : "none") << "\n  variants:";
  for (const auto& v : sheet.variants) *out << " [" << gbk_to_utf8(v.sku) << " " << gbk_to_utf8(v.name) << "]";
  *out << "}";
}

namespace testing {

namespace {

constexpr int kPageTimeout = 15;

HttpRequestArgs page_args(RunContext& ctx) {
  HttpRequestArgs args = ctx.request_args(kPageTimeout);
  args.max_body_bytes = kPageBodyLimit;
  return args;
}

void dump(RunContext& ctx, const Text& page) {
  (void)ctx.write_record(concat(ctx.folders().data, "\\lswb.txt"), to_bytes(page));
}

}  // namespace

std::optional<ProductSheet> analyse_product_page(RunContext& ctx, std::string_view address, std::string_view page_text,
                                                 SheetWants wants) {
  const SiteProfile& site = ctx.sites().for_address(address);
  Text page(page_text);
  if (page.empty()) {
    if (!ctx.checkpoint()) return std::nullopt;
    const HttpResponse response = http_fetch(address, page_args(ctx));
    page = page_text_of(response);
    if (response.received()) {
      const PageKind kind = site.classify({address, response.final_url, response.status, page});
      if (kind == PageKind::SignInWall || kind == PageKind::Challenge) {
        dump(ctx, page);
        return std::nullopt;
      }
    }
  }
  std::optional<Text> description;
  if (wants.description && ctx.site().detail_description && ctx.options().description_images) {
    if (const std::optional<Text> document = site.description_document(page)) {
      Text headers = site.description_request_headers(address);
      HttpRequestArgs args = page_args(ctx);
      args.headers = &headers;
      const HttpResponse r = http_fetch(*document, args);
      if (r.received() && r.status >= 200 && r.status <= 299) {
        description = site.description_content(r.body, last_header_value(r.headers, "Content-Type"));
      }
    }
  }
  if (!ctx.checkpoint()) return std::nullopt;
  dump(ctx, page);
  return analyse_page(ctx, site, page, site.patterns(ctx.options().patterns), wants, description);
}

ProductSheet sheet_of(RunContext& ctx, std::string_view address, std::string_view page_text, SheetWants wants) {
  return analyse_product_page(ctx, address, page_text, wants).value_or(ProductSheet{});
}

void download_product_images(RunContext& ctx, ProductSheet sheet, std::string_view folder_title, std::size_t line) {
  RunScheduler scheduler(ctx, {}, ctx.options().jobs);
  scheduler.add_sheet(line, std::move(sheet), Text(folder_title));
  (void)scheduler.run();
}

}  // namespace testing
}  // namespace skupix
