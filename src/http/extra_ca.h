// SPDX-License-Identifier: MIT
// An extra CA file for one handle's HTTPS connections, on the TLS library
// libcurl was built with.
#pragma once

#include <curl/curl.h>

#include <string>

namespace skupix {

// A check of the server's name that the TLS library leaves to
// extra_ca_host_matches once the connection stands.
struct ExtraCaHostCheck {
  std::string address;  // raw bytes (4 or 16) of the IP address the certificate must name; empty: nothing left
};

// With OpenSSL the file's certificates join the system's store; with
// Schannel the file is handed to libcurl, which verifies the server
// against its certificates. ca_file must outlive the handle's transfers;
// url is the address the handle is about to request.
ExtraCaHostCheck trust_extra_ca_file(CURL* curl, const std::string& ca_file, const std::string& url);

// After the handshake, before the request goes out: whether the server's
// certificate names check.address (always true when there is nothing to
// check).
bool extra_ca_host_matches(CURL* curl, const ExtraCaHostCheck& check);

}  // namespace skupix
