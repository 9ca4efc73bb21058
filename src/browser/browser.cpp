// SPDX-License-Identifier: MIT
#include "browser/browser.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "browser/detail/budget.h"
#include "browser/detail/connection.h"
#include "browser/detail/locate.h"
#include "browser/detail/page_text.h"
#include "browser/detail/process.h"
#include "browser/detail/rules.h"
#include "browser/detail/tab_state.h"

namespace skupix::browser {

using browser_detail::Budget;
using browser_detail::ChildProcess;
using browser_detail::Connection;
using browser_detail::Json;
using browser_detail::Reply;
using browser_detail::TabState;

namespace {

// What keeps a browser quiet: no first-run pages, no updates, no sync, no
// calls home, no throttling of tabs that are not in front.
const char* const kQuietSwitches[] = {
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-quic",
    "--disable-default-apps",
    "--disable-extensions",
    "--disable-breakpad",
    "--disable-client-side-phishing-detection",
    "--disable-domain-reliability",
    "--disable-search-engine-choice-screen",
    "--disable-background-timer-throttling",
    "--disable-backgrounding-occluded-windows",
    "--disable-renderer-backgrounding",
    "--disable-hang-monitor",
    "--disable-features=Translate,MediaRouter,OptimizationHints",
    "--metrics-recording-only",
    "--no-pings",
    "--no-service-autorun",
    "--password-store=basic",
};

Status from(const Reply& reply) { return {reply.error, reply.message}; }

// u8string() gives UTF-8 whatever the system's own encoding is, but in char8_t; the bytes are
// copied unchanged into a plain string for the command line.
std::string utf8_path(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// The leading dot of the domain decides the form. With it, the cookie goes out with a domain and
// holds for subdomains too. Without it, an address is built from the scheme, the host and the
// path, so that the browser binds the cookie to that one host; a secure cookie with path /a gets
// https and ends in /a.
Json cookie_param(const Cookie& c) {
  Json p = {{"name", c.name},
            {"value", c.value},
            {"path", c.path.empty() ? "/" : c.path},
            {"secure", c.secure},
            {"httpOnly", c.http_only}};
  if (!c.domain.empty() && c.domain.front() == '.') {
    p["domain"] = c.domain;
  } else {
    // A cookie of one host only: given as an address, not a domain.
    p["url"] = std::string(c.secure ? "https://" : "http://") + c.domain + p["path"].get<std::string>();
  }
  // A negative time marks a session cookie. The field is then left out, which is how the protocol
  // is told that the cookie has no expiry.
  if (c.expires >= 0) p["expires"] = c.expires;
  return p;
}

// The reverse of cookie_param. A missing field takes the default given here, while a field of the
// wrong type throws, which the guarded() around the callers turns into a Protocol status.
Cookie cookie_from(const Json& j) {
  Cookie c;
  c.name = j.value("name", std::string());
  c.value = j.value("value", std::string());
  c.domain = j.value("domain", std::string());
  c.path = j.value("path", std::string("/"));
  c.secure = j.value("secure", false);
  c.http_only = j.value("httpOnly", false);
  // A session cookie gets -1 whatever time the browser reports for it, because cookie_param and
  // cookie_file_text recognise a session cookie by a negative time.
  c.expires = j.value("session", false) ? -1 : j.value("expires", -1.0);
  return c;
}

// An entry of a host list may carry a port, which cookies know nothing of. The scheme is put in
// front only so that the entry parses as an address; an entry that does not parse is used as it
// is.
std::string host_of_entry(const std::string& entry) {
  if (const auto parts = browser_detail::parse_url("http://" + entry)) return parts->host;
  return entry;
}

// An answer of an unexpected shape makes the JSON reader throw; that ends
// the step with Protocol instead of leaving the room.
template <typename T>
T failure(const std::string& what) {
  const Status st{BrowserError::Protocol, "unexpected answer from the browser: " + what};
  if constexpr (std::is_same_v<T, Status>) {
    return st;
  } else {
    // A result other than Status must be default constructible and have a status member; its other
    // fields keep their defaults.
    T result;
    result.status = st;
    return result;
  }
}

// Runs a step and returns what it returns. Every std::exception ends here, not just those of the
// JSON reader, and locks taken inside the step are released as it unwinds. The step must return
// Status or a type that failure() can fill.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return failure<decltype(f())>(e.what());
  }
}

}  // namespace

// --- cookies.txt --------------------------------------------------------------

