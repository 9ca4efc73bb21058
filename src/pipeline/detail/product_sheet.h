// SPDX-License-Identifier: MIT
// The product sheet: what page analysis found on one product page, for the
// image storage and the colour-variant step.
#pragma once

#include <optional>
#include <vector>

#include "text/text.h"

namespace skupix {

struct ProductSheet {
  struct AttributeImage {
    Text sku;
    Text address;  // as requested; empty: the entry keeps its number but has no image
    Text name;     // the swatch's name as the page gives it
    friend bool operator==(const AttributeImage&, const AttributeImage&) = default;
  };
  struct Variant {
    Text sku;
    Text name;  // sanitised, a folder name
    friend bool operator==(const Variant&, const Variant&) = default;
  };

  Text title;  // sanitised
  // Image addresses as requested, in the page's order. An empty entry keeps
  // its number but has no image.
  TextArray main_images;
  std::vector<AttributeImage> attribute_images;
  TextArray description_images;
  TextArray videos;               // the main video's address, as requested
  std::optional<Text> main_sku;   // the SKU of the product the page's colours belong to
  std::optional<Text> page_sku;   // the SKU of the page itself
  std::vector<Variant> variants;  // the other colours, in the page's order

  friend bool operator==(const ProductSheet&, const ProductSheet&) = default;
};

}  // namespace skupix
