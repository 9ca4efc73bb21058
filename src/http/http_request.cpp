// SPDX-License-Identifier: MIT
#include "http/http_request.h"

#include <curl/curl.h>
#ifdef _WIN32
#include <windows.h>  // after curl.h, which brings winsock2.h
#endif

#include <csignal>
#include <mutex>
#include <utility>

#include "http/detail/exchange.h"

namespace skupix {

struct HttpClient::Impl {
  // The extra CA file that the handle's connections, and the certificate
  // store libcurl caches in it, were set up with.
  std::string ca_file;
  // The cookies file of the session's cookies.
  std::string cookie_file;
  // Declared before the handle, which holds on to its share until it goes.
  std::unique_ptr<http_detail::Session> session = std::make_unique<http_detail::Session>();
  CURL* curl = nullptr;
  Impl() : curl(curl_easy_init()) {}
  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // A fresh handle and session, without the old connections, certificate
  // store and cookies.
  void renew(std::string ca, std::string cookies) {
    if (curl != nullptr) curl_easy_cleanup(curl);
    session = std::make_unique<http_detail::Session>();
    curl = curl_easy_init();
    ca_file = std::move(ca);
    cookie_file = std::move(cookies);
  }
};

HttpClient::HttpClient() {
  http_global_init();
  impl_ = std::make_unique<Impl>();
}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
bool HttpClient::valid() const { return impl_ && impl_->curl != nullptr; }

void http_global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // With CURLOPT_NOSIGNAL libcurl leaves SIGPIPE alone; a server hanging
    // up mid-write must not end the process.
#ifdef SIGPIPE  // Windows has none
    std::signal(SIGPIPE, SIG_IGN);
#endif
  });
}

namespace {

// The calling thread's own client, so a worker's consecutive requests share
// connections.
#ifdef _WIN32
// mingw's thread_local storage can be freed before the destructors of its
// objects run at thread exit, so here the client lives on the heap and a
// fiber-local slot's callback, which is handed the pointer itself, deletes
// it when the thread ends.
void WINAPI delete_thread_client(void* client) { delete static_cast<HttpClient*>(client); }

HttpClient& thread_client() {
  static const DWORD slot = FlsAlloc(delete_thread_client);
  auto* client = static_cast<HttpClient*>(FlsGetValue(slot));
  if (client == nullptr) {
    client = new HttpClient;
    FlsSetValue(slot, client);
  }
  return *client;
}
#else
HttpClient& thread_client() {
  thread_local HttpClient client;
  return client;
}
#endif

}  // namespace

Bytes http_request(std::string_view address, const HttpRequestArgs& args) {
  HttpResponse response = http_fetch(address, args);
  return response.received() ? std::move(response.body) : Bytes();
}

HttpResponse http_fetch(std::string_view address, const HttpRequestArgs& args) {
  http_global_init();
  HttpClient* client = args.http_object;
  if (client == nullptr) {
    // One client per thread; every request still sets all of its options
    // afresh.
    client = &thread_client();
  }
  const std::string ca_file(args.ca_file);
  const std::string cookie_file(args.cookie_file);
  // A connection verified while another CA file was trusted must not be
  // reused, nor the cached store the extra certificates were added to. A
  // session that holds another file's cookies is not reused either, so that
  // no cookie of it reaches a request without that file.
  if (client->valid() && (client->impl_->ca_file != ca_file || client->impl_->cookie_file != cookie_file)) {
    client->impl_->renew(ca_file, cookie_file);
  }
  if (!client->valid()) {
    HttpResponse response;
    response.error = HttpError::Protocol;
    response.message = "the HTTP handle could not be created";
    return response;
  }
  CURL* curl = client->impl_->curl;

  http_detail::PauseClock pause;
  http_detail::Exchange exchange(address, args, pause, *client->impl_->session);
  if (exchange.begin(curl)) {
    while (exchange.next_hop(curl, curl_easy_perform(curl))) {
    }
  }
  return exchange.finish();
}

}  // namespace skupix
