#include "driver/link/tbluetooth_windows.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "driver/link/cfg.h"
#include "driver/link/utf8_text.h"
#include "platform/windows_errors.h"

namespace {

constexpr int kAvailabilityWaitMs = 10;

std::u16string ConfiguredDeviceName() {
  std::size_t length = 0;
  while (length < CFG::kBtDeviceNameSize && CFG::BT_DEVICE_NAME[length] != 0) ++length;
  return std::u16string(CFG::BT_DEVICE_NAME, length);
}

timeval ToTimeval(std::int32_t ms) {
  // Negative values mean no time-out at all, as zero does.
  if (ms < 0) ms = 0;
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

}  // namespace

BluetoothTimeouts BluetoothTimeouts::FromSettings() {
  return BluetoothTimeouts{CFG::BLUETOOTH_READ_TIMEOUT_PING, CFG::BLUETOOTH_READ_TIMEOUT_DEFAULT,
                           CFG::BLUETOOTH_READ_TIMEOUT_BINARY, CFG::BLUETOOTH_READ_TIMEOUT_ACKPLUS,
                           CFG::BLUETOOTH_WRITE_TIMEOUT_DEFAULT};
}

std::int32_t BluetoothTimeouts::readFor(OptionMessageType type) const {
  switch (type) {
    case MESSAGE_BINARY:
      return readBinary;
    case MESSAGE_ACK_PLUS:
      return readAckPlus;
    case MESSAGE_ONE_BYTE:
      return readPing;
    default:
      return readDefault;
  }
}

TBluetoothWindows::TBluetoothWindows(std::shared_ptr<BluetoothStack> stack, BluetoothTimeouts timeouts)
    : m_stack(std::move(stack)), m_timeouts(timeouts) {}

TBluetoothWindows::~TBluetoothWindows() { closeSocket(); }

std::uint32_t TBluetoothWindows::WinsockErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return 10004;         // WSAEINTR
    case EBADF: return 10009;         // WSAEBADF
    case EACCES:
    case EPERM: return 10013;         // WSAEACCES
    case EFAULT: return 10014;        // WSAEFAULT
    case EINVAL: return 10022;        // WSAEINVAL
    case EMFILE:
    case ENFILE: return 10024;        // WSAEMFILE
    case EAGAIN: return 10035;        // WSAEWOULDBLOCK
    case EINPROGRESS: return 10036;   // WSAEINPROGRESS
    case EALREADY: return 10037;      // WSAEALREADY
    case ENOTSOCK: return 10038;      // WSAENOTSOCK
    case EDESTADDRREQ: return 10039;  // WSAEDESTADDRREQ
    case EMSGSIZE: return 10040;      // WSAEMSGSIZE
    case EPROTOTYPE: return 10041;    // WSAEPROTOTYPE
    case ENOPROTOOPT: return 10042;   // WSAENOPROTOOPT
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;    // WSAEOPNOTSUPP
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;  // WSAEAFNOSUPPORT
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;      // WSAENETDOWN
    case ENETUNREACH: return 10051;   // WSAENETUNREACH
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;  // WSAECONNABORTED
    case EPIPE:
    case ECONNRESET: return 10054;    // WSAECONNRESET
    case ENOBUFS:
    case ENOMEM: return 10055;        // WSAENOBUFS
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;      // WSAENOTCONN
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;     // WSAETIMEDOUT
    case ECONNREFUSED: return 10061;  // WSAECONNREFUSED
    case EHOSTDOWN: return 10064;     // WSAEHOSTDOWN
    case EHOSTUNREACH: return 10065;  // WSAEHOSTUNREACH
    default: return 10022;            // nothing closer: WSAEINVAL
  }
}

bool TBluetoothWindows::IsLinkLostError(int err) {
  switch (err) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ENETDOWN:
    // A Bluetooth link that drops (out of range, device switched off)
    // reports one of these two.
    case EHOSTDOWN:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

std::string TBluetoothWindows::winsockErrorText() const {
  if (m_lastErrno == 0) return "Eroare necunoscuta in modulul de Bluetooth!";
  return platform::ErrnoWords(m_lastErrno) + "\r\n";
}

void TBluetoothWindows::closeSocket() {
  if (m_socket >= 0) ::close(m_socket);
  m_socket = -1;
}

bool TBluetoothWindows::setTimeouts(std::int32_t readMs, std::int32_t writeMs) {
  const timeval receive = ToTimeval(readMs);
  const timeval send = ToTimeval(writeMs);
  if (::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) != 0 ||
      ::setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) != 0) {
    recordSocketError(errno);
    return false;
  }
  return true;
}

