#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/serial_custom_speed.h"

namespace platform {
namespace {

struct SpeedEntry {
  unsigned long baud;
  speed_t constant;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedConstant(unsigned long baud, speed_t& out) {
  for (const auto& e : kSpeeds) {
    if (e.baud == baud) {
      out = e.constant;
      return true;
    }
  }
  return false;
}

std::atomic<SerialPort::OpenRefusal> g_openRefusal{nullptr};

// Opens and locks a device; returns the descriptor or -1 with err set.
int OpenLocked(const std::string& path, int& err) {
  if (const SerialPort::OpenRefusal refusal = g_openRefusal.load(); refusal != nullptr) {
    if (const int refused = refusal(path); refused != 0) {
      err = refused;
      return -1;
    }
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno;
    ::close(fd);
    return -1;
  }
  err = 0;
  return fd;
}

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineIn(int timeoutMs) {
  return Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

// Waits for events on fd until deadline: the revents, 0 once the deadline
// has passed without them, -1 with errno. poll counts whole milliseconds:
// the time left is rounded up, and a wait that ends without events before
// the deadline (interrupted, or short) goes on for what is left, so no wait
// ends early.
int PollUntil(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0);
    if (r > 0) return p.revents;
    if (r < 0 && errno != EINTR) return -1;
    if (left <= 0 && r == 0) return 0;
  }
}

}  // namespace

SerialPort::~SerialPort() { Close(); }

bool SerialPort::IsPermissionRefusal(int err) { return err == EACCES || err == EPERM; }

void SerialPort::SetOpenRefusalForTesting(OpenRefusal refusal) { g_openRefusal.store(refusal); }

std::string SerialPort::DevicePath(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  return "/dev/" + std::string(name);
}

int SerialPort::Open(const std::string& path) {
  Close();
  int err = 0;
  int fd = OpenLocked(path, err);
  if (fd < 0) return err;
  // TIOCEXCL keeps out other openers that do not take the lock; root is not
  // kept out by it, the lock above covers that.
  (void)::ioctl(fd, TIOCEXCL);
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    err = errno;
    ::close(fd);
    return err;
  }
  tio.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    err = errno;
    ::close(fd);
    return err;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    err = errno;
    ::close(fd);
    return err;
  }
  fd_ = fd;
  return 0;
}

int SerialPort::Configure(unsigned long baud, SerialParity parity, SerialSpeeds speeds) {
  if (fd_ < 0) return EBADF;
  speed_t speed;
  const bool custom = !SpeedConstant(baud, speed);
  if (custom) {
    if (speeds != SerialSpeeds::Any || baud == 0) return EINVAL;
    speed = B38400;  // replaced below, once the rest of the line is set
  }
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return errno;
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  if (parity != SerialParity::None) {
    tio.c_cflag |= PARENB;
    if (parity == SerialParity::Odd) tio.c_cflag |= PARODD;
    tio.c_iflag |= INPCK;
  }
  tio.c_cc[VSTART] = 0x13;
  tio.c_cc[VSTOP] = 0x19;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return errno;
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return errno;
  if (custom) {
    if (int err = SetCustomSerialSpeed(fd_, baud); err != 0) return err;
  }
  int bits = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd_, TIOCMBIC, &bits) != 0 && errno != ENOTTY) return errno;
  return 0;
}

bool SerialPort::IsOpenOn(const std::string& path) const {
  if (fd_ < 0) return false;
  struct stat held {};
  struct stat named {};
  if (::fstat(fd_, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void SerialPort::Close() {
  if (fd_ < 0) return;
  // The exclusive flag belongs to the terminal, not to this descriptor:
  // clear it so the next opener is not refused after we are gone.
  (void)::ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // also releases the lock
  fd_ = -1;
}

int SerialPort::Purge() {
  if (fd_ < 0) return EBADF;
  return ::tcflush(fd_, TCIOFLUSH) == 0 ? 0 : errno;
}

int SerialPort::Write(const std::uint8_t* data, std::size_t count, int timeoutMs,
                      std::size_t* written) {
  std::size_t done = 0;
  const int err = Write(data, count, timeoutMs, done);
  if (written) *written = done;
  return err;
}

int SerialPort::Write(const std::uint8_t* data, std::size_t count, int timeoutMs,
                      std::size_t& written) {
  written = 0;
  if (fd_ < 0) return EBADF;
  // The writes themselves must not block: a terminal write on a blocking
  // descriptor waits until every byte fits, past any time-out. The flag is
  // set for the write only and put back after.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  const auto deadline = DeadlineIn(timeoutMs);
  int err = 0;
  std::size_t done = 0;
  while (done < count) {
    int r = PollUntil(fd_, POLLOUT, deadline);
    if (r < 0) {
      err = errno;
      break;
    }
    if (r == 0) {
      err = ETIMEDOUT;
      break;
    }
    if (r & (POLLERR | POLLNVAL)) {
      err = EIO;
      break;
    }
    ssize_t n = ::write(fd_, data + done, count - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
    written = done;
  }
  (void)::fcntl(fd_, F_SETFL, flags);
  return err;
}

int SerialPort::BytesWaiting(std::size_t& count) const {
  count = 0;
  if (fd_ < 0) return EBADF;
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) return errno;
  count = n > 0 ? static_cast<std::size_t>(n) : 0;
  return 0;
}

int SerialPort::WaitForInput(int timeoutMs) const {
  if (fd_ < 0) return EBADF;
  int r = PollUntil(fd_, POLLIN, DeadlineIn(timeoutMs));
  if (r < 0) return errno;
  return r == 0 ? ETIMEDOUT : 0;
}

std::size_t SerialPort::Read(std::uint8_t* buffer, std::size_t count, int timeoutMs, int& err) {
  err = 0;
  if (fd_ < 0) {
    err = EBADF;
    return 0;
  }
  std::size_t done = 0;
  while (done < count) {
    int r = PollUntil(fd_, POLLIN, DeadlineIn(timeoutMs));
    if (r < 0) {
      err = errno;
      break;
    }
    if (r == 0) break;  // the time-out passed without a byte
    ssize_t n = ::read(fd_, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      err = errno;
      break;
    }
    if (n == 0) {  // hang-up: the device has gone
      err = EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

int SerialPort::Probe(const std::string& path) {
  int err = 0;
  int fd = OpenLocked(path, err);
  if (fd >= 0) ::close(fd);
  return err;
}

}  // namespace platform
