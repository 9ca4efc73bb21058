// SPDX-License-Identifier: MIT
// The certificate store of a session's HTTPS connections, and an extra CA
// file trusted besides the system's, on the TLS library libcurl was built
// with. Internal to the HTTP room.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace skupix {

// A check of the server's name that the TLS library leaves to
// extra_ca_host_matches once the connection stands.
struct ExtraCaHostCheck {
  std::string address;  // raw bytes (4 or 16) of the IP address the certificate must name; empty: nothing left
};

// The trust of one session's handles, all on one thread. With OpenSSL the
// system's store is read once per libcurl multi handle and kept (libcurl's
// CA cache), the extra CA file once per session, and its certificates join
// the system's in every handshake; a handle whose extra CA file is not the
// one the session first saw gets a store of its own, so no certificate
// crosses between settings. With Schannel the file is handed to libcurl,
// which verifies the server against its certificates.
class CaTrust {
 public:
  CaTrust();
  ~CaTrust();
  CaTrust(const CaTrust&) = delete;
  CaTrust& operator=(const CaTrust&) = delete;

  // Sets the handle up for a request to url that trusts ca_file (a native
  // path; empty: the system's store alone) besides the system's store.
  ExtraCaHostCheck trust(CURL* curl, const std::string& ca_file, const std::string& url);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// After the handshake, before the request goes out: whether the server's
// certificate names check.address (always true when there is nothing to
// check).
bool extra_ca_host_matches(CURL* curl, const ExtraCaHostCheck& check);

}  // namespace skupix
