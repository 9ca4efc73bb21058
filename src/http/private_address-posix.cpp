// SPDX-License-Identifier: MIT
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "http/private_address.h"

namespace skupix::http_detail {

// Tells whether an address, in libcurl's binary form or as text, is private, and opens sockets for
// libcurl's addresses. Both checks hand the raw network-order bytes to is_private_ipv4 or
// is_private_ipv6, which hold the ranges.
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
  // Setting close-on-exec while creating the socket leaves no gap in which another thread could
  // start a program that inherits it.
  return ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
}

}  // namespace skupix::http_detail
