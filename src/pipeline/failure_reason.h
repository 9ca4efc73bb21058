// SPDX-License-Identifier: MIT
// Why a page or an image failed, as one short English text for every front
// end and record: the command line's summary, the run report and each
// product's information file.
#pragma once

#include <string>

#include "http/http_request.h"
#include "site/site_profile.h"

namespace skupix {

struct FailureReason {
  int status = 0;  // HTTP status of a response outside 2xx; 0 otherwise
  HttpError error = HttpError::None;
  bool nothing_found = false;  // the page was reached but listed no image
  bool not_written = false;    // the image arrived but its file could not be written
  int write_error = 0;         // with not_written: the errno value, 0 when unknown
  // Anything but Product: the shop answered with that page instead of the
  // product.
  PageKind page_kind = PageKind::Product;
  // Not empty: the browser gave no page, for this reason (English).
  std::string browser{};
  // The pattern of an image kind gave up on the page: its images may be
  // incomplete.
  bool pattern_gave_up = false;
  bool empty_answer = false;  // a 2xx answer without a byte
};

// "HTTP 404", "refused", "time-out", "TLS error", "not found on the page",
// "sign-in page", "verification page", "rate-limited", "browser: …",
// "pattern gave up", "empty answer", "file not written: No space left on device", ...
std::string reason_text(const FailureReason& reason);

}  // namespace skupix
