// SPDX-License-Identifier: MIT
#include "http/detail/session.h"

namespace skupix::http_detail {

namespace {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Reads the cookies file into the share's store. No cookie jar file is set,
// on this handle or any other, so the file is never written.
void load_cookies(CURLSH* share, const std::string& file) {
  const std::unique_ptr<CURL, EasyFree> loader(curl_easy_init());
  if (!loader) return;
  curl_easy_setopt(loader.get(), CURLOPT_SHARE, share);
  curl_easy_setopt(loader.get(), CURLOPT_COOKIEFILE, file.c_str());
  curl_easy_setopt(loader.get(), CURLOPT_COOKIELIST, "RELOAD");
  // Drops the list of files; the shared store keeps what was read.
  curl_easy_setopt(loader.get(), CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
}

}  // namespace

Session::Session() = default;

Session::~Session() = default;

void Session::attach(CURL* curl, const std::string& cookie_file) {
  auto it = shares_.find(cookie_file);
  if (it == shares_.end()) {
    Share share(curl_share_init());
    if (share) {
      curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      if (!cookie_file.empty()) {
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        load_cookies(share.get(), cookie_file);
      }
    }
    it = shares_.emplace(cookie_file, std::move(share)).first;
  }
  CURLSH* share = it->second.get();
  curl_easy_setopt(curl, CURLOPT_SHARE, share);
  if (share == nullptr || cookie_file.empty()) return;
  // The shared store only lends its cookies; a handle sends and takes them
  // once its own cookie engine has run. Reading an empty file list turns
  // that on without reading anything, and clearing the list again leaves
  // nothing on the handle for a reset to lose (it would leak it); clearing
  // it also lets go of the store, so the share is attached once more.
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_COOKIELIST, "RELOAD");
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_SHARE, share);
}

}  // namespace skupix::http_detail
