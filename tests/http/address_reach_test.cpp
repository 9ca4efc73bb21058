// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "http/detail/private_address.h"

namespace skupix::http_detail {
namespace {

// Checks how address text is sorted into one of three reaches, and which reaches a page may then
// connect to. The first test feeds literal addresses to reach_of_text; the second runs
// may_connect, page first and target second, over every pair of those reaches. P, D and G keep the
// table rows short, and the tests share no other state.
constexpr AddressReach P = AddressReach::Private;
constexpr AddressReach D = AddressReach::Documentation;
constexpr AddressReach G = AddressReach::Public;

TEST(AddressReach, SpecialRangesAndTheIpv4InsideIpv6Forms) {
  const struct {
    const char* address;
    AddressReach reach;
  } cases[] = {
      // IPv4: the edges of each range that is not globally reachable.
      {"0.0.0.0", P},
      {"0.255.255.255", P},
      {"1.0.0.0", G},
      {"9.255.255.255", G},
      {"10.0.0.0", P},
      {"10.255.255.255", P},
      {"11.0.0.0", G},
      {"100.63.255.255", G},
      {"100.64.0.0", P},
      {"100.100.100.200", P},
      {"100.127.255.255", P},
      {"100.128.0.0", G},
      {"127.0.0.1", P},
      {"169.254.169.254", P},
      {"169.255.0.0", G},
      {"172.15.255.255", G},
      {"172.16.0.0", P},
      {"172.31.255.255", P},
      {"172.32.0.0", G},
      {"192.0.0.0", P},
      {"192.0.0.192", P},
      {"192.0.1.0", G},
      {"192.0.2.1", D},
      {"192.168.1.1", P},
      {"198.17.255.255", G},
      {"198.18.0.1", P},
      {"198.19.255.255", P},
      {"198.20.0.0", G},
      {"198.51.100.7", D},
      {"203.0.113.10", D},
      {"203.0.114.0", G},
      {"223.255.255.255", G},
      {"224.0.0.1", P},
      {"239.255.255.255", P},
      {"240.0.0.1", P},
      {"255.255.255.255", P},
      {"8.8.8.8", G},
      // IPv6.
      {"::", P},
      {"::1", P},
      {"::10.0.0.1", P},
      {"100::1", P},
      {"fc00::1", P},
      {"fd12::1", P},
      {"fe80::1", P},
      {"fec0::1", P},
      {"feff::1", P},
      {"ff02::1", P},
      {"5f00::1", P},
      {"1fff::1", P},
      {"4000::1", P},
      {"2001::1", P},
      {"2001:2::1", P},
      {"2001:1ff::1", P},
      {"2001:1::1", G},
      {"2001:1::3", P},
      {"2001:3::1", G},
      {"2001:4:112::1", G},
      {"2001:20::1", G},
      {"2001:30::1", G},
      {"2001:200::1", G},
      {"2001:db8::1", D},
      {"3fff::1", D},
      {"3fff:fff::1", D},
      {"3fff:1000::1", G},
      {"2a00:1450::1", G},
      // The forms that carry an IPv4 address reach where it does.
      {"::ffff:8.8.8.8", G},
      {"::ffff:10.0.0.1", P},
      {"::ffff:0:a9fe:a9fe", P},
      {"::ffff:0:808:808", G},
      {"::ffff:203.0.113.10", D},
      {"64:ff9b::a9fe:a9fe", P},
      {"64:ff9b::808:808", G},
      {"64:ff9b::cb00:710a", D},
      {"64:ff9b:1::808:808", P},
      {"2002:a9fe:a9fe::1", P},
      {"2002:808:808::1", G},
      {"2002:c000:201::1", D},
      // Not an address at all.
      {"", P},
      {"localhost", P},
      {"1.2.3", P},
  };
  for (const auto& c : cases) EXPECT_EQ(reach_of_text(c.address), c.reach) << c.address;
}

TEST(AddressReach, APageReachesNoAddressCloserThanItsOwn) {
  const AddressReach all[] = {P, D, G};
  for (const AddressReach page : all) {
    for (const AddressReach target : all) {
      // A private page may reach all three, a documentation page all but private, and a public
      // page only public. That allows six of the nine pairs; D to P, G to P and G to D are
      // refused.
      const bool expected = page == P || (page == D && target != P) || (page == G && target == G);
      EXPECT_EQ(may_connect(page, target), expected) << static_cast<int>(page) << " to " << static_cast<int>(target);
    }
  }
}

}  // namespace
}  // namespace skupix::http_detail
