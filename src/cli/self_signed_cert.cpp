// SPDX-License-Identifier: MIT
#include "cli/self_signed_cert.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace skupix {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct ExtFree {
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, ExtFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return n > 0 && data != nullptr ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

// Adds one v3 extension written in OpenSSL's configuration syntax.
bool add_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// Whether both halves of the certificate's P-256 signature take all of their
// 32 bytes. About one signature in 128 has a shorter r or s, which wine's
// crypt32 does not verify (it reports the signature as invalid).
bool full_length_signature(const X509* cert) {
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, cert);
  if (signature == nullptr) return false;
  const unsigned char* der = ASN1_STRING_get0_data(signature);
  const std::unique_ptr<ECDSA_SIG, EcdsaSigFree> sig(d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(signature)));
  if (!sig) return false;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  return BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
}

bool write_whole_file(const std::filesystem::path& path, const std::string& data, bool private_file) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
#ifndef _WIN32
  // Windows keeps a user's temporary folder to that user already.
  if (private_file) ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
#else
  (void)private_file;
#endif
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

SelfSignedCert make_self_signed_cert(const std::vector<std::string>& extra_dns_names) {
  SelfSignedCert result;
  PkeyPtr key(EVP_EC_gen("P-256"));
  X509Ptr cert(X509_new());
  if (!key || !cert) return result;

  // A random positive 128-bit serial, so repeated test runs never collide.
  unsigned char serial_bytes[16];
  if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) return result;
  serial_bytes[0] &= 0x7F;
  BnPtr serial(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
  if (!serial || BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) return result;

  if (X509_set_version(cert.get(), X509_VERSION_3) != 1) return result;
  // Valid from an hour ago, so a clock slightly behind still accepts it.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600L) == nullptr) return result;
  if (X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600) == nullptr) return result;
  if (X509_set_pubkey(cert.get(), key.get()) != 1) return result;

  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto add_name = [name](const char* field, const char* value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value), -1, -1,
                                      0) == 1;
  };
  if (!add_name("O", "skupix local server") || !add_name("CN", "127.0.0.1")) return result;
  if (X509_set_issuer_name(cert.get(), name) != 1) return result;

  std::string san = "IP:127.0.0.1,IP:::1,DNS:localhost,DNS:*.localhost";
  for (const auto& dns : extra_dns_names) {
    // A comma would start another entry of the configuration text.
    if (dns.empty() || dns.find(',') != std::string::npos) continue;
    san += ",DNS:" + dns;
  }
  if (!add_extension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !add_extension(cert.get(), NID_ext_key_usage, "serverAuth") ||
      !add_extension(cert.get(), NID_subject_key_identifier, "hash") ||
      !add_extension(cert.get(), NID_subject_alt_name, san))
    return result;

  // Each signature takes a new random nonce, so signing again soon gives
  // one that every client verifies.
  bool signed_in_full = false;
  for (int attempt = 0; attempt < 64 && !signed_in_full; ++attempt) {
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return result;
    signed_in_full = full_length_signature(cert.get());
  }
  if (!signed_in_full) return result;

  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || !key_bio) return result;
  if (PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1) return result;
  if (PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) return result;
  result.cert_pem = bio_text(cert_bio.get());
  result.key_pem = bio_text(key_bio.get());
  if (result.cert_pem.empty() || result.key_pem.empty()) {
    result.cert_pem.clear();
    result.key_pem.clear();
  }
  return result;
}

bool SelfSignedCert::write_to(const std::string& dir) const {
  if (cert_pem.empty() || key_pem.empty()) return false;
  std::error_code ec;
  const std::filesystem::path folder(dir);
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  const auto cert_file = folder / "cert.pem";
  const auto key_file = folder / "key.pem";
  // The key is readable by its owner only.
  if (!write_whole_file(cert_file, cert_pem, false) || !write_whole_file(key_file, key_pem, true)) return false;
  cert_path = cert_file.string();
  key_path = key_file.string();
  return true;
}

}  // namespace skupix
