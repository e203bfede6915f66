#include "app/devices/datecs/datecs_tcp_transport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"
#include "tests/devices/datecs/datecs_test_bytes.h"
#include "tests/support/datecs_emulator.h"
#include "tests/support/loopback_ports.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::Hex;
using datecstest::kAnswer;
using datecstest::kRequest;
using datecstest::kResponse;
using testsupport::DatecsEmulator;
using testsupport::DatecsFault;
using testsupport::DatecsReply;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A loopback listener that accepts one connection and resets it.
class ResettingListener {
 public:
  ResettingListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    port_ = ntohs(addr.sin_port);
  }
  ~ResettingListener() { ::close(fd_); }
  int port() const { return port_; }
  void acceptAndReset() {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(c, 0);
    const linger hard{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(c);
  }

 private:
  int fd_;
  int port_ = 0;
};

TFiscalConnectionSettings TcpSettings(const QString& host, int port) {
  TFiscalConnectionSettings s;
  s.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
  s.Host = host;
  s.TcpPort = port;
  s.TcpPassword = QStringLiteral("secret");
  return s;
}

class TcpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_.withDevice([](auto& d) { d.setDefaultReply(123, DatecsReply::Ok()); });
    emu_.paceSynByClockReads(true);
  }
  void TearDown() override { emu_.clearFaults(); }

  TDatecsTcpSeams Seams() {
    TDatecsTcpSeams seams;
    seams.NowMs = [this] { return emu_.clock().nowMs(); };
    return seams;
  }
  std::unique_ptr<TDatecsTcpTransport> OpenTransport() {
    auto t = std::make_unique<TDatecsTcpTransport>(Seams());
    QString error;
    EXPECT_TRUE(t->Open(TcpSettings(QStringLiteral("127.0.0.1"), emu_.tcpPort()), error)) << error.toStdString();
    return t;
  }
  QString Where() const { return QStringLiteral("127.0.0.1:%1").arg(emu_.tcpPort()); }

  // Runs the exchange while a second thread moves the injected clock on,
  // 10 ms of it per real millisecond: silence passes quickly.
  bool ExchangeWhileClockRuns(TDatecsTcpTransport& t, QByteArray& response, QString& error) {
    std::atomic<bool> done{false};
    std::thread driver([&] {
      while (!done.load()) {
        emu_.clock().advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const bool ok = t.SendAndReceive(kRequest, response, error, {});
    done = true;
    driver.join();
    return ok;
  }

  DatecsEmulator emu_;
};

// ---- opening ------------------------------------------------------------------------

TEST_F(TcpTransportTest, OpensTheDeviceAndClosesTwice) {
  auto t = OpenTransport();
  EXPECT_TRUE(t->IsOpen());
  EXPECT_EQ(t->LastErrorCode(), QString());
  EXPECT_EQ(t->TransportName(), QStringLiteral("Datecs TCP/IP"));
  EXPECT_EQ(t->Host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(t->Port(), emu_.tcpPort());
  t->Close();
  t->Close();
  EXPECT_FALSE(t->IsOpen());
  // A host with blanks around it is trimmed.
  QString error;
  EXPECT_TRUE(t->Open(TcpSettings(QStringLiteral("  127.0.0.1 "), emu_.tcpPort()), error));
  EXPECT_EQ(t->Host(), QStringLiteral("127.0.0.1"));
}

TEST_F(TcpTransportTest, BlankHostIsRefusedWithoutAConnectionAttempt) {
  int resolves = 0;
  platform::ScopedResolverOverride resolver(
      [&](const char*, const char*, std::vector<sockaddr_in>&) { return ++resolves, EAI_NONAME; });
  TDatecsTcpTransport t(Seams());
  for (const QString& host : {QString(), QStringLiteral("   ")}) {
    QString error;
    EXPECT_FALSE(t.Open(TcpSettings(host, 4000), error));
    EXPECT_EQ(error, QStringLiteral("Datecs TCP host is empty."));
    EXPECT_EQ(t.LastErrorCode(), QStringLiteral("NO_CONNECTION"));
    EXPECT_FALSE(t.IsOpen());
  }
  EXPECT_EQ(resolves, 0);
}

TEST_F(TcpTransportTest, PortZeroOrLessMeans3999) {
  for (int port : {0, -5}) {
    TDatecsTcpTransport t(Seams());
    QString error;
    // Whether something answers on 3999 here is not ours to know; the port
    // tried is.
    if (!t.Open(TcpSettings(QStringLiteral("127.0.0.1"), port), error)) {
      EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot connect to Datecs TCP 127.0.0.1:3999. Socket Error # ")))
          << error.toStdString();
    }
    EXPECT_EQ(t.Port(), 3999);
  }
}

TEST_F(TcpTransportTest, RefusedConnection) {
  // Held on every address, listened to on none: connections are refused.
  const testsupport::LoopbackPort closed;
  TDatecsTcpTransport t(Seams());
  QString error;
  EXPECT_FALSE(t.Open(TcpSettings(QStringLiteral("127.0.0.1"), closed.port()), error));
  EXPECT_EQ(error, QStringLiteral("Cannot connect to Datecs TCP 127.0.0.1:%1. Socket Error # 10061\r\nConnection refused")
                       .arg(closed.port()));
  EXPECT_EQ(t.LastErrorCode(), QStringLiteral("NO_CONNECTION"));
  EXPECT_FALSE(t.IsOpen());
  // A later successful open clears the code.
  EXPECT_TRUE(t.Open(TcpSettings(QStringLiteral("127.0.0.1"), emu_.tcpPort()), error));
  EXPECT_EQ(t.LastErrorCode(), QString());
}

TEST_F(TcpTransportTest, ListenerThatNeverAcceptsTimesOutAfterTheConnectLimit) {
  // A listener whose accept queue is full and that never accepts: a further
  // connect gets no answer at all.
  testsupport::LoopbackPort listener;
  ASSERT_TRUE(listener.listenFull(testsupport::Ipv4(127, 0, 0, 1)));
  TDatecsTcpTransport t(Seams());
  QString error;
  const auto start = Clock::now();
  EXPECT_FALSE(t.Open(TcpSettings(QStringLiteral("127.0.0.1"), listener.port()), error));
  EXPECT_GE(MsSince(start), 1400);  // a lower bound only
  EXPECT_EQ(error,
            QStringLiteral("Cannot connect to Datecs TCP 127.0.0.1:%1. Socket Error # 10060\r\nConnection timed out")
                .arg(listener.port()));
  EXPECT_FALSE(t.IsOpen());
}

TEST_F(TcpTransportTest, HostThatDoesNotResolve) {
  platform::ScopedResolverOverride resolver(
      [](const char*, const char*, std::vector<sockaddr_in>&) { return EAI_NONAME; });
  TDatecsTcpTransport t(Seams());
  QString error;
  EXPECT_FALSE(t.Open(TcpSettings(QStringLiteral("casa.invalid"), 3999), error));
  EXPECT_EQ(error, QStringLiteral("Cannot connect to Datecs TCP casa.invalid:3999. Socket Error # 11001\r\n") +
                       QString::fromUtf8(::gai_strerror(EAI_NONAME)));
}

// ---- the exchange -------------------------------------------------------------------

TEST_F(TcpTransportTest, AnswerWithoutItsTerminator) {
  auto t = OpenTransport();
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  EXPECT_EQ(response, kResponse);
  EXPECT_EQ(error, QString());
  EXPECT_TRUE(t->IsOpen());
  ASSERT_EQ(emu_.frames().size(), 1u);
  EXPECT_EQ(emu_.frames()[0].raw, kRequest);
  EXPECT_EQ(emu_.frames()[0].transport, testsupport::DatecsTransport::Tcp);
}

TEST_F(TcpTransportTest, NotOpenAndCancelledBeforeTheWrite) {
  TDatecsTcpTransport closed(Seams());
  QByteArray response;
  QString error;
  EXPECT_FALSE(closed.SendAndReceive(kRequest, response, error, {}));
  EXPECT_EQ(error, QStringLiteral("Datecs TCP connection is not open."));

  auto t = OpenTransport();
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, [] { return true; }));
  EXPECT_EQ(error, QStringLiteral("Operation cancelled."));
  EXPECT_TRUE(t->IsOpen());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(emu_.receivedBytes().isEmpty());
}

TEST_F(TcpTransportTest, CancelWhileTheDeviceIsBusyClosesTheConnection) {
  auto t = OpenTransport();
  emu_.withDevice([](auto& d) { d.setSyn(2, std::nullopt, 100); });
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    while (emu_.synSent() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel = true;
  });
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, [&] { return cancel.load(); }));
  canceller.join();
  emu_.clearFaults();
  EXPECT_EQ(error, QStringLiteral("Operation cancelled."));
  EXPECT_FALSE(t->IsOpen());
}

