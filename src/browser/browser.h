// SPDX-License-Identifier: MIT
// A Chromium-family browser as a page source: finds the program, starts it
// with skupix's own profile folder, drives it over the DevTools protocol on
// a pipe, and turns one product page, as the page's own scripts render it,
// into one page text.
//
// Texts of this room are UTF-8, the browser's own encoding: addresses,
// titles, page texts, cookie values. Paths are native paths. Nothing here
// throws; every step that can fail reports a Status.
//
// The page text of a product page is, in this order:
//   1. document.documentElement.outerHTML of the rendered page;
//   2. one line  <img class="skupix-background" src="URL">  for every
//      distinct background image that an element's computed style names
//      (its ::before and ::after too), in document order; data: addresses
//      are left out;
//   3. one  <script type="application/json" class="skupix-response"
//      data-src="ADDRESS">BODY</script>  for every response of the tab's own
//      requests whose address matches one of the request's response
//      patterns, in the order the responses arrived (a response of a
//      document the tab has already left may be missing: the browser drops
//      its body with the document). BODY is the response
//      text as the browser decoded it; a "</script" in it is written
//      "<\/script" so that the block stays one element.
// Attribute values are written with & and " as &amp; and &quot;, as
// outerHTML writes them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skupix::browser {

enum class BrowserError {
  None,
  NotFound,        // no browser program at the given path or in the usual places
  NeedsNoSandbox,  // running as root, where the browser's sandbox cannot run
  Profile,         // the profile folder could not be created
  LaunchFailed,    // the program did not start, or gave no protocol answer in time
  Gone,            // the browser went away: it exited, was killed or closed
  Timeout,         // a bound passed: a call unanswered, a page not settled
  Stopped,         // the caller's proceed callback said stop
  Blocked,         // the navigation rule stopped the page's address
  Navigation,      // the page did not load (a network error)
  Closed,          // the tab was closed
  Protocol,        // the browser answered with an error, or something unreadable
};

struct Status {
  BrowserError error = BrowserError::None;
  std::string message;  // what went wrong, for the log; empty for None
  bool ok() const { return error == BrowserError::None; }
};

// Polled while the room waits (at least every 100 ms). It may block, for a
// pause; the time it blocks does not count towards any bound. False stops.
using Proceed = std::function<bool()>;

// --- finding and starting the browser --------------------------------------

struct FoundBrowser {
  std::filesystem::path program;
  Status status;
};
// A given path must name an existing program. Without one: on Linux the
// first of chromium, chromium-browser, google-chrome, google-chrome-stable
// on PATH; on Windows the installed Microsoft Edge, else Google Chrome, in
// their usual folders or as the system's registered application paths.
FoundBrowser find_browser(const std::filesystem::path& given = {});

// skupix's own browser profile: $XDG_DATA_HOME/skupix/browser (by default
// ~/.local/share/skupix/browser), on Windows %LOCALAPPDATA%\skupix\browser.
// Not created here.
std::filesystem::path default_profile_folder();

// Set to "1", this lets the browser run without its sandbox when the
// program runs as root; without it a start as root is refused.
inline constexpr const char* kNoSandboxVariable = "SKUPIX_BROWSER_NO_SANDBOX";

struct LaunchOptions {
  std::filesystem::path program;         // empty: find_browser()
  std::filesystem::path profile_folder;  // empty: default_profile_folder(); created with mode 0700
  bool headless = false;                 // false: a visible window
  // Added after the room's own switches, e.g. --host-resolver-rules=….
  std::vector<std::string> extra_arguments;
  // The browser's standard output and error go here; empty: discarded.
  std::filesystem::path log_file;
  int start_timeout_ms = 30000;  // for the first protocol answer
  int call_timeout_ms = 30000;   // for each protocol call
};

// Whether Browser::start could start with these options, without starting:
// the program is found, and as root the sandbox opt-out is set (NotFound,
// NeedsNoSandbox).
[[nodiscard]] Status check_start(const LaunchOptions& options);

// --- what a page may load ---------------------------------------------------

// Where the tab may load a top-level document. A host entry is "name" (any
// port), "name:port", or ".domain" for the domain and every name under it.
// Documents elsewhere are not loaded: a navigation there is cancelled and the
// tab stays on the page it shows. Sub-resources (scripts, styles, images,
// API calls, frames) load from any host.
struct NavigationRule {
  std::vector<std::string> document_hosts;
  // False: no request of the tab goes to a loopback, private, link-local or
  // unspecified address (an address literal, a name under .localhost, or a
  // name that resolves there), whether document or sub-resource.
  bool allow_private_addresses = true;
};

// A response address matches a pattern that is a substring of it, or, with
// regex set, an ECMAScript regular expression found in it. An invalid
// expression matches nothing.
struct ResponsePattern {
  std::string text;
  bool regex = false;
};

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // a leading "." for a cookie of the domain and the names under it
  std::string path = "/";
  bool secure = false;
  bool http_only = false;
  double expires = -1;  // Unix time in seconds; -1 for a session cookie
};

// The cookies of a Netscape-format cookies.txt text; lines that are no
// cookie are skipped. "#HttpOnly_" before the domain marks an HTTP-only one.
std::vector<Cookie> parse_cookie_file(std::string_view text);
// Cookies as a Netscape-format cookies.txt text, for a transfer engine that
// reads one.
std::string cookie_file_text(const std::vector<Cookie>& cookies);

// --- one product page -------------------------------------------------------

