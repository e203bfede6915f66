// The TCP probe against the Datecs emulator and scripted peers on loopback.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>

#include "app/devices/datecs/datecs_protocol.h"
#include "app/devices/detection/fiscal_serial_probe.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/daisy_emulator.h"
#include "tests/support/datecs_emulator.h"
#include "tests/support/loopback_ports.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Ipv4;
using testsupport::LoopbackPort;
namespace daisy = testsupport::daisy;

const QString kLoopback = QStringLiteral("127.0.0.1");
constexpr std::uint32_t kLoopbackIp = Ipv4(127, 0, 0, 1);

// A clock that moves on half a second at every look, so the transport's
// silence limit passes after a few of its 100 ms waits (for a peer that
// sends nothing: with bytes to read, it would run out mid-answer).
TDatecsTcpSeams FastClock() {
  auto ms = std::make_shared<std::atomic<std::uint64_t>>(0);
  TDatecsTcpSeams seams;
  seams.NowMs = [ms] { return ms->fetch_add(500); };
  return seams;
}

// Waits until the client closes the connection (or 10 s pass).
void WaitForClose(int fd) {
  for (int i = 0; i < 100; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char byte = 0;
    if (::recv(fd, &byte, 1, 0) <= 0) return;
  }
}

QByteArray ToBytes(const std::vector<std::uint8_t>& ABytes) {
  return QByteArray(reinterpret_cast<const char*>(ABytes.data()), static_cast<qsizetype>(ABytes.size()));
}

TEST(DatecsTcpProbe, DatecsDeviceIsFound) {
  testsupport::DatecsEmulator emulator;
  QString status = QStringLiteral("left over");
  EXPECT_TRUE(ProbeDatecsTcp(kLoopback, emulator.tcpPort(), status));
  EXPECT_EQ(status, QStringLiteral("Găsit!"));
  const auto frames = emulator.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].transport, testsupport::DatecsTransport::Tcp);
  EXPECT_EQ(frames[0].cmd, 123);
  EXPECT_EQ(frames[0].params, QStringList{QStringLiteral("1")});
}

TEST(DatecsTcpProbe, ClosedPortGivesNoConnection) {
  LoopbackPort port;  // held on every address, listening nowhere
  QString status;
  EXPECT_FALSE(ProbeDatecsTcp(kLoopback, port.port(), status));
  EXPECT_EQ(status, QStringLiteral("Conexiunea nu s-a deschis."));
}

TEST(DatecsTcpProbe, SilentListenerDoesNotAnswerLikeADatecs) {
  LoopbackPort port;
  ASSERT_TRUE(port.serveOne(kLoopbackIp, [&port](int fd) {
    port.ReadRequest(fd, 0x03);
    WaitForClose(fd);
  }));
  QString status;
  EXPECT_FALSE(ProbeDatecsTcp(kLoopback, port.port(), status, FastClock()));
  EXPECT_EQ(status, QStringLiteral("Nu răspunde ca o casă Datecs."));
}

TEST(DatecsTcpProbe, DaisyFrameIsNotRecognised) {
  // A Daisy register's answer to command 90, with the request's SEQ.
  const auto daisyAnswer = [](std::uint8_t seq) {
    return daisy::EncodeAnswer(seq, 90, daisy::ToCp1250("EMU-D 1.02,1,2,3,DY123456"),
                               {0x80, 0x80, 0xC0, 0x80, 0x80, 0x88});
  };
  LoopbackPort port;
  ASSERT_TRUE(port.serveOne(kLoopbackIp, [&](int fd) {
    const auto request = port.ReadRequest(fd, 0x03);
    if (request.size() < 3) return;
    LoopbackPort::SendAll(fd, daisyAnswer(request[2]));
    WaitForClose(fd);
  }));
  QString status;
  EXPECT_FALSE(ProbeDatecsTcp(kLoopback, port.port(), status));
  const QByteArray request = ToBytes(port.received());
  ASSERT_GE(request.size(), 3);
  QByteArray answer = ToBytes(daisyAnswer(static_cast<std::uint8_t>(request[2])));
  answer.chop(1);  // the transport gives what comes before the 0x03
  TDatecsAnswer parsed;
  QString parserText;
  EXPECT_FALSE(TDatecsProtocol().ParseAnswer(123, request, answer, parsed, parserText));
  EXPECT_FALSE(parserText.isEmpty());
  EXPECT_EQ(status, QStringLiteral("Răspuns nerecunoscut: ") + parserText);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
