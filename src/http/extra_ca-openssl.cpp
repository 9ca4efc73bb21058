// SPDX-License-Identifier: MIT
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <map>
#include <optional>

#include "http/detail/extra_ca.h"

namespace skupix {

namespace {

struct StoreFree {
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};

// An extra CA file, read on the first handshake that needs it.
struct CaFile {
  std::string path;
  bool read = false;
  std::unique_ptr<X509_STORE, StoreFree> certificates;  // empty when the file could not be read
};

// Adds the extra CA file's certificates to the store of a handshake, which
// libcurl then completes with the system's CAs (or replaces with the store
// it cached from an earlier handshake of this session, which holds them
// already).
CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
  auto* file = static_cast<CaFile*>(user);
  if (!file->read) {
    file->read = true;
    // Only a regular file is loaded: reading a FIFO or a device would hold
    // the handshake for as long as no writer comes.
    struct stat info {};
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (store && ::stat(file->path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        X509_STORE_load_file(store.get(), file->path.c_str()) == 1)
      file->certificates = std::move(store);
  }
  X509_STORE* target = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!file->certificates || target == nullptr) return CURLE_SSL_CACERT_BADFILE;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(file->certificates.get());
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
    if (X509* cert = X509_OBJECT_get0_X509(object)) {
      X509_STORE_add_cert(target, cert);
    } else if (X509_CRL* crl = X509_OBJECT_get0_X509_CRL(object)) {
      X509_STORE_add_crl(target, crl);
    }
  }
  return CURLE_OK;
}

}  // namespace

struct CaTrust::Impl {
  // The extra CA file of the session's first request; the handles that
  // trust it share libcurl's cached store.
  std::optional<std::string> shared_setting;
  std::map<std::string, CaFile> files;
};

CaTrust::CaTrust() : impl_(std::make_unique<Impl>()) {}
CaTrust::~CaTrust() = default;

// libcurl checks the server's name itself, IP addresses included.
ExtraCaHostCheck CaTrust::trust(CURL* curl, const std::string& ca_file, const std::string&) {
  Impl& d = *impl_;
  if (!d.shared_setting) d.shared_setting = ca_file;
  // libcurl keeps the store it built only for a handle without a CA folder
  // (the system's built-in one), from the system's bundle file alone. With
  // the folder left in place, a handle of another setting builds its own
  // store and never takes a connection verified under the shared one.
  if (ca_file == *d.shared_setting) curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  if (!ca_file.empty()) {
    CaFile& file = d.files[ca_file];
    file.path = ca_file;
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &file);
  }
  return {};
}

bool extra_ca_host_matches(CURL*, const ExtraCaHostCheck&) { return true; }

}  // namespace skupix
