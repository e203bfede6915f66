#include "app/devices/detection/fiscal_net_scan.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>

#include "platform/tcp_socket.h"

namespace {

constexpr std::uint32_t kMask16 = 0xFFFF0000u;
constexpr std::uint32_t kMask24 = 0xFFFFFF00u;

QString DottedText(const sockaddr* AAddress) {
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(AAddress);
  if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return QString();
  return QString::fromLatin1(text);
}

// What the workers of one scan share.
struct TScanState {
  TScanState(const std::vector<std::uint32_t>& AHosts, int APort, int ATimeoutMs,
             const TNetScan::TCancelledFunc& ACancelled, const TNetScan::TProgressProc& AOnProgress)
      : Hosts(AHosts), Port(APort), TimeoutMs(ATimeoutMs), Cancelled(ACancelled), OnProgress(AOnProgress) {}

  const std::vector<std::uint32_t>& Hosts;
  int Port;
  int TimeoutMs;
  const TNetScan::TCancelledFunc& Cancelled;
  const TNetScan::TProgressProc& OnProgress;
  std::mutex Lock;
  std::vector<std::uint32_t> Open;
  std::atomic<std::size_t> NextIndex{0};
  std::atomic<int> Done{0};
  std::atomic<bool> Stop{false};
  std::exception_ptr Failure;  // the first callback exception, under Lock
};

void RunWorker(TScanState& AState) {
  try {
    for (;;) {
      if (AState.Stop.load()) return;
      if (AState.Cancelled && AState.Cancelled()) return;
      const std::size_t first = AState.NextIndex.fetch_add(TNetScan::kBatchSize);
      if (first >= AState.Hosts.size()) return;
      const int count = static_cast<int>(std::min<std::size_t>(TNetScan::kBatchSize, AState.Hosts.size() - first));
      TNetScan::ConnectBatch(AState.Hosts, first, count, AState.Lock, AState.Open, AState.TimeoutMs, AState.Port);
      const int done = AState.Done.fetch_add(count) + count;
      if (AState.OnProgress) AState.OnProgress(done);
    }
  } catch (...) {
    std::lock_guard guard(AState.Lock);
    if (!AState.Failure) AState.Failure = std::current_exception();
    AState.Stop.store(true);
  }
}

}  // namespace

// ---- subnets --------------------------------------------------------------------------

int TNetSubnet::PrefixLength() const {
  int bits = 0;
  for (std::uint32_t m = Mask; bits < 32 && (m & 0x80000000u) != 0; m <<= 1) ++bits;
  return bits;
}

QString TNetSubnet::ToString() const {
  return QStringLiteral("%1/%2").arg(TNetScan::IpToStr(Network())).arg(PrefixLength());
}

QString TNetScan::IpToStr(std::uint32_t AIp) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg((AIp >> 24) & 0xFF)
      .arg((AIp >> 16) & 0xFF)
      .arg((AIp >> 8) & 0xFF)
      .arg(AIp & 0xFF);
}

bool TNetScan::TryParseIp(const QString& AText, std::uint32_t& AIp) {
  const QStringList parts = AText.trimmed().split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  std::uint32_t value = 0;
  for (const QString& part : parts) {
    // Decimal digits only: no sign, no blanks inside, no other base.
    if (part.isEmpty()) return false;
    int byte = 0;
    for (const QChar c : part) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
      byte = byte * 10 + (c.unicode() - '0');
      if (byte > 255) return false;
    }
    value = (value << 8) | static_cast<std::uint32_t>(byte);
  }
  AIp = value;
  return true;
}

std::vector<TAdapterAddress> TNetScan::ReadAdapterAddresses() {
  std::vector<TAdapterAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr) continue;
    if (a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0) continue;
    out.emplace_back(DottedText(a->ifa_addr), DottedText(a->ifa_netmask));
  }
  ::freeifaddrs(list);
  return out;
}

std::vector<TNetSubnet> TNetScan::GetLocalSubnets() { return GetLocalSubnets(ReadAdapterAddresses); }

std::vector<TNetSubnet> TNetScan::GetLocalSubnets(const TAdapterAddressSource& ASource) {
  std::vector<TNetSubnet> out;
  if (!ASource) return out;
  for (const auto& [addressText, maskText] : ASource()) {
    TNetSubnet subnet;
    if (!TryParseIp(addressText, subnet.LocalIp) || !TryParseIp(maskText, subnet.Mask)) continue;
    if (subnet.LocalIp == 0 || subnet.Mask == 0) continue;
    if ((subnet.LocalIp >> 24) == 127) continue;          // loopback
    if ((subnet.LocalIp >> 16) == 0xA9FE) continue;       // link-local 169.254
    if (subnet.PrefixLength() < 16) subnet.Mask = kMask16;  // never wider than a /16
    const bool known = std::any_of(out.begin(), out.end(),
                                   [&](const TNetSubnet& s) { return s.Network() == subnet.Network(); });
    if (!known) out.push_back(subnet);
  }
  return out;
}

std::vector<TNetSubnet> TNetScan::LimitTo24(const std::vector<TNetSubnet>& ASubnets) {
  std::vector<TNetSubnet> out = ASubnets;
  for (TNetSubnet& s : out)
    if (s.PrefixLength() < 24) s.Mask = kMask24;
  return out;
}

