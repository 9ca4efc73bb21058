// SPDX-License-Identifier: MIT
#include "http/transfer_engine.h"

#include <curl/curl.h>

#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include "http/exchange.h"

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

}  // namespace

struct TransferEngine::Impl {
  struct Transfer {
    std::string address;
    HttpRequestArgs args;
    Done done;
    Easy easy;
    std::unique_ptr<http_detail::Exchange> exchange;
  };

  // The session outlives the multi handle and every easy handle, which hold
  // on to its shares until they go.
  http_detail::Session session;
  std::unique_ptr<CURLM, MultiFree> multi{curl_multi_init()};
  http_detail::PauseClock pause;
  std::vector<std::unique_ptr<Transfer>> transfers;  // running, in the order started
  std::vector<Easy> spare;                           // handles of finished transfers, for reuse

  Easy take_handle() {
    if (!spare.empty()) {
      Easy e = std::move(spare.back());
      spare.pop_back();
      return e;
    }
    return Easy(curl_easy_init());
  }

  void remove(Transfer& t) {
    if (t.easy) curl_multi_remove_handle(multi.get(), t.easy.get());
  }

  // Calls proceed and notes a pause it held, so that no transfer counts it
  // as idle time.
  bool call(const std::function<bool()>& proceed) {
    if (!proceed) return true;
    const auto before = Clock::now();
    const bool go_on = proceed();
    const auto after = Clock::now();
    pause.note(before, after);
    return go_on;
  }
};

namespace {

// Over TLS a request that may use HTTP/2 waits for a connection being set
// up to say whether it multiplexes, rather than open one more. Plain HTTP
// never multiplexes: waiting would only hold the request back.
template <class T>
void set_pipewait(CURL* easy, const T& t) {
  const bool tls = std::string_view(t.exchange->url()).starts_with("https:");
  curl_easy_setopt(easy, CURLOPT_PIPEWAIT, t.args.allow_http2 && tls ? 1L : 0L);
}

}  // namespace

TransferEngine::TransferEngine(int max_transfers, int max_per_host) : impl_(std::make_unique<Impl>()) {
  http_global_init();
  CURLM* m = impl_->multi.get();
  if (m == nullptr) return;
  curl_multi_setopt(m, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(max_transfers));
  curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(max_per_host));
  curl_multi_setopt(m, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
}

TransferEngine::~TransferEngine() { abandon_all(); }

std::size_t TransferEngine::active() const { return impl_->transfers.size(); }

void TransferEngine::start(std::string address, const HttpRequestArgs& args, Done done) {
  auto t = std::make_unique<Impl::Transfer>();
  t->address = std::move(address);
  t->args = args;
  t->done = std::move(done);
  t->exchange = std::make_unique<http_detail::Exchange>(t->address, t->args, impl_->pause, impl_->session);
  t->easy = impl_->take_handle();
  const bool ready = impl_->multi && t->easy && t->exchange->begin(t->easy.get());
  if (ready) {
    curl_easy_setopt(t->easy.get(), CURLOPT_PRIVATE, t.get());
    set_pipewait(t->easy.get(), *t);
    if (curl_multi_add_handle(impl_->multi.get(), t->easy.get()) == CURLM_OK) {
      impl_->transfers.push_back(std::move(t));
      return;
    }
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

  int running = 0;
  curl_multi_perform(d.multi.get(), &running);

  std::vector<std::unique_ptr<Impl::Transfer>> finished;
  bool stopped = false;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(d.multi.get(), &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode rc = msg->data.result;
    Impl::Transfer* t = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
    if (t == nullptr) continue;
    curl_multi_remove_handle(d.multi.get(), easy);
    if (t->exchange->cancelled()) {
      stopped = true;
      continue;
    }
    if (t->exchange->next_hop(easy, rc)) {
      curl_easy_setopt(easy, CURLOPT_PRIVATE, t);
      set_pipewait(easy, *t);
      curl_multi_add_handle(d.multi.get(), easy);
      continue;
    }
    for (auto it = d.transfers.begin(); it != d.transfers.end(); ++it) {
      if (it->get() == t) {
        finished.push_back(std::move(*it));
        d.transfers.erase(it);
        break;
      }
    }
  }
  if (stopped) {
    abandon_all();
    return false;
  }
  for (auto& t : finished) {
    HttpResponse response = t->exchange->finish();
    d.spare.push_back(std::move(t->easy));
    if (t->done) t->done(std::move(response));
  }
  if (!finished.empty()) return true;
  curl_multi_poll(d.multi.get(), nullptr, 0, wait_ms, nullptr);
  return true;
}

void TransferEngine::abandon_all() {
  Impl& d = *impl_;
  for (auto& t : d.transfers) d.remove(*t);
  d.transfers.clear();
}

}  // namespace skupix
