// SPDX-License-Identifier: MIT
// The worker thread's run over the address text. Pause and stop reach it
// through the run's checkpoint, passed where each step begins and inside
// every transfer; after a stop the run returns at the next step without
// writing anything more.
#include "pipeline/download_worker.h"

#include "pipeline/image_storage.h"
#include "pipeline/page_analysis.h"
#include "pipeline/product_sheet.h"
#include "text/gbk.h"

namespace skupix {

namespace {

// The other colour variants that a product's sheet lists, each fetched and
// saved in a folder inside the product's folder. False when stopped.
bool download_variants(RunContext& ctx, const ProductSheet& sheet, const Text& patterns, std::size_t line) {
  static const Text kSameKind = gbk("_的主图及描述图");
  static const Text kOtherKind = gbk("\\其他属性图：");

  const bool has_main_sku = !sheet.main_sku.empty() && sheet.main_sku != "-1";
  if (!sheet.variants) return true;
  const Text& host = ctx.site().product_page_host;
  for (const ProductSheet::Variant& v : *sheet.variants) {
    const Text address = concat("https://", host, "/", v.sku, ".html");
    if (has_main_sku) {
      const Text variant = analyse_product_page(ctx, address, patterns, {}, true, false, false);
      if (ctx.stopped()) return false;
      download_product_images(ctx, variant, concat(sheet.title, "\\", v.name, kSameKind), line);
    } else {
      const Text variant = analyse_product_page(ctx, address, patterns, {}, true, false, true);
      if (ctx.stopped()) return false;
      download_product_images(ctx, variant, concat(sheet.title, kOtherKind, v.name, kSameKind), line);
    }
    if (ctx.stopped()) return false;
  }
  return true;
}

}  // namespace

void download_worker(RunContext& ctx) {
  static const Text kProductLine = gbk("\r\n获取商品：");
  static const Text kPatience = gbk("\r\n\r\n耐心等待取决于网速通常要3-5秒\r\n");
  static const Text kLineNumber = gbk("\r\n第");
  static const Text kEmptyLine = gbk("行为空或者网址不对\r\n");
  static const Text kDone = gbk("商品下载完毕");

  if (!ctx.checkpoint()) return;
  const Text patterns = ctx.host().pattern_text();
  const Text box = trim_spaces(ctx.host().address_text());
  const TextArray lines = box.empty() ? TextArray{} : split_text(box, "\r\n");
  for (std::size_t i = 1; i <= lines.size(); ++i) {
    ctx.report({.type = ProgressEvent::Type::ProductQueued, .line = i, .address = lines[i - 1]});
  }

  for (std::size_t i = 1; i <= lines.size(); ++i) {
    const Text& line = lines[i - 1];
    if (line.empty()) {
      if (!ctx.log(concat("\r\n", line, kLineNumber, to_text(i), kEmptyLine))) return;
      continue;
    }
    if (!ctx.log(concat(kProductLine, line, kPatience))) return;
    ctx.report({.type = ProgressEvent::Type::ProductStarted, .line = i, .address = line});
    const Text sheet_text = analyse_product_page(ctx, line, patterns, {}, true, true, true);
    if (ctx.stopped()) return;
    download_product_images(ctx, sheet_text, {}, i);
    if (ctx.stopped()) return;
    // Read after each product, so a change during the run counts from the
    // next product on.
    if (!ctx.checkpoint()) return;
    if (ctx.host().colour_variants() && !download_variants(ctx, ProductSheet::read(sheet_text), patterns, i)) return;
    ctx.report({.type = ProgressEvent::Type::ProductFinished, .line = i, .address = line});
  }

  if (!ctx.log(concat("\r\n", kDone, "\r\n"))) return;
  if (!ctx.checkpoint()) return;
  ctx.host().run_finished();
}

}  // namespace skupix