std::vector<Cookie> parse_cookie_file(std::string_view text) {
  std::vector<Cookie> cookies;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t to = text.find('\n', from);
    // The last line may lack a line break. It then ends at the end of the text, and from becomes
    // size + 1, which ends the loop.
    if (to == std::string_view::npos) to = text.size();
    std::string_view line = text.substr(from, to - from);
    from = to + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool http_only = false;
    constexpr std::string_view kHttpOnly = "#HttpOnly_";
    // This prefix also begins with #, so it has to be tested before the rule that skips comments;
    // otherwise every HttpOnly cookie would be lost.
    if (line.starts_with(kHttpOnly)) {
      http_only = true;
      line.remove_prefix(kHttpOnly.size());
    } else if (line.empty() || line.front() == '#') {
      continue;
    }
    std::vector<std::string_view> fields;
    std::size_t f = 0;
    // Splits at the first six tabs only, so that later tabs stay in the value. A line with five
    // tabs gives five fields and is skipped; a line with six gives six fields and a value, which
    // may be empty.
    while (fields.size() < 6) {
      const std::size_t tab = line.find('\t', f);
      if (tab == std::string_view::npos) break;
      fields.push_back(line.substr(f, tab - f));
      f = tab + 1;
    }
    if (fields.size() < 6) continue;
    fields.push_back(line.substr(f));  // the value, which may hold anything but a line break
    Cookie c;
    c.domain = std::string(fields[0]);
    const bool subdomains = fields[1] == "TRUE";
    if (c.domain.empty() || fields[5].empty()) continue;
    // The rest of the code tells a domain cookie from a host-only one by the leading dot alone, so
    // the file's TRUE is turned into that dot here.
    if (subdomains && c.domain.front() != '.') c.domain.insert(c.domain.begin(), '.');
    c.path = fields[2].empty() ? "/" : std::string(fields[2]);
    c.secure = fields[3] == "TRUE";
    // atoll gives 0 for text that is no number. Zero or less becomes -1, so such a cookie lasts
    // for the session.
    const long long expires = std::atoll(std::string(fields[4]).c_str());
    c.expires = expires > 0 ? static_cast<double>(expires) : -1;
    c.name = std::string(fields[5]);
    c.value = std::string(fields[6]);
    c.http_only = http_only;
    cookies.push_back(std::move(c));
  }
  return cookies;
}

std::string cookie_file_text(const std::vector<Cookie>& cookies) {
  std::string out = "# Netscape HTTP Cookie File\n";
  // Writes lines that parse_cookie_file reads back. The subdomain column follows from the leading
  // dot, a session cookie's time is written as 0 and returns as -1, and a fraction of a second is
  // cut off: 12.7 is written as 12.
  for (const auto& c : cookies) {
    const bool subdomains = !c.domain.empty() && c.domain.front() == '.';
    out += std::string(c.http_only ? "#HttpOnly_" : "") + c.domain + "\t" + (subdomains ? "TRUE" : "FALSE") + "\t" +
           (c.path.empty() ? "/" : c.path) + "\t" + (c.secure ? "TRUE" : "FALSE") + "\t" +
           std::to_string(c.expires < 0 ? 0LL : static_cast<long long>(c.expires)) + "\t" + c.name + "\t" + c.value +
           "\n";
  }
  return out;
}

// --- the browser ----------------------------------------------------------------

struct BrowserImpl {
  ChildProcess process;
  // Set while close() ends the browser: its tabs close first, which then
  // counts as the browser going, not as a tab the user closed.
  std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
  // Shared with each tab, so that a Tab that outlives the browser can still ask whether the
  // connection is alive when it closes.
  std::shared_ptr<Connection> connection;
  // Kept after the start because open_tab and the cookie calls take their time limit from it.
  LaunchOptions options;
  std::string user_agent;
  std::string product;
};

struct TabImpl {
  std::shared_ptr<Connection> connection;
  // The connection's event handler changes this state while the tab's methods wait on it, so its
  // fields are read and written under its mutex m.
  std::shared_ptr<TabState> state;
  std::string target_id;
  std::string session_id;
  // The event subscription of this session, given back in Tab::close().
  int token = 0;
  int call_timeout_ms = 30000;
  std::string user_agent;
  bool intercept_all = false;  // every request paused, for the private-address rule

  // Sends a command to this tab by adding its session id; commands to the browser as a whole go
  // through the connection directly, with an empty session. A timeout of 0 or less means
  // call_timeout_ms.
  Reply call(const std::string& method, Json params = Json::object(), int timeout_ms = 0, const Proceed& proceed = {}) {
    return connection->call(method, std::move(params), session_id, timeout_ms > 0 ? timeout_ms : call_timeout_ms,
                            proceed);
  }
};

