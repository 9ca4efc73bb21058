// SPDX-License-Identifier: MIT
// A run's product pages through a browser: the browser started with the
// run's first page and closed with the run, a tab per page thread, and the
// pacing a shop asks of a browser: a few pages at once, their loads some
// seconds apart, a pause of minutes after its rate-limit page, and a check
// page left to the user in a visible browser. Each page comes back as its
// page text (GBK), what the shop's rules read it as, and a response as the
// transfer engine would give it, so that the run goes on as with a page it
// fetched. The image transfers take the browser's cookies (as a cookies
// file) and User-Agent from here.
//
// The worker thread calls every method; the page threads only hand back
// their results, which the worker thread takes in deliver().
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "http/http_request.h"
#include "pipeline/run_context.h"
#include "pipeline/run_host.h"
#include "site/site_profile.h"
#include "text/text.h"

namespace skupix {

struct BrowserPage {
  // As a fetch would give it: status, final address and headers of the
  // main document; an error when the browser gave no page (Refused for a
  // network failure, Timeout, Blocked, Cancelled after a stop, Protocol for
  // anything the browser itself did); the reach of the page's host.
  HttpResponse response;
  bool browser_failed = false;  // the browser gave no page; response.message says why
  Text page;                    // the page text, GBK; empty without a page
  PageKind kind = PageKind::Product;
};

class BrowserPages {
 public:
  using Done = std::function<void(BrowserPage)>;

  explicit BrowserPages(RunContext& ctx);
  // Stops every page thread and closes the browser.
  ~BrowserPages();
  BrowserPages(const BrowserPages&) = delete;
  BrowserPages& operator=(const BrowserPages&) = delete;

  // Whether another page may be handed over now: fewer than the run's page
  // jobs are in work.
  bool can_start() const;
  // Loads a unit's page; done runs on the worker thread, in deliver().
  // line: its address line; named_by: the reach of the page that named the
  // address (Private for the user's own).
  void start(const Text& address, const SiteProfile& site, AddressReach named_by, std::size_t line, Done done);
  // Pages handed over and not yet delivered.
  std::size_t active() const;
  // Runs done of every page that has come back, and reports what the page
  // threads had to say on the way (a rate-limit pause as a retry, a check
  // waiting for the user). False when nothing came.
  bool deliver();
  // Waits up to ms for a page or a report to come back, at the run's
  // checkpoint first; false when the run is stopped.
  bool wait(int ms);

  // For the image and document transfers: the cookies file of the
  // browser's cookies for the shop's hosts, and the browser's User-Agent;
  // empty until a page has loaded. Valid for the whole run.
  const std::string& cookie_file() const;
  const std::string& user_agent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skupix
