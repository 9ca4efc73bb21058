// SPDX-License-Identifier: MIT
// The run log's lines: what the pipeline has to say as facts, and their
// wording, in one place. The run writes them in the order of a run that
// makes one request at a time.
#pragma once

#include <cstddef>

#include "pipeline/run_host.h"
#include "site/site_profile.h"
#include "text/text.h"

namespace skupix {

struct LogLine {
  enum class Kind {
    Product,         // a product's address line is fetched: text is the line
    EmptyLine,       // an empty address line: line
    Title,           // a product's folder: text is its title
    Image,           // an image is fetched: kind, number, count, text is its address
    EmptyMainEntry,  // a main image entry without an address: number, count
    NoAddress,       // a swatch or description entry without an address
    KindOff,         // the run takes no images of this kind (Attribute or Description)
    ImageRetyped,    // an image's bytes are of another type than its name said: text is the
                     // type's name, name the file's new name
    PageSkipped,     // the shop answered with another page than the product: page, text is where it is
    PageFailed,      // the page was not reached (no answer, or not 2xx): text is why ("HTTP 404")
    SaveFailed,      // the disk of the save folder is full or read-only: text is the folder
    RunFinished,     // every address line is done
  };
  Kind what = Kind::Product;
  Text text{};
  std::size_t line = 0;
  ImageKind kind = ImageKind::Main;
  std::size_t number = 0;
  std::size_t count = 0;
  PageKind page = PageKind::Product;
  Text name{};
};

// The line's text, with its own line breaks.
Text log_text(const LogLine& line);

}  // namespace skupix
