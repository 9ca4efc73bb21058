// SPDX-License-Identifier: MIT
// How far an address reaches, for the rule that keeps a page on the public
// network from making the program connect to this host or its network.
// Internal to the HTTP room.
#pragma once

#include <curl/curl.h>

#include "http/http_request.h"

namespace skupix::http_detail {

// Four bytes of an IPv4 address, sixteen of an IPv6 one, in network order.
// Every range that is not globally reachable is Private: this network,
// loopback, the private and shared (carrier-grade NAT) ranges, link-local,
// the IETF protocol assignments, benchmarking, reserved, multicast and
// broadcast, unique-local and site-local IPv6, and every IPv6 address
// outside the global unicast space. The IPv6 forms that carry an IPv4
// address (mapped, translated, NAT64, 6to4) reach where that address does.
AddressReach reach_of_ipv4(const unsigned char* bytes);
AddressReach reach_of_ipv6(const unsigned char* bytes);

// The address libcurl is about to connect to; Private for anything that is
// no IP address.
AddressReach reach_of(const curl_sockaddr& address);
// An address in text form, as CURLINFO_PRIMARY_IP gives it; Private for a
// text that is no address.
AddressReach reach_of_text(const char* text);

// Whether a request that a page of that reach directs may connect to an
// address of this reach: anything from a private page, nothing private from
// a documentation address, only public addresses from a public page.
bool may_connect(AddressReach named_by, AddressReach address);

// A socket for the address, as libcurl would make it.
curl_socket_t open_socket(const curl_sockaddr& address);

}  // namespace skupix::http_detail
