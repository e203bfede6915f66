// The TCP channel against loopback peers: the password block, the connect
// failures with their Winsock numbers, the reads and their time-outs, a peer
// that closes, a peer that never stops sending, the availability test.
#include "driver/tcp/lan_channel.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/tcp_socket.h"
#include "tests/support/celdra_emulator.h"
#include "tests/tcp/loopback.h"

namespace {
namespace VORNAK_UNITY_ID {

using tcp::LanChannel;
using tcptest::Bytes;
using tcptest::TcpSettingsTest;
using testsupport::CeldraTcpEmulator;

class LanChannelTest : public TcpSettingsTest {};

// Sends one ping on the channel and returns the status byte (0 when none).
std::uint8_t Ping(LanChannel& channel) {
  const std::uint8_t ping = 0x09;
  std::uint8_t status = 0;
  if (!channel.write(&ping, 1) || !channel.readByte(status)) return 0;
  return status;
}

std::string Prefix(std::uint16_t port) {
  return "Conectarea TCP/IP cu casa de marcat a esuat! IP: 127.0.0.1 , Port: " + std::to_string(port) + ".\r\n";
}

const std::string kRefused =
    "Casa de marcat a refuzat conexiunea. Verificati daca este in REG OPER si daca portul este corect!"
    "\r\nEroare Windows: 10061 - Connection refused";
const std::string kTimedOut =
    "Casa de marcat nu raspunde la aceasta adresa. Verificati daca este pornita, conectata la retea si daca "
    "adresa IP este corecta!\r\nEroare Windows: 10060 - Connection timed out";

TEST_F(LanChannelTest, SendsThePasswordBlockFirst) {
  struct Case {
    const char* password;
    Bytes block;
  };
  const Case cases[] = {
      {"", {0x0A, 0x0A, 0x0A, 0x0A, 0x0A}},
      {"ab", {'a', 'b', 0x0A, 0x0A, 0x0A}},
      {"12345678", {'1', '2', '3', '4', '5'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    CeldraTcpEmulator device;
    device.setPassword(c.password);
    UsePort(device.port());
    CFG::SetText(CFG::LAN_PASSWORD, c.password);
    LanChannel channel;
    ASSERT_TRUE(channel.connect()) << channel.getLastError();
    // The device takes the block, then answers the ping.
    EXPECT_EQ(Ping(channel), '@') << channel.getReadError();
    ASSERT_EQ(device.passwordBlocks().size(), 1u);
    EXPECT_EQ(device.passwordBlocks()[0], c.block);
  }
}

TEST_F(LanChannelTest, WrongPasswordShowsInThePingAnswer) {
  CeldraTcpEmulator device;
  device.setPassword("secret");
  UsePort(device.port());
  CFG::SetText(CFG::LAN_PASSWORD, "wrong");
  LanChannel channel;
  ASSERT_TRUE(channel.connect());
  EXPECT_EQ(Ping(channel), 'p');
}

TEST_F(LanChannelTest, ConnectTakesTheDefaultTimeoutsAndSetResponseTimeoutChoosesByType) {
  CeldraTcpEmulator device;
  UsePort(device.port());
  CFG::LAN_READ_TIMEOUT_DEFAULT.set(1001);
  CFG::LAN_WRITE_TIMEOUT_DEFAULT.set(1002);
  CFG::LAN_READ_TIMEOUT_PING.set(1003);
  CFG::LAN_READ_TIMEOUT_ACKPLUS.set(1004);
  CFG::LAN_READ_TIMEOUT_BINARY.set(1005);
  LanChannel channel;
  EXPECT_EQ(channel.readTimeoutMs(), 0);
  ASSERT_TRUE(channel.connect());
  EXPECT_EQ(channel.readTimeoutMs(), 1001);
  EXPECT_EQ(channel.writeTimeoutMs(), 1002);
  const struct {
    OptionMessageType type;
    int read;
  } cases[] = {{MESSAGE_ONE_BYTE, 1003}, {MESSAGE_ACK, 1001},    {MESSAGE_DATA, 1001},
               {MESSAGE_ACK_PLUS, 1004}, {MESSAGE_BINARY, 1005}, {OptionMessageType('9'), 1001}};
  for (const auto& c : cases) {
    CFG::LAN_WRITE_TIMEOUT_DEFAULT.set(c.read + 7);
    EXPECT_TRUE(channel.setResponseTimeout(c.type));
    EXPECT_EQ(channel.readTimeoutMs(), c.read) << char(c.type);
    EXPECT_EQ(channel.writeTimeoutMs(), c.read + 7);
  }
  // A later setter reaches the channel only at its next setResponseTimeout.
  CFG::LAN_READ_TIMEOUT_PING.set(50);
  EXPECT_EQ(channel.readTimeoutMs(), 1001);
  channel.setResponseTimeout(MESSAGE_ONE_BYTE);
  EXPECT_EQ(channel.readTimeoutMs(), 50);
}

TEST_F(LanChannelTest, EmptyAddressFailsWithoutTraffic) {
  CFG::SetText(CFG::LAN_IP_ADDRESS, "");
  UsePort(8123);
  LanChannel channel;
  EXPECT_FALSE(channel.connect());
  EXPECT_EQ(channel.getLastError(),
            "Conectarea TCP/IP cu casa de marcat a esuat! IP:  , Port: 8123.\r\n"
            "Adresa IP a casei de marcat nu este setata!");
  EXPECT_FALSE(channel.isAvailable());
  EXPECT_EQ(channel.getLastError(),
            "Casa de marcat nu este accesibila prin TCP/IP! IP:  , Port: 8123.\r\n"
            "Adresa IP a casei de marcat nu este setata!");
}

TEST_F(LanChannelTest, RefusedConnectionGives10061AtOnce) {
  const std::uint16_t port = tcptest::ClosedPort();
  UsePort(port);
  CFG::LAN_CONNECT_TIMEOUT.set(60000);  // the refusal must not wait for it
  LanChannel channel;
  EXPECT_FALSE(channel.connect());
  EXPECT_EQ(channel.getLastError(), Prefix(port) + kRefused);
  EXPECT_FALSE(channel.isOpen());
  EXPECT_FALSE(channel.isAvailable());
  EXPECT_EQ(channel.getLastError(),
            "Casa de marcat nu este accesibila prin TCP/IP! IP: 127.0.0.1 , Port: " + std::to_string(port) +
                ".\r\n" + kRefused);
}

TEST_F(LanChannelTest, ListenerThatNeverAcceptsTimesOutWith10060) {
  tcptest::FullBacklogListener listener;
  UsePort(listener.port());
  CFG::LAN_CONNECT_TIMEOUT.set(300);
  LanChannel channel;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(channel.connect());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(channel.getLastError(), Prefix(listener.port()) + kTimedOut);
  // It waited for the configured time-out, and not much beyond it.
  EXPECT_GE(elapsed, std::chrono::milliseconds(290));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST_F(LanChannelTest, NameThatDoesNotResolveGivesTheResolverNumber) {
  platform::ScopedResolverOverride resolver(
      [](const char*, const char*, std::vector<sockaddr_in>&) { return EAI_NONAME; });
  CFG::SetText(CFG::LAN_IP_ADDRESS, "casa.invalid");
  UsePort(8000);
  LanChannel channel;
  EXPECT_FALSE(channel.connect());
  EXPECT_EQ(channel.getLastError(),
            "Conectarea TCP/IP cu casa de marcat a esuat! IP: casa.invalid , Port: 8000.\r\n"
            "Adresa casei de marcat nu este valida!\r\nEroare Windows: 11001 - " +
                std::string(::gai_strerror(EAI_NONAME)));
}

TEST_F(LanChannelTest, TriesTheNextAddressOfANameWhenOneFails) {
  CeldraTcpEmulator device;
  const std::uint16_t closed = tcptest::ClosedPort();
  std::string askedHost, askedPort;
  platform::ScopedResolverOverride resolver(
      [&](const char* host, const char* port, std::vector<sockaddr_in>& out) {
        askedHost = host;
        askedPort = port;
        out.push_back(tcptest::Loopback(closed));
        out.push_back(tcptest::Loopback(device.port()));
        return 0;
      });
  CFG::SetText(CFG::LAN_IP_ADDRESS, "casa");
  UsePort(8000);
  LanChannel channel;
  EXPECT_TRUE(channel.connect()) << channel.getLastError();
  EXPECT_EQ(askedHost, "casa");
  EXPECT_EQ(askedPort, "8000");
  EXPECT_EQ(Ping(channel), '@');
  EXPECT_EQ(device.passwordBlocks().size(), 1u);
}

TEST_F(LanChannelTest, ReadCollectsPacketsWithinOneDeadlineAndKeepsTheRest) {
  tcptest::ScriptedPeer peer([](int fd) {
    tcptest::ReadExactly(fd, 5);
    tcptest::SendAll(fd, {1, 2, 3, 4});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tcptest::SendAll(fd, {5, 6, 7, 8, 9, 10, 11, 12});
    tcptest::ReadExactly(fd, 1);  // until the channel closes
  });
  UsePort(peer.port());
  LanChannel channel;
  ASSERT_TRUE(channel.connect());
  Bytes ten(10);
  ASSERT_TRUE(channel.read(ten.data(), ten.size())) << channel.getReadError();
  EXPECT_EQ(ten, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  Bytes two(2);
  ASSERT_TRUE(channel.read(two.data(), two.size()));
  EXPECT_EQ(two, (Bytes{11, 12}));
  channel.disconnect();
}

TEST_F(LanChannelTest, SilentPeerGivesReadTimeout) {
  std::atomic<bool> done{false};
  tcptest::ScriptedPeer peer([&](int fd) {
    tcptest::ReadExactly(fd, 5);
    while (!done) tcptest::ReadExactly(fd, 1, 50);
  });
  UsePort(peer.port());
  CFG::LAN_READ_TIMEOUT_DEFAULT.set(kSilenceMs);
  LanChannel channel;
  ASSERT_TRUE(channel.connect());
  std::uint8_t byte = 0;
  EXPECT_FALSE(channel.readByte(byte));
  EXPECT_EQ(channel.getReadError(), "Eroare: Read Timeout!");
  // The socket stays open: the caller decides when to close.
  EXPECT_TRUE(channel.isOpen());
  EXPECT_TRUE(channel.isAvailable());
  done = true;
}

// A read that times out has lasted its whole time, measured on the steady
// clock to the nanosecond: a deadline cut down to whole milliseconds would
// end it up to 1 ms short. Many short time-outs, so a read that may end
// short is caught.
TEST_F(LanChannelTest, AReadThatTimesOutHasLastedItsWholeTime) {
  std::atomic<bool> done{false};
  tcptest::ScriptedPeer peer([&](int fd) {
    tcptest::ReadExactly(fd, 5);
    while (!done) tcptest::ReadExactly(fd, 1, 50);
  });
  // The peer stops however the case ends.
  const std::shared_ptr<void> stopPeer(nullptr, [&](void*) { done = true; });
  UsePort(peer.port());
  LanChannel channel;
  ASSERT_TRUE(channel.connect());
  using Clock = std::chrono::steady_clock;
  for (int round = 0; round < 10; ++round) {
    for (const int ms : {1, 2, 3, 5}) {
      CFG::LAN_READ_TIMEOUT_DEFAULT.set(ms);
      ASSERT_TRUE(channel.setResponseTimeout(MESSAGE_ACK));
      std::uint8_t byte = 0;
      const Clock::time_point start = Clock::now();
      ASSERT_FALSE(channel.readByte(byte));
      const Clock::duration took = Clock::now() - start;
      ASSERT_EQ(channel.getReadError(), "Eroare: Read Timeout!");
      ASSERT_GE(took, std::chrono::milliseconds(ms))
          << ms << " ms limit, took " << std::chrono::duration<double, std::milli>(took).count() << " ms";
    }
  }
}

TEST_F(LanChannelTest, PeerThatClosesMidAnswer) {
  tcptest::ScriptedPeer peer([](int fd) {
    tcptest::ReadExactly(fd, 5);
    tcptest::SendAll(fd, {0x02, 0x25, 0x20});  // the start of a frame, then gone
  });
  UsePort(peer.port());
  LanChannel channel;
  ASSERT_TRUE(channel.connect());
  Bytes answer(8);
  EXPECT_FALSE(channel.read(answer.data(), answer.size()));
  EXPECT_EQ(channel.getReadError(), "Eroare: conexiunea TCP/IP a fost inchisa de casa de marcat!");
  // From now on every read and write fails until the next connect.
  EXPECT_FALSE(channel.read(answer.data(), 1));
  EXPECT_EQ(channel.getReadError(), "Eroare: conexiunea TCP/IP nu este deschisa!");
  const std::uint8_t ping = 0x09;
  EXPECT_FALSE(channel.write(&ping, 1));
  EXPECT_EQ(channel.getLastError(), "Nu s-a putut scrie pe conexiunea TCP/IP, conexiunea nu este deschisa!");
  // isAvailable answers as when closed: a test connection, which the
  // peer's listener still takes.
  EXPECT_TRUE(channel.isAvailable());
  // clearErrors leaves the read error.
  channel.clearErrors();
  EXPECT_EQ(channel.getLastError(), "");
  EXPECT_EQ(channel.getReadError(), "Eroare: conexiunea TCP/IP nu este deschisa!");
}

TEST_F(LanChannelTest, FlushDiscardsWhatIsWaiting) {
  std::atomic<bool> staleArrived{false};
  tcptest::ScriptedPeer peer([&](int fd) {
    tcptest::ReadExactly(fd, 5);
    tcptest::SendAll(fd, {'x', 'y', 'z'});
    staleArrived = tcptest::WaitDelivered(fd);
    tcptest::ReadExactly(fd, 1);  // the ping
    tcptest::SendAll(fd, {'@'});
    tcptest::ReadExactly(fd, 1);
  });
  UsePort(peer.port());
  LanChannel channel;
  ASSERT_TRUE(channel.connect());
  // The stale bytes lie in the channel's socket before the flush, however
  // late the peer's thread gets to send them.
  ASSERT_TRUE(tcptest::WaitUntil([&] { return staleArrived.load(); }));
  EXPECT_TRUE(channel.flushBuffer()) << channel.getLastError();
  const std::uint8_t ping = 0x09;
  ASSERT_TRUE(channel.write(&ping, 1));
  std::uint8_t status = 0;
  ASSERT_TRUE(channel.readByte(status));
  EXPECT_EQ(status, '@');
  EXPECT_TRUE(channel.flushBuffer());  // nothing waiting
  channel.disconnect();
  EXPECT_FALSE(channel.flushBuffer());
  EXPECT_EQ(channel.getLastError(), "Nu s-a putut goli bufferul TCP/IP, conexiunea nu este deschisa!");
}

TEST_F(LanChannelTest, FlushGivesUpOnAPeerThatNeverStopsSending) {
  std::atomic<bool> done{false};
  tcptest::ScriptedPeer peer([&](int fd) {
    tcptest::ReadExactly(fd, 5);
    const Bytes chunk(65536, 'A');
    while (!done) tcptest::SendAll(fd, chunk);
  });
  UsePort(peer.port());
  // The drain is bounded by the default read time-out; with 0 it gives up
  // after one receive while more keeps coming.
  CFG::LAN_READ_TIMEOUT_DEFAULT.set(0);
  LanChannel channel;
  ASSERT_TRUE(channel.connect());
  // Until the peer's first bytes arrive there is nothing to drain and the
  // flush rightly succeeds; a loaded machine may take a while to get there.
  bool flushed = true;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (flushed && std::chrono::steady_clock::now() < giveUp) {
    flushed = channel.flushBuffer();
    if (flushed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(flushed);
  EXPECT_EQ(channel.getLastError(), "Nu s-a putut goli bufferul TCP/IP! Timeout la golire.");
  done = true;
  channel.disconnect();
}

TEST_F(LanChannelTest, WriteAndReadOnAClosedChannel) {
  LanChannel channel;
  const std::uint8_t byte = 0x09;
  EXPECT_FALSE(channel.write(&byte, 1));
  EXPECT_EQ(channel.getLastError(), "Nu s-a putut scrie pe conexiunea TCP/IP, conexiunea nu este deschisa!");
  std::uint8_t in = 0;
  EXPECT_FALSE(channel.readByte(in));
  EXPECT_EQ(channel.getReadError(), "Eroare: conexiunea TCP/IP nu este deschisa!");
  EXPECT_TRUE(channel.read(&in, 0));
}

TEST_F(LanChannelTest, AvailabilityTestConnectsWithoutPasswordWhileClosedAndNotAtAllWhileOpen) {
  CeldraTcpEmulator device;
  UsePort(device.port());
  LanChannel channel;
  EXPECT_TRUE(channel.isAvailable());
  EXPECT_FALSE(channel.isOpen());
  ASSERT_TRUE(channel.connect());
  EXPECT_EQ(Ping(channel), '@');
  // One test connection without a block, then the channel's own.
  EXPECT_EQ(device.connections(), 2u);
  EXPECT_TRUE(channel.isAvailable());
  EXPECT_EQ(Ping(channel), '@');  // still the same connection
  EXPECT_EQ(device.connections(), 2u);
  EXPECT_EQ(device.passwordBlocks().size(), 1u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
