// SPDX-License-Identifier: MIT
// curl/curl.h brings winsock2.h, which must come before windows.h.
#include <curl/curl.h>
#include <wincrypt.h>
#include <windows.h>
#include <ws2tcpip.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <cstring>
#include <memory>

#include "http/detail/extra_ca.h"

namespace skupix {

namespace {

struct UrlFree {
  void operator()(CURLU* p) const { curl_url_cleanup(p); }
};
struct CurlTextFree {
  void operator()(char* p) const { curl_free(p); }
};
struct CertFree {
  void operator()(const CERT_CONTEXT* p) const { CertFreeCertificateContext(p); }
};
struct LocalMemoryFree {
  void operator()(void* p) const { LocalFree(p); }
};

std::string url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK) return {};
  const std::unique_ptr<char, CurlTextFree> owned(value);
  return value != nullptr ? std::string(value) : std::string();
}

// The raw bytes of an https address's host when it is an IP address; empty
// for a host name, a plain http address or one that does not parse.
std::string https_ip_host(const std::string& address) {
  const std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return {};
  if (url_part(url.get(), CURLUPART_SCHEME) != "https") return {};
  std::string host = url_part(url.get(), CURLUPART_HOST);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return {};
    return std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
  }
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) != 1) return {};
  return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
}

}  // namespace

struct CaTrust::Impl {};

CaTrust::CaTrust() : impl_(std::make_unique<Impl>()) {}
CaTrust::~CaTrust() = default;

// Without an extra CA file Schannel verifies against Windows' own store,
// which the system keeps. Schannel has no store to add to per connection:
// libcurl checks the server's chain against the certificates of the file
// itself (a PEM file), so while an extra CA file is set it is the one that
// counts. libcurl then matches the host against the certificate's DNS names
// only, so a server reached by its IP address would never match; for such
// a host its own name check is off and extra_ca_host_matches looks for the
// address among the certificate's IP address entries instead. The chain is
// checked against the file either way.
ExtraCaHostCheck CaTrust::trust(CURL* curl, const std::string& ca_file, const std::string& url) {
  if (ca_file.empty()) return {};
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  ExtraCaHostCheck check{https_ip_host(url)};
  if (!check.address.empty()) curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  return check;
}

bool extra_ca_host_matches(CURL* curl, const ExtraCaHostCheck& check) {
  if (check.address.empty()) return true;
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr ||
      session->backend != CURLSSLBACKEND_SCHANNEL || session->internals == nullptr)
    return false;
  const CERT_CONTEXT* raw = nullptr;
  if (QueryContextAttributesA(static_cast<CtxtHandle*>(session->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) !=
          SEC_E_OK ||
      raw == nullptr)
    return false;
  const std::unique_ptr<const CERT_CONTEXT, CertFree> cert(raw);
  const CERT_INFO* info = cert->pCertInfo;
  const CERT_EXTENSION* ext = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (ext == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData, ext->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size) ||
      names == nullptr)
    return false;
  const std::unique_ptr<void, LocalMemoryFree> owned(names);
  for (DWORD i = 0; i < names->cAltEntry; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == check.address.size() &&
        std::memcmp(entry.IPAddress.pbData, check.address.data(), check.address.size()) == 0)
      return true;
  }
  return false;
}

}  // namespace skupix
