// SPDX-License-Identifier: MIT
// Throw-away self-signed certificates for local HTTPS servers (the sample
// shop, the tests). Made in memory at start-up; never a secret of the product.
#pragma once

#include <string>
#include <vector>

namespace skupix {

struct SelfSignedCert {
  std::string cert_pem;  // also the CA file a client trusts
  std::string key_pem;
  // Writes cert.pem and key.pem into dir (created when missing); false on failure.
  [[nodiscard]] bool write_to(const std::string& dir) const;
  mutable std::string cert_path;  // set by write_to
  mutable std::string key_path;   // set by write_to
};

// A certificate for 127.0.0.1, ::1, localhost and *.localhost, plus
// extra_dns_names; empty PEM texts when OpenSSL fails.
SelfSignedCert make_self_signed_cert(const std::vector<std::string>& extra_dns_names = {});

}  // namespace skupix