namespace {

// The caller holds s.m. The order matters: a tab that closes while close() ends the browser counts
// as Gone, and a crash is reported before a plain close, so that the cause is not hidden when both
// flags are set.
Status tab_status(TabState& s) {
  if (s.gone || (s.closed && s.browser_closing && s.browser_closing->load())) {
    return {BrowserError::Gone, "the browser is gone"};
  }
  if (s.crashed) return {BrowserError::Closed, "the tab crashed"};
  if (s.closed) return {BrowserError::Closed, "the tab was closed"};
  return {};
}

// Waits until the main frame has stopped loading, has had at least
// load_floor + 1 load events (load_floor -1: none needed) and no request has
// been in flight for quiet_ms. A bound that passes is no error as long as
// the page loaded at all: *quiet tells.
Status settle(TabImpl& tab, Budget& budget, int quiet_ms, int load_floor, bool* quiet) {
  TabState& s = *tab.state;
  std::unique_lock lock(s.m);
  for (;;) {
    if (Status st = tab_status(s); !st.ok()) return st;
    const auto now = TabState::Clock::now();
    // With load_floor -1 even a count of 0 passes, so only loading matters. With load_floor 2 the
    // third load event is needed, one that came after the count was taken.
    const bool loaded = !s.loading && s.load_events > load_floor;
    if (loaded && s.in_flight.empty() && now - s.last_change >= std::chrono::milliseconds(quiet_ms)) return {};
    // The mutex is free while the budget is checked, so that events can be taken in meanwhile. The
    // state may have changed by the next round, which therefore tests everything again.
    lock.unlock();
    const BrowserError e = budget.check();
    lock.lock();
    if (e == BrowserError::Stopped) return {e, "stopped"};
    if (e == BrowserError::Timeout) {
      if (quiet) *quiet = false;
      if (s.load_events > load_floor || s.navigations > 0) return {};
      return {e, "the page did not load in time"};
    }
    // Waits for a slice at most. A change wakes it early, but quiet time running out, the bound
    // passing and a request to stop wake nobody.
    s.cv.wait_for(lock, budget.slice());
  }
}

// Runs an expression in a world of this room's own beside the page's
// scripts, so that the page cannot change what the room's scripts see.
Reply evaluate_isolated(TabImpl& tab, const char* expression, int timeout_ms, const Proceed& proceed) {
  std::string frame;
  {
    // The id is copied so that the lock is not held during the calls below, whose answers can take
    // long while events for this tab go on arriving.
    std::lock_guard lock(tab.state->m);
    frame = tab.state->frame_id;
  }
  // A navigation discards the worlds of the old document, so the world is asked for anew before
  // each script and its id is not kept.
  Reply world =
      tab.call("Page.createIsolatedWorld", {{"frameId", frame}, {"worldName", "skupix"}}, timeout_ms, proceed);
  if (!world.ok()) return world;
  Reply r = tab.call("Runtime.evaluate",
                     {{"expression", expression},
                      {"contextId", world.result.value("executionContextId", 0)},
                      {"returnByValue", true},
                      {"awaitPromise", true}},
                     timeout_ms, proceed);
  // A script that throws still counts as an answered call. It is made an error here, so that
  // callers have a single test; the exception's own description is preferred to the general text.
  if (r.ok() && r.result.contains("exceptionDetails")) {
    const Json& d = r.result["exceptionDetails"];
    std::string text = d.value("text", std::string("script error"));
    if (d.contains("exception")) text = d["exception"].value("description", text);
    return Reply{BrowserError::Protocol, text, {}};
  }
  return r;
}

// The common second half of load() and capture(): wait for the page, scroll it, wait for response
// bodies, read the document, then add cookies and build the page text. The caller has already run
// configure(). load() passes the load count from before its navigation, capture() passes -1.
PageResult settle_and_capture(TabImpl& tab, const PageRequest& request, int load_floor) {
  PageResult result;
  result.user_agent = tab.user_agent;
  TabState& s = *tab.state;
  // settle() only ever sets this to false, so a single wait that ran out of time, the first one or
  // one after a scroll, makes the whole result unsettled.
  bool quiet = true;
  {
    Budget budget(request.settle_timeout_ms, request.proceed);
    result.status = settle(tab, budget, request.quiet_ms, load_floor, &quiet);
  }
  if (result.ok() && request.scroll) {
    // Lazily loaded parts come as they scroll into view; a page that grew
    // meanwhile is scrolled again.
    Budget budget(request.settle_timeout_ms, request.proceed);
    double height = -1;
    // At most three passes. If the script reports 4000 and the settled page is then 6000 high, a
    // second pass runs; if that one reports 6000 and the page is still 6000, the loop ends.
    // Starting from -1 lets the first pass through even at height 0.
    for (int pass = 0; pass < 3 && result.ok(); ++pass) {
      Reply scrolled = evaluate_isolated(tab, browser_detail::kScrollScript, budget.remaining_ms(), request.proceed);
      if (!scrolled.ok()) {
        if (scrolled.error == BrowserError::Protocol) break;  // a document on its way out; the capture tells
        result.status = from(scrolled);
        break;
      }
      // Scrolling brings no new load event, so none is asked for; only requests still in flight
      // and the quiet time count.
      result.status = settle(tab, budget, request.quiet_ms, -1, &quiet);
      const double now_height = scrolled.result["result"].value("value", 0.0);
      if (now_height <= height) break;
      height = now_height;
      Reply h = evaluate_isolated(tab, "(document.scrollingElement || document.documentElement).scrollHeight",
                                  budget.remaining_ms(), request.proceed);
      if (!h.ok() || h.result["result"].value("value", 0.0) <= now_height) break;
    }
  }
  if (result.ok()) {
    // The bodies of the captured responses, asked for as they finished.
    Budget budget(std::min(request.settle_timeout_ms, 10000), request.proceed);
    std::unique_lock lock(s.m);
    // A tab that has closed gets no more bodies, so its status ends the wait too, and the check
    // after the loop reports it.
    while (s.bodies_pending > 0 && tab_status(s).ok()) {
      lock.unlock();
      const BrowserError e = budget.check();
      lock.lock();
      if (e == BrowserError::Stopped) {
        result.status = {e, "stopped"};
        break;
      }
      if (e == BrowserError::Timeout) break;
      s.cv.wait_for(lock, budget.slice());
    }
    if (result.ok()) result.status = tab_status(s);
  }
  if (!result.ok()) {
    // A failed page still tells where it stood and which documents were blocked, so that the
    // caller can see the reason.
    std::lock_guard lock(s.m);
    result.final_url = s.url;
    result.blocked_documents = s.blocked;
    return result;
  }

  Reply captured = evaluate_isolated(tab, browser_detail::kCaptureScript, tab.call_timeout_ms, request.proceed);
  std::string html;
  if (captured.ok()) {
    const Json value = captured.result["result"].value("value", Json::object());
    html = value.value("html", std::string());
    result.title = value.value("title", std::string());
    result.final_url = value.value("url", std::string());
    for (const auto& b : value.value("backgrounds", Json::array())) {
      if (b.is_string()) result.backgrounds.push_back(b.get<std::string>());
    }
  } else {
    // The function does not return yet: the state below is still copied, so a failed capture keeps
    // its address, HTTP status and headers.
    result.status = from(captured);
  }
  {
    std::lock_guard lock(s.m);
    if (result.final_url.empty()) result.final_url = s.url;
    result.http_status = s.document.status;
    result.headers = s.document.headers;
    result.blocked_documents = s.blocked;
    for (const auto& c : s.captures) {
      // Leaves out captures that failed and those whose body had not come when the wait above
      // ended.
      if (c.done && !c.failed) result.responses.push_back(c.response);
    }
    // precheck() judged only the address as written. A host name can still lead to a private
    // address, which shows only in the IP the document really came from.
    if (result.ok() && !s.rule.allow_private_addresses && !s.document.remote_ip.empty() &&
        browser_detail::classify_host(s.document.remote_ip) == browser_detail::HostKind::Private) {
      result.status = {BrowserError::Blocked, "the page came from a private address " + s.document.remote_ip};
    }
  }
  if (!result.ok()) return result;
  if (!request.cookie_hosts.empty()) {
    // The browser answers with the cookies of all sites, so they are filtered by the wanted hosts.
    // If this call fails, the page is still good and simply has no cookies.
    Reply all = tab.connection->call("Storage.getCookies", Json::object(), {}, tab.call_timeout_ms, request.proceed);
    if (all.ok()) {
      for (const auto& j : all.result.value("cookies", Json::array())) {
        Cookie c = cookie_from(j);
        const bool wanted = std::any_of(request.cookie_hosts.begin(), request.cookie_hosts.end(), [&](auto& h) {
          return browser_detail::cookie_domain_matches(c.domain, host_of_entry(h));
        });
        if (wanted) result.cookies.push_back(std::move(c));
      }
    }
  }
  result.page_text = browser_detail::build_page_text(html, result.backgrounds, result.responses);
  result.settled = quiet;
  return result;
}

// Takes the request's rule and patterns for the tab's coming events; fresh
// also forgets what the tab has seen so far (for a navigation of its own).
Status configure(TabImpl& tab, const NavigationRule& rule, const std::vector<ResponsePattern>& patterns, bool fresh) {
  // Without leave for private addresses every request must be paused and judged, not just
  // documents. Otherwise only documents are paused, so that images and scripts do not wait for an
  // answer from this process.
  const bool intercept_all = !rule.allow_private_addresses;
  // Asks the browser only when the kind of interception changes. A new tab has intercept_all
  // false, which matches the document pattern that open_tab() enables; the two must stay in step.
  if (intercept_all != tab.intercept_all) {
    Json pattern = {{"urlPattern", "*"}, {"requestStage", "Request"}};
    if (!intercept_all) pattern["resourceType"] = "Document";
    Reply r = tab.call("Fetch.enable", {{"patterns", Json::array({pattern})}});
    if (!r.ok()) return from(r);
    // Set only after the browser agreed, so that a failed change is tried again at the next
    // request.
    tab.intercept_all = intercept_all;
  }
  std::lock_guard lock(tab.state->m);
  tab.state->rule = rule;
  tab.state->matcher = browser_detail::ResponseMatcher(patterns);
  if (fresh) {
    tab.state->captures.clear();
    // The count belongs to the captures just dropped; left as it was, the next capture would wait
    // for bodies that no longer matter.
    tab.state->bodies_pending = 0;
    tab.state->blocked.clear();
  }
  return {};
}

// Whether the rule lets the tab open the address at all.
Status precheck(const NavigationRule& rule, const std::string& address) {
  // The host list is asked first, then whether the host is private. A listed host is therefore
  // still refused when it is private and the rule does not allow that.
  if (!browser_detail::document_allowed(rule, address)) {
    return {BrowserError::Blocked, "not a page host: " + address};
  }
  const auto parts = browser_detail::parse_url(address);
  if (!rule.allow_private_addresses && parts &&
      browser_detail::classify_host(parts->host) == browser_detail::HostKind::Private) {
    return {BrowserError::Blocked, "a private address: " + address};
  }
  return {};
}

// Page.navigate and what its answer tells. *load_floor receives the load
// events counted before it.
Status navigate(TabImpl& tab, const std::string& address, int timeout_ms, const Proceed& proceed, int* load_floor,
                int* navigations_before) {
  {
    std::lock_guard lock(tab.state->m);
    // Counted before the command is sent. Counted afterwards, a fast page's load event could
    // already be included, and settle() would wait for one that never comes.
    if (load_floor) *load_floor = tab.state->load_events;
    if (navigations_before) *navigations_before = tab.state->navigations;
    // Emptied so that the status, headers and IP of the previous page cannot be reported for this
    // one.
    tab.state->document = {};
  }
  Reply nav = tab.call("Page.navigate", {{"url", address}}, timeout_ms, proceed);
  if (!nav.ok()) return from(nav);
  std::lock_guard lock(tab.state->m);
  // A blocked document also makes the navigation fail, so this is looked at before the error text
  // and gives the clearer reason. It relies on configure() having cleared the list, as both
  // callers ask it to.
  if (!tab.state->blocked.empty()) return {BrowserError::Blocked, "stopped on its way to " + tab.state->blocked[0]};
  const std::string error_text = nav.result.value("errorText", std::string());
  // A page that could not be reached, for example because its name does not resolve, comes back as
  // a successful answer with an error text in it.
  if (!error_text.empty()) return {BrowserError::Navigation, error_text + " for " + address};
  return {};
}

}  // namespace

