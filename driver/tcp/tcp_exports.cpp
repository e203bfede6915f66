// The exports of the TCP transport: the TCP settings (IRC95 to IRC107) and
// the probes (IRC108, IRC109).
#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "driver/include/celdra_tcp.h"
#include "driver/tcp/lan_settings.h"
#include "driver/tcp/tcp_helpers.h"
#include "platform/tcp_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

bool ValidStatus(std::uint8_t status) {
  return (status >= 0x40 && status <= 0x4F) || status == 0x50 || status == 0x60 || status == 0x70;
}

// The exchange on a connected socket; every wait lasts the full time-out.
// The status byte or -3; -2 when sending or receiving failed.
std::int32_t Exchange(int fd, const char* password, int timeoutMs) {
  tcp::PasswordBlock block = tcp::BuildPasswordBlock(password);
  std::size_t sent = 0;
  bool ok = true;
  while (ok && sent < block.size()) {
    ok = platform::WaitWritable(fd, timeoutMs) == platform::WaitResult::Ready;
    const long n = ok ? platform::SendSome(fd, block.data() + sent, block.size() - sent) : -1;
    if (n < 0) ok = false;
    else sent += static_cast<std::size_t>(n);
  }
  ::explicit_bzero(block.data(), block.size());
  const std::uint8_t ping = 0x09;
  for (long n = 0; ok && n == 0;) {
    ok = platform::WaitWritable(fd, timeoutMs) == platform::WaitResult::Ready;
    n = ok ? platform::SendSome(fd, &ping, 1) : -1;
    if (n < 0) ok = false;
  }
  std::uint8_t status = 0;
  if (ok) {
    ok = platform::WaitReadable(fd, timeoutMs) == platform::WaitResult::Ready &&
         platform::ReceiveSome(fd, &status, 1) == 1;
  }
  if (!ok) return -2;
  bool valid = ValidStatus(status);
  std::uint8_t more = 0;
  if (platform::WaitReadable(fd, 150) == platform::WaitResult::Ready && platform::ReceiveSome(fd, &more, 1) == 1) {
    valid = false;
  }
  return valid ? status : -3;
}

std::int32_t Probe(const char* address, std::int32_t port, const char* password, std::int32_t timeoutMs,
                   std::int32_t* winsockError) {
  if (winsockError != nullptr) *winsockError = 0;
  if (address == nullptr || port < 1 || port > 65535) return -4;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address, &target.sin_addr) != 1) return -4;
  std::string ignored;
  if (!tcp::ensureWinsockStarted(ignored)) return -4;

  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int lastError = 0;
  int fd = -1;
  for (;;) {
    // Rounded up: the attempts go on until the deadline itself.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (remaining < 1) break;
    const int candidate = platform::TcpSocket();
    if (candidate < 0) {
      lastError = platform::LastSocketError();
    } else {
      const int code = tcp::connectWithTimeout(candidate, target, static_cast<int>(remaining));
      if (code == 0) {
        fd = candidate;
        break;
      }
      platform::CloseSocket(candidate);
      lastError = code;
    }
    if (lastError == platform::kWsaEtimedout || lastError == platform::kWsaEconnrefused) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (fd < 0) {
    const int code = lastError != 0 ? lastError : platform::kWsaEtimedout;
    if (winsockError != nullptr) *winsockError = code;
    switch (code) {
      case platform::kWsaEtimedout:
        return -1;
      case platform::kWsaEconnrefused:
        return -5;
      case platform::kWsaEnetunreach:
      case platform::kWsaEhostunreach:
        return -6;
      default:
        return -7;
    }
  }
  const std::int32_t result = Exchange(fd, password, timeoutMs < 0 ? 0 : timeoutMs);
  if (result == -2 && winsockError != nullptr) *winsockError = platform::LastSocketError();
  platform::ShutdownSocket(fd);
  platform::CloseSocket(fd);
  return result;
}

}  // namespace

extern "C" {

CELDRA_API const char* IRC95(void) { return CFG::LAN_IP_ADDRESS; }
CELDRA_API int32_t IRC96(void) { return CFG::LAN_PORT.get(); }
CELDRA_API int32_t IRC97(const char* address) { return CFG::SetText(CFG::LAN_IP_ADDRESS, address); }
CELDRA_API void IRC98(int32_t port) { CFG::LAN_PORT.set(port); }
CELDRA_API int32_t IRC99(const char* password) { return CFG::SetText(CFG::LAN_PASSWORD, password); }
CELDRA_API void IRC100(int32_t value) { CFG::LAN_CONNECT_TIMEOUT.set(value); }
CELDRA_API void IRC101(int32_t value) { CFG::LAN_READ_TIMEOUT_PING.set(value); }
CELDRA_API void IRC102(int32_t value) { CFG::LAN_READ_TIMEOUT_BINARY.set(value); }
CELDRA_API void IRC103(int32_t value) { CFG::LAN_READ_TIMEOUT_DEFAULT.set(value); }
CELDRA_API void IRC104(int32_t value) { CFG::LAN_READ_TIMEOUT_ACKPLUS.set(value); }
CELDRA_API void IRC105(int32_t value) { CFG::LAN_WRITE_TIMEOUT_DEFAULT.set(value); }
CELDRA_API void IRC106(int32_t value) { CFG::PING_MAX_RETRY_LAN_BUSY.set(value); }
CELDRA_API void IRC107(int32_t value) { CFG::PING_MAX_RETRY_NO_ANSWER_LAN.set(value); }

CELDRA_API int32_t IRC109(const char* address, int32_t port, const char* password, int32_t timeoutMs,
                          int32_t* winsockError) {
  try {
    return Probe(address, port, password, timeoutMs, winsockError);
  } catch (...) {
    return -7;
  }
}

CELDRA_API int32_t IRC108(const char* address, int32_t port, const char* password, int32_t timeoutMs) {
  const std::int32_t result = IRC109(address, port, password, timeoutMs, nullptr);
  return (result == -5 || result == -6 || result == -7) ? -1 : result;
}

}  // extern "C"
