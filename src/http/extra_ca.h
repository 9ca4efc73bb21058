// SPDX-License-Identifier: MIT
// An extra CA file for one handle's HTTPS connections, on the TLS library
// libcurl was built with.
#pragma once

#include <curl/curl.h>

#include <string>

namespace skupix {

// With OpenSSL the file's certificates join the system's store; with
// Schannel the file is handed to libcurl, which verifies the server
// against its certificates. ca_file must outlive the handle's transfers.
void trust_extra_ca_file(CURL* curl, const std::string& ca_file);

}  // namespace skupix
