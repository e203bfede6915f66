#include "driver/tcp/lan_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "driver/tcp/lan_settings.h"
#include "driver/tcp/tcp_helpers.h"
#include "platform/tcp_socket.h"

namespace tcp {
namespace {

using Clock = std::chrono::steady_clock;

// Whole ms from now until deadline, rounded up so that a wait of that long
// never ends before the deadline; 0 when it has passed.
int MsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 0x7FFFFFFF)) : 0;
}

// " IP: <address> , Port: <port>.\r\n" after a failure heading.
std::string FailurePrefix(const char* heading) {
  const std::string address(CFG::LAN_IP_ADDRESS, ::strnlen(CFG::LAN_IP_ADDRESS, CFG::kLanIpAddressSize));
  return std::string(heading) + address + " , Port: " + std::to_string(CFG::LAN_PORT.get()) + ".\r\n";
}

constexpr const char* kNoAddress = "Adresa IP a casei de marcat nu este setata!";

// A connection to the set address and port; on failure -1, with the failure
// text (failurePrefix and the reason) in error.
int OpenConfiguredConnection(const std::string& failurePrefix, std::string& error) {
  if (CFG::LAN_IP_ADDRESS[0] == '\0') {
    error = failurePrefix + kNoAddress;
    return -1;
  }
  std::string reason;
  const int fd = openTcpConnection(CFG::LAN_PORT.get(), CFG::LAN_CONNECT_TIMEOUT.get(), reason);
  if (fd < 0) error = failurePrefix + reason;
  return fd;
}

}  // namespace

LanChannel::~LanChannel() { disconnect(); }

bool LanChannel::connect() {
  m_lastError.clear();
  disconnect();
  std::string text = FailurePrefix("Conectarea TCP/IP cu casa de marcat a esuat! IP: ");
  const int fd = OpenConfiguredConnection(text, m_lastError);
  if (fd < 0) return false;
  m_socket = fd;
  m_readTimeoutMs = CFG::LAN_READ_TIMEOUT_DEFAULT.get();
  m_writeTimeoutMs = CFG::LAN_WRITE_TIMEOUT_DEFAULT.get();

  PasswordBlock block = BuildPasswordBlock(CFG::LAN_PASSWORD);
  const bool sent = write(block.data(), block.size());
  ::explicit_bzero(block.data(), block.size());
  if (!sent) {
    text += "Parola TCP nu a putut fi trimisa! " + m_lastError;
    disconnect();
    m_lastError = text;
    return false;
  }
  return true;
}

void LanChannel::disconnect() {
  if (m_socket >= 0) {
    platform::ShutdownSocket(m_socket);
    platform::CloseSocket(m_socket);
  }
  m_socket = -1;
  m_closedByPeer = false;
  m_rxPos = m_rxEnd = 0;
}

bool LanChannel::setResponseTimeout(OptionMessageType type) {
  switch (type) {
    case MESSAGE_ONE_BYTE:
      m_readTimeoutMs = CFG::LAN_READ_TIMEOUT_PING.get();
      break;
    case MESSAGE_ACK_PLUS:
      m_readTimeoutMs = CFG::LAN_READ_TIMEOUT_ACKPLUS.get();
      break;
    case MESSAGE_BINARY:
      m_readTimeoutMs = CFG::LAN_READ_TIMEOUT_BINARY.get();
      break;
    default:
      m_readTimeoutMs = CFG::LAN_READ_TIMEOUT_DEFAULT.get();
      break;
  }
  m_writeTimeoutMs = CFG::LAN_WRITE_TIMEOUT_DEFAULT.get();
  return true;
}

