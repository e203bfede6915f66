// The exports of the TCP transport: the probes IRC108/IRC109 against
// loopback peers, and the TCP settings exports as a host sees them in
// libceldra32.so.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "driver/include/celdra_tcp.h"
#include "platform/tcp_socket.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/own_process.h"
#include "tests/tcp/loopback.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraTcpEmulator;
using tcptest::Bytes;

struct Probed {
  int result;
  int error;
};

// The probe's time for a peer that answers, which it does at once: long
// enough that a loaded machine never makes the answer late.
constexpr int kAnswerMs = 10000;

Probed Probe(const char* address, int port, const char* password, int timeoutMs) {
  int32_t error = -99;
  const int result = IRC109(address, port, password, timeoutMs, &error);
  return {result, error};
}

TEST(TcpProbe, ListeningDeviceAnswersItsStatusByte) {
  const struct {
    std::uint8_t status;
    const char* devicePassword;
    const char* password;
    int result;
  } cases[] = {
      {'@', "", nullptr, 0x40},
      {'@', "abc", "abc", 0x40},
      {'@', "12345", "1234567", 0x40},  // only the first 5 are sent
      {'P', "", "", 0x50},
      {'A', "", "", 0x41},
      {0x60, "", "", 0x60},
      {'@', "right", "wrong", 0x70},  // the device rejects the password
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    CeldraTcpEmulator device;
    device.setPassword(c.devicePassword);
    device.withDevice([&](testsupport::CeldraDevice& d) { d.setPingStatus(c.status); });
    const Probed probed = Probe("127.0.0.1", device.port(), c.password, kAnswerMs);
    EXPECT_EQ(probed.result, c.result);
    EXPECT_EQ(probed.error, 0);
    EXPECT_EQ(IRC108("127.0.0.1", device.port(), c.password, kAnswerMs), c.result);
  }
}

TEST(TcpProbe, NullPasswordSendsFiveLineFeeds) {
  CeldraTcpEmulator device;
  EXPECT_EQ(IRC108("127.0.0.1", device.port(), nullptr, kAnswerMs), 0x40);
  ASSERT_EQ(device.passwordBlocks().size(), 1u);
  EXPECT_EQ(device.passwordBlocks()[0], Bytes(5, 0x0A));
}

TEST(TcpProbe, BadArgumentsGiveMinus4WithoutTraffic) {
  const struct {
    const char* address;
    int port;
  } cases[] = {{nullptr, 8000}, {"127.0.0.1", 0}, {"127.0.0.1", 65536}, {"127.0.0.1", -1},
               {"localhost", 8000}, {"casa.invalid", 8000}, {"127.0.0", 8000}, {"", 8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address ? c.address : "(null)");
    const Probed probed = Probe(c.address, c.port, nullptr, 1000);
    EXPECT_EQ(probed.result, -4);
    EXPECT_EQ(probed.error, 0);
    EXPECT_EQ(IRC108(c.address, c.port, nullptr, 1000), -4);
  }
}

TEST(TcpProbe, ClosedPortIsRefusedAtOnce) {
  const std::uint16_t port = tcptest::ClosedPort();
  const Probed probed = Probe("127.0.0.1", port, nullptr, 60000);
  EXPECT_EQ(probed.result, -5);
  EXPECT_EQ(probed.error, 10061);
  EXPECT_EQ(IRC108("127.0.0.1", port, nullptr, 60000), -1);
}

TEST(TcpProbe, NoTimeMeansNoAttempt) {
  const std::uint16_t port = tcptest::ClosedPort();
  for (int timeout : {0, -5}) {
    const Probed probed = Probe("127.0.0.1", port, nullptr, timeout);
    EXPECT_EQ(probed.result, -1);
    EXPECT_EQ(probed.error, 10060);
  }
}

TEST(TcpProbe, ListenerThatNeverAcceptsTimesOut) {
  tcptest::FullBacklogListener listener;
  const Probed probed = Probe("127.0.0.1", listener.port(), nullptr, 200);
  EXPECT_EQ(probed.result, -1);
  EXPECT_EQ(probed.error, 10060);
  EXPECT_EQ(IRC108("127.0.0.1", listener.port(), nullptr, 200), -1);
}

// A probe that times out connecting has lasted its whole time, measured on
// the steady clock to the nanosecond: whole milliseconds cut down from the
// deadline would end it up to 1 ms short. Many short time-outs, so a probe
// that may end short is caught.
TEST(TcpProbe, AProbeThatTimesOutHasLastedItsWholeTime) {
  tcptest::FullBacklogListener listener;
  using Clock = std::chrono::steady_clock;
  for (int round = 0; round < 5; ++round) {
    for (const int ms : {1, 2, 3, 5}) {
      const Clock::time_point start = Clock::now();
      const Probed probed = Probe("127.0.0.1", listener.port(), nullptr, ms);
      const Clock::duration took = Clock::now() - start;
      ASSERT_EQ(probed.result, -1);
      ASSERT_EQ(probed.error, 10060);
      ASSERT_GE(took, std::chrono::milliseconds(ms))
          << ms << " ms limit, took " << std::chrono::duration<double, std::milli>(took).count() << " ms";
    }
  }
}

