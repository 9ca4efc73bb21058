// SPDX-License-Identifier: MIT
#include "browser/detail/tab_state.h"

#include <thread>

#include "text/text.h"

namespace skupix::browser_detail {

namespace {

// Characters outside the alphabet, "=" and line breaks among them, are skipped. "TWE=" gives 19,
// 22 and 4: after two of them 12 bits are held and the upper 8 give "M"; the third makes 10 bits,
// whose upper 8 give "a"; the last 2 are dropped.
std::string base64_decode(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : in) {
    const int v = value(c);
    if (v < 0) continue;
    // Bytes already written out stay in the upper part and are shifted out in time. The type is
    // unsigned, so this overflow is well defined, and the mask below keeps them from the output.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the length: 0xE4 >> 4 is 14, so three bytes. A byte that
    // cannot start a character, such as 0x80, gives 0 and ends the check.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length is compared with what is left before the loop reads on, so a character cut off at
    // the end fails instead of being read past the text.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Header lines from the protocol's header object; a value holding several
// lines (repeated headers) gives one line each.
std::string header_block(const Json& headers) {
  std::string out;
  if (headers.is_object()) {
    for (const auto& [name, value] : headers.items()) {
      const std::string v = value.is_string() ? value.get<std::string>() : value.dump();
      for (const auto& line : split_text(v, "\n")) out += name + ": " + line + "\r\n";
    }
  }
  // The empty line closes the block, so no headers at all still give "\r\n".
  out += "\r\n";
  return out;
}

// The state holds its connection weakly, so it does not keep it alive. Once the connection is gone
// the command is dropped and done is not called.
void send(const std::shared_ptr<TabState>& state, const std::string& method, Json params, ReplyHandler done = {}) {
  if (auto connection = state->connection.lock()) {
    connection->send(method, std::move(params), state->session_id, std::move(done));
  }
}

// The reply finds its capture again by the request id, because the list may have changed since the
// command was sent. After a new main document has cleared it, a late reply finds nothing and
// leaves the count alone.
void fetch_body(const std::shared_ptr<TabState>& state, const std::string& request_id) {
  send(state, "Network.getResponseBody", {{"requestId", request_id}}, [state, request_id](Reply reply) {
    {
      std::lock_guard lock(state->m);
      for (auto& c : state->captures) {
        if (c.request_id != request_id || c.done) continue;
        // A capture is counted down before its body is looked at, so a failed one does not hold up
        // a wait either. bodies_pending equals the number of captures that are not done; each
        // place that changes one changes the other under the same lock.
        c.done = true;
        --state->bodies_pending;
        if (!reply.ok()) {
          c.failed = true;
          break;
        }
        std::string body = reply.result.value("body", std::string());
        if (reply.result.value("base64Encoded", false)) body = base64_decode(body);
        if (!valid_utf8(body)) {
          c.failed = true;  // no text: nothing a pattern could read
          break;
        }
        c.response.body = std::move(body);
        break;
      }
    }
    state->cv.notify_all();
  });
}

// Lets a paused request go on, or stops it: a main document with a 204
// answer, which leaves the tab on the page it shows; anything else as an
// unreachable address.
void decide(const std::shared_ptr<TabState>& state, const std::string& fetch_id, bool main_document,
            const std::string& url, bool allow) {
  if (allow) {
    send(state, "Fetch.continueRequest", {{"requestId", fetch_id}});
    return;
  }
  if (main_document) {
    {
      std::lock_guard lock(state->m);
      // The refused address is noted before the 204 goes out, since the tab itself will show no
      // sign of it: the driver learns of the refusal from this list.
      state->blocked.push_back(url);
      state->last_change = TabState::Clock::now();
    }
    state->cv.notify_all();
    send(state, "Fetch.fulfillRequest",
         {{"requestId", fetch_id}, {"responseCode", 204}, {"responseHeaders", Json::array()}});
  } else {
    send(state, "Fetch.failRequest", {{"requestId", fetch_id}, {"errorReason", "AddressUnreachable"}});
  }
}

void request_paused(const std::shared_ptr<TabState>& state, const Json& params) {
  const std::string fetch_id = params.value("requestId", std::string());
  const std::string url = params.at("request").value("url", std::string());
  const std::string type = params.value("resourceType", std::string());
  browser::NavigationRule rule;
  bool main_document = false;
  {
    std::lock_guard lock(state->m);
    // The rule is copied under the lock, so the checks below, and the sending in decide, run
    // without it.
    rule = state->rule;
    // The type "Document" also covers frames inside the page, hence the comparison with the main
    // frame's id. An inner frame is not held to the document hosts, but the check for private
    // addresses applies to it.
    main_document = type == "Document" && params.value("frameId", std::string()) == state->frame_id;
  }
  if (main_document && !document_allowed(rule, url)) {
    decide(state, fetch_id, true, url, false);
    return;
  }
  if (!rule.allow_private_addresses) {
    // An address without "://" and a host names nothing to look up; it falls through to the last
    // line and goes on.
    if (const auto parts = parse_url(url)) {
      const HostKind kind = classify_host(parts->host);
      if (kind == HostKind::Private) {
        decide(state, fetch_id, main_document, url, false);
        return;
      }
      if (kind == HostKind::Name) {
        // A lookup may take a while; the reading thread must not wait for it.
        std::thread([state, fetch_id, main_document, url, host = parts->host] {
          // The lambda holds copies, and its shared pointer keeps the state alive even if the tab
          // is dropped during the lookup.
          decide(state, fetch_id, main_document, url, !name_resolves_private(host));
        }).detach();
        // The thread gives the answer later. Falling through from here would answer the same
        // paused request twice.
        return;
      }
    }
  }
  decide(state, fetch_id, main_document, url, true);
}

}  // namespace

// The lock is not recursive, and both request_paused and the reply in fetch_body take it
// themselves. That is why the first is called before it is taken here and fetch_body after it is
// released, with the id carried out in fetch_id.
void handle_tab_event(const std::shared_ptr<TabState>& state, const std::string& method, const Json& params) {
  if (method == "Fetch.requestPaused") {
    request_paused(state, params);
    return;
  }
  std::string fetch_id;  // a capture whose body is to be fetched
  {
    std::lock_guard lock(state->m);
    const auto now = TabState::Clock::now();
    if (method == "Network.requestWillBeSent") {
      // An event stream stays open as long as the page wants it, so counting it would keep
      // in_flight from becoming empty.
      if (params.value("type", std::string()) != "EventSource") {
        state->in_flight[params.value("requestId", std::string())] = params.value("loaderId", std::string());
        state->last_change = now;
      }
    } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
      const std::string id = params.value("requestId", std::string());
      // The time moves when a counted request ends. The end of an event stream, or of a request
      // dropped with its old document, does not count as activity.
      if (state->in_flight.erase(id) > 0) state->last_change = now;
      for (auto& c : state->captures) {
        if (c.request_id != id || c.done) continue;
        if (method == "Network.loadingFinished") {
          // The capture stays pending here; it is done when the body arrives or the command for it
          // fails.
          fetch_id = id;
        } else {
          c.done = c.failed = true;
          --state->bodies_pending;
        }
      }
    } else if (method == "Network.responseReceived") {
      const Json& response = params.at("response");
      const std::string id = params.value("requestId", std::string());
      const std::string url = response.value("url", std::string());
      if (params.value("type", std::string()) == "Document" &&
          params.value("frameId", std::string()) == state->frame_id && id == params.value("loaderId", std::string())) {
        // The main document's own request has the loader's id as its request id, which tells it
        // from other responses in the frame. It is kept here and not compared with the patterns.
        state->document.url = url;
        state->document.status = response.value("status", 0);
        state->document.headers = header_block(response.value("headers", Json::object()));
        state->document.remote_ip = response.value("remoteIPAddress", std::string());
      } else if (state->matcher.matches(url)) {
        TabState::Capture c;
        c.request_id = id;
        c.response.address = url;
        c.response.status = response.value("status", 0);
        state->captures.push_back(std::move(c));
        ++state->bodies_pending;
      }
    } else if (method == "Page.frameStartedLoading" || method == "Page.frameStoppedLoading") {
      if (params.value("frameId", std::string()) == state->frame_id) {
        state->loading = method == "Page.frameStartedLoading";
        state->last_change = now;
      }
    } else if (method == "Page.loadEventFired") {
      ++state->load_events;
      state->last_change = now;
    } else if (method == "Page.frameNavigated") {
      const Json& frame = params.at("frame");
      // Only the main frame has no parent. A frame inside the page that navigates must not clear
      // what was gathered for the page.
      if (!frame.contains("parentId")) {
        // The documents before this one are gone, and with them their
        // requests, whether or not their end was reported.
        const std::string loader = frame.value("loaderId", std::string());
        // Requests of the new document carry its loader id and stay, the one for the document
        // itself among them, as it may still be loading.
        std::erase_if(state->in_flight, [&](const auto& entry) { return entry.second != loader; });
        state->captures.clear();
        state->bodies_pending = 0;
        // The protocol gives the fragment apart from the address, so the two are joined again.
        state->url = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
        ++state->navigations;
        state->last_change = now;
      }
    } else if (method == "Page.navigatedWithinDocument") {
      // The page changes its address without loading a document, so navigations, captures and
      // requests stay as they are.
      if (params.value("frameId", std::string()) == state->frame_id) state->url = params.value("url", std::string());
    } else if (method == "Target.detachedFromTarget" || method == "Inspector.detached") {
      state->closed = true;
    } else if (method == "Inspector.targetCrashed") {
      // A crash sets both flags, so a wait that looks at closed ends as well, and crashed tells
      // the reason.
      state->closed = state->crashed = true;
    } else if (method == kGoneEvent) {
      state->gone = true;
    } else {
      // An event that changes nothing wakes nobody.
      return;
    }
  }
  state->cv.notify_all();
  if (!fetch_id.empty()) fetch_body(state, fetch_id);
}

}  // namespace skupix::browser_detail