bool TBluetoothWindows::connect() {
  m_lastError.clear();
  disconnect();

  const std::u16string name = ConfiguredDeviceName();
  // A name with a lone surrogate has no UTF-8 form, so no device carries it.
  const std::optional<std::string> nameUtf8 = Utf16ToUtf8(name);
  std::optional<BluetoothAddress> device;
  if (nameUtf8) device = m_stack->findPairedDevice(*nameUtf8);
  if (!device) {
    m_lastError = "Dispozitivul Bluetooth cu numele: " + WideStringToUtf8(name.c_str()) + " nu a fost gasit!\r\n";
    return false;
  }
  m_device = device;

  const SppLookup service = m_stack->findSerialPortChannel(*device);
  switch (service.result) {
    case SppLookup::kFound:
      break;
    case SppLookup::kStartFailed:
      recordSocketError(service.error);
      m_lastError = "WSALookupServiceBegin failed: " + std::to_string(WinsockErrorFromErrno(service.error)) + "\n";
      return false;
    case SppLookup::kFailed:
      recordSocketError(service.error);
      [[fallthrough]];
    case SppLookup::kNotFound:
      m_lastError = "Serviciul SPP nu este disponibil pentru dispozitivul Bluetooth selectat!\r\n";
      return false;
  }

  m_socket = m_stack->openSocket();
  if (m_socket < 0) {
    recordSocketError(errno);
    m_socket = -1;
    m_lastError = winsockErrorText();
    return false;
  }
  if (!setTimeouts(m_timeouts.readPing, m_timeouts.write)) {
    m_lastError = winsockErrorText();
    closeSocket();
    return false;
  }
  if (const int err = m_stack->connectSocket(m_socket, *device, service.channel); err != 0) {
    recordSocketError(err);
    m_lastError = "Conectarea cu dispozitivul Bluetooth selectat nu a reusit!\r\n" + winsockErrorText();
    closeSocket();
    return false;
  }
  return true;
}

void TBluetoothWindows::disconnect() {
  if (m_socket < 0) return;
  closeSocket();
  m_device.reset();
}

bool TBluetoothWindows::setResponseTimeout(OptionMessageType type) {
  if (m_socket < 0) return false;
  if (setTimeouts(m_timeouts.readFor(type), m_timeouts.write)) return true;
  m_lastError = winsockErrorText();
  return false;
}

bool TBluetoothWindows::write(const std::uint8_t* data, std::size_t count) {
  if (m_socket < 0) return false;
  std::size_t sent = 0;
  while (sent < count) {
    const ssize_t n = ::send(m_socket, data + sent, count - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A send that ran out of time reports EAGAIN; Winsock calls that a
      // time-out.
      if (n < 0) recordSocketError(errno == EAGAIN ? ETIMEDOUT : errno);
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool TBluetoothWindows::read(std::uint8_t* data, std::size_t count) {
  if (m_socket < 0) return false;
  std::size_t received = 0;
  while (received < count) {
    const ssize_t n = ::recv(m_socket, data + received, count - received, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      // The device closed the connection.
      recordSocketError(ECONNRESET);
      return false;
    }
    if (n < 0) {
      recordSocketError(errno == EAGAIN ? ETIMEDOUT : errno);
      return false;
    }
    received += static_cast<std::size_t>(n);
  }
  return true;
}

bool TBluetoothWindows::flushBuffer() {
  if (m_socket < 0) return false;
  int waiting = 0;
  if (::ioctl(m_socket, FIONREAD, &waiting) != 0) {
    recordSocketError(errno);
    m_lastError = winsockErrorText();
    return false;
  }
  if (waiting <= 0) return true;
  std::vector<std::uint8_t> discard(static_cast<std::size_t>(waiting));
  ssize_t n;
  do {
    n = ::recv(m_socket, discard.data(), discard.size(), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    recordSocketError(errno);
    m_lastError = winsockErrorText();
    return false;
  }
  return true;
}

bool TBluetoothWindows::isAvailable() {
  m_lastError.clear();
  if (m_socket < 0) return false;
  pollfd watch{m_socket, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&watch, 1, kAvailabilityWaitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    recordSocketError(errno);
    return false;
  }
  if (ready > 0) {
    // Readable: data waiting, the device closed the connection, or the link
    // failed. Look without taking anything.
    std::uint8_t byte;
    const ssize_t n = ::recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0 && errno != EAGAIN) {
      recordSocketError(errno);
      return false;
    }
  }
  if (::send(m_socket, &ready, 0, MSG_NOSIGNAL | MSG_DONTWAIT) == 0) return true;
  const int err = errno;
  recordSocketError(err);
  return !IsLinkLostError(err);
}
