#pragma once
// The computer's local IPv4 networks, their host lists, and a fast parallel
// sweep of a host list for one open TCP port. The network search of device
// detection uses it to find the few hosts worth a real device probe; it
// knows nothing of fiscal devices.
//
// Addresses are 32-bit numbers in host order: a.b.c.d is
// a * 2^24 + b * 2^16 + c * 2^8 + d, so numeric order is address order.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// One network of this computer: one of its addresses and that address's
// mask.
struct TNetSubnet {
  std::uint32_t LocalIp = 0;
  std::uint32_t Mask = 0;

  std::uint32_t Network() const { return LocalIp & Mask; }
  std::uint32_t Broadcast() const { return Network() | ~Mask; }
  // The leading one bits of the mask.
  int PrefixLength() const;
  // "192.168.1.0/24".
  QString ToString() const;
};

// One IPv4 address of an interface and its mask, as dotted texts.
using TAdapterAddress = std::pair<QString, QString>;
// Gives the machine's IPv4 addresses and masks in the system's order.
using TAdapterAddressSource = std::function<std::vector<TAdapterAddress>()>;

class TNetScan {
 public:
  // Hosts a worker takes at a time, each with a socket of its own.
  static constexpr int kBatchSize = 64;
  // Descriptors kept free for the rest of the program besides the sockets
  // of the scan.
  static constexpr int kSpareDescriptors = 256;

  // "a.b.c.d", most significant byte first.
  static QString IpToStr(std::uint32_t AIp);
  // Blanks around it allowed; exactly four dot-separated decimal parts,
  // each 0..255. False for anything else (AIp then not to be used).
  static bool TryParseIp(const QString& AText, std::uint32_t& AIp);

  // The IPv4 addresses of the interfaces that are up, with their masks, in
  // the order getifaddrs lists them.
  static std::vector<TAdapterAddress> ReadAdapterAddresses();
  // The local networks: entries whose address or mask does not parse or is
  // 0, loopback (127.x) and link-local (169.254.x) addresses are skipped;
  // a mask wider than /16 is narrowed to /16; one subnet per network, the
  // first address found for it kept.
  static std::vector<TNetSubnet> GetLocalSubnets();
  static std::vector<TNetSubnet> GetLocalSubnets(const TAdapterAddressSource& ASource);

  // A copy with every mask wider than /24 set to 255.255.255.0.
  static std::vector<TNetSubnet> LimitTo24(const std::vector<TNetSubnet>& ASubnets);
  // Every host address of the subnets (network and broadcast addresses
  // left out, and the LocalIp of every given subnet), sorted, no
  // duplicates. A /31 or /32 gives none.
  static std::vector<std::uint32_t> HostsOf(const std::vector<TNetSubnet>& ASubnets);
  // The elements of A not in B, in A's order.
  static std::vector<std::uint32_t> ExcludeHosts(const std::vector<std::uint32_t>& A,
                                                 const std::vector<std::uint32_t>& B);

  using TCancelledFunc = std::function<bool()>;
  using TProgressProc = std::function<void(int ADone)>;
  // The hosts among AHosts on which APort accepted a connection within
  // ATimeoutMs, sorted ascending. Nothing is ever sent. AThreadCount
  // workers (at least one) take kBatchSize hosts at a time; ACancelled is
  // asked before each batch and AOnProgress told the hosts done after it,
  // both on the worker threads, and both may be empty. A cancelled scan
  // ends once the batches under way end, each within ATimeoutMs. Blocks
  // until every worker has ended.
  //
  // Before the workers start, the soft limit of open files is raised
  // (toward the hard limit) so that threads * kBatchSize +
  // kSpareDescriptors descriptors fit; when the hard limit is lower, as
  // many threads run as fit, at least one. A port outside 1..65535 finds
  // nothing. An exception thrown by a callback stops the scan and reaches
  // the caller once every worker has ended.
  static std::vector<std::uint32_t> FindOpenPort(const std::vector<std::uint32_t>& AHosts, int APort,
                                                 int ATimeoutMs, const TCancelledFunc& ACancelled,
                                                 const TProgressProc& AOnProgress, int AThreadCount);

  // One batch of FindOpenPort: ACount (1..kBatchSize) hosts from AFirst,
  // connected to at once without blocking, all sharing one deadline
  // ATimeoutMs away. A host whose connection completed without error is
  // appended to AOpen under ALock; every socket is closed before the return.
  static void ConnectBatch(const std::vector<std::uint32_t>& AHosts, std::size_t AFirst, int ACount,
                           std::mutex& ALock, std::vector<std::uint32_t>& AOpen, int ATimeoutMs, int APort);

  // The worker count that fits the open-file limit for AThreadCount
  // wished, after raising the soft limit as far as needed and allowed.
  static int FitThreadsToFileLimit(int AThreadCount);
};
