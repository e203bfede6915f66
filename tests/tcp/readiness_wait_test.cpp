// The readiness wait and the link engine of the build with the TCP transport,
// against the device emulator on loopback TCP (and on a pseudo-terminal for
// the serial cases): TCP busy states, unanswered pings, refused connections,
// the rebuilding of the channel when the connection type changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "driver/link/command_engine.h"
#include "driver/link/fiscal_device.h"
#include "driver/link/serial_channel.h"
#include "driver/tcp/lan_channel.h"
#include "tests/support/celdra_emulator.h"
#include "tests/tcp/loopback.h"

namespace {
namespace VORNAK_UNITY_ID {

using ::testing::HasSubstr;
using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::CeldraTcpEmulator;

constexpr const char* kCannotConnect = "Nu s-a putut stabili conexiunea cu casa de marcat!\r\n";
constexpr const char* kHint = "Verificati daca casa este pornita!";

// The settings of every test here, put back afterwards. The ping waits are
// patient (answers come at once); the tests of unanswered pings shorten them.
class ReadinessWaitTest : public tcptest::TcpSettingsTest {
 protected:
  // Every ping goes unanswered: the time-out is all the test waits for.
  static constexpr int kSilentPingMs = 50;
  // Answered and unanswered pings in one wait: long enough that an answer
  // never comes after it, even on a loaded machine, so each silent round
  // costs this much.
  static constexpr int kMixedPingMs = 2000;

  void SetUp() override {
    TcpSettingsTest::SetUp();
    saved_ = {CFG::CONNECTION_TYPE.get(), CFG::PING_INTERVAL.get(), CFG::PING_MAX_RETRY.get(),
              CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL.get(), CFG::SERIAL_READ_TIMEOUT_PING.get()};
    CFG::SERIAL_READ_TIMEOUT_PING.set(kPatientMs);
    std::memcpy(serialPort_, CFG::SERIAL_PORT, sizeof serialPort_);
    CFG::CONNECTION_TYPE.set(CONNECTION_LAN);
  }
  void TearDown() override {
    CFG::CONNECTION_TYPE.set(saved_[0]);
    CFG::PING_INTERVAL.set(saved_[1]);
    CFG::PING_MAX_RETRY.set(saved_[2]);
    CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL.set(saved_[3]);
    CFG::SERIAL_READ_TIMEOUT_PING.set(saved_[4]);
    std::memcpy(CFG::SERIAL_PORT, serialPort_, sizeof serialPort_);
    TcpSettingsTest::TearDown();
  }

  // An engine and device object for the current connection type; the pause
  // between pings is counted, not slept.
  struct Link {
    CommandEngine engine;
    FiscalDevice device{engine};
    int pauses = 0;
    Link() {
      device.setPauseFunction([this](int) { ++pauses; });
    }
  };

  static std::size_t Pings(CeldraTcpEmulator& emulator) {
    return emulator.withDevice([](testsupport::CeldraDevice& d) {
      std::size_t n = 0;
      for (const auto& f : d.frames()) n += f.kind == CeldraFrame::Kind::Ping;
      return n;
    });
  }
  static void QueuePings(CeldraTcpEmulator& emulator, std::initializer_list<std::optional<std::uint8_t>> statuses) {
    emulator.withDevice([&](testsupport::CeldraDevice& d) {
      for (auto s : statuses) d.queuePingStatus(s);
    });
  }
  static void SetPing(CeldraTcpEmulator& emulator, std::optional<std::uint8_t> status) {
    emulator.withDevice([&](testsupport::CeldraDevice& d) { d.setPingStatus(status); });
  }

