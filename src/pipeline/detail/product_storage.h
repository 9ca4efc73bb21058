// SPDX-License-Identifier: MIT
// A product sheet to numbered image files under the save folder: the
// product's folder with one sub-folder per image kind, and the log lines and
// image requests of the product in the order a run writes them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "pipeline/detail/product_sheet.h"
#include "pipeline/detail/run_log.h"
#include "pipeline/run_context.h"
#include "text/text.h"

namespace skupix {

// One image of a product: where it comes from and where it goes.
struct ImageJob {
  ImageKind kind = ImageKind::Main;
  std::size_t number = 0;  // 1-based within its kind
  std::size_t count = 0;   // lines of that kind on the sheet
  Text address;
  Text path;  // the final file
  int timeout_seconds = 0;
};

// One log line, and the image requested after it, if any. The next step's
// line follows once that image is saved.
struct StorageStep {
  LogLine line;
  int image = -1;  // index into StoragePlan::images
};

struct StoragePlan {
  Text folder;  // the product's folder, ending in "\"
  // The folder did not exist before: nothing of an earlier run is in it.
  bool fresh = false;
  std::vector<StorageStep> steps;
  std::vector<ImageJob> images;
};

// The folder a sheet's images go to, in the run's save folder.
// folder_title empty: the sanitised title of the sheet names the folder.
// When the title leaves the product's own folder name empty, untitled names
// it instead, and a variant's folder goes inside that one.
Text product_folder(RunContext& ctx, const ProductSheet& sheet, std::string_view folder_title,
                    std::string_view untitled = {});
// The folder of a product whose folder another product of the run took:
// plain (as product_folder gave it) with suffix ("_" and its SKU) after its
// name, the name cut so that the suffix fits.
Text product_folder_with(const Text& plain, std::string_view suffix);
// The folder of a colour variant inside its product's folder: variant_part
// is the variant's folder title after the product's title ("\" and its own
// name).
Text variant_folder(const Text& product_folder, std::string_view variant_part);
// The folder name of a product whose title names no folder: "无标题商品_"
// and its page SKU, or without one its address line, "无标题商品_第N行".
Text untitled_folder_name(const ProductSheet& sheet, std::size_t line);

// Creates the folder and the sub-folders the product needs, removes those it
// does not need (unless they hold files), removes what killed runs left in
// the folders that were there already (stale temporaries), and plans the
// log steps and the images (as the run's image-kind options say). False
// when the run was stopped on the way, also by a full or read-only disk.
[[nodiscard]] bool plan_product_images(RunContext& ctx, const ProductSheet& sheet, std::string_view folder_title,
                                       const Text& folder, StoragePlan& plan);

}  // namespace skupix
