// SPDX-License-Identifier: MIT
#include "pipeline/detail/page_step.h"

#include <utility>

namespace skupix {

namespace {

// Seconds per phase of a product page or description document request.
constexpr int kPageTimeout = 15;

}  // namespace

PageStep::PageStep(RunContext& ctx, Text patterns) : ctx_(ctx), patterns_(std::move(patterns)) {}

HttpRequestArgs PageStep::page_request() const {
  HttpRequestArgs args = ctx_.request_args(kPageTimeout);
  args.max_body_bytes = kPageBodyLimit;
  return args;
}

PageArrival PageStep::arrive(const SiteProfile& site, std::string_view requested, const HttpResponse& response,
                             bool want_description) const {
  PageArrival arrival = read(site, page_text_of(response), want_description);
  if (response.received()) {
    arrival.kind = site.classify({requested, response.final_url, response.status, arrival.page, response.headers});
  }
  if (arrival.kind != PageKind::Product) arrival.document.reset();
  return arrival;
}

PageArrival PageStep::read(const SiteProfile& site, Text page, bool want_description) const {
  PageArrival arrival;
  arrival.page = std::move(page);
  if (want_description && ctx_.site().detail_description && ctx_.options().description_images) {
    arrival.document = site.description_document(arrival.page);
  }
  return arrival;
}

PageArrival PageStep::read(const SiteProfile& site, Text page, PageKind kind, bool want_description) const {
  PageArrival arrival = read(site, std::move(page), want_description);
  arrival.kind = kind;
  if (kind != PageKind::Product) arrival.document.reset();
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

std::optional<Text> PageStep::document_content(const SiteProfile& site, const HttpResponse& response) const {
  if (!response.received() || response.status < 200 || response.status > 299) return std::nullopt;
  return site.description_content(response.body, last_header_value(response.headers, "Content-Type"));
}

void PageStep::dump(RunOrder order, const Text& page) {
  if (dumped_ && !(*dumped_ < order)) return;
  dumped_ = order;
  ctx_.write_record(concat(ctx_.folders().data, "\\lswb.txt"), to_bytes(page));
}

std::optional<ProductSheet> PageStep::analyse(RunOrder order, const SiteProfile& site, const Text& page,
                                              SheetWants wants, const std::optional<Text>& description) {
  if (!ctx_.checkpoint()) return std::nullopt;
  dump(order, page);
  return analyse_page(ctx_, site, page, site.patterns(patterns_), wants, description);
}

}  // namespace skupix
