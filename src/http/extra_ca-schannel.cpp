// SPDX-License-Identifier: MIT
#include "http/extra_ca.h"

namespace skupix {

// Schannel has no store to add to per connection: libcurl checks the
// server's chain against the certificates of the file itself (a PEM file),
// so while an extra CA file is set it is the one that counts.
void trust_extra_ca_file(CURL* curl, const std::string& ca_file) {
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
}

}  // namespace skupix
