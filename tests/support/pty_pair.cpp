#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {

PtyPair::PtyPair() {
  char name[256] = {};
  termios tio{};
  cfmakeraw(&tio);
  if (openpty(&master_, &slaveKeepOpen_, name, &tio, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  slavePath_ = name;
}

PtyPair::~PtyPair() { close(); }

void PtyPair::close() {
  if (slaveKeepOpen_ >= 0) ::close(slaveKeepOpen_);
  if (master_ >= 0) ::close(master_);
  slaveKeepOpen_ = -1;
  master_ = -1;
}

void PtyPair::write(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw std::runtime_error("pty write failed");
    }
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> PtyPair::read(std::size_t max, std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> out;
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
    return out;
  out.resize(max);
  ssize_t n = ::read(master_, out.data(), max);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

bool PtyPair::waitSlaveReadable(std::chrono::milliseconds timeout) const {
  pollfd p{slaveKeepOpen_, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & POLLIN);
  }
}

void PtyPair::closeMaster() {
  if (master_ < 0) return;
  ::close(master_);
  master_ = -1;
}

}  // namespace testsupport
