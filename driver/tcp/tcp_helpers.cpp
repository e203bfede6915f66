#include "driver/tcp/tcp_helpers.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "driver/tcp/lan_settings.h"
#include "platform/tcp_socket.h"

namespace tcp {
namespace {

std::once_flag gStartOnce;
int gStartResult = 0;

// The Windows words that start a connect failure text, by Winsock number.
std::string ConnectFailureWords(int code) {
  switch (code) {
    case platform::kWsaEnetunreach:
    case platform::kWsaEhostunreach:
      return "Adresa casei de marcat nu poate fi accesata din reteaua acestui calculator!";
    case platform::kWsaEtimedout:
      return "Casa de marcat nu raspunde la aceasta adresa. Verificati daca este pornita, conectata la retea "
             "si daca adresa IP este corecta!";
    case platform::kWsaEconnrefused:
      return "Casa de marcat a refuzat conexiunea. Verificati daca este in REG OPER si daca portul este corect!";
    default:
      return {};
  }
}

}  // namespace

PasswordBlock BuildPasswordBlock(const char* password) {
  PasswordBlock block;
  block.fill(0x0A);
  if (password != nullptr) {
    for (std::size_t i = 0; i < block.size() && password[i] != '\0'; ++i) {
      block[i] = static_cast<std::uint8_t>(password[i]);
    }
  }
  return block;
}

std::string getWindowsErrorText(int code) {
  std::string text = std::to_string(code);
  std::string words = platform::WinsockErrorWords(code);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) {
    words.pop_back();
  }
  if (!words.empty()) text += " - " + words;
  return text;
}

bool ensureWinsockStarted(std::string& error) {
  // POSIX sockets need no start-up; the result stays 0.
  std::call_once(gStartOnce, [] { gStartResult = 0; });
  if (gStartResult == 0) return true;
  error = "Nu s-a putut initializa Winsock! Eroare Windows: " + getWindowsErrorText(gStartResult);
  return false;
}

int connectWithTimeout(int fd, const sockaddr_in& address, int timeoutMs) {
  if (!platform::SetNonBlocking(fd, true)) return platform::LastSocketError();
  const int rc = platform::ConnectSocket(fd, address);
  if (rc != 0) {
    if (rc != platform::kWsaEwouldblock) return rc;
    switch (platform::WaitWritable(fd, timeoutMs)) {
      case platform::WaitResult::TimedOut:
        return platform::kWsaEtimedout;
      case platform::WaitResult::Failed:
        if (const int err = platform::LastSocketError(); err != 0) return err;
        break;
      case platform::WaitResult::Ready:
        if (const int err = platform::PendingSocketError(fd); err != 0) return err;
        break;
    }
  }
  platform::SetNonBlocking(fd, false);
  platform::SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  return 0;
}

int openTcpConnection(int port, int timeoutMs, std::string& error) {
  if (!ensureWinsockStarted(error)) return -1;
  const std::string host(CFG::LAN_IP_ADDRESS, ::strnlen(CFG::LAN_IP_ADDRESS, CFG::kLanIpAddressSize));
  std::vector<sockaddr_in> addresses;
  if (const int rc = platform::ResolveIPv4(host.c_str(), std::to_string(port), addresses); rc != 0) {
    error = "Adresa casei de marcat nu este valida!\r\nEroare Windows: " + getWindowsErrorText(rc);
    return -1;
  }
  for (const auto& address : addresses) {
    const int fd = platform::TcpSocket();
    if (fd < 0) {
      error = "Nu s-a putut crea socket-ul TCP/IP!\r\nEroare Windows: " +
              getWindowsErrorText(platform::LastSocketError());
      continue;
    }
    const int code = connectWithTimeout(fd, address, timeoutMs);
    if (code == 0) {
      platform::SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
      return fd;
    }
    platform::CloseSocket(fd);
    error = ConnectFailureWords(code) + "\r\nEroare Windows: " + getWindowsErrorText(code);
  }
  return -1;
}

}  // namespace tcp