bool LanChannel::flushBuffer() {
  m_rxPos = m_rxEnd = 0;
  if (m_socket < 0) {
    m_lastError = "Nu s-a putut goli bufferul TCP/IP, conexiunea nu este deschisa!";
    return false;
  }
  // A peer that never stops sending would keep this loop going for good: it
  // drains for at most the default read time-out, then gives up.
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, CFG::LAN_READ_TIMEOUT_DEFAULT.get()));
  for (;;) {
    const long waiting = platform::BytesWaiting(m_socket);
    if (waiting < 0) {
      m_lastError = "Nu s-a putut goli bufferul TCP/IP!\r\nEroare Windows: " +
                    getWindowsErrorText(platform::LastSocketError());
      return false;
    }
    if (waiting == 0) return true;
    const long got = platform::ReceiveSome(m_socket, m_rxBuffer.data(), m_rxBuffer.size());
    if (got <= 0) return true;
    if (Clock::now() >= deadline && platform::BytesWaiting(m_socket) > 0) {
      m_lastError = "Nu s-a putut goli bufferul TCP/IP! Timeout la golire.";
      return false;
    }
  }
}

bool LanChannel::write(const std::uint8_t* data, std::size_t count) {
  if (m_socket < 0 || m_closedByPeer) {
    m_lastError = "Nu s-a putut scrie pe conexiunea TCP/IP, conexiunea nu este deschisa!";
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(m_writeTimeoutMs);
  std::size_t sent = 0;
  while (sent < count) {
    const auto ready = platform::WaitWritable(m_socket, MsUntil(deadline));
    if (ready == platform::WaitResult::TimedOut) {
      m_lastError = "Nu s-a putut scrie pe conexiunea TCP/IP! Timeout la scriere.";
      return false;
    }
    const long n = ready == platform::WaitResult::Ready ? platform::SendSome(m_socket, data + sent, count - sent) : -1;
    if (n < 0) {
      m_lastError = "Nu s-a putut scrie pe conexiunea TCP/IP!\r\nEroare Windows: " +
                    getWindowsErrorText(platform::LastSocketError());
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool LanChannel::read(std::uint8_t* data, std::size_t count) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
  std::size_t copied = 0;
  while (copied < count) {
    if (m_rxEnd <= m_rxPos && !fillReceiveBuffer(MsUntil(deadline))) return false;
    const std::size_t n = std::min<std::size_t>(m_rxEnd - m_rxPos, count - copied);
    std::memcpy(data + copied, m_rxBuffer.data() + m_rxPos, n);
    m_rxPos += static_cast<std::uint32_t>(n);
    copied += n;
  }
  return true;
}

bool LanChannel::readByte(std::uint8_t& byte) { return read(&byte, 1); }

bool LanChannel::fillReceiveBuffer(int timeoutMs) {
  if (m_socket < 0 || m_closedByPeer) {
    m_readError = "Eroare: conexiunea TCP/IP nu este deschisa!";
    return false;
  }
  switch (platform::WaitReadable(m_socket, timeoutMs)) {
    case platform::WaitResult::Failed:
      m_readError = "Eroare Windows: " + getWindowsErrorText(platform::LastSocketError());
      return false;
    case platform::WaitResult::TimedOut:
      m_readError = "Eroare: Read Timeout!";
      return false;
    case platform::WaitResult::Ready:
      break;
  }
  const long got = platform::ReceiveSome(m_socket, m_rxBuffer.data(), m_rxBuffer.size());
  if (got < 0) {
    m_readError = "Eroare Windows: " + getWindowsErrorText(platform::LastSocketError());
    return false;
  }
  if (got == 0) {
    m_closedByPeer = true;
    m_readError = "Eroare: conexiunea TCP/IP a fost inchisa de casa de marcat!";
    return false;
  }
  m_rxPos = 0;
  m_rxEnd = static_cast<std::uint32_t>(got);
  return true;
}

bool LanChannel::isAvailable() {
  if (m_socket >= 0 && !m_closedByPeer) return true;
  std::string text = FailurePrefix("Casa de marcat nu este accesibila prin TCP/IP! IP: ");
  const int fd = OpenConfiguredConnection(text, m_lastError);
  if (fd < 0) return false;
  platform::CloseSocket(fd);
  return true;
}

}  // namespace tcp
