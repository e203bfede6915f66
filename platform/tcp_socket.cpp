#include "platform/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct ErrnoPair {
  int err;
  int winsock;
};

// errno ↔ Winsock, one errno per row; the first row of a Winsock number gives
// its words.
constexpr ErrnoPair kErrnoTable[] = {
    {EINTR, kWsaEintr},
    {EBADF, kWsaEbadf},
    {EACCES, kWsaEacces},
    {EPERM, kWsaEacces},
    {EFAULT, kWsaEfault},
    {EINVAL, kWsaEinval},
    {EMFILE, kWsaEmfile},
    {ENFILE, kWsaEmfile},
    {EAGAIN, kWsaEwouldblock},
    {EINPROGRESS, kWsaEinprogress},
    {EALREADY, kWsaEalready},
    {ENOTSOCK, kWsaEnotsock},
    {EMSGSIZE, kWsaEmsgsize},
    {EPROTONOSUPPORT, kWsaEprotonosupport},
    {ESOCKTNOSUPPORT, kWsaEsocktnosupport},
    {EOPNOTSUPP, kWsaEopnotsupp},
    {EAFNOSUPPORT, kWsaEafnosupport},
    {EADDRINUSE, kWsaEaddrinuse},
    {EADDRNOTAVAIL, kWsaEaddrnotavail},
    {ENETDOWN, kWsaEnetdown},
    {ENETUNREACH, kWsaEnetunreach},
    {ENETRESET, kWsaEnetreset},
    {ECONNABORTED, kWsaEconnaborted},
    {ECONNRESET, kWsaEconnreset},
    {EPIPE, kWsaEconnreset},
    {ENOBUFS, kWsaEnobufs},
    {ENOMEM, kWsaEnobufs},
    {EISCONN, kWsaEisconn},
    {ENOTCONN, kWsaEnotconn},
    {ESHUTDOWN, kWsaEshutdown},
    {ETIMEDOUT, kWsaEtimedout},
    {ECONNREFUSED, kWsaEconnrefused},
    {EHOSTDOWN, kWsaEhostdown},
    {EHOSTUNREACH, kWsaEhostunreach},
};

thread_local int tLastSocketError = 0;

int Fail(int err) {
  tLastSocketError = WinsockErrorFromErrno(err);
  return tLastSocketError;
}

int SystemResolver(const char* host, const char* port, std::vector<sockaddr_in>& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host, port, &hints, &list);
  if (rc != 0) return rc;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in address{};
      std::memcpy(&address, ai->ai_addr, sizeof address);
      out.push_back(address);
    }
  }
  ::freeaddrinfo(list);
  return 0;
}

std::mutex gResolverMutex;
ResolverFunction gResolverOverride;

using Clock = std::chrono::steady_clock;

WaitResult Wait(int fd, short events, int timeoutMs) {
  if (timeoutMs < 0) timeoutMs = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (rc > 0) {
      if (p.revents & POLLNVAL) {
        Fail(EBADF);
        return WaitResult::Failed;
      }
      return WaitResult::Ready;
    }
    if (rc == 0) return WaitResult::TimedOut;
    if (errno != EINTR) {
      Fail(errno);
      return WaitResult::Failed;
    }
  }
}

}  // namespace

int WinsockErrorFromErrno(int err) {
  if (err == 0) return 0;
  for (const auto& row : kErrnoTable) {
    if (row.err == err) return row.winsock;
  }
  return kWsaSyscallFailure;
}

int WinsockErrorFromResolver(int eai, int err) {
  switch (eai) {
    case 0:
      return 0;
    case EAI_NONAME:
      return kWsaHostNotFound;
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_FAIL:
      return kWsaNoRecovery;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return kWsaNoData;
    case EAI_MEMORY:
      return kWsaNotEnoughMemory;
    case EAI_FAMILY:
      return kWsaEafnosupport;
    case EAI_SOCKTYPE:
      return kWsaEsocktnosupport;
    case EAI_SERVICE:
      return kWsaTypeNotFound;
    case EAI_BADFLAGS:
      return kWsaEinval;
    case EAI_SYSTEM:
      return err != 0 ? WinsockErrorFromErrno(err) : kWsaSyscallFailure;
    default:
      return kWsaNoRecovery;
  }
}

