// SPDX-License-Identifier: MIT
#include "http/private_address.h"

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

}  // namespace skupix::http_detail