Tab::Tab() = default;
Tab::~Tab() { close(); }
Tab::Tab(Tab&&) noexcept = default;
Tab& Tab::operator=(Tab&& other) noexcept {
  if (this != &other) {
    // The tab held so far is closed in the browser first; just replacing impl_ would leave it open
    // and its subscription in place. The moved-from Tab is left empty, and its close() does
    // nothing.
    close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
bool Tab::valid() const { return impl_ != nullptr; }

PageResult Tab::load(const PageRequest& request) {
  return guarded([&]() -> PageResult {
    PageResult result;
    if (!impl_) {
      result.status = {BrowserError::Closed, "no tab"};
      return result;
    }
    result.user_agent = impl_->user_agent;
    if (Status st = precheck(request.rule, request.address); !st.ok()) {
      result.status = st;
      // No request was made, so no event has recorded this address; it is added by hand to make
      // the result look like any other blocked page.
      result.blocked_documents.push_back(request.address);
      return result;
    }
    // Has to come before the navigation: the first request must already meet the new rule, and
    // clearing later would throw away responses of the new page.
    if (Status st = configure(*impl_, request.rule, request.response_patterns, true); !st.ok()) {
      result.status = st;
      return result;
    }
    int floor = 0;
    // Bounds the navigation only. settle_and_capture() starts budgets of its own, so a load may
    // take longer in all than settle_timeout_ms.
    Budget budget(request.settle_timeout_ms, request.proceed);
    result.status = navigate(*impl_, request.address, budget.remaining_ms(), request.proceed, &floor, nullptr);
    if (!result.ok()) {
      std::lock_guard lock(impl_->state->m);
      result.final_url = impl_->state->url;
      result.blocked_documents = impl_->state->blocked;
      return result;
    }
    return settle_and_capture(*impl_, request, floor);
  });
}

// Reads the page as it stands, without navigating. What the tab has already captured is kept,
// though the new patterns hold only for responses still to come.
PageResult Tab::capture(const PageRequest& request) {
  return guarded([&]() -> PageResult {
    PageResult result;
    if (!impl_) {
      result.status = {BrowserError::Closed, "no tab"};
      return result;
    }
    if (Status st = configure(*impl_, request.rule, request.response_patterns, false); !st.ok()) {
      result.status = st;
      return result;
    }
    return settle_and_capture(*impl_, request, -1);
  });
}

// Runs in the page's own world, unlike evaluate_isolated(), so it sees the page's variables and
// whatever its scripts have changed. A promise is waited for. The value comes back as JSON text: a
// string has its quotes, and a result without a value, such as undefined, is given as null.
Status Tab::evaluate(const std::string& expression, std::string* json_value, int timeout_ms) {
  return guarded([&]() -> Status {
    if (!impl_) return {BrowserError::Closed, "no tab"};
    Reply r = impl_->call("Runtime.evaluate",
                          {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, timeout_ms);
    if (!r.ok()) return from(r);
    if (r.result.contains("exceptionDetails")) {
      const Json& d = r.result["exceptionDetails"];
      std::string text = d.value("text", std::string("script error"));
      if (d.contains("exception")) text = d["exception"].value("description", text);
      return {BrowserError::Protocol, text};
    }
    if (json_value) {
      const Json& value = r.result["result"];
      *json_value = value.contains("value") ? value["value"].dump() : "null";
    }
    return {};
  });
}

std::string Tab::url() const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->state->m);
  return impl_->state->url;
}

Status Tab::wait_for_change(int bound_ms, const Proceed& proceed) {
  return guarded([&]() -> Status {
    if (!impl_) return {BrowserError::Closed, "no tab"};
    // A failed read gives false and no error, because a page in the middle of a navigation may be
    // unable to answer. The value is JSON text, so it is parsed to drop the quotes; anything but a
    // string counts as an empty title.
    auto title_now = [&](std::string* title) {
      std::string value;
      if (!evaluate("document.title", &value, 2000).ok()) return false;
      const Json j = Json::parse(value, nullptr, false);
      *title = j.is_string() ? j.get<std::string>() : std::string();
      return true;
    };
    std::string start_title;
    title_now(&start_title);
    const std::string start_url = url();
    Budget budget(bound_ms, proceed);
    auto next_title = TabState::Clock::now();
    TabState& s = *impl_->state;
    for (;;) {
      {
        std::unique_lock lock(s.m);
        if (Status st = tab_status(s); !st.ok()) return st;
        // Tested before the wait as well as after it: the address may have changed while the title
        // was being read, when nobody was waiting for the wake-up.
        if (s.url != start_url) return {};
        s.cv.wait_for(lock, budget.slice());
        if (s.url != start_url) return {};
      }
      // The title is asked for, at most every 250 ms, since only the address is followed through
      // the tab's state. The lock is already released, as evaluate() has to wait for an answer.
      if (TabState::Clock::now() >= next_title) {
        std::string title;
        if (title_now(&title) && title != start_title) return {};
        next_title = TabState::Clock::now() + std::chrono::milliseconds(250);
      }
      const BrowserError e = budget.check();
      if (e == BrowserError::Stopped) return {e, "stopped"};
      if (e == BrowserError::Timeout) return {e, "the page did not change in time"};
    }
  });
}

Status Tab::sign_in(const std::string& address, const std::vector<std::string>& sign_in_hosts,
                    const NavigationRule& rule, int bound_ms, const Proceed& proceed) {
  return guarded([&]() -> Status {
    if (!impl_) return {BrowserError::Closed, "no tab"};
    // A copy, so that the caller's rule stays as it is. The widened rule remains with the tab
    // until the next load() or capture() sets another.
    NavigationRule with_sign_in = rule;
    with_sign_in.document_hosts.insert(with_sign_in.document_hosts.end(), sign_in_hosts.begin(), sign_in_hosts.end());
    if (Status st = precheck(with_sign_in, address); !st.ok()) return st;
    if (Status st = configure(*impl_, with_sign_in, {}, true); !st.ok()) return st;
    int navigations_before = 0;
    Budget budget(bound_ms, proceed);
    if (Status st = navigate(*impl_, address, budget.remaining_ms(), proceed, nullptr, &navigations_before); !st.ok()) {
      return st;
    }
    TabState& s = *impl_->state;
    std::unique_lock lock(s.m);
    for (;;) {
      if (Status st = tab_status(s); !st.ok()) return st;
      // Until the first navigation counts, s.url is still the page from before, which could pass
      // for the end of a sign-in.
      if (s.navigations > navigations_before) {
        const auto parts = browser_detail::parse_url(s.url);
        // Signed in means that the tab has reached a web page on a host outside the sign-in list.
        // The scheme test keeps pages such as about:blank from counting, and redirects between
        // sign-in hosts keep the wait going.
        if (parts && (parts->scheme == "http" || parts->scheme == "https") &&
            !browser_detail::host_listed(sign_in_hosts, parts->host, parts->port)) {
          return {};
        }
      }
      lock.unlock();
      const BrowserError e = budget.check();
      lock.lock();
      if (e == BrowserError::Stopped) return {e, "stopped"};
      if (e == BrowserError::Timeout) return {e, "not signed in in time"};
      s.cv.wait_for(lock, budget.slice());
    }
  });
}

Status Tab::bring_to_front() {
  return guarded([&]() -> Status {
    if (!impl_) return {BrowserError::Closed, "no tab"};
    Reply front = impl_->call("Page.bringToFront");
    // Only a lost browser ends the attempt here. After another failure the calls below are still
    // tried, and the first error is returned at the end; their own failures are passed over.
    if (front.error == BrowserError::Gone) return from(front);
    impl_->connection->call("Target.activateTarget", {{"targetId", impl_->target_id}}, {}, impl_->call_timeout_ms);
    Reply window = impl_->connection->call("Browser.getWindowForTarget", {{"targetId", impl_->target_id}}, {},
                                           impl_->call_timeout_ms);
    if (window.ok()) {
      // A minimised window first comes back to its normal size.
      impl_->connection->call(
          "Browser.setWindowBounds",
          {{"windowId", window.result.value("windowId", 0)}, {"bounds", {{"windowState", "normal"}}}}, {},
          impl_->call_timeout_ms);
    }
    return front.ok() ? Status{} : from(front);
  });
}

void Tab::close() {
  if (!impl_) return;
  // On a dead connection there is nobody to answer, so only the clean-up on this side is done.
  if (impl_->connection->alive()) {
    impl_->connection->call("Target.closeTarget", {{"targetId", impl_->target_id}}, {}, 5000);
  }
  // The handler holds the state weakly, so an event that arrives around this moment finds either
  // the living state or nothing.
  impl_->connection->unsubscribe(impl_->token);
  impl_.reset();
}

Browser::Browser() = default;

Browser::~Browser() { close(); }

// Tells whether a start could work without starting anything: it makes the first two checks of
// start() and throws the arguments away.
Status check_start(const LaunchOptions& options) {
  const FoundBrowser found = find_browser(options.program);
  if (!found.status.ok()) return found.status;
  std::vector<std::string> args;
  return browser_detail::sandbox_arguments(args);
}

Status Browser::start(const LaunchOptions& options) {
  return guarded([&]() -> Status {
    if (impl_) return {BrowserError::LaunchFailed, "already started"};
    const FoundBrowser found = find_browser(options.program);
    if (!found.status.ok()) return found.status;
    std::vector<std::string> args = {"--remote-debugging-pipe"};
    if (Status st = browser_detail::sandbox_arguments(args); !st.ok()) return st;
    const std::filesystem::path profile =
        options.profile_folder.empty() ? default_profile_folder() : options.profile_folder;
    // The folder has to be ready before the browser is given it on its command line.
    if (Status st = browser_detail::prepare_profile_folder(profile); !st.ok()) return st;
    args.push_back("--user-data-dir=" + utf8_path(profile));
    args.insert(args.end(), std::begin(kQuietSwitches), std::end(kQuietSwitches));
    if (options.headless) args.emplace_back("--headless");
    args.insert(args.end(), options.extra_arguments.begin(), options.extra_arguments.end());
    args.emplace_back("about:blank");

    // Built aside and moved into impl_ only after the browser has answered. A failed start
    // therefore leaves this object empty, and start() may be called again.
    auto impl = std::make_shared<BrowserImpl>();
    impl->options = options;
    std::string error;
    if (!impl->process.start({found.program, args, options.log_file}, &error)) {
      return {BrowserError::LaunchFailed, error};
    }
    impl->connection = std::make_shared<Connection>(impl->process.channel());
    impl->connection->start();
    // The first call doubles as the test that the browser speaks the protocol at all, which is why
    // it has the start's own time limit.
    Reply version = impl->connection->call("Browser.getVersion", Json::object(), {}, options.start_timeout_ms);
    if (!version.ok()) {
      std::string why = version.message;
      // A browser started on a profile already in use hands over to the running one and exits. The
      // short wait tells this case from a browser that runs but stays silent.
      if (impl->process.wait_exit(200)) {
        why = "the browser ended before it answered (exit code " + std::to_string(impl->process.exit_code()) +
              "); another browser may be using the profile folder " + profile.string();
      }
      impl->process.kill_all();
      impl->process.wait_all_gone(5000);
      impl->connection->close();
      return {BrowserError::LaunchFailed, "the browser gave no protocol answer: " + why};
    }
    impl->user_agent = version.result.value("userAgent", std::string());
    impl->product = version.result.value("product", std::string());
    impl_ = std::move(impl);
    return {};
  });
}

// Both are asked, as the connection can break while the process lives on, and the process can end
// before the connection notices.
bool Browser::running() const { return impl_ && impl_->connection->alive() && !impl_->process.exited(); }

void Browser::close(int grace_ms) {
  if (!impl_) return;
  // Set before the browser is told to close, because its tabs close first and tab_status() must by
  // then report Gone for them.
  impl_->closing->store(true);
  if (grace_ms > 0 && impl_->connection->alive()) {
    // Sent without waiting for an answer; the wait is for the process to exit, which gives it up
    // to grace_ms to write its profile.
    impl_->connection->send("Browser.close");
    impl_->process.wait_exit(grace_ms);
  }
  // Done after an orderly exit too, for child processes that may remain. The connection is closed
  // last, when no process is left at its other end.
  impl_->process.kill_all();
  impl_->process.wait_all_gone(5000);
  impl_->connection->close();
  impl_.reset();
}

// No grace means that the browser is not asked to close, so it has no time to save its profile.
void Browser::kill() { close(0); }

std::string Browser::user_agent() const { return impl_ ? impl_->user_agent : std::string(); }
std::string Browser::version() const { return impl_ ? impl_->product : std::string(); }
int Browser::process_id() const { return impl_ ? impl_->process.pid() : 0; }

Status Browser::open_tab(Tab& tab, const TabOptions& options) {
  return guarded([&]() -> Status {
    // Comes before the check below, so the tab passed in is closed even when no new one can be
    // opened.
    tab.close();
    if (!impl_) return {BrowserError::Gone, "the browser is not running"};
    const int timeout = impl_->options.call_timeout_ms;
    Connection& c = *impl_->connection;
    Reply created =
        c.call("Target.createTarget", {{"url", "about:blank"}, {"newWindow", options.new_window}}, {}, timeout);
    if (!created.ok()) return from(created);
    const std::string target = created.result.value("targetId", std::string());
    // With flatten the tab shares the browser's one connection, and its commands and events are
    // told apart by the session id.
    Reply attached = c.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, {}, timeout);
    if (!attached.ok()) {
      // Nothing owns the new tab yet, so it is closed here; otherwise a blank tab would be left in
      // the browser.
      c.call("Target.closeTarget", {{"targetId", target}}, {}, timeout);
      return from(attached);
    }
    auto impl = std::make_unique<TabImpl>();
    impl->connection = impl_->connection;
    impl->target_id = target;
    impl->session_id = attached.result.value("sessionId", std::string());
    impl->call_timeout_ms = timeout;
    impl->user_agent = impl_->user_agent;
    impl->state = std::make_shared<TabState>();
    impl->state->target_id = target;
    impl->state->session_id = impl->session_id;
    // The main frame of a page has the same id as its target. This serves until the frame tree is
    // read below, and stays if that call fails.
    impl->state->frame_id = target;
    impl->state->connection = impl_->connection;
    impl->state->browser_closing = impl_->closing;
    impl->state->url = "about:blank";
    // A weak pointer, so that the subscription does not keep the state of a closed tab alive.
    std::weak_ptr<TabState> weak = impl->state;
    // Subscribed before the events are enabled, so that the first of them are not missed.
    impl->token = c.subscribe(impl->session_id, [weak](const std::string& method, const Json& params) {
      if (auto state = weak.lock()) browser_detail::handle_tab_event(state, method, params);
    });
    // Handed over this early so that tab.close() can clean up everything when a later step fails.
    tab.impl_ = std::move(impl);
    TabImpl& t = *tab.impl_;
    for (const char* method : {"Page.enable", "Network.enable"}) {
      if (Reply r = t.call(method); !r.ok()) {
        Status st = from(r);
        tab.close();
        return st;
      }
    }
    Reply tree = t.call("Page.getFrameTree");
    if (tree.ok()) {
      std::lock_guard lock(t.state->m);
      t.state->frame_id = tree.result["frameTree"]["frame"].value("id", target);
    }
    // Documents are held from the start, so that the rule can judge even the first navigation.
    // This is the pattern that intercept_all false stands for in configure().
    Reply fetch =
        t.call("Fetch.enable",
               {{"patterns",
                 Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}})}});
    if (!fetch.ok()) {
      Status st = from(fetch);
      tab.close();
      return st;
    }
    // Scripts that wait for focus run as in a tab in front.
    t.call("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
    return {};
  });
}

