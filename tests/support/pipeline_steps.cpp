// SPDX-License-Identifier: MIT
#include "support/pipeline_steps.h"

#include <utility>

#include "pipeline/detail/page_step.h"
#include "pipeline/detail/run_scheduler.h"
#include "text/gbk.h"

namespace skupix {

namespace {

// Shop text is held as GBK, so each entry is converted before it reaches the UTF-8 output. The
// brackets keep an empty entry visible as [].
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

std::optional<ProductSheet> analyse_product_page(RunContext& ctx, std::string_view address, std::string_view page_text,
                                                 SheetWants wants) {
  const SiteProfile& site = ctx.sites().for_address(address);
  PageStep step(ctx, ctx.options().patterns);
  PageArrival arrival;
  if (page_text.empty()) {
    // A stop requested earlier ends the work here, before a request goes out. A page given as text
    // skips this check because it makes no request.
    if (!ctx.checkpoint()) return std::nullopt;
    arrival = step.arrive(site, address, http_fetch(address, step.page_request()), wants);
  } else {
    arrival = step.read(site, Text(page_text), wants);
  }
  // A skipped arrival gives no sheet, but its page still goes to the dump first.
  if (arrival.skipped()) {
    step.dump({}, arrival.page);
    return std::nullopt;
  }
  // Each answer is handed to take() before next() is asked again, and the loop ends once next()
  // has nothing more. The headers text is new for each request and stays alive until its fetch has
  // returned.
  while (const std::optional<SideRequest> side = arrival.next()) {
    Text headers;
    step.take(site, arrival, *side, http_fetch(side->address, step.document_request(site, address, headers)));
  }
  return step.analyse({}, site, arrival, wants);
}

// A skipped page and a stopped run both come out as an empty sheet, so a test that must tell them
// apart needs analyse_product_page.
ProductSheet sheet_of(RunContext& ctx, std::string_view address, std::string_view page_text, SheetWants wants) {
  return analyse_product_page(ctx, address, page_text, wants).value_or(ProductSheet{});
}

// The sheet is taken by value and moved into a scheduler that runs this one product. The result of
// run() is dropped.
void download_product_images(RunContext& ctx, ProductSheet sheet, std::string_view folder_title, std::size_t line) {
  RunScheduler scheduler(ctx, {}, ctx.options().jobs);
  scheduler.add_sheet(line, std::move(sheet), Text(folder_title));
  (void)scheduler.run();
}

}  // namespace testing
}  // namespace skupix
