// SPDX-License-Identifier: MIT
// The addresses a page on the public network may not make the program
// connect to: loopback, private (RFC 1918 and unique-local IPv6),
// link-local and unspecified. Internal to the HTTP room.
#pragma once

#include <curl/curl.h>

namespace skupix::http_detail {

// Four bytes of an IPv4 address, sixteen of an IPv6 one, in network order.
bool is_private_ipv4(const unsigned char* bytes);
bool is_private_ipv6(const unsigned char* bytes);

// The address libcurl is about to connect to.
bool is_private_address(const curl_sockaddr& address);
// An address in text form, as CURLINFO_PRIMARY_IP gives it; false for a
// text that is no address.
bool is_private_address_text(const char* text);
// A socket for the address, as libcurl would make it.
curl_socket_t open_socket(const curl_sockaddr& address);

}  // namespace skupix::http_detail
