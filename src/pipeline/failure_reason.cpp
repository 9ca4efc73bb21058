// SPDX-License-Identifier: MIT
#include "pipeline/failure_reason.h"

#include <cstring>

namespace skupix {

// Turns a failure into one text by testing the fields in a fixed order and returning at the first
// that applies, so an earlier cause hides later ones: a sign-in page with status 403 reads
// "sign-in page", not "HTTP 403".
std::string reason_text(const FailureReason& reason) {
  switch (reason.page_kind) {
    case PageKind::Product:
      break;
    case PageKind::SignInWall:
      return "sign-in page";
    case PageKind::Challenge:
      return "verification page";
    case PageKind::RateLimited:
      return "rate-limited";
    case PageKind::Blocked:
      return "blocked by the shop";
    case PageKind::ScriptShell:
      return "needs the browser page source";
  }
  if (!reason.browser.empty()) return "browser: " + reason.browser;
  if (reason.pattern_gave_up) return "pattern gave up";
  if (reason.nothing_found) return "not found on the page";
  // There is no default case: an error value without a case here drops to the tests below and can
  // end up as a bare status.
  switch (reason.error) {
    case HttpError::None:
      break;
    case HttpError::Refused:
      return "refused";
    case HttpError::Timeout:
      return "time-out";
    case HttpError::TooManyRedirects:
      return "too many redirects";
    case HttpError::Tls:
      return "TLS error";
    case HttpError::Protocol:
      return "protocol error";
    case HttpError::Cancelled:
      return "stopped";
    case HttpError::TooLarge:
      return "too large";
    case HttpError::TooSlow:
      return "too slow";
    case HttpError::Blocked:
      return "blocked: private address";
    case HttpError::BadAddress:
      return "bad address";
    case HttpError::Encoded:
      return "compressed answer";
  }
  // Status is 0 for a 2xx answer, so without this test an empty one would read "HTTP 0".
  if (reason.empty_answer) return "empty answer";
  if (reason.not_written) {
    // The text is copied at once because a later strerror call may overwrite its buffer.
    if (reason.write_error != 0) return "file not written: " + std::string(std::strerror(reason.write_error));
    return "file not written";
  }
  // Reached when no other field is set: status 404 gives "HTTP 404", a default reason "HTTP 0".
  return "HTTP " + std::to_string(reason.status);
}

}  // namespace skupix
