#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/serial_custom_speed.h"
#include "platform/windows_errors.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

TEST(WindowsErrors, MapsErrnoToTheNumbersMessagesShow) {
  struct Case {
    int err;
    std::uint32_t windows;
  };
  const Case cases[] = {
      {0, 0},       {ENOENT, 2},  {ENODEV, 2}, {ENXIO, 2},   {EBUSY, 5},      {EWOULDBLOCK, 5},
      {EACCES, 5},  {EPERM, 5},   {ENOTDIR, 3}, {EBADF, 6},  {EINVAL, 87},    {EIO, 1117},
      {ENOTTY, 1},  {ETIMEDOUT, 1460}, {EPIPE, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(platform::WindowsErrorFromErrno(c.err), c.windows);
  }
}

TEST(WindowsErrors, WordsAreEnglishWhateverTheLocale) {
  EXPECT_EQ(platform::ErrnoWords(ENOENT), "No such file or directory");
  EXPECT_EQ(platform::ErrnoWords(100000), "Unknown error 100000");
}

TEST(SerialPort, DevicePathRule) {
  EXPECT_EQ(platform::SerialPort::DevicePath("/dev/pts/3"), "/dev/pts/3");
  EXPECT_EQ(platform::SerialPort::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(platform::SerialPort::DevicePath(""), "/dev/");
}

TEST(SerialPort, OpensExclusivelyAndSetsARawLine) {
  testsupport::PtyPair pty;
  platform::SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath()), 0);
  // (A pseudo-terminal keeps no parity setting, so none is asked for here.)
  EXPECT_EQ(port.Configure(19200, platform::SerialParity::None), 0);
  // A second opener is refused, in this process too, and root alike.
  platform::SerialPort second;
  EXPECT_EQ(second.Open(pty.slavePath()), EWOULDBLOCK);
  EXPECT_EQ(platform::SerialPort::Probe(pty.slavePath()), EWOULDBLOCK);
  EXPECT_EQ(port.Configure(12345, platform::SerialParity::None), EINVAL);

  // The line as set: look at it through another descriptor.
  int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  ::close(fd);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(tio.c_cflag & PARENB);
  EXPECT_FALSE(tio.c_cflag & CSTOPB);
  EXPECT_FALSE(tio.c_cflag & CRTSCTS);
  EXPECT_TRUE(tio.c_cflag & CLOCAL);
  EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B19200));

  port.Close();
  EXPECT_EQ(platform::SerialPort::Probe(pty.slavePath()), 0);
  EXPECT_EQ(second.Open(pty.slavePath()), 0);
}

TEST(SerialPort, KnowsTheDeviceItHoldsByAnyPath) {
  testsupport::PtyPair pty;
  testsupport::PtyPair otherPty;
  testsupport::TempDir dir;
  const std::string link = (dir / "port-link").string();
  ASSERT_EQ(::symlink(pty.slavePath().c_str(), link.c_str()), 0);
  platform::SerialPort port;
  EXPECT_FALSE(port.IsOpenOn(pty.slavePath()));  // not open
  ASSERT_EQ(port.Open(pty.slavePath()), 0);
  EXPECT_TRUE(port.IsOpenOn(pty.slavePath()));
  EXPECT_TRUE(port.IsOpenOn(link));
  EXPECT_FALSE(port.IsOpenOn(otherPty.slavePath()));
  EXPECT_FALSE(port.IsOpenOn("/dev/celdra-no-such-port"));
  port.Close();
  EXPECT_FALSE(port.IsOpenOn(pty.slavePath()));
}

TEST(SerialPort, MissingDeviceAndClosedPort) {
  platform::SerialPort port;
  EXPECT_EQ(port.Open("/dev/celdra-no-such-port"), ENOENT);
  EXPECT_EQ(platform::SerialPort::Probe("/dev/celdra-no-such-port"), ENOENT);
  std::uint8_t b = 0;
  int err = 0;
  EXPECT_EQ(port.Read(&b, 1, 0, err), 0u);
  EXPECT_EQ(err, EBADF);
  EXPECT_EQ(port.Write(&b, 1, 0), EBADF);
  EXPECT_EQ(port.Purge(), EBADF);
  EXPECT_EQ(port.Configure(9600, platform::SerialParity::None), EBADF);
}

TEST(SerialPort, ReadsWhatArrivesAcrossSeveralWrites) {
  testsupport::PtyPair pty;
  platform::SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath()), 0);
  ASSERT_EQ(port.Configure(115200, platform::SerialParity::None), 0);
  const std::uint8_t out[] = {1, 2, 3};
  ASSERT_EQ(port.Write(out, sizeof out, 1000), 0);
  EXPECT_EQ(pty.read(3, std::chrono::seconds(5)).size(), 3u);

  pty.write({0x10, 0x11});
  std::uint8_t in[2] = {};
  int err = -1;
  // Waits up to 5 s per byte; the bytes are there, so it returns at once.
  EXPECT_EQ(port.Read(in, 2, 5000, err), 2u);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(in[0], 0x10);
  EXPECT_EQ(in[1], 0x11);
  // Nothing more: a short wait passes with err 0.
  EXPECT_EQ(port.Read(in, 1, 1, err), 0u);
  EXPECT_EQ(err, 0);
}

