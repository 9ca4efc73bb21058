// SPDX-License-Identifier: MIT
#include "http/detail/private_address.h"

#include <string>

#include "http/address_reach.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace skupix::http_detail {

namespace {

// Sorts addresses by how far they reach (private, documentation or public) and decides from that
// which connections are allowed. Socket addresses and text are reduced to network-order bytes and
// end in reach_of_ipv4 or reach_of_ipv6, and the latter passes IPv6 forms that embed an IPv4
// address back to the former. may_connect then compares two such results. The functions keep no
// state, and the skupix namespace offers thin wrappers over the byte and text forms.
bool all_zero(const unsigned char* b, int from, int to) {
  for (int i = from; i < to; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

}  // namespace

AddressReach reach_of_ipv4(const unsigned char* b) {
  const bool is_private = b[0] == 0 ||                                // 0/8, "this network"
                          b[0] == 10 ||                               // 10/8
                          (b[0] == 100 && (b[1] & 0xC0) == 64) ||     // 100.64/10, shared address space
                          b[0] == 127 ||                              // loopback
                          (b[0] == 169 && b[1] == 254) ||             // link-local
                          (b[0] == 172 && (b[1] & 0xF0) == 16) ||     // 172.16/12
                          (b[0] == 192 && b[1] == 0 && b[2] == 0) ||  // 192.0.0/24, protocol assignments
                          (b[0] == 192 && b[1] == 168) ||             // 192.168/16
                          (b[0] == 198 && (b[1] & 0xFE) == 18) ||     // 198.18/15, benchmarking
                          b[0] >= 224;  // multicast 224/4, reserved 240/4 and the broadcast address
  if (is_private) return AddressReach::Private;
  const bool documentation = (b[0] == 192 && b[1] == 0 && b[2] == 2) ||     // TEST-NET-1
                             (b[0] == 198 && b[1] == 51 && b[2] == 100) ||  // TEST-NET-2
                             (b[0] == 203 && b[1] == 0 && b[2] == 113);     // TEST-NET-3
  return documentation ? AddressReach::Documentation : AddressReach::Public;
}

AddressReach reach_of_ipv6(const unsigned char* b) {
  // ::ffff:a.b.c.d (mapped) and ::ffff:0:a.b.c.d (translated).
  if (all_zero(b, 0, 8) && ((b[8] == 0 && b[9] == 0 && b[10] == 0xFF && b[11] == 0xFF) ||
                            (b[8] == 0xFF && b[9] == 0xFF && b[10] == 0 && b[11] == 0)))
    return reach_of_ipv4(b + 12);
  // 64:ff9b::/96, the NAT64 prefix of the whole Internet.
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B && all_zero(b, 4, 12)) return reach_of_ipv4(b + 12);
  // 2002::/16, 6to4: the IPv4 address follows the prefix.
  if (b[0] == 0x20 && b[1] == 0x02) return reach_of_ipv4(b + 2);
  // Only 2000::/3 is global unicast; the rest (unspecified, loopback, the
  // deprecated IPv4-compatible form, local-use NAT64, discard, unique-local,
  // link-local, site-local, multicast, reserved) reaches no further.
  if ((b[0] & 0xE0) != 0x20) return AddressReach::Private;
  // Two full bytes and the upper seven bits of the third make the 23-bit prefix. 2001:db8:: has
  // 0x0D as its third byte, so it passes on to the documentation test.
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] < 0x02) {  // 2001::/23, IETF protocol assignments
    // The first case admits just 2001:1::1 and 2001:1::2; all_zero stops before byte 15, which is
    // compared separately.
    const bool global_exception = (b[2] == 0x00 && b[3] == 0x01 && all_zero(b, 4, 15) && (b[15] == 1 || b[15] == 2)) ||
                                  (b[2] == 0x00 && b[3] == 0x03) ||                                  // 2001:3::/32
                                  (b[2] == 0x00 && b[3] == 0x04 && b[4] == 0x01 && b[5] == 0x12) ||  // 2001:4:112::/48
                                  (b[2] == 0x00 && (b[3] & 0xF0) == 0x20) ||                         // 2001:20::/28
                                  (b[2] == 0x00 && (b[3] & 0xF0) == 0x30);                           // 2001:30::/28
    return global_exception ? AddressReach::Public : AddressReach::Private;
  }
  // For 3fff::/20 the upper half of the third byte must be zero: 3fff:fff:: is documentation,
  // 3fff:1000:: is not.
  const bool documentation = (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) ||  // 2001:db8::/32
                             (b[0] == 0x3F && b[1] == 0xFF && (b[2] & 0xF0) == 0);              // 3fff::/20
  return documentation ? AddressReach::Documentation : AddressReach::Public;
}

AddressReach reach_of(const curl_sockaddr& address) {
  if (address.family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address.addr);
    return reach_of_ipv4(reinterpret_cast<const unsigned char*>(&in.sin_addr));
  }
  if (address.family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address.addr);
    return reach_of_ipv6(reinterpret_cast<const unsigned char*>(&in6.sin6_addr));
  }
  return AddressReach::Private;  // no network address at all
}

// Text that parses as neither family, such as a host name or a bracketed IPv6 address, counts as
// private.
AddressReach reach_of_text(const char* text) {
  unsigned char bytes[16] = {};
  if (::inet_pton(AF_INET, text, bytes) == 1) return reach_of_ipv4(bytes);
  if (::inet_pton(AF_INET6, text, bytes) == 1) return reach_of_ipv6(bytes);
  return AddressReach::Private;
}

// A private origin may connect anywhere; any other only to addresses of at least its own reach.
// The comparison rests on the order of AddressReach's enumerators, so reordering them changes what
// is allowed.
bool may_connect(AddressReach named_by, AddressReach address) {
  return named_by == AddressReach::Private || address >= named_by;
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

namespace skupix {

AddressReach ipv4_reach(const unsigned char* bytes) { return http_detail::reach_of_ipv4(bytes); }
AddressReach ipv6_reach(const unsigned char* bytes) { return http_detail::reach_of_ipv6(bytes); }
// inet_pton needs a terminated string, which a string_view does not promise, hence the copy; it
// lives until the call returns.
AddressReach address_text_reach(std::string_view text) { return http_detail::reach_of_text(std::string(text).c_str()); }

}  // namespace skupix
