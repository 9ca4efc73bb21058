// SPDX-License-Identifier: MIT
// One request with its redirects on one libcurl handle, as a sequence of
// hops that a driver performs: http_fetch drives it with curl_easy_perform,
// the transfer engine with a multi handle. Internal to the HTTP room.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "http/detail/session.h"
#include "http/http_request.h"

namespace skupix::http_detail {

using Clock = std::chrono::steady_clock;

// The last time a caller's proceed callback returned after holding its
// transfer (a pause). Shared by the transfers of one driver, so a pause that
// one transfer's callback sat through counts for all of them: none of that
// time is idle time.
struct PauseClock {
  Clock::time_point resumed_at{};
  Clock::duration held{};  // the pauses so far, in all

  // A callback that returned at now, after it was called at before.
  void note(Clock::time_point before, Clock::time_point now) {
    if (now - before <= std::chrono::milliseconds(50)) return;
    resumed_at = now;
    held += now - before;
  }
};

struct Slist;

class Exchange {
 public:
  // The views and pointers in args, the pause clock and the session must
  // outlive the exchange.
  Exchange(std::string_view address, const HttpRequestArgs& args, PauseClock& pause, Session& session);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Sets the handle up for the first hop. False when the request cannot be
  // made at all (the response then says why).
  bool begin(CURL* curl);
  // After the driver performed the current hop with result rc: true when
  // the handle is set up for another hop (a redirect, or the connect again
  // after a pause), false when the exchange is over.
  bool next_hop(CURL* curl, CURLcode rc);
  // After the exchange is over: the response, with the caller's out and
  // in/out arguments filled in.
  HttpResponse finish();

  // Before the driver performs the current hop: connect as the connect-to
  // entry says (the same form as HttpRequestArgs' entries), ahead of the
  // caller's own entries; empty: the caller's alone. False when the list
  // could not be made.
  bool route(CURL* curl, const std::string& entry);

  // True when the caller's proceed callback said stop.
  bool cancelled() const;
  // The address the current hop asks for.
  const std::string& url() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Options every handle gets once, whatever it is used for.
void configure_handle(CURL* curl);

}  // namespace skupix::http_detail
