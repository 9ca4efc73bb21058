// SPDX-License-Identifier: MIT
#include "pipeline/product_sheet.h"

#include "text/gbk.h"

namespace skupix {

namespace {

struct Tags {
  Text title_open = gbk("<标题>"), title_close = gbk("</标题>");
  Text main_open = gbk("<主图>"), main_close = gbk("</主图>");
  Text attr_open = gbk("<属性图>"), attr_close = gbk("</属性图>");
  Text desc_open = gbk("<描述图>"), desc_close = gbk("</描述图>");
};

const Tags& tags() {
  static const Tags t;
  return t;
}

constexpr std::string_view kFieldSeparator = "----";
constexpr std::string_view kLineBreak = "\r\n";

template <class Range, class Format>
Text join_lines(const Range& items, Format format) {
  Text out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += kLineBreak;
    first = false;
    out += format(item);
  }
  return out;
}

}  // namespace

Text ProductSheet::write() const {
  const Tags& t = tags();
  Text sheet = concat(t.title_open, title, t.title_close);
  if (main_images) {
    Text list;
    for (const Text& address : *main_images) list += concat(address, kLineBreak);
    sheet += concat(t.main_open, list, t.main_close, kLineBreak);
  }
  if (attribute_images) {
    sheet += t.attr_open;
    sheet += join_lines(*attribute_images, [](const AttributeImage& a) {
      return concat(a.sku, kFieldSeparator, a.address, kFieldSeparator, a.name);
    });
    sheet += t.attr_close;
  }
  if (description_images) {
    sheet += concat(t.desc_open, join_lines(*description_images, [](const Text& a) { return a; }), t.desc_close);
  }
  sheet += concat("<mainskuid>", main_sku, "</mainskuid>", "<skuid>", page_sku, "</skuid>");
  if (variants) {
    sheet += "<otherskuid>";
    sheet += join_lines(*variants, [](const Variant& v) { return concat(v.sku, kFieldSeparator, v.name); });
    sheet += "</otherskuid>";
  }
  return sheet;
}

ProductSheet ProductSheet::read(std::string_view text) {
  const Tags& t = tags();
  ProductSheet sheet;
  const auto has = [text](const Text& open) { return find_text(text, open) != kNotFound; };
  sheet.title = text_between(text, t.title_open, t.title_close);
  if (has(t.main_open)) sheet.main_images = split_text(text_between(text, t.main_open, t.main_close), kLineBreak);
  if (has(t.attr_open)) {
    std::vector<AttributeImage> images;
    for (const Text& line : split_text(text_between(text, t.attr_open, t.attr_close), kLineBreak)) {
      TextArray fields = split_text(line, kFieldSeparator);
      if (fields.size() == 3) {
        images.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), true});
      } else {
        images.push_back({{}, {}, {}, false});
      }
    }
    sheet.attribute_images = std::move(images);
  }
  if (has(t.desc_open)) {
    sheet.description_images = split_text(text_between(text, t.desc_open, t.desc_close), kLineBreak);
  }
  sheet.main_sku = text_between(text, "<mainskuid>", "</mainskuid>");
  sheet.page_sku = text_between(text, "<skuid>", "</skuid>");
  if (has(Text("<otherskuid>"))) {
    std::vector<Variant> variants;
    for (const Text& entry : split_text(text_between(text, "<otherskuid>", "</otherskuid>"), kLineBreak)) {
      if (entry.empty() || find_text(entry, kFieldSeparator, 1, false) == kNotFound) continue;
      TextArray parts = split_text(entry, kFieldSeparator);
      if (parts.size() != 2) continue;
      variants.push_back({std::move(parts[0]), std::move(parts[1])});
    }
    sheet.variants = std::move(variants);
  }
  return sheet;
}

}  // namespace skupix