struct PageRequest {
  std::string address;
  NavigationRule rule;
  std::vector<ResponsePattern> response_patterns;
  // Hosts whose cookies the result carries (for the image transfers).
  std::vector<std::string> cookie_hosts;
  // Bound for the page to load and fall quiet, and again for the lazily
  // loaded parts after scrolling.
  int settle_timeout_ms = 30000;
  // The network counts as quiet after this long without a request in flight.
  int quiet_ms = 500;
  // False: no scrolling, the page text as loaded.
  bool scroll = true;
  Proceed proceed;
};

struct CapturedResponse {
  std::string address;
  int status = 0;
  std::string body;  // UTF-8
};

struct PageResult {
  Status status;
  std::string final_url;  // the main document's address
  int http_status = 0;    // of the main document's response; 0 without one
  std::string headers;    // its header lines "Name: value" each ending in CR LF, then CR LF
  std::string title;
  std::string user_agent;                      // the browser's own
  std::string page_text;                       // see the top of this file
  std::vector<std::string> backgrounds;        // part 2 of the page text
  std::vector<CapturedResponse> responses;     // part 3
  std::vector<std::string> blocked_documents;  // addresses the navigation rule stopped
  std::vector<Cookie> cookies;                 // for the request's cookie hosts
  // False when a bound passed before the network fell quiet; the page text is
  // then the page as it stood.
  bool settled = true;
  bool ok() const { return status.ok(); }
};

class Browser;
struct TabImpl;

// One tab of the browser. One thread drives it; evaluate() and
// bring_to_front() may come from another thread while a wait runs.
class Tab {
 public:
  Tab();
  ~Tab();  // closes the tab
  Tab(Tab&&) noexcept;
  Tab& operator=(Tab&&) noexcept;
  Tab(const Tab&) = delete;
  Tab& operator=(const Tab&) = delete;
  bool valid() const;

  // Opens the address and waits until the page settled: the load event, then
  // a quiet network; a page that goes on to another document (a script's
  // redirect) is followed as long as the rule lets it. Then scrolls down in
  // steps to the end, waits for quiet again, and builds the page text.
  // A main document the rule stops gives Blocked with the page as it stands.
  [[nodiscard]] PageResult load(const PageRequest& request);
  // The same for the document the tab shows now, without navigating: after
  // wait_for_change(), when a challenge page turned into the product page.
  [[nodiscard]] PageResult capture(const PageRequest& request);

  // Waits until the main document's address or its title differs from what
  // they were at the call (Status None), or for bound_ms (Timeout), a stop,
  // the tab closed (Closed) or the browser gone.
  [[nodiscard]] Status wait_for_change(int bound_ms, const Proceed& proceed = {});

  // Opens a sign-in address and waits until the main document is on none of
  // sign_in_hosts (entries as in NavigationRule): the user signed in (None).
  // Also ends when the tab is closed (Closed), the browser goes (Gone), on a
  // stop, or after bound_ms (Timeout; 0 waits for ever).
  [[nodiscard]] Status sign_in(const std::string& address, const std::vector<std::string>& sign_in_hosts,
                               const NavigationRule& rule, int bound_ms, const Proceed& proceed = {});

  // Runs a script expression in the page (a promise is awaited) and gives its
  // value as JSON text ("null" for undefined).
  [[nodiscard]] Status evaluate(const std::string& expression, std::string* json_value = nullptr,
                                int timeout_ms = 10000);
  // Brings the tab and its window to the front of the screen.
  [[nodiscard]] Status bring_to_front();
  std::string url() const;  // the main document's address as last seen
  void close();

 private:
  friend class Browser;
  std::unique_ptr<TabImpl> impl_;
};

struct TabOptions {
  bool new_window = false;  // a window of its own instead of a tab in the first one
};

struct BrowserImpl;

// A started browser. It ends when this object is closed or destroyed, and,
// through the operating system, when this program dies: on Linux it runs in
// a process group of its own that dies with the thread that started it; on
// Windows in a job object that ends with this program's last handle.
class Browser {
 public:
  Browser();
  ~Browser();  // close()
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  [[nodiscard]] Status start(const LaunchOptions& options);
  bool running() const;
  // Asks the browser to close (so it writes its profile), waits up to
  // grace_ms, then kills every process it started; returns once the last is
  // gone (or after a few seconds more). Waiting calls fail with Gone.
  void close(int grace_ms = 3000);
  // Kills every process at once, as close(0).
  void kill();

  std::string user_agent() const;
  std::string version() const;  // the product name and version, e.g. "Chrome/…"
  int process_id() const;       // of the browser's main process; 0 when not running

  [[nodiscard]] Status open_tab(Tab& tab, const TabOptions& options = {});

  [[nodiscard]] Status set_cookies(const std::vector<Cookie>& cookies);
  // The cookies of a Netscape-format cookies.txt file.
  [[nodiscard]] Status load_cookie_file(const std::filesystem::path& file);
  // The browser's cookies that a request to one of these hosts (http or
  // https, path "/") would carry.
  [[nodiscard]] Status cookies(const std::vector<std::string>& hosts, std::vector<Cookie>* out);

  // A sign-in in a tab of its own (see Tab::sign_in), closed afterwards.
  [[nodiscard]] Status sign_in(const std::string& address, const std::vector<std::string>& sign_in_hosts,
                               const NavigationRule& rule, int bound_ms, const Proceed& proceed = {});

 private:
  std::shared_ptr<BrowserImpl> impl_;
};

}  // namespace skupix::browser