TEST(TcpProbe, SilentPeerGivesMinus2AfterTheBlockAndThePing) {
  Bytes received;
  tcptest::ScriptedPeer peer([&](int fd) {
    received = tcptest::ReadExactly(fd, 6);
    tcptest::ReadExactly(fd, 1);  // until the probe closes
  });
  platform::SetLastSocketError(0);
  const Probed probed = Probe("127.0.0.1", peer.port(), "ab", 200);
  peer.join();
  EXPECT_EQ(probed.result, -2);
  // A wait that ran out records no error of its own: what shows is what the
  // connect under way left (as Winsock reports it, "would block").
  EXPECT_EQ(probed.error, platform::LastSocketError());
  EXPECT_EQ(probed.error, 10035);
  EXPECT_EQ(received, (Bytes{'a', 'b', 0x0A, 0x0A, 0x0A, 0x09}));
}

TEST(TcpProbe, PeerThatClosesBeforeAnsweringGivesMinus2) {
  tcptest::ScriptedPeer peer([](int fd) { tcptest::ReadExactly(fd, 6); });
  EXPECT_EQ(IRC108("127.0.0.1", peer.port(), nullptr, kAnswerMs), -2);
}

TEST(TcpProbe, AnswersThatAreNoStatusByteGiveMinus3) {
  const Bytes answers[] = {
      {'H', 'T', 'T', 'P', '/', '1', '.', '1'},  // a greeting: a valid first byte, then more
      {'Z'},                                     // not a status byte
      {0x3F},
      {0x51},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer[0]);
    tcptest::ScriptedPeer peer([&](int fd) {
      tcptest::ReadExactly(fd, 6);
      tcptest::SendAll(fd, answer);
      tcptest::ReadExactly(fd, 1);
    });
    EXPECT_EQ(IRC108("127.0.0.1", peer.port(), nullptr, kAnswerMs), -3);
  }
}

// ---- The settings exports in the built library ---------------------------------

class Library {
 public:
  Library() : handle_(::dlopen(CELDRA32_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) ::dlclose(handle_);
  }
  template <typename Fn>
  Fn* function(const char* name) const {
    return reinterpret_cast<Fn*>(::dlsym(handle_, name));
  }
  bool loaded() const { return handle_ != nullptr; }

 private:
  void* handle_;
};

TEST(TcpSettingsExports, AddressAndPasswordSettersCutAndRefuseNull) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([] {
    Library lib;
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    auto getAddress = lib.function<const char*()>("IRC95");
    auto getPort = lib.function<int32_t()>("IRC96");
    auto setAddress = lib.function<int32_t(const char*)>("_IRC97");
    auto setPort = lib.function<void(int32_t)>("IRC98");
    auto setPassword = lib.function<int32_t(const char*)>("IRC99");
    ASSERT_TRUE(getAddress && getPort && setAddress && setPort && setPassword);

    const char* address = getAddress();
    EXPECT_STREQ(address, "");
    EXPECT_EQ(getPort(), 8000);
    EXPECT_EQ(setAddress("192.168.1.50"), 1);
    EXPECT_EQ(getAddress(), address);  // the same array, showing the change
    EXPECT_STREQ(address, "192.168.1.50");
    EXPECT_EQ(setAddress(nullptr), 0);
    EXPECT_STREQ(address, "192.168.1.50");
    EXPECT_EQ(setAddress(std::string(70, 'h').c_str()), 1);
    EXPECT_EQ(std::string(address), std::string(63, 'h'));
    EXPECT_EQ(setAddress(""), 1);
    EXPECT_STREQ(address, "");
    setPort(-3);  // stored unchanged
    EXPECT_EQ(getPort(), -3);
    EXPECT_EQ(setPassword(nullptr), 0);
    EXPECT_EQ(setPassword("1234567"), 1);
  }));
}

TEST(TcpSettingsExports, ProbeThroughTheLibrary) {
  CeldraTcpEmulator device;
  device.withDevice([](testsupport::CeldraDevice& d) { d.setPingStatus('B'); });
  EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
    Library lib;
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    auto probe = lib.function<int32_t(const char*, int32_t, const char*, int32_t, int32_t*)>("_IRC109");
    ASSERT_NE(probe, nullptr);
    int32_t error = -1;
    EXPECT_EQ(probe("127.0.0.1", device.port(), "", kAnswerMs, &error), 'B');
    EXPECT_EQ(error, 0);
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
