#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/devices/detection/fiscal_net_scan.h"
#include "tests/support/loopback_ports.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Ipv4;

TAdapterAddressSource Adapters(std::vector<TAdapterAddress> AList) {
  return [AList] { return AList; };
}

std::vector<QString> Texts(const std::vector<TNetSubnet>& ASubnets) {
  std::vector<QString> out;
  for (const TNetSubnet& s : ASubnets) out.push_back(s.ToString());
  return out;
}

TNetSubnet Subnet(std::uint32_t AIp, std::uint32_t AMask) {
  TNetSubnet s;
  s.LocalIp = AIp;
  s.Mask = AMask;
  return s;
}

const TAdapterAddressSource kTwoNetworks = Adapters({
    {QStringLiteral("192.168.1.10"), QStringLiteral("255.255.255.0")},
    {QStringLiteral("192.168.1.11"), QStringLiteral("255.255.255.0")},
    {QStringLiteral("10.1.2.3"), QStringLiteral("255.0.0.0")},
});

TEST(NetSubnet, NetworkBroadcastPrefixAndText) {
  const TNetSubnet s = Subnet(Ipv4(192, 168, 1, 10), Ipv4(255, 255, 255, 0));
  EXPECT_EQ(s.Network(), Ipv4(192, 168, 1, 0));
  EXPECT_EQ(s.Broadcast(), Ipv4(192, 168, 1, 255));
  EXPECT_EQ(s.PrefixLength(), 24);
  EXPECT_EQ(s.ToString(), QStringLiteral("192.168.1.0/24"));
  // The leading ones only; a mask with a gap counts up to the gap.
  EXPECT_EQ(Subnet(1, 0).PrefixLength(), 0);
  EXPECT_EQ(Subnet(1, 0xFFFFFFFFu).PrefixLength(), 32);
  EXPECT_EQ(Subnet(1, Ipv4(255, 0, 255, 0)).PrefixLength(), 8);
  EXPECT_EQ(Subnet(Ipv4(10, 9, 8, 7), Ipv4(255, 255, 254, 0)).ToString(), QStringLiteral("10.9.8.0/23"));
}

TEST(NetScanText, IpToStrMostSignificantFirst) {
  EXPECT_EQ(TNetScan::IpToStr(0xC0A8010Au), QStringLiteral("192.168.1.10"));
  EXPECT_EQ(TNetScan::IpToStr(0), QStringLiteral("0.0.0.0"));
  EXPECT_EQ(TNetScan::IpToStr(0xFFFFFFFFu), QStringLiteral("255.255.255.255"));
}

TEST(NetScanText, TryParseIp) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t ip;
  };
  const Case cases[] = {
      {" 10.0.0.1 ", true, Ipv4(10, 0, 0, 1)},
      {"192.168.1.10", true, 0xC0A8010Au},
      {"255.255.255.255", true, 0xFFFFFFFFu},
      {"0.0.0.0", true, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"256.1.1.1", false, 0},
      {"a.b.c.d", false, 0},
      {"1..3.4", false, 0},
      {"1.2.3.-4", false, 0},
      {"1.2. 3.4", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t ip = 12345;
    EXPECT_EQ(TNetScan::TryParseIp(QString::fromLatin1(c.text), ip), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ip, c.ip) << c.text;
    }
  }
}

TEST(NetScanSubnets, NothingUsableGivesNoSubnet) {
  EXPECT_TRUE(TNetScan::GetLocalSubnets(Adapters({})).empty());
  EXPECT_TRUE(TNetScan::GetLocalSubnets(Adapters({
                                            {QStringLiteral("127.0.0.1"), QStringLiteral("255.0.0.0")},
                                            {QStringLiteral("169.254.3.4"), QStringLiteral("255.255.0.0")},
                                        }))
                  .empty());
  EXPECT_TRUE(TNetScan::GetLocalSubnets(TAdapterAddressSource()).empty());
}

TEST(NetScanSubnets, OnePerNetworkAndNeverWiderThanSixteenBits) {
  const auto subnets = TNetScan::GetLocalSubnets(kTwoNetworks);
  EXPECT_EQ(Texts(subnets), (std::vector<QString>{QStringLiteral("192.168.1.0/24"), QStringLiteral("10.1.0.0/16")}));
  ASSERT_EQ(subnets.size(), 2u);
  EXPECT_EQ(subnets[0].LocalIp, Ipv4(192, 168, 1, 10));  // the first address of the network kept
  EXPECT_EQ(subnets[1].LocalIp, Ipv4(10, 1, 2, 3));
  EXPECT_EQ(subnets[1].Mask, Ipv4(255, 255, 0, 0));
}

