#pragma once
// TCP over POSIX sockets, with Winsock error numbers.
//
// The driver library's TCP transport and the program's network peers show
// Winsock error numbers in their texts and out-parameters (10060 timed out,
// 10061 refused, 10051/10065 unreachable, 11001 host not found ...). This
// layer maps errno and the resolver's EAI_* codes to those numbers, and keeps
// a per-thread "last socket error" like WSAGetLastError: every call here
// that fails stores the mapped number there; calls that succeed leave it as
// it was.
//
// Waits use poll with millisecond time-outs (negative taken as 0) on the
// monotonic clock, restarted after EINTR with the time that remains. Sends
// use MSG_NOSIGNAL, so a peer that has gone never raises SIGPIPE.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Winsock numbers the layer produces.
inline constexpr int kWsaEintr = 10004;
inline constexpr int kWsaEbadf = 10009;
inline constexpr int kWsaEacces = 10013;
inline constexpr int kWsaEfault = 10014;
inline constexpr int kWsaEinval = 10022;
inline constexpr int kWsaEmfile = 10024;
inline constexpr int kWsaEwouldblock = 10035;
inline constexpr int kWsaEinprogress = 10036;
inline constexpr int kWsaEalready = 10037;
inline constexpr int kWsaEnotsock = 10038;
inline constexpr int kWsaEmsgsize = 10040;
inline constexpr int kWsaEprotonosupport = 10043;
inline constexpr int kWsaEsocktnosupport = 10044;
inline constexpr int kWsaEopnotsupp = 10045;
inline constexpr int kWsaEafnosupport = 10047;
inline constexpr int kWsaEaddrinuse = 10048;
inline constexpr int kWsaEaddrnotavail = 10049;
inline constexpr int kWsaEnetdown = 10050;
inline constexpr int kWsaEnetunreach = 10051;
inline constexpr int kWsaEnetreset = 10052;
inline constexpr int kWsaEconnaborted = 10053;
inline constexpr int kWsaEconnreset = 10054;
inline constexpr int kWsaEnobufs = 10055;
inline constexpr int kWsaEisconn = 10056;
inline constexpr int kWsaEnotconn = 10057;
inline constexpr int kWsaEshutdown = 10058;
inline constexpr int kWsaEtimedout = 10060;
inline constexpr int kWsaEconnrefused = 10061;
inline constexpr int kWsaEhostdown = 10064;
inline constexpr int kWsaEhostunreach = 10065;
inline constexpr int kWsaSyscallFailure = 10107;  // an errno without a Winsock twin
inline constexpr int kWsaTypeNotFound = 10109;
// Resolver numbers.
inline constexpr int kWsaHostNotFound = 11001;  // EAI_NONAME
inline constexpr int kWsaTryAgain = 11002;      // EAI_AGAIN
inline constexpr int kWsaNoRecovery = 11003;    // EAI_FAIL
inline constexpr int kWsaNoData = 11004;        // EAI_NODATA, EAI_ADDRFAMILY
inline constexpr int kWsaNotEnoughMemory = 8;   // EAI_MEMORY

// The Winsock number for an errno value: the classic socket errors map to
// 10000 + their BSD number (ECONNREFUSED 10061, ETIMEDOUT 10060,
// ENETUNREACH 10051, EHOSTUNREACH 10065, EAGAIN 10035 ...); EPIPE (writing to
// a connection the peer closed) gives 10054; ENOMEM 10055; 0 gives 0; any
// other value 10107.
int WinsockErrorFromErrno(int err);

// The Winsock number for a getaddrinfo result: EAI_NONAME 11001, EAI_AGAIN
// 11002, EAI_FAIL 11003, EAI_NODATA and EAI_ADDRFAMILY 11004, EAI_MEMORY 8,
// EAI_FAMILY 10047, EAI_SOCKTYPE 10044, EAI_SERVICE 10109, EAI_BADFLAGS
// 10022, EAI_SYSTEM the mapping of err (errno at that moment); 0 gives 0.
int WinsockErrorFromResolver(int eai, int err);

// The system's words for a Winsock number made by this layer: for the
// resolver numbers 11001 to 11004 the text of gai_strerror, for the others
// the C library's English words for the errno behind it. Empty for 0 and for
// a number the layer does not know.
std::string WinsockErrorWords(int code);

// The calling thread's last socket error, as WSAGetLastError.
int LastSocketError();
void SetLastSocketError(int code);

// Resolves host for IPv4 stream sockets over TCP, no flags, keeping the
// resolver's order. 0 on success (at least one address), else the Winsock
// number of the resolver's failure (11004 when it gave no IPv4 address).
// The resolver puts the port into every address, in network order.
int ResolveIPv4(const char* host, const std::string& port, std::vector<sockaddr_in>& out);

// The resolver used by ResolveIPv4: it receives the host and port texts and
// returns a getaddrinfo code (EAI_*), filling the addresses (port included)
// on 0. Tests use
// a replacement, so that no name but loopback ever reaches a real resolver.
using ResolverFunction = std::function<int(const char* host, const char* port, std::vector<sockaddr_in>& out)>;

// Installs a replacement resolver for as long as the object lives.
class ScopedResolverOverride {
 public:
  explicit ScopedResolverOverride(ResolverFunction resolver);
  ~ScopedResolverOverride();
  ScopedResolverOverride(const ScopedResolverOverride&) = delete;
  ScopedResolverOverride& operator=(const ScopedResolverOverride&) = delete;
};

// Socket operations. A descriptor is -1 when invalid. Every failure sets the
// last socket error and returns as documented.

// A new IPv4 TCP stream socket (close-on-exec), or -1.
int TcpSocket();
// Closes the descriptor (no-op for -1).
void CloseSocket(int fd);
// shutdown(SHUT_RDWR); failures (a socket never connected) are ignored.
void ShutdownSocket(int fd);
// Sets or clears O_NONBLOCK; false on failure.
bool SetNonBlocking(int fd, bool nonBlocking);
// Sets an int socket option (SO_KEEPALIVE at SOL_SOCKET, TCP_NODELAY at
// IPPROTO_TCP ...); false on failure.
bool SetIntOption(int fd, int level, int option, int value);

// connect(). 0 when connected at once, else the Winsock number; a
// non-blocking connect under way gives 10035 (as Winsock reports it).
int ConnectSocket(int fd, const sockaddr_in& address);
// The pending error of the socket (SO_ERROR), mapped; the number of a failed
// getsockopt when that fails.
int PendingSocketError(int fd);

// Result of a wait: the socket is ready, the time ran out, or poll failed.
enum class WaitResult { Ready, TimedOut, Failed };
// Waits up to timeoutMs until the socket is readable (data, end of stream or
// an error to collect).
WaitResult WaitReadable(int fd, int timeoutMs);
// Waits up to timeoutMs until the socket is writable or shows an error (as
// select's write and exception sets).
WaitResult WaitWritable(int fd, int timeoutMs);

// send(MSG_NOSIGNAL) of at most count bytes: the count sent, or -1.
long SendSome(int fd, const std::uint8_t* data, std::size_t count);
// recv of at most count bytes: the count (0 at end of stream), or -1.
long ReceiveSome(int fd, std::uint8_t* data, std::size_t count);
// Bytes waiting to be read (FIONREAD), or -1.
long BytesWaiting(int fd);

}  // namespace platform
