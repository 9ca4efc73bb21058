// SPDX-License-Identifier: MIT
#include "http/private_address.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace skupix::http_detail {

bool is_private_ipv4(const unsigned char* b) {
  return b[0] == 0 ||                             // 0.0.0.0/8, "this network"
         b[0] == 127 ||                           // loopback
         b[0] == 10 ||                            // 10/8
         (b[0] == 172 && (b[1] & 0xF0) == 16) ||  // 172.16/12
         (b[0] == 192 && b[1] == 168) ||          // 192.168/16
         (b[0] == 169 && b[1] == 254);            // link-local
}

bool is_private_ipv6(const unsigned char* b) {
  bool zero_prefix = true;  // the first 80 bits
  for (int i = 0; i < 10; ++i) zero_prefix = zero_prefix && b[i] == 0;
  if (zero_prefix && b[10] == 0xFF && b[11] == 0xFF) return is_private_ipv4(b + 12);  // IPv4-mapped
  bool zero_head = zero_prefix && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0;
  if (zero_head && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  if ((b[0] & 0xFE) == 0xFC) return true;                    // fc00::/7, unique-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;    // fe80::/10, link-local
  return false;
}

bool is_private_address(const curl_sockaddr& address) {
  if (address.family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address.addr);
    return is_private_ipv4(reinterpret_cast<const unsigned char*>(&in.sin_addr));
  }
  if (address.family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address.addr);
    return is_private_ipv6(reinterpret_cast<const unsigned char*>(&in6.sin6_addr));
  }
  return true;  // no network address at all
}

bool is_private_address_text(const char* text) {
  unsigned char bytes[16] = {};
  if (::inet_pton(AF_INET, text, bytes) == 1) return is_private_ipv4(bytes);
  if (::inet_pton(AF_INET6, text, bytes) == 1) return is_private_ipv6(bytes);
  return false;
}

curl_socket_t open_socket(const curl_sockaddr& address) {
#ifdef SOCK_CLOEXEC
  // Not inherited by programs this process starts.
  return ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
#else
  return ::socket(address.family, address.socktype, address.protocol);
#endif
}

}  // namespace skupix::http_detail
