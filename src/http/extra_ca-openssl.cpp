// SPDX-License-Identifier: MIT
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include "http/extra_ca.h"

namespace skupix {

namespace {

// Adds the extra CA file to the store libcurl filled with the system's CAs.
CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  // Only a regular file is loaded: reading a FIFO or a device would hold the
  // handshake for as long as no writer comes.
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr || X509_STORE_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

// libcurl checks the server's name itself, IP addresses included.
ExtraCaHostCheck trust_extra_ca_file(CURL* curl, const std::string& ca_file, const std::string&) {
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &ca_file);
  return {};
}

bool extra_ca_host_matches(CURL*, const ExtraCaHostCheck&) { return true; }

}  // namespace skupix
