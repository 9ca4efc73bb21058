// SPDX-License-Identifier: MIT
#include "http/transfer_engine.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "http/detail/exchange.h"
#include "http/detail/origin.h"

namespace skupix {

namespace {

using http_detail::Clock;

struct MultiFree {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;

constexpr int kMaxStreams = 64;

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string joined(std::span<const std::string> entries) {
  std::string out;
  for (const std::string& e : entries) out += e + '\n';
  return out;
}

}  // namespace

struct TransferEngine::Impl {
  // One origin. libcurl counts its connection limit per host name as the
  // request connects to it (and per port as the address names it), so
  // every name of the origin is sent there through the host and port of
  // the first name seen: its connections are then counted, and reused, as
  // one origin's.
  struct Origin {
    std::string host, port;  // where the first name connected
    std::string url_port;    // that name's own port
    std::size_t running = 0;
    std::optional<bool> http2;  // known once a transfer there was answered
  };
  // A host name and port as an address names them, with the connect-to
  // entries that apply.
  struct Name {
    http_detail::UrlHost url;
    http_detail::Target target;
    std::unique_ptr<http_detail::Resolution> resolution;  // while its address is looked up
    Origin* origin = nullptr;                             // once known
    std::string entry;  // the connect-to entry that sends it to its origin's host; empty: none needed
  };
  struct Transfer {
    std::string address;
    HttpRequestArgs args;
    Done done;
    Easy easy;
    std::unique_ptr<http_detail::Exchange> exchange;
    Name* name = nullptr;      // of the current hop, while it waits for the name's address
    Origin* origin = nullptr;  // of the current hop, while it runs
    bool in_multi = false;
    bool unplaced = false;  // the hop could not be handed to libcurl
  };

  int per_origin = 1;
  std::size_t streams = 4;
  // The session outlives the multi handle and every easy handle, which hold
  // on to its shares until they go.
  http_detail::Session session;
  std::unique_ptr<CURLM, MultiFree> multi{curl_multi_init()};
  http_detail::PauseClock pause;
  std::map<std::string, Origin> origins;             // by scheme, address and port
  std::map<std::string, Name> names;                 // by scheme, host, port and connect-to entries; before multi goes
  std::vector<std::unique_ptr<Transfer>> transfers;  // running or waiting, in the order started
  std::vector<Easy> spare;                           // handles of finished transfers, for reuse
  // The address parsed last and its parts: the scheduler asks after one
  // address several times in a row (its room, whether it multiplexes, its
  // start), and parsing it is the larger part of each answer.
  mutable std::string parsed_address;
  mutable std::optional<http_detail::UrlHost> parsed_url;
  mutable bool parsed = false;

  const std::optional<http_detail::UrlHost>& url_of(std::string_view address) const {
    if (!parsed || address != parsed_address) {
      parsed_address = address;
      parsed_url = http_detail::url_host(parsed_address);
      parsed = true;
    }
    return parsed_url;
  }

  Easy take_handle() {
    if (!spare.empty()) {
      Easy e = std::move(spare.back());
      spare.pop_back();
      return e;
    }
    return Easy(curl_easy_init());
  }

  // Calls proceed and notes a pause it held, so that no transfer counts it
  // as idle time.
  bool call(const std::function<bool()>& proceed) {
    if (!proceed) return true;
    const auto before = Clock::now();
    const bool go_on = proceed();
    pause.note(before, Clock::now());
    return go_on;
  }

  static std::string name_key(const http_detail::UrlHost& url, std::span<const std::string> connect_to) {
    return url.scheme + ' ' + url.host + ' ' + url.port + ' ' + joined(connect_to);
  }