TEST_F(TcpTransportTest, SilenceTimesOutAfterThreeSecondsAndCloses) {
  auto t = OpenTransport();
  emu_.setFault(DatecsFault::Silence);
  QByteArray response;
  QString error;
  EXPECT_FALSE(ExchangeWhileClockRuns(*t, response, error));
  EXPECT_EQ(error,
            QStringLiteral("Datecs TCP communication timed out on %1. No data received for 3 seconds.").arg(Where()));
  EXPECT_FALSE(t->IsOpen());
  EXPECT_EQ(emu_.frames().size(), 1u);  // written once, never again
}

TEST_F(TcpTransportTest, NakToEveryFrame) {
  auto t = OpenTransport();
  emu_.setFault(DatecsFault::Nak, 3);
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, {}));
  EXPECT_EQ(error, QStringLiteral("NAK received from Datecs printer (after 2 retries)."));
  EXPECT_TRUE(t->IsOpen());
  const auto frames = emu_.frames();
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& f : frames) {
    EXPECT_EQ(f.raw, kRequest);  // the same frame, SEQ included
    EXPECT_FALSE(f.executed);
  }
  // The link is sound: the next exchange goes through.
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  EXPECT_EQ(response, kResponse);
}

TEST_F(TcpTransportTest, NakTwiceThenTheAnswer) {
  auto t = OpenTransport();
  emu_.setFault(DatecsFault::Nak, 2);
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  EXPECT_EQ(response, kResponse);
  EXPECT_EQ(emu_.frames().size(), 3u);
  EXPECT_EQ(emu_.executions(123), 1);
}

