// SPDX-License-Identifier: MIT
// How far an IP address reaches (AddressReach in http/http_request.h), for
// other rooms that apply the same private-network rule as the HTTP room: a
// browser's requests, for one.
#pragma once

#include <string_view>

#include "http/http_request.h"

namespace skupix {

// Four bytes of an IPv4 address, sixteen of an IPv6 one, in network order.
AddressReach ipv4_reach(const unsigned char* bytes);
AddressReach ipv6_reach(const unsigned char* bytes);
// An address in text form ("127.0.0.1", "::1"); Private for a text that is
// no address.
AddressReach address_text_reach(std::string_view text);

}  // namespace skupix
