#pragma once
// Loopback peers for the TCP transport's tests: a port nobody listens on, a
// listener whose backlog is full (connections to it never complete), a peer
// that runs a script on the one connection it accepts, and a fixture that
// points the TCP settings at 127.0.0.1 with short time-outs and puts every
// setting back afterwards.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/tcp/lan_settings.h"

namespace tcptest {

using Bytes = std::vector<std::uint8_t>;

inline sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A listening loopback socket on a port the system picks.
inline int Listen(int backlog, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "loopback listener: " << std::strerror(errno);
  }
  port = ntohs(address.sin_port);
  return fd;
}

// A loopback port on which nothing listens: bound, then released.
inline std::uint16_t ClosedPort() {
  std::uint16_t port = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// A listener that never accepts, its queue filled by connections of its
// own, so that the system drops further connection requests: a connect to
// it stays pending until the caller's time-out.
class FullBacklogListener {
 public:
  FullBacklogListener() {
    listen_ = Listen(0, port_);
    const sockaddr_in address = Loopback(port_);
    for (int i = 0; i < 16; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      fillers_.push_back(fd);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) continue;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 200) == 0) return;  // this one is left pending: the queue is full
    }
    ADD_FAILURE() << "the listener's queue did not fill";
  }
  ~FullBacklogListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listen_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// Reads exactly n bytes from fd within timeoutMs; fewer when the time runs
// out or the connection ends.
inline Bytes ReadExactly(int fd, std::size_t n, int timeoutMs = 5000) {
  Bytes out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    std::uint8_t buffer[4096];
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
    if (got <= 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

inline void SendAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Waits until everything sent on fd has reached the other end's socket (its
// system acknowledged every byte); false when timeoutMs pass first.
inline bool WaitDelivered(int fd, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int unacknowledged = 0;
    if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) return false;
    if (unacknowledged == 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Polls done until it answers true or timeoutMs pass; returns its last answer.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Accepts one connection and runs script on it in a thread of its own; the
// connection is closed when the script returns. With stopListening the
// listener closes right after that one connection, so later connections are
// refused.
class ScriptedPeer {
 public:
  using Script = std::function<void(int fd)>;
  explicit ScriptedPeer(Script script, bool stopListening = false) {
    listen_ = Listen(1, port_);
    thread_ = std::thread([this, stopListening, script = std::move(script)] {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      if (stopListening) {
        ::close(listen_);
        listen_ = -1;
      }
      script(fd);
      ::close(fd);
    });
  }
  ~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
  }
  std::uint16_t port() const { return port_; }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Points the TCP settings at 127.0.0.1; every setting goes back to its
// initial value afterwards. The read time-outs are patient: a peer that
// answers does so at once, so they cost a passing test nothing, while a
// loaded machine (or a sanitizer build) may take far longer than a few
// hundred milliseconds to run the answering thread. A test of silence sets
// a short one of its own.
class TcpSettingsTest : public ::testing::Test {
 protected:
  static constexpr int kPatientMs = 10000;
  // For the tests of a peer that stays silent.
  static constexpr int kSilenceMs = 300;

  void SetUp() override {
    CFG::SetText(CFG::LAN_IP_ADDRESS, "127.0.0.1");
    CFG::SetText(CFG::LAN_PASSWORD, "");
    CFG::LAN_CONNECT_TIMEOUT.set(kPatientMs);
    CFG::LAN_READ_TIMEOUT_DEFAULT.set(kPatientMs);
    CFG::LAN_WRITE_TIMEOUT_DEFAULT.set(kPatientMs);
    CFG::LAN_READ_TIMEOUT_PING.set(kPatientMs);
    CFG::LAN_READ_TIMEOUT_BINARY.set(kPatientMs);
    CFG::LAN_READ_TIMEOUT_ACKPLUS.set(kPatientMs);
  }
  void TearDown() override {
    CFG::SetText(CFG::LAN_IP_ADDRESS, "");
    CFG::SetText(CFG::LAN_PASSWORD, "");
    CFG::LAN_PORT.set(8000);
    CFG::LAN_CONNECT_TIMEOUT.set(5000);
    CFG::LAN_READ_TIMEOUT_DEFAULT.set(10000);
    CFG::LAN_WRITE_TIMEOUT_DEFAULT.set(10000);
    CFG::LAN_READ_TIMEOUT_PING.set(2000);
    CFG::LAN_READ_TIMEOUT_BINARY.set(10000);
    CFG::LAN_READ_TIMEOUT_ACKPLUS.set(10000);
    CFG::PING_MAX_RETRY_LAN_BUSY.set(10);
    CFG::PING_MAX_RETRY_NO_ANSWER_LAN.set(5);
  }
  static void UsePort(std::uint16_t port) { CFG::LAN_PORT.set(port); }
};

}  // namespace tcptest
