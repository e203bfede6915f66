#include "tests/support/fake_viva_ecr_terminal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr int kGuardMs = 10000;

int BindLoopback(std::uint16_t& APort, bool AListen) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("fake ECR terminal: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(APort);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (AListen && ::listen(fd, 16) != 0)) {
    ::close(fd);
    throw std::runtime_error("fake ECR terminal: cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  APort = ntohs(address.sin_port);
  return fd;
}

bool SendWhole(int AFd, const std::string& AData) {
  std::size_t done = 0;
  while (done < AData.size()) {
    const ssize_t n = ::send(AFd, AData.data() + done, AData.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string TFakeVivaEcrOptions::Framed(const std::string& ABody) {
  char length[16];
  std::snprintf(length, sizeof length, "%04zu", ABody.size());
  return length + ABody;
}

TFakeVivaEcrTerminal::TFakeVivaEcrTerminal(TFakeVivaEcrOptions AOptions) : FOptions(std::move(AOptions)) {
  FListenFd = BindLoopback(FPort, true);
  if (::pipe2(FWakePipe, O_CLOEXEC) != 0) {
    ::close(FListenFd);
    throw std::runtime_error("fake ECR terminal: pipe failed");
  }
  FThread = std::thread([this] { Run(); });
}

TFakeVivaEcrTerminal::~TFakeVivaEcrTerminal() {
  const char wake = 'x';
  (void)!::write(FWakePipe[1], &wake, 1);
  if (FThread.joinable()) FThread.join();
  ::close(FListenFd);
  ::close(FWakePipe[0]);
  ::close(FWakePipe[1]);
}

std::string TFakeVivaEcrTerminal::Received() const {
  std::lock_guard lock(FLock);
  return FReceived;
}

int TFakeVivaEcrTerminal::Connections() const {
  std::lock_guard lock(FLock);
  return FConnections;
}

bool TFakeVivaEcrTerminal::WaitIdle() const {
  std::unique_lock lock(FLock);
  return FChanged.wait_for(lock, std::chrono::milliseconds(kGuardMs), [this] { return !FBusy; });
}

std::uint16_t TFakeVivaEcrTerminal::ClosedPort() {
  std::uint16_t port = 0;
  const int fd = BindLoopback(port, false);
  ::close(fd);
  return port;
}

void TFakeVivaEcrTerminal::Run() {
  for (;;) {
    pollfd fds[2] = {{FListenFd, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(FLock);
      ++FConnections;
      FBusy = true;
    }
    Serve(fd);
    ::close(fd);
    {
      std::lock_guard lock(FLock);
      FBusy = false;
    }
    FChanged.notify_all();
  }
}

bool TFakeVivaEcrTerminal::ReadSome(int AFd, int ATimeoutMs, std::string& AInto) {
  pollfd fds[2] = {{AFd, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
  if (::poll(fds, 2, ATimeoutMs) <= 0 || (fds[1].revents & POLLIN)) return false;
  char buffer[4096];
  const ssize_t n = ::recv(AFd, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  AInto.append(buffer, static_cast<std::size_t>(n));
  {
    std::lock_guard lock(FLock);
    FReceived.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void TFakeVivaEcrTerminal::Serve(int AFd) {
  if (FOptions.Greeting && !SendWhole(AFd, *FOptions.Greeting)) return;
  // One message: four digits of length, then the body.
  std::string message;
  while (message.size() < 4)
    if (!ReadSome(AFd, kGuardMs, message)) return;
  std::size_t length = 0;
  for (int i = 0; i < 4; ++i) {
    if (message[i] < '0' || message[i] > '9') return;  // not a message: hang up
    length = length * 10 + static_cast<std::size_t>(message[i] - '0');
  }
  while (message.size() < 4 + length)
    if (!ReadSome(AFd, kGuardMs, message)) return;

  switch (FOptions.After) {
    case TFakeVivaEcrOptions::TAfterMessage::Close:
      return;
    case TFakeVivaEcrOptions::TAfterMessage::Reply:
      if (!SendWhole(AFd, FOptions.Reply)) return;
      break;
    case TFakeVivaEcrOptions::TAfterMessage::Silence:
      break;
  }
  // Until the program hangs up.
  std::string rest;
  while (ReadSome(AFd, kGuardMs, rest)) {
  }
}

}  // namespace testsupport