std::string WinsockErrorWords(int code) {
  switch (code) {
    case kWsaHostNotFound:
      return ::gai_strerror(EAI_NONAME);
    case kWsaTryAgain:
      return ::gai_strerror(EAI_AGAIN);
    case kWsaNoRecovery:
      return ::gai_strerror(EAI_FAIL);
    case kWsaNoData:
      return ::gai_strerror(EAI_NODATA);
    default:
      break;
  }
  for (const auto& row : kErrnoTable) {
    if (row.winsock == code) {
      // strerrordesc_np is not translated, unlike strerror.
      const char* words = ::strerrordesc_np(row.err);
      return words != nullptr ? words : std::string();
    }
  }
  return {};
}

int LastSocketError() { return tLastSocketError; }
void SetLastSocketError(int code) { tLastSocketError = code; }

int ResolveIPv4(const char* host, const std::string& port, std::vector<sockaddr_in>& out) {
  out.clear();
  ResolverFunction resolver;
  {
    std::lock_guard<std::mutex> lock(gResolverMutex);
    resolver = gResolverOverride;
  }
  errno = 0;
  const int rc = resolver ? resolver(host, port.c_str(), out) : SystemResolver(host, port.c_str(), out);
  const int err = errno;
  if (rc != 0) {
    out.clear();
    tLastSocketError = WinsockErrorFromResolver(rc, err);
    return tLastSocketError;
  }
  if (out.empty()) {
    tLastSocketError = kWsaNoData;
    return tLastSocketError;
  }
  return 0;
}

ScopedResolverOverride::ScopedResolverOverride(ResolverFunction resolver) {
  std::lock_guard<std::mutex> lock(gResolverMutex);
  gResolverOverride = std::move(resolver);
}

ScopedResolverOverride::~ScopedResolverOverride() {
  std::lock_guard<std::mutex> lock(gResolverMutex);
  gResolverOverride = nullptr;
}

int TcpSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) Fail(errno);
  return fd;
}

void CloseSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

void ShutdownSocket(int fd) {
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

bool SetNonBlocking(int fd, bool nonBlocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Fail(errno), false;
  const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0) return Fail(errno), false;
  return true;
}

bool SetIntOption(int fd, int level, int option, int value) {
  if (::setsockopt(fd, level, option, &value, sizeof value) < 0) return Fail(errno), false;
  return true;
}

int ConnectSocket(int fd, const sockaddr_in& address) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  // Winsock reports a non-blocking connect under way as "would block".
  if (errno == EINPROGRESS) {
    tLastSocketError = kWsaEwouldblock;
    return kWsaEwouldblock;
  }
  return Fail(errno);
}

int PendingSocketError(int fd) {
  int err = 0;
  socklen_t length = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) < 0) return Fail(errno);
  return err != 0 ? Fail(err) : 0;
}

WaitResult WaitReadable(int fd, int timeoutMs) { return Wait(fd, POLLIN, timeoutMs); }

WaitResult WaitWritable(int fd, int timeoutMs) { return Wait(fd, POLLOUT, timeoutMs); }

long SendSome(int fd, const std::uint8_t* data, std::size_t count) {
  for (;;) {
    const ssize_t sent = ::send(fd, data, count, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno != EINTR) return Fail(errno), -1;
  }
}

long ReceiveSome(int fd, std::uint8_t* data, std::size_t count) {
  for (;;) {
    const ssize_t got = ::recv(fd, data, count, 0);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return Fail(errno), -1;
  }
}

long BytesWaiting(int fd) {
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) < 0) return Fail(errno), -1;
  return waiting;
}

}  // namespace platform