TEST_F(TcpTransportTest, ControlBytesInsideTheAnswerAreData) {
  auto t = OpenTransport();
  emu_.setFault(DatecsFault::ControlBytesInData);
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  EXPECT_EQ(response.left(1), Hex("01"));
  EXPECT_TRUE(response.contains(Hex("30 09 15 16 09 04"))) << response.toHex(' ').toStdString();
  EXPECT_EQ(emu_.frames().size(), 1u);  // no resend
}

TEST_F(TcpTransportTest, SynForSevenSeconds) {
  struct Case {
    std::uint32_t busyMs;
    bool ok;
  };
  for (const Case& c : {Case{120000, true}, Case{0, false}}) {
    SCOPED_TRACE(c.busyMs);
    emu_.clock().set(0);
    auto t = OpenTransport();
    t->SetBusyTimeoutMs(c.busyMs);
    emu_.withDevice([](auto& d) { d.setSyn(2, 7000, 100); });
    QByteArray response;
    QString error;
    EXPECT_EQ(t->SendAndReceive(kRequest, response, error, {}), c.ok) << error.toStdString();
    emu_.clearFaults();
    if (c.ok) {
      EXPECT_EQ(response, kResponse);  // the SYN bytes left out
      EXPECT_TRUE(t->IsOpen());
    } else {
      EXPECT_EQ(error, QStringLiteral("Datecs TCP communication timed out on %1 after 6 seconds.").arg(Where()));
      EXPECT_FALSE(t->IsOpen());
      EXPECT_GT(emu_.clock().peekMs(), 6000u);
      EXPECT_LE(emu_.clock().peekMs(), 6200u);
    }
  }
}

TEST_F(TcpTransportTest, SynBeyondTheBusyLimit) {
  auto t = OpenTransport();
  t->SetBusyTimeoutMs(120000);
  emu_.withDevice([](auto& d) { d.setSyn(1, std::nullopt, 1000); });
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, {}));
  emu_.clearFaults();
  EXPECT_EQ(error, QStringLiteral("Datecs TCP communication timed out on %1 after 120 seconds.").arg(Where()));
  EXPECT_FALSE(t->IsOpen());
  EXPECT_GT(emu_.clock().peekMs(), 120000u);
  EXPECT_LE(emu_.clock().peekMs(), 122000u);
}

// A device that, after a SYN, sends more than any frame without the frame's
// end: stopped at the bound with a clear error and the connection closed; a
// new connection works.
TEST_F(TcpTransportTest, AnAnswerLongerThanAnyFrameIsCutOffAndTheLinkReset) {
  auto t = OpenTransport();
  emu_.withDevice([](auto& d) {
    d.queueRawReply(QByteArray(1, '\x16') + QByteArray(1, '\x01') + QByteArray(200000, 'x'));
  });
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, {}));
  EXPECT_EQ(error, QStringLiteral("Datecs TCP answer on %1 exceeds 65536 bytes without an end of frame.")
                       .arg(Where()));
  EXPECT_EQ(response.size(), 65536);
  EXPECT_FALSE(t->IsOpen());

  QString openError;
  ASSERT_TRUE(t->Open(TcpSettings(QStringLiteral("127.0.0.1"), emu_.tcpPort()), openError))
      << openError.toStdString();
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  EXPECT_EQ(response, kResponse);
}

