// SPDX-License-Identifier: MIT
#include "pipeline/detail/page_step.h"

#include <utility>

namespace skupix {

namespace {

// Seconds per phase of a product page or description document request.
constexpr int kPageTimeout = 15;

// Decides whether take reads a side response's body: a 304 or 404 fails just as a missing response
// does.
bool success(const HttpResponse& response) {
  return response.received() && response.status >= 200 && response.status <= 299;
}

}  // namespace

// Consumes nothing: the same request comes back until take or drop_side_requests clears its field.
// The document goes first because its response can name the stylesheet; the video lookup depends
// on neither.
std::optional<SideRequest> PageArrival::next() const {
  using Kind = SideRequest::Kind;
  if (document) return SideRequest{Kind::Document, *document};
  if (stylesheet) return SideRequest{Kind::Stylesheet, *stylesheet};
  if (video_lookup) return SideRequest{Kind::VideoLookup, *video_lookup};
  return std::nullopt;
}

PageStep::PageStep(RunContext& ctx, Text patterns) : ctx_(ctx), patterns_(std::move(patterns)) {}

HttpRequestArgs PageStep::page_request() const {
  HttpRequestArgs args = ctx_.request_args(kPageTimeout);
  args.max_body_bytes = kPageBodyLimit;
  return args;
}

namespace {

// Nothing more is asked of a page that stands in for the product.
void drop_side_requests(PageArrival& arrival) {
  if (arrival.kind == PageKind::Product) return;
  arrival.document.reset();
  arrival.description.reset();
  arrival.stylesheet.reset();
  arrival.video.reset();
  arrival.video_lookup.reset();
}

}  // namespace

PageArrival PageStep::arrive(const SiteProfile& site, std::string_view requested, const HttpResponse& response,
                             SheetWants wants) const {
  // The page is read before it is classified because classify needs the decoded text. So read may
  // already have filled in side requests, which drop_side_requests clears again for anything but a
  // product. Without a response the page is empty and the kind stays at its default, Product.
  PageArrival arrival = read(site, page_text_of(response), wants);
  if (response.received()) {
    arrival.kind = site.classify({requested, response.final_url, response.status, arrival.page, response.headers});
  }
  drop_side_requests(arrival);
  return arrival;
}

PageArrival PageStep::read(const SiteProfile& site, Text page, SheetWants wants) const {
  PageArrival arrival;
  arrival.page = std::move(page);
  // With any of the three off, no document is asked for and description stays empty.
  if (wants.description && ctx_.site().detail_description && ctx_.options().description_images) {
    // A page text from the browser carries the document's response itself.
    if (std::optional<DescriptionParts> parts = site.description_in_page(arrival.page)) {
      arrival.description = std::move(parts->content);
      arrival.stylesheet = std::move(parts->stylesheet);
    } else {
      arrival.document = site.description_document(arrival.page);
    }
  }
  if (wants.video && ctx_.options().main_video) {
    arrival.video = site.video_in_page(arrival.page);
    // The lookup costs a request, so it is set up only when the page gives no video address
    // itself.
    if (!arrival.video) arrival.video_lookup = site.video_lookup(arrival.page);
  }
  return arrival;
}

PageArrival PageStep::read(const SiteProfile& site, Text page, PageKind kind, SheetWants wants) const {
  PageArrival arrival = read(site, std::move(page), wants);
  // The other read leaves the kind at Product, and drop_side_requests goes by the kind, so it has
  // to be set in between.
  arrival.kind = kind;
  drop_side_requests(arrival);
  return arrival;
}

HttpRequestArgs PageStep::document_request(const SiteProfile& site, std::string_view page_address,
                                           Text& headers) const {
  headers = site.description_request_headers(page_address);
  HttpRequestArgs args = ctx_.request_args(kPageTimeout);
  args.headers = &headers;
  args.max_body_bytes = kPageBodyLimit;
  return args;
}

// Each case clears its request's field before looking at the response, so next moves on after a
// failure too. A document answered with 200 may set stylesheet, which next then returns. One
// answered with 404 leaves description empty, and the description pattern runs on the page itself.
void PageStep::take(const SiteProfile& site, PageArrival& arrival, const SideRequest& request,
                    const HttpResponse& response) const {
  const Text content_type = last_header_value(response.headers, "Content-Type");
  switch (request.kind) {
    case SideRequest::Kind::Document:
      arrival.document.reset();
      if (!success(response)) break;
      if (std::optional<DescriptionParts> parts = site.description_parts(response.body, content_type)) {
        arrival.description = std::move(parts->content);
        arrival.stylesheet = std::move(parts->stylesheet);
      }
      break;
    case SideRequest::Kind::Stylesheet:
      arrival.stylesheet.reset();
      // Stylesheet text is only ever appended to a description, so without one there is nothing to
      // do.
      if (!success(response) || !arrival.description) break;
      // The stylesheet's pictures follow the content's, in its own order.
      if (std::optional<Text> css = site.stylesheet_content(response.body, content_type)) {
        *arrival.description += concat("\r\n", *css);
      }
      break;
    case SideRequest::Kind::VideoLookup:
      arrival.video_lookup.reset();
      if (success(response)) arrival.video = site.video_of_lookup(response.body, content_type);
      break;
  }
}

void PageStep::dump(RunOrder order, const Text& page) {
  // Pages can come out of order: once {2, 0} is written, {1, 3} is skipped and {2, 1} still
  // replaces it. An equal order is skipped as well, so a unit analysed again keeps its first dump.
  if (dumped_ && !(*dumped_ < order)) return;
  dumped_ = order;
  ctx_.write_record(concat(ctx_.folders().data, "\\lswb.txt"), to_bytes(page));
}

std::optional<ProductSheet> PageStep::analyse(RunOrder order, const SiteProfile& site, const Text& page,
                                              SheetWants wants, const std::optional<Text>& description) {
  // Comes before the dump, so after a stop neither the record nor dumped_ changes.
  if (!ctx_.checkpoint()) return std::nullopt;
  dump(order, page);
  return analyse_page(ctx_, site, page, site.patterns(patterns_), wants, description);
}

std::optional<ProductSheet> PageStep::analyse(RunOrder order, const SiteProfile& site, const PageArrival& arrival,
                                              SheetWants wants) {
  std::optional<ProductSheet> sheet = analyse(order, site, arrival.page, wants, arrival.description);
  // analyse_page leaves videos empty; the address that read or take found joins the sheet here, so
  // there is at most one.
  if (sheet && arrival.video && wants.video) sheet->videos.push_back(*arrival.video);
  return sheet;
}

}  // namespace skupix
