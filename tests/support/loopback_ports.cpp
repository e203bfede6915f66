#include "tests/support/loopback_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace testsupport {

namespace {

sockaddr_in Address(std::uint32_t host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(host);
  address.sin_port = htons(port);
  return address;
}

int BoundSocket(std::uint32_t host, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = Address(host, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LoopbackPort::LoopbackPort() {
  reserve_ = BoundSocket(INADDR_ANY, 0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (reserve_ < 0 || ::getsockname(reserve_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("loopback port: no port to reserve");
  port_ = ntohs(address.sin_port);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("loopback port: pipe failed");
}

LoopbackPort::~LoopbackPort() {
  const char stop = 1;
  (void)!::write(stopPipe_[1], &stop, 1);
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  for (int fd : fds_) ::close(fd);
  ::close(reserve_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

bool LoopbackPort::listen(std::uint32_t host, int backlog) {
  const int fd = BoundSocket(host, port_);
  if (fd < 0) return false;
  fds_.push_back(fd);
  return ::listen(fd, backlog) == 0;
}

bool LoopbackPort::listenFull(std::uint32_t host) {
  if (!listen(host, 0)) return false;
  const sockaddr_in address = Address(host, port_);
  for (int i = 0; i < 16; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    fds_.push_back(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) continue;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 50) == 0) return true;  // left pending: the queue is full
  }
  return false;
}

bool LoopbackPort::serveOne(std::uint32_t host, std::function<void(int fd)> script) {
  if (!listen(host, 4)) return false;
  const int listener = fds_.back();
  threads_.emplace_back([this, listener, script = std::move(script)] {
    pollfd p[2] = {{listener, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, 10000) <= 0 || (p[1].revents & POLLIN) != 0) return;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    script(fd);
    ::close(fd);
  });
  return true;
}

std::vector<std::uint8_t> LoopbackPort::received() const {
  std::lock_guard guard(lock_);
  return received_;
}

std::vector<std::uint8_t> LoopbackPort::ReadRequest(int fd, std::uint8_t last) {
  std::vector<std::uint8_t> bytes;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, 100) < 0 || (p[1].revents & POLLIN) != 0) break;
    if ((p[0].revents & POLLIN) == 0) continue;
    std::uint8_t buffer[512];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (bytes.back() == last) break;
  }
  std::lock_guard guard(lock_);
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  return bytes;
}

void LoopbackPort::SendAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace testsupport
