// SPDX-License-Identifier: MIT
// What a tab's events tell: the main frame's navigations and loading, the
// requests in flight, the main document's response, the responses to
// capture, and the navigation rule's decisions. Events update it on the
// connection's reading thread; the tab's driver waits on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/detail/connection.h"
#include "browser/detail/rules.h"

namespace skupix::browser_detail {

struct TabState {
  using Clock = std::chrono::steady_clock;

  std::mutex m;
  std::condition_variable cv;

  // Set when the tab is opened.
  std::string target_id;
  std::string session_id;
  std::string frame_id;  // of the main frame
  std::weak_ptr<Connection> connection;
  std::shared_ptr<std::atomic<bool>> browser_closing;

  bool closed = false;  // the tab was closed or crashed
  bool crashed = false;
  bool gone = false;  // the connection ended

  browser::NavigationRule rule;
  ResponseMatcher matcher;  // of the responses to keep; they belong to the main document they came for

  std::string url;      // of the main frame, as last navigated
  int navigations = 0;  // main-frame documents committed
  bool loading = false;
  int load_events = 0;
  std::map<std::string, std::string> in_flight;  // request id -> the loader (document) it belongs to
  Clock::time_point last_change = Clock::now();

  struct Document {
    std::string url;
    int status = 0;
    std::string headers;
    std::string remote_ip;
  } document;
  std::vector<std::string> blocked;

  struct Capture {
    std::string request_id;
    browser::CapturedResponse response;
    bool done = false;
    bool failed = false;
  };
  std::vector<Capture> captures;
  int bodies_pending = 0;
};

// The tab's handler for one event (runs on the reading thread).
void handle_tab_event(const std::shared_ptr<TabState>& state, const std::string& method, const Json& params);

}  // namespace skupix::browser_detail