TEST(SerialPort, SpeedsWithoutATermiosConstantWhenAsked) {
  testsupport::PtyPair pty;
  platform::SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath()), 0);
  // Refused unless asked for, as before.
  EXPECT_EQ(port.Configure(14400, platform::SerialParity::None), EINVAL);
  EXPECT_EQ(port.Configure(14400, platform::SerialParity::None, platform::SerialSpeeds::Any), 0);
  EXPECT_EQ(platform::ReadSerialSpeed(pty.slaveFd()), 14400u);
  EXPECT_EQ(port.Configure(9600, platform::SerialParity::None, platform::SerialSpeeds::Any), 0);
  EXPECT_EQ(platform::ReadSerialSpeed(pty.slaveFd()), 9600u);
  EXPECT_EQ(port.Configure(0, platform::SerialParity::None, platform::SerialSpeeds::Any), EINVAL);
}

TEST(SerialPort, BytesWaitingAndWaitForInput) {
  testsupport::PtyPair pty;
  platform::SerialPort port;
  std::size_t waiting = 99;
  EXPECT_EQ(port.BytesWaiting(waiting), EBADF);
  EXPECT_EQ(port.WaitForInput(0), EBADF);
  ASSERT_EQ(port.Open(pty.slavePath()), 0);
  ASSERT_EQ(port.Configure(115200, platform::SerialParity::None), 0);
  EXPECT_EQ(port.BytesWaiting(waiting), 0);
  EXPECT_EQ(waiting, 0u);
  EXPECT_EQ(port.WaitForInput(1), ETIMEDOUT);
  pty.write({1, 2, 3});
  EXPECT_EQ(port.WaitForInput(5000), 0);
  for (int i = 0; i < 100 && waiting < 3; ++i) {
    ASSERT_EQ(port.BytesWaiting(waiting), 0);
    if (waiting < 3) ::usleep(1000);
  }
  EXPECT_EQ(waiting, 3u);

  // A write that cannot finish in time (nobody reads the other end) tells
  // how far it got.
  std::size_t written = 99;
  const std::vector<std::uint8_t> block(1 << 20, 'x');
  EXPECT_EQ(port.Write(block.data(), block.size(), 50, written), ETIMEDOUT);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, block.size());
}

// A wait that times out has lasted its whole time, measured on the steady
// clock to the nanosecond: poll counts whole milliseconds, and a deadline
// cut down to them would end a wait up to 1 ms short. Many short waits of
// each kind, so a wait that may end short is caught.
TEST(SerialPort, AWaitThatTimesOutHasLastedItsWholeTime) {
  testsupport::PtyPair pty;
  platform::SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath()), 0);
  ASSERT_EQ(port.Configure(115200, platform::SerialParity::None), 0);
  // Nobody reads the other end: once full, the output takes nothing more.
  const std::vector<std::uint8_t> block(1 << 20, 'x');
  std::size_t written = 0;
  ASSERT_EQ(port.Write(block.data(), block.size(), 50, written), ETIMEDOUT);

  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    int (*wait)(platform::SerialPort& APort, const std::vector<std::uint8_t>& ABlock, int AMs);
  };
  const Case cases[] = {
      {"WaitForInput",
       [](platform::SerialPort& APort, const std::vector<std::uint8_t>&, int AMs) {
         return APort.WaitForInput(AMs) == ETIMEDOUT ? 0 : 1;
       }},
      {"Read",
       [](platform::SerialPort& APort, const std::vector<std::uint8_t>&, int AMs) {
         std::uint8_t byte = 0;
         int err = -1;
         return APort.Read(&byte, 1, AMs, err) == 0 && err == 0 ? 0 : 1;
       }},
      {"Write",
       [](platform::SerialPort& APort, const std::vector<std::uint8_t>& ABlock, int AMs) {
         return APort.Write(ABlock.data(), ABlock.size(), AMs) == ETIMEDOUT ? 0 : 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 10; ++round) {
      for (const int ms : {1, 2, 3, 5}) {
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(c.wait(port, block, ms), 0) << ms << " ms";
        const Clock::duration took = Clock::now() - start;
        ASSERT_GE(took, std::chrono::milliseconds(ms))
            << ms << " ms limit, took " << std::chrono::duration<double, std::milli>(took).count() << " ms";
      }
    }
  }
}

TEST(SerialPort, HangUpShowsAsInputAndTheReadFails) {
  testsupport::PtyPair pty;
  platform::SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath()), 0);
  pty.close();
  EXPECT_EQ(port.WaitForInput(1000), 0);
  std::uint8_t b = 0;
  int err = 0;
  EXPECT_EQ(port.Read(&b, 1, 0, err), 0u);
  EXPECT_EQ(err, EIO);
  EXPECT_EQ(port.Write(&b, 1, 100), EIO);
}

std::string g_refusedPath;
int RefuseWithAccessDenied(const std::string& path) {
  g_refusedPath = path;
  return EACCES;
}

TEST(SerialPort, TheOpenSeamRefusesOpenAndProbeUntilCleared) {
  testsupport::PtyPair pty;
  platform::SerialPort port;
  platform::SerialPort::SetOpenRefusalForTesting(&RefuseWithAccessDenied);
  EXPECT_EQ(port.Open(pty.slavePath()), EACCES);
  EXPECT_EQ(g_refusedPath, pty.slavePath());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(platform::SerialPort::Probe(pty.slavePath()), EACCES);
  platform::SerialPort::SetOpenRefusalForTesting(nullptr);
  EXPECT_EQ(port.Open(pty.slavePath()), 0);
}

TEST(SerialPort, OnlyEaccesAndEpermAreAPermissionRefusal) {
  EXPECT_TRUE(platform::SerialPort::IsPermissionRefusal(EACCES));
  EXPECT_TRUE(platform::SerialPort::IsPermissionRefusal(EPERM));
  for (int err : {0, EWOULDBLOCK, EBUSY, ENOENT, EINVAL})
    EXPECT_FALSE(platform::SerialPort::IsPermissionRefusal(err)) << err;
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