Status Browser::set_cookies(const std::vector<Cookie>& cookies) {
  return guarded([&]() -> Status {
    if (!impl_) return {BrowserError::Gone, "the browser is not running"};
    // With nothing to set, the browser is not asked and the call succeeds; a cookie file without a
    // usable line ends here as well.
    if (cookies.empty()) return {};
    Json list = Json::array();
    for (const auto& c : cookies) list.push_back(cookie_param(c));
    return from(impl_->connection->call("Storage.setCookies", {{"cookies", list}}, {}, impl_->options.call_timeout_ms));
  });
}

Status Browser::load_cookie_file(const std::filesystem::path& file) {
  // Opened as binary so that the bytes arrive unchanged; parse_cookie_file() removes the carriage
  // returns itself.
  std::ifstream in(file, std::ios::binary);
  if (!in) return {BrowserError::Protocol, "cannot read the cookie file " + file.string()};
  std::ostringstream text;
  text << in.rdbuf();
  return set_cookies(parse_cookie_file(text.str()));
}

Status Browser::cookies(const std::vector<std::string>& hosts, std::vector<Cookie>* out) {
  return guarded([&]() -> Status {
    if (!impl_) return {BrowserError::Gone, "the browser is not running"};
    Reply all = impl_->connection->call("Storage.getCookies", Json::object(), {}, impl_->options.call_timeout_ms);
    if (!all.ok()) return from(all);
    if (out) {
      // Cleared only after the browser has answered, so a failed call leaves the caller's list as
      // it was.
      out->clear();
      for (const auto& j : all.result.value("cookies", Json::array())) {
        Cookie c = cookie_from(j);
        for (const auto& h : hosts) {
          if (browser_detail::cookie_domain_matches(c.domain, host_of_entry(h))) {
            out->push_back(c);
            // A cookie that matches several hosts is put in the list once.
            break;
          }
        }
      }
    }
    return {};
  });
}

Status Browser::sign_in(const std::string& address, const std::vector<std::string>& sign_in_hosts,
                        const NavigationRule& rule, int bound_ms, const Proceed& proceed) {
  // The tab lives for this call only: its destructor closes it on every return, while the cookies
  // of the sign-in stay with the browser.
  Tab tab;
  if (Status st = open_tab(tab, {}); !st.ok()) return st;
  (void)tab.bring_to_front();
  return tab.sign_in(address, sign_in_hosts, rule, bound_ms, proceed);
}

}  // namespace skupix::browser
