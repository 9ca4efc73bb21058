// SPDX-License-Identifier: MIT
// The product sheet: what page analysis found on one product page, handed to
// image storage and to the colour-variant step as a tagged text.
//
//   <标题>title</标题>
//   <主图>address\r\n...address\r\n</主图>\r\n     (scheme-stripped, each line ends in CR LF)
//   <属性图>sku----http://address----name\r\n...</属性图>
//   <描述图>http://address\r\n...</描述图>
//   <mainskuid>sku</mainskuid><skuid>sku</skuid>
//   <otherskuid>sku----name\r\n...</otherskuid>
//
// An element is written only when the analysis asked for it; SKUs a page
// does not carry are "-1". The text form is what consumers read, so a value
// holding a separator reads back as the text form says, not as it was put in.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace skupix {

struct ProductSheet {
  struct AttributeImage {
    Text sku;
    Text address;  // with "http://" in front
    Text name;     // the swatch's name as the page gives it
    // False for a line that does not hold exactly three fields; such a line
    // keeps its number but has no image.
    bool well_formed = true;
  };
  struct Variant {
    Text sku;
    Text name;  // sanitised, a folder name
  };

  Text title;                            // sanitised
  std::optional<TextArray> main_images;  // scheme-stripped addresses
  std::optional<std::vector<AttributeImage>> attribute_images;
  std::optional<TextArray> description_images;  // with "http://" in front
  Text main_sku = "-1";
  Text page_sku = "-1";
  std::optional<std::vector<Variant>> variants;

  // The tagged text.
  Text write() const;
  // The elements of a tagged text. A missing element reads as an empty one.
  // Main and description lines keep their empty entries; variant lines that
  // are not "sku----name" are left out.
  static ProductSheet read(std::string_view text);
};

}  // namespace skupix