TEST_F(TcpTransportTest, PeerClosingInTheMiddleOfTheAnswer) {
  auto t = OpenTransport();
  emu_.setFault(DatecsFault::CloseMidAnswer);
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, {}));
  EXPECT_EQ(error, QStringLiteral("Datecs TCP communication failed on %1. Connection Closed Gracefully.").arg(Where()));
  EXPECT_FALSE(response.isEmpty());  // half an answer had come
  EXPECT_FALSE(t->IsOpen());
}

TEST_F(TcpTransportTest, PeerClosedAfterTheLastAnswer) {
  auto t = OpenTransport();
  emu_.setFault(DatecsFault::CloseAfterAnswer);
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  ASSERT_TRUE(emu_.waitForFrames(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the end of stream on its way
  EXPECT_TRUE(t->IsOpen());  // shows only at the next exchange
  // The stale-input read finds the end of the stream: nothing is written.
  const qsizetype before = emu_.receivedBytes().size();
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, {}));
  EXPECT_EQ(error, QStringLiteral("Datecs TCP communication failed on %1. Connection Closed Gracefully.").arg(Where()));
  EXPECT_TRUE(response.isEmpty());
  EXPECT_FALSE(t->IsOpen());
  EXPECT_EQ(emu_.receivedBytes().size(), before);
}

TEST_F(TcpTransportTest, PeerResettingTheConnection) {
  ResettingListener listener;
  TDatecsTcpTransport t(Seams());
  QString error;
  ASSERT_TRUE(t.Open(TcpSettings(QStringLiteral("127.0.0.1"), listener.port()), error)) << error.toStdString();
  listener.acceptAndReset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reset on its way
  QByteArray response;
  EXPECT_FALSE(t.SendAndReceive(kRequest, response, error, {}));
  EXPECT_EQ(error, QStringLiteral("Datecs TCP communication failed on 127.0.0.1:%1. Socket Error # 10054\r\n"
                                  "Connection reset by peer.")
                       .arg(listener.port()));
  EXPECT_FALSE(t.IsOpen());
}

TEST_F(TcpTransportTest, BytesLeftAfterAnAnswerAreDiscardedBeforeTheNextRequest) {
  auto t = OpenTransport();
  // The first answer is followed by stray bytes, among them a whole answer.
  emu_.withDevice([](auto& d) { d.queueRawReply(kAnswer + QByteArray("zz") + kAnswer); });
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {}));
  EXPECT_EQ(response, kResponse);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all of it arrived
  const QByteArray next = Hex("01 30 30 32 3C 27 30 30 37 3B 31 09 05 30 32 30 36 03");  // SEQ 0x27
  ASSERT_TRUE(t->SendAndReceive(next, response, error, {})) << error.toStdString();
  EXPECT_EQ(static_cast<std::uint8_t>(response.at(5)), 0x27);  // its own answer, not the stray one
}

TEST(TcpTransportText, SocketErrorTexts) {
  EXPECT_EQ(TDatecsTcpTransport::SocketErrorText(10061), QStringLiteral("Socket Error # 10061\r\nConnection refused"));
  EXPECT_EQ(TDatecsTcpTransport::SocketErrorText(10060),
            QStringLiteral("Socket Error # 10060\r\nConnection timed out"));
  EXPECT_EQ(TDatecsTcpTransport::SocketErrorText(10051),
            QStringLiteral("Socket Error # 10051\r\nNetwork is unreachable"));
  EXPECT_EQ(TDatecsTcpTransport::SocketErrorText(10065), QStringLiteral("Socket Error # 10065\r\nNo route to host"));
  EXPECT_EQ(TDatecsTcpTransport::SocketErrorText(10053),
            QStringLiteral("Socket Error # 10053\r\nSoftware caused connection abort"));
  EXPECT_EQ(TDatecsTcpTransport::SocketErrorText(10054),
            QStringLiteral("Socket Error # 10054\r\nConnection reset by peer."));
  EXPECT_EQ(platform::WinsockErrorFromErrno(EPIPE), 10054);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