 private:
  std::array<std::int32_t, 5> saved_{};
  char serialPort_[CFG::kSerialPortSize] = {};
};

TEST_F(ReadinessWaitTest, WaitingForThePasswordCountsAsBusyUntilReady) {
  CeldraTcpEmulator emulator;
  UsePort(emulator.port());
  QueuePings(emulator, {'P', 'P', 'P'});
  Link link;
  EXPECT_TRUE(link.device.WaitForDeviceReady()) << link.device.getExceptionString();
  EXPECT_EQ(Pings(emulator), 4u);
  EXPECT_EQ(link.pauses, 3);
  EXPECT_EQ(link.device.ownError(), "");
}

TEST_F(ReadinessWaitTest, TcpBusyAnswersEndAtTheirLimitWithTheirText) {
  const struct {
    std::uint8_t status;
    int limit;
    std::size_t pings;
    const char* text;
  } cases[] = {
      {0x60, 10, 10, "Casa de marcat este deja ocupata cu alta conexiune (doar conexiune LAN sau WiFi)!\r\n"},
      {'P', 3, 3, "Casa de marcat asteapta parola (doar conexiune LAN sau WiFi)!\r\n"},
      // The limit is checked at every busy answer, 'A' included: 0 ends the
      // wait at the first one.
      {'A', 0, 1, "Casa de marcat este ocupata!\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    CeldraTcpEmulator emulator;
    UsePort(emulator.port());
    SetPing(emulator, c.status);
    CFG::PING_MAX_RETRY_LAN_BUSY.set(c.limit);
    Link link;
    EXPECT_FALSE(link.device.WaitForDeviceReady());
    EXPECT_EQ(link.device.ownError(), c.text);
    EXPECT_EQ(Pings(emulator), c.pings);
  }
}

TEST_F(ReadinessWaitTest, BusyLimitComparesThePingsMadeBeforeTheAnswer) {
  CeldraTcpEmulator emulator;
  UsePort(emulator.port());
  SetPing(emulator, 'A');
  CFG::PING_MAX_RETRY.set(3);
  Link link;
  EXPECT_FALSE(link.device.WaitForDeviceReady());
  EXPECT_EQ(link.device.ownError(), "Casa de marcat este ocupata!\r\n");
  EXPECT_EQ(Pings(emulator), 4u);
}

TEST_F(ReadinessWaitTest, WrongPasswordEndsTheWaitAtOnce) {
  CeldraTcpEmulator emulator;
  emulator.setPassword("12345");
  UsePort(emulator.port());
  CFG::SetText(CFG::LAN_PASSWORD, "54321");
  Link link;
  EXPECT_FALSE(link.device.WaitForDeviceReady());
  EXPECT_EQ(link.device.ownError(), "Parola incorecta (doar conexiune LAN sau WiFi)!\r\n");
  EXPECT_EQ(emulator.passwordBlocks(), (std::vector<std::vector<std::uint8_t>>{{'5', '4', '3', '2', '1'}}));
}

TEST_F(ReadinessWaitTest, RefusedConnectionGivesCode8WithoutTheHint) {
  const std::uint16_t port = tcptest::ClosedPort();
  UsePort(port);
  Link link;
  EXPECT_FALSE(link.device.WaitForDeviceReady());
  EXPECT_EQ(link.engine.lastResultCode(), CommandEngine::kConnectFailed);
  EXPECT_EQ(std::string(link.device.getExceptionString()),
            std::string(kCannotConnect) + "Conectarea TCP/IP cu casa de marcat a esuat! IP: 127.0.0.1 , Port: " +
                std::to_string(port) +
                ".\r\nCasa de marcat a refuzat conexiunea. Verificati daca este in REG OPER si daca portul este "
                "corect!\r\nEroare Windows: 10061 - Connection refused");
}

TEST_F(ReadinessWaitTest, UnansweredPingsReconnectEachTimeAndEndAtTheLanLimit) {
  CeldraTcpEmulator emulator;
  UsePort(emulator.port());
  emulator.setPassword("ab");
  CFG::SetText(CFG::LAN_PASSWORD, "ab");
  SetPing(emulator, std::nullopt);
  CFG::LAN_READ_TIMEOUT_PING.set(kSilentPingMs);
  Link link;
  EXPECT_FALSE(link.device.WaitForDeviceReady());
  EXPECT_EQ(link.device.ownError(), "Nu se poate comunica prin TCP/IP cu casa de marcat. Conexiunea este instabila!");
  // The last ping may still be on its way to the emulator's thread.
  EXPECT_TRUE(emulator.waitForFrames(5, std::chrono::seconds(20)));
  EXPECT_EQ(Pings(emulator), 5u);
  // Every ping on a new connection with its password block.
  const std::vector<std::uint8_t> block{'a', 'b', 0x0A, 0x0A, 0x0A};
  EXPECT_EQ(emulator.passwordBlocks(), std::vector<std::vector<std::uint8_t>>(5, block));
  EXPECT_FALSE(link.engine.isConnected());
}

// Busy answers that alternate with silence reach the busy limit on a round
// whose ping went unanswered; the next busy answer past the limit still ends
// the wait (otherwise such a device would hold the command for ever).
TEST_F(ReadinessWaitTest, BusyLimitPassedOnAnUnansweredRoundStillEndsTheWait) {
  CeldraTcpEmulator emulator;
  UsePort(emulator.port());
  const std::nullopt_t none = std::nullopt;
  QueuePings(emulator, {'A', none, 'A', none, 'A', none, '@'});
  CFG::PING_MAX_RETRY.set(3);
  CFG::LAN_READ_TIMEOUT_PING.set(kMixedPingMs);
  Link link;
  EXPECT_FALSE(link.device.WaitForDeviceReady());
  EXPECT_EQ(link.device.ownError(), "Casa de marcat este ocupata!\r\n");
  EXPECT_EQ(Pings(emulator), 5u);
}

TEST_F(ReadinessWaitTest, BusyAnswerStartsTheUnansweredCountAgain) {
  CeldraTcpEmulator emulator;
  UsePort(emulator.port());
  const std::nullopt_t none = std::nullopt;
  // One unanswered ping short of the limit on each side of the busy answer:
  // without the new start the second one would reach it.
  CFG::PING_MAX_RETRY_NO_ANSWER_LAN.set(2);
  QueuePings(emulator, {none, 'A', none, '@'});
  CFG::LAN_READ_TIMEOUT_PING.set(kMixedPingMs);
  Link link;
  EXPECT_TRUE(link.device.WaitForDeviceReady()) << link.device.ownError();
  EXPECT_EQ(Pings(emulator), 4u);
}

TEST_F(ReadinessWaitTest, UnansweredPingWhenTheAddressStopsAcceptingEndsAtOnce) {
  tcptest::ScriptedPeer peer(
      [](int fd) {
        tcptest::ReadExactly(fd, 6);  // the password block and the ping, never answered
        tcptest::ReadExactly(fd, 1);  // until the channel closes
      },
      true);
  UsePort(peer.port());
  CFG::LAN_READ_TIMEOUT_PING.set(kSilentPingMs);
  Link link;
  EXPECT_FALSE(link.device.WaitForDeviceReady());
  EXPECT_THAT(link.device.ownError(),
              HasSubstr("Casa de marcat nu este accesibila prin TCP/IP! IP: 127.0.0.1 , Port: " +
                        std::to_string(peer.port()) + ".\r\nCasa de marcat a refuzat conexiunea."));
  EXPECT_EQ(link.pauses, 0);
}

TEST_F(ReadinessWaitTest, ZeroIntervalPingsWithoutPause) {
  CeldraTcpEmulator emulator;
  UsePort(emulator.port());
  QueuePings(emulator, {'A', 'A'});
  CFG::PING_INTERVAL.set(0);
  Link link;
  EXPECT_TRUE(link.device.WaitForDeviceReady());
  EXPECT_EQ(Pings(emulator), 3u);
  EXPECT_EQ(link.pauses, 0);
}

TEST_F(ReadinessWaitTest, SerialAnswersPAndIsRefusedAtOnce) {
  CeldraEmulator emulator;
  emulator.setPingStatus('P');
  CFG::SetText(CFG::SERIAL_PORT, emulator.portPath().c_str());
  CFG::CONNECTION_TYPE.set(CONNECTION_SERIAL);
  Link link;
  EXPECT_FALSE(link.device.WaitForDeviceReady());
  EXPECT_EQ(link.device.ownError(), "Casa de marcat asteapta parola (doar conexiune LAN sau WiFi)!\r\n");
}

// ---- Rebuilding the channel ---------------------------------------------------

TEST_F(ReadinessWaitTest, SerialThenTcpThenSerialRebuildsTheChannel) {
  CeldraEmulator serial;
  CeldraTcpEmulator lan;
  CFG::SetText(CFG::SERIAL_PORT, serial.portPath().c_str());
  CFG::CONNECTION_TYPE.set(CONNECTION_SERIAL);
  UsePort(lan.port());
  Link link;
  StatusPing status = 0;
  ASSERT_EQ(link.device.Ping(status), 0) << link.engine.getExceptionString();
  EXPECT_NE(dynamic_cast<SerialChannel*>(link.engine.communicator().channel()), nullptr);

  // The type changes: the next command closes the port, connects over TCP
  // and sends the password block before the command.
  CFG::CONNECTION_TYPE.set(CONNECTION_LAN);
  CFG::SERIAL_READ_TIMEOUT_PING.set(4321);
  ASSERT_EQ(link.device.Ping(status), 0) << link.engine.getExceptionString();
  EXPECT_NE(dynamic_cast<tcp::LanChannel*>(link.engine.communicator().channel()), nullptr);
  EXPECT_EQ(lan.passwordBlocks().size(), 1u);
  EXPECT_EQ(Pings(lan), 1u);

  // Back to serial: a new serial channel, which takes the serial time-outs again.
  CFG::CONNECTION_TYPE.set(CONNECTION_SERIAL);
  ASSERT_EQ(link.device.Ping(status), 0) << link.engine.getExceptionString();
  auto* channel = dynamic_cast<SerialChannel*>(link.engine.communicator().channel());
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->port().readTimeoutFor(MESSAGE_ONE_BYTE), 4321);
  EXPECT_EQ(serial.frames().size(), 2u);
  EXPECT_EQ(Pings(lan), 1u);
}

TEST_F(ReadinessWaitTest, SameTypeAgainKeepsTheConnectionAndTwoToThreeReconnects) {
  CeldraTcpEmulator lan;
  UsePort(lan.port());
  Link link;
  StatusPing status = 0;
  ASSERT_EQ(link.device.Ping(status), 0);
  ICommChannel* first = link.engine.communicator().channel();
  CFG::CONNECTION_TYPE.set(CONNECTION_LAN);
  ASSERT_EQ(link.device.Ping(status), 0);
  EXPECT_EQ(link.engine.communicator().channel(), first);
  EXPECT_EQ(lan.connections(), 1u);

  CFG::CONNECTION_TYPE.set(CONNECTION_WIFI);
  ASSERT_EQ(link.device.Ping(status), 0);
  EXPECT_EQ(lan.passwordBlocks().size(), 2u);
  EXPECT_EQ(Pings(lan), 3u);
}

TEST_F(ReadinessWaitTest, UnknownTypeFailsEveryCommandUntilAValidOneIsSet) {
  CeldraTcpEmulator lan;
  UsePort(lan.port());
  Link link;
  ASSERT_TRUE(link.device.WaitForDeviceReady());
  CFG::CONNECTION_TYPE.set(7);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(link.device.WaitForDeviceReady());
    EXPECT_EQ(link.device.ownError(), std::string(kCannotConnect) +
                                          "Exceptie connectDevice: Mod ce comunicare cu casa de marcat, nedefinit!" +
                                          kHint);
  }
  CFG::CONNECTION_TYPE.set(CONNECTION_LAN);
  EXPECT_TRUE(link.device.WaitForDeviceReady()) << link.device.ownError();
  EXPECT_EQ(lan.passwordBlocks().size(), 2u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