std::vector<std::uint32_t> TNetScan::HostsOf(const std::vector<TNetSubnet>& ASubnets) {
  std::vector<std::uint32_t> local;
  local.reserve(ASubnets.size());
  for (const TNetSubnet& s : ASubnets) local.push_back(s.LocalIp);
  std::sort(local.begin(), local.end());

  std::vector<std::uint32_t> out;
  for (const TNetSubnet& s : ASubnets) {
    const std::uint32_t network = s.Network();
    const std::uint32_t broadcast = s.Broadcast();
    if (broadcast - network <= 1) continue;
    for (std::uint32_t ip = network + 1; ip < broadcast; ++ip)
      if (!std::binary_search(local.begin(), local.end(), ip)) out.push_back(ip);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::uint32_t> TNetScan::ExcludeHosts(const std::vector<std::uint32_t>& A,
                                                  const std::vector<std::uint32_t>& B) {
  std::vector<std::uint32_t> sorted = B;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::uint32_t> out;
  for (const std::uint32_t ip : A)
    if (!std::binary_search(sorted.begin(), sorted.end(), ip)) out.push_back(ip);
  return out;
}

// ---- the sweep ------------------------------------------------------------------------

int TNetScan::FitThreadsToFileLimit(int AThreadCount) {
  const int wished = std::max(AThreadCount, 1);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wished;
  const auto need = [](int AThreads) {
    return static_cast<rlim_t>(AThreads) * kBatchSize + static_cast<rlim_t>(kSpareDescriptors);
  };
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need(wished)) {
    const rlim_t raised =
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= need(wished)) ? need(wished) : limit.rlim_max;
    if (raised > limit.rlim_cur) {
      rlimit wanted = limit;
      wanted.rlim_cur = raised;
      if (::setrlimit(RLIMIT_NOFILE, &wanted) == 0) limit.rlim_cur = raised;
    }
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= need(wished)) return wished;
  const rlim_t room = limit.rlim_cur > static_cast<rlim_t>(kSpareDescriptors)
                          ? (limit.rlim_cur - static_cast<rlim_t>(kSpareDescriptors)) / kBatchSize
                          : 0;
  return static_cast<int>(std::clamp<rlim_t>(room, 1, static_cast<rlim_t>(wished)));
}

std::vector<std::uint32_t> TNetScan::FindOpenPort(const std::vector<std::uint32_t>& AHosts, int APort,
                                                  int ATimeoutMs, const TCancelledFunc& ACancelled,
                                                  const TProgressProc& AOnProgress, int AThreadCount) {
  if (AHosts.empty()) return {};
  if (APort < 1 || APort > 65535) return {};

  TScanState state(AHosts, APort, ATimeoutMs, ACancelled, AOnProgress);
  const int threadCount = FitThreadsToFileLimit(AThreadCount);
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(threadCount));
  std::exception_ptr startFailure;
  for (int i = 0; i < threadCount; ++i) {
    try {
      workers.emplace_back([&state] {
        ::pthread_setname_np(::pthread_self(), "NetScan");
        RunWorker(state);
      });
    } catch (...) {
      // Fewer workers still cover every host: they take work as they go.
      startFailure = std::current_exception();
      break;
    }
  }
  for (std::thread& t : workers) t.join();
  if (workers.empty() && startFailure) std::rethrow_exception(startFailure);
  if (state.Failure) std::rethrow_exception(state.Failure);

  std::vector<std::uint32_t> open = std::move(state.Open);
  std::sort(open.begin(), open.end());
  return open;
}

void TNetScan::ConnectBatch(const std::vector<std::uint32_t>& AHosts, std::size_t AFirst, int ACount,
                            std::mutex& ALock, std::vector<std::uint32_t>& AOpen, int ATimeoutMs, int APort) {
  struct TPending {
    int Fd;
    std::uint32_t Host;
  };
  std::vector<TPending> pending;
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(ACount, 0)),
                                                  AHosts.size() > AFirst ? AHosts.size() - AFirst : 0);
  pending.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t host = AHosts[AFirst + i];
    const int fd = platform::TcpSocket();
    if (fd < 0) continue;
    if (!platform::SetNonBlocking(fd, true)) {
      platform::CloseSocket(fd);
      continue;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(static_cast<std::uint16_t>(APort));
    const int result = platform::ConnectSocket(fd, address);
    if (result == 0 || result == platform::kWsaEwouldblock)
      pending.push_back({fd, host});
    else
      platform::CloseSocket(fd);
  }

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(ATimeoutMs, 0));
  std::vector<pollfd> polled;
  while (!pending.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    polled.clear();
    for (const TPending& p : pending) polled.push_back({p.Fd, POLLOUT, 0});
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 1) break;
    std::vector<TPending> still;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const short events = polled[i].revents;
      if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        platform::CloseSocket(pending[i].Fd);  // refused or failed
      } else if ((events & POLLOUT) != 0) {
        if (platform::PendingSocketError(pending[i].Fd) == 0) {
          std::lock_guard guard(ALock);
          AOpen.push_back(pending[i].Host);
        }
        platform::CloseSocket(pending[i].Fd);
      } else {
        still.push_back(pending[i]);
      }
    }
    pending.swap(still);
  }
  for (const TPending& p : pending) platform::CloseSocket(p.Fd);
}