  // The name's origin, now that its address is known (empty: it did not
  // resolve, and the name is an origin of its own).
  void bind(Name& name, const std::string& address) {
    const std::string key = address.empty() ? "? " + name_key(name.url, {}) + name.target.host + ' ' + name.target.port
                                            : name.url.scheme + ' ' + address + ' ' + name.target.port;
    auto [it, fresh] = origins.try_emplace(key);
    Origin& origin = it->second;
    if (fresh) {
      origin.host = name.target.host;
      origin.port = name.target.port;
      origin.url_port = name.url.port;
    }
    name.origin = &origin;
    const bool there = same_letters(name.target.host, origin.host) && name.target.port == origin.port;
    // A name on another port of its own cannot join the first name's count.
    if (!there && name.url.port == origin.url_port)
      name.entry = name.url.host + ':' + name.url.port + ':' + origin.host + ':' + origin.port;
  }

  Name* name_of(const std::string& address, std::span<const std::string> connect_to) {
    const std::optional<http_detail::UrlHost> url = url_of(address);
    if (!url) return nullptr;
    auto [it, fresh] = names.try_emplace(name_key(*url, connect_to));
    Name& name = it->second;
    if (fresh) {
      name.url = *url;
      name.target = http_detail::connect_target(*url, connect_to);
      const std::string literal = http_detail::ip_literal(name.target.host);
      if (!literal.empty()) {
        bind(name, literal);
      } else {
        name.resolution = std::make_unique<http_detail::Resolution>(name.target.host, multi.get());
      }
    }
    return &name;
  }

  // Hands the transfer's current hop to libcurl, or leaves it waiting for
  // its name's address. False when it could not be handed over.
  bool place(Transfer& t) {
    Name* name = name_of(t.exchange->url(), t.args.connect_to);
    if (name != nullptr && name->origin == nullptr) {
      const std::optional<std::string> address = name->resolution->result();
      if (!address) {
        t.name = name;
        return true;
      }
      bind(*name, *address);
      name->resolution.reset();
    }
    t.name = nullptr;
    t.origin = name != nullptr ? name->origin : nullptr;
    CURL* easy = t.easy.get();
    if (name != nullptr && !t.exchange->route(easy, name->entry)) return false;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    // Over TLS a request that may use HTTP/2 waits for a connection being
    // set up to say whether it multiplexes, rather than open one more.
    // Plain HTTP never multiplexes: waiting would only hold the request back.
    const bool tls = std::string_view(t.exchange->url()).starts_with("https:");
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, t.args.allow_http2 && tls ? 1L : 0L);
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return false;
    t.in_multi = true;
    if (t.origin != nullptr) ++t.origin->running;
    return true;
  }

  // The hop that libcurl finished: its origin learns whether it speaks
  // HTTP/2.
  void hop_done(Transfer& t, CURLcode rc) {
    curl_multi_remove_handle(multi.get(), t.easy.get());
    t.in_multi = false;
    if (t.origin == nullptr) return;
    --t.origin->running;
    long version = 0;
    if (rc == CURLE_OK && curl_easy_getinfo(t.easy.get(), CURLINFO_HTTP_VERSION, &version) == CURLE_OK && version != 0)
      t.origin->http2 = version == CURL_HTTP_VERSION_2_0;
    t.origin = nullptr;
  }
};

TransferEngine::TransferEngine(int connections_per_origin) : impl_(std::make_unique<Impl>()) {
  http_global_init();
  Impl& d = *impl_;
  d.per_origin = std::max(1, connections_per_origin);
  d.streams = static_cast<std::size_t>(std::min(4 * d.per_origin, kMaxStreams));
  CURLM* m = d.multi.get();
  if (m == nullptr) return;
  curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(d.per_origin));
  curl_multi_setopt(m, CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(d.streams));
  curl_multi_setopt(m, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  // Idle connections are kept for later requests to their origins: the
  // default keeps four per transfer running at the moment, and so closes
  // them whenever few run.
  curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, static_cast<long>(std::max(16, 4 * d.per_origin)));
}

TransferEngine::~TransferEngine() { abandon_all(); }

std::size_t TransferEngine::active() const { return impl_->transfers.size(); }

