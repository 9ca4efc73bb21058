// SPDX-License-Identifier: MIT
// What a unit does with its product page: the page request, what the
// answer is (a product page, or a sign-in page or check that stands in for
// it), the description document the page names, the page dump and the
// analysis. The scheduler makes the requests and their retries.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "http/http_request.h"
#include "pipeline/detail/page_analysis.h"
#include "pipeline/detail/product_sheet.h"
#include "pipeline/run_context.h"
#include "site/site_profile.h"
#include "text/text.h"

namespace skupix {

// A unit's place in a run that makes one request at a time: its product's
// place, and 0 for the product itself or the variant's number.
struct RunOrder {
  std::size_t product = 0;
  std::size_t variant = 0;
  bool operator<(const RunOrder& o) const {
    return product < o.product || (product == o.product && variant < o.variant);
  }
};

// A request a page's reading makes before the page is analysed.
struct SideRequest {
  enum class Kind {
    Document,     // the description document the page names
    Stylesheet,   // the stylesheet that document names for its pictures
    VideoLookup,  // the lookup of the main video's number
  };
  Kind kind = Kind::Document;
  Text address;
};

// A page's answer, read, and what its side requests have brought so far.
struct PageArrival {
  PageKind kind = PageKind::Product;
  Text page;  // GBK
  // The description document to fetch before the page is analysed.
  std::optional<Text> document;
  // The description the pattern runs on instead of the page, once known
  // (GBK), and the stylesheet still to fetch for it.
  std::optional<Text> description;
  std::optional<Text> stylesheet;
  // The main video's address once known, and the lookup still to make.
  std::optional<Text> video;
  std::optional<Text> video_lookup;

  // The shop answered with another page instead of the product (its
  // sign-in page, a check, its rate limit or block page, a script shell):
  // the unit is skipped.
  bool skipped() const { return kind != PageKind::Product; }
  // The next side request; none when the page can be analysed.
  std::optional<SideRequest> next() const;
};

class PageStep {
 public:
  // patterns: the run's pattern configuration.
  PageStep(RunContext& ctx, Text patterns);

  // The arguments of a product page request.
  HttpRequestArgs page_request() const;
  // What a page request's answer is, and which side requests the kinds the
  // unit takes need.
  PageArrival arrive(const SiteProfile& site, std::string_view requested, const HttpResponse& response,
                     SheetWants wants) const;
  // The same for a page text at hand.
  PageArrival read(const SiteProfile& site, Text page, SheetWants wants) const;
  // The same for a page the browser gave, already read as what it is.
  PageArrival read(const SiteProfile& site, Text page, PageKind kind, SheetWants wants) const;

  // The arguments of the description document's request (or of another
  // side request); headers receives the header block they point to, which
  // must outlive the request.
  HttpRequestArgs document_request(const SiteProfile& site, std::string_view page_address, Text& headers) const;
  // What the side request's response brings to the arrival; a failed one
  // brings nothing, and the arrival goes on without it.
  void take(const SiteProfile& site, PageArrival& arrival, const SideRequest& request,
            const HttpResponse& response) const;

  // The page dump ends up holding the last page of the run's order: a page
  // is written to it only when it comes after every page written so far.
  void dump(RunOrder order, const Text& page);
  // The page's sheet, the page dumped first. Nothing after a stop.
  std::optional<ProductSheet> analyse(RunOrder order, const SiteProfile& site, const Text& page, SheetWants wants,
                                      const std::optional<Text>& description);
  // The same for an arrival whose side requests are done: the description
  // they brought, and the main video.
  std::optional<ProductSheet> analyse(RunOrder order, const SiteProfile& site, const PageArrival& arrival,
                                      SheetWants wants);

 private:
  RunContext& ctx_;
  Text patterns_;
  std::optional<RunOrder> dumped_;
};

}  // namespace skupix