TEST(NetScanSubnets, UnusableEntriesAreSkipped) {
  const auto subnets = TNetScan::GetLocalSubnets(Adapters({
      {QStringLiteral("192.168.5.2"), QStringLiteral("0.0.0.0")},
      {QStringLiteral("192.168.6.x"), QStringLiteral("255.255.255.0")},
      {QStringLiteral("192.168.7.2"), QStringLiteral("255.255.255")},
      {QStringLiteral("0.0.0.0"), QStringLiteral("255.255.255.0")},
      {QStringLiteral("127.5.5.5"), QStringLiteral("255.255.255.0")},
      {QStringLiteral("169.254.9.9"), QStringLiteral("255.255.255.0")},
      {QStringLiteral("172.16.4.20"), QStringLiteral("255.255.252.0")},
  }));
  EXPECT_EQ(Texts(subnets), (std::vector<QString>{QStringLiteral("172.16.4.0/22")}));
}

TEST(NetScanSubnets, AdapterListOfThisMachineReadsAsDottedPairs) {
  // Reads the interfaces only; nothing is sent anywhere.
  for (const auto& [address, mask] : TNetScan::ReadAdapterAddresses()) {
    std::uint32_t ip = 0;
    EXPECT_TRUE(TNetScan::TryParseIp(address, ip)) << address.toStdString();
    EXPECT_TRUE(TNetScan::TryParseIp(mask, ip)) << mask.toStdString();
  }
  for (const TNetSubnet& s : TNetScan::GetLocalSubnets()) {
    EXPECT_NE(s.LocalIp >> 24, 127u);
    EXPECT_GE(s.PrefixLength(), 16);
  }
}

TEST(NetScanHosts, HostsOfTwoNetworks) {
  const auto hosts = TNetScan::HostsOf(TNetScan::GetLocalSubnets(kTwoNetworks));
  EXPECT_EQ(hosts.size(), 253u + 65533u);
  EXPECT_TRUE(std::is_sorted(hosts.begin(), hosts.end()));
  EXPECT_EQ(std::adjacent_find(hosts.begin(), hosts.end()), hosts.end());
  const auto has = [&](std::uint32_t ip) { return std::binary_search(hosts.begin(), hosts.end(), ip); };
  EXPECT_FALSE(has(Ipv4(192, 168, 1, 10)));
  EXPECT_FALSE(has(Ipv4(10, 1, 2, 3)));
  // A second address in a network already listed is not this computer's
  // LocalIp of any subnet: it stays.
  EXPECT_TRUE(has(Ipv4(192, 168, 1, 11)));
  EXPECT_FALSE(has(Ipv4(192, 168, 1, 0)));
  EXPECT_FALSE(has(Ipv4(192, 168, 1, 255)));
  EXPECT_FALSE(has(Ipv4(10, 1, 0, 0)));
  EXPECT_FALSE(has(Ipv4(10, 1, 255, 255)));
  EXPECT_EQ(hosts.front(), Ipv4(10, 1, 0, 1));
  EXPECT_EQ(hosts.back(), Ipv4(192, 168, 1, 254));
}

TEST(NetScanHosts, TinyAndOverlappingSubnets) {
  EXPECT_TRUE(TNetScan::HostsOf({Subnet(Ipv4(10, 0, 0, 4), 0xFFFFFFFEu)}).empty());  // /31
  EXPECT_TRUE(TNetScan::HostsOf({Subnet(Ipv4(10, 0, 0, 4), 0xFFFFFFFFu)}).empty());  // /32
  // A /30 has two hosts; the same network twice gives them once, without
  // either local address.
  EXPECT_EQ(TNetScan::HostsOf({Subnet(Ipv4(10, 0, 0, 5), 0xFFFFFFFCu)}), (std::vector<std::uint32_t>{Ipv4(10, 0, 0, 6)}));
  EXPECT_EQ(TNetScan::HostsOf({Subnet(Ipv4(10, 0, 0, 5), 0xFFFFFFFCu), Subnet(Ipv4(10, 0, 0, 6), 0xFFFFFFFCu)}),
            std::vector<std::uint32_t>{});
}

TEST(NetScanHosts, LimitTo24KeepsTheLocalAddress) {
  const auto limited = TNetScan::LimitTo24({Subnet(Ipv4(10, 1, 2, 3), Ipv4(255, 255, 0, 0)),
                                            Subnet(Ipv4(192, 168, 1, 10), Ipv4(255, 255, 255, 0)),
                                            Subnet(Ipv4(172, 16, 0, 20), Ipv4(255, 255, 255, 240))});
  EXPECT_EQ(Texts(limited), (std::vector<QString>{QStringLiteral("10.1.2.0/24"), QStringLiteral("192.168.1.0/24"),
                                                  QStringLiteral("172.16.0.16/28")}));
  EXPECT_EQ(limited[0].LocalIp, Ipv4(10, 1, 2, 3));
  EXPECT_EQ(TNetScan::HostsOf({limited[0]}).size(), 253u);
}

TEST(NetScanHosts, ExcludeHostsKeepsTheFirstListsOrder) {
  EXPECT_EQ(TNetScan::ExcludeHosts({9, 1, 7, 3, 5, 1}, {5, 2, 9}), (std::vector<std::uint32_t>{1, 7, 3, 1}));
  EXPECT_EQ(TNetScan::ExcludeHosts({4, 2}, {}), (std::vector<std::uint32_t>{4, 2}));
  EXPECT_TRUE(TNetScan::ExcludeHosts({}, {1}).empty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