std::size_t TransferEngine::room(std::string_view address, std::span<const std::string> connect_to) const {
  const Impl& d = *impl_;
  const std::size_t connections = static_cast<std::size_t>(d.per_origin);
  const std::optional<http_detail::UrlHost>& url = d.url_of(address);
  if (!url) return 0;
  const auto it = d.names.find(Impl::name_key(*url, connect_to));
  if (it == d.names.end() || it->second.origin == nullptr) {
    std::size_t waiting = 0;
    for (const auto& t : d.transfers) waiting += it != d.names.end() && t->name == &it->second ? 1 : 0;
    return connections > waiting ? connections - waiting : 0;
  }
  const Impl::Origin& origin = *it->second.origin;
  const std::size_t capacity = connections * (origin.http2.value_or(false) ? d.streams : 1);
  return capacity > origin.running ? capacity - origin.running : 0;
}

bool TransferEngine::multiplexes(std::string_view address, std::span<const std::string> connect_to) const {
  const Impl& d = *impl_;
  const std::optional<http_detail::UrlHost>& url = d.url_of(address);
  if (!url) return false;
  const auto it = d.names.find(Impl::name_key(*url, connect_to));
  return it != d.names.end() && it->second.origin != nullptr && it->second.origin->http2.value_or(false);
}

void TransferEngine::start(std::string address, const HttpRequestArgs& args, Done done) {
  Impl& d = *impl_;
  auto t = std::make_unique<Impl::Transfer>();
  t->address = std::move(address);
  t->args = args;
  t->done = std::move(done);
  t->exchange = std::make_unique<http_detail::Exchange>(t->address, t->args, d.pause, d.session);
  t->easy = d.take_handle();
  if (d.multi && t->easy && t->exchange->begin(t->easy.get())) {
    Impl::Transfer& placed = *t;
    d.transfers.push_back(std::move(t));
    if (d.place(placed)) return;
    t = std::move(d.transfers.back());
    d.transfers.pop_back();
  }
  // The request cannot be made at all: it is done at once, as a failure.
  HttpResponse response = t->exchange->finish();
  if (response.error == HttpError::None) {
    response.error = HttpError::Protocol;
    response.message = "the transfer could not be started";
  }
  if (t->done) t->done(std::move(response));
}

bool TransferEngine::run(const std::function<bool()>& proceed, int wait_ms) {
  Impl& d = *impl_;
  if (!d.call(proceed)) {
    abandon_all();
    return false;
  }
  if (d.transfers.empty()) return true;

  // Hops whose names' addresses have come in since.
  for (auto& t : d.transfers) {
    if (t->name != nullptr && !d.place(*t)) t->unplaced = true;
  }

  int running = 0;
  curl_multi_perform(d.multi.get(), &running);

  bool stopped = false;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(d.multi.get(), &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode rc = msg->data.result;
    Impl::Transfer* t = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
    if (t == nullptr) continue;
    d.hop_done(*t, rc);
    if (t->exchange->cancelled()) {
      stopped = true;
      continue;
    }
    if (t->exchange->next_hop(easy, rc) && !d.place(*t)) t->unplaced = true;
  }
  if (stopped) {
    abandon_all();
    return false;
  }
  std::vector<std::unique_ptr<Impl::Transfer>> finished;
  for (auto it = d.transfers.begin(); it != d.transfers.end();) {
    Impl::Transfer& t = **it;
    if (t.in_multi || t.name != nullptr) {
      ++it;
      continue;
    }
    finished.push_back(std::move(*it));
    it = d.transfers.erase(it);
  }
  for (auto& t : finished) {
    HttpResponse response = t->exchange->finish();
    if (t->unplaced && response.error == HttpError::None) {
      response.error = HttpError::Protocol;
      response.message = "the transfer could not be started";
    }
    d.spare.push_back(std::move(t->easy));
    if (t->done) t->done(std::move(response));
  }
  if (!finished.empty()) return true;
  curl_multi_poll(d.multi.get(), nullptr, 0, wait_ms, nullptr);
  return true;
}

void TransferEngine::abandon_all() {
  Impl& d = *impl_;
  for (auto& t : d.transfers) {
    if (t->in_multi) curl_multi_remove_handle(d.multi.get(), t->easy.get());
  }
  d.transfers.clear();
  for (auto& [key, origin] : d.origins) origin.running = 0;
}

}  // namespace skupix
