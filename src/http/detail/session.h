// SPDX-License-Identifier: MIT
// What the requests of one client or engine share, so that it is set up
// once and not per request: TLS sessions, the cookies of a cookies file
// (read once, then kept with the cookies the responses set), and the
// certificate store. One thread at a time. Internal to the HTTP room.
#pragma once

#include <curl/curl.h>

#include <map>
#include <memory>
#include <string>

#include "http/detail/extra_ca.h"

namespace skupix::http_detail {

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Hooks a handle, just reset, up with the share of the cookies file
  // (native path; empty: no cookies at all) and the session's TLS
  // sessions. The file is read when its share is made, the first time.
  void attach(CURL* curl, const std::string& cookie_file);
  CaTrust& trust() { return trust_; }

 private:
  struct ShareFree {
    void operator()(CURLSH* p) const { curl_share_cleanup(p); }
  };
  using Share = std::unique_ptr<CURLSH, ShareFree>;
  std::map<std::string, Share> shares_;
  CaTrust trust_;
};

}  // namespace skupix::http_detail
