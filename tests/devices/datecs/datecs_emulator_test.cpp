// The Datecs device emulator itself, against bytes written by hand from the
// frame layout (never bytes from its own encoder).
#include "tests/support/datecs_emulator.h"

#include <gtest/gtest.h>

#include "platform/serial_port.h"
#include "platform/tcp_socket.h"
#include "tests/devices/datecs/datecs_test_bytes.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::Hex;
using datecstest::kAnswer;
using datecstest::kRequest;
using testsupport::DatecsEmulator;
using testsupport::DatecsFault;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;

// kRequest with SEQ 0x27.
const QByteArray kRequestSeq27 = Hex("01 30 30 32 3C 27 30 30 37 3B 31 09 05 30 32 30 36 03");

// The driver's end of the pseudo-terminal.
class SerialClient {
 public:
  explicit SerialClient(const std::string& path) {
    EXPECT_EQ(port_.Open(path), 0);
    EXPECT_EQ(port_.Configure(115200, platform::SerialParity::None), 0);
  }
  void write(const QByteArray& bytes) {
    ASSERT_EQ(port_.Write(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                          static_cast<std::size_t>(bytes.size()), 2000),
              0);
  }
  // Up to count bytes; stops after waitMs without a new byte.
  QByteArray read(std::size_t count, int waitMs = 2000) {
    QByteArray out(static_cast<qsizetype>(count), '\0');
    int err = 0;
    const std::size_t n = port_.Read(reinterpret_cast<std::uint8_t*>(out.data()), count, waitMs, err);
    out.resize(static_cast<qsizetype>(n));
    return out;
  }
  // One whole answer: everything up to and including its ETX (less when
  // waitMs passes without a byte).
  QByteArray readAnswer(int waitMs = 2000) {
    QByteArray out;
    for (QByteArray b = read(1, waitMs); !b.isEmpty(); b = read(1, waitMs)) {
      out += b;
      if (b[0] == '\x03') break;
    }
    return out;
  }

 private:
  platform::SerialPort port_;
};

// The driver's end of a TCP connection.
class TcpClient {
 public:
  explicit TcpClient(std::uint16_t port) : fd_(platform::TcpSocket()) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    EXPECT_EQ(platform::ConnectSocket(fd_, addr), 0);
  }
  ~TcpClient() { platform::CloseSocket(fd_); }
  void write(const QByteArray& bytes) {
    ASSERT_EQ(platform::SendSome(fd_, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                 static_cast<std::size_t>(bytes.size())),
              bytes.size());
  }
  // Up to count bytes; stops after waitMs without a new byte. closed tells
  // whether the device ended the connection.
  QByteArray read(std::size_t count, int waitMs = 2000) {
    QByteArray out;
    while (static_cast<std::size_t>(out.size()) < count) {
      if (platform::WaitReadable(fd_, waitMs) != platform::WaitResult::Ready) break;
      std::uint8_t buf[256];
      const long n = platform::ReceiveSome(fd_, buf, std::min<std::size_t>(sizeof buf, count - out.size()));
      if (n <= 0) {
        closed = true;
        break;
      }
      out.append(reinterpret_cast<const char*>(buf), n);
    }
    return out;
  }
  bool closed = false;

 private:
  int fd_;
};

class DatecsEmulatorTest : public ::testing::Test {
 protected:
  // Answers to 123: error code "0" and nothing else.
  void SetUp() override {
    emu_.withDevice([](auto& d) { d.setDefaultReply(123, DatecsReply::Ok()); });
  }
  DatecsEmulator emu_;
};

TEST_F(DatecsEmulatorTest, AnswersTheWorkedExampleByteForByte) {
  SerialClient port(emu_.portPath());
  port.write(kRequest);
  EXPECT_EQ(port.read(kAnswer.size()), kAnswer);
  ASSERT_TRUE(emu_.waitForFrames(1));
  const auto frames = emu_.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].seq, 0x26);
  EXPECT_EQ(frames[0].cmd, 123);
  EXPECT_EQ(frames[0].params, QStringList({QStringLiteral("1")}));
  EXPECT_TRUE(frames[0].executed);
  EXPECT_EQ(frames[0].raw, kRequest);
  EXPECT_EQ(frames[0].answer, kAnswer);
  EXPECT_EQ(emu_.receivedBytes(), kRequest);
}

struct MalformedCase {
  const char* name;
  QByteArray request;
  const char* fault;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class DatecsEmulatorMalformed : public DatecsEmulatorTest,
                                public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(DatecsEmulatorMalformed, IsAnsweredWithNakAndRecorded) {
  SerialClient port(emu_.portPath());
  port.write(GetParam().request);
  EXPECT_EQ(port.read(1), Hex("15"));
  EXPECT_EQ(port.read(1, 100), QByteArray());
  const auto malformed = emu_.malformed();
  ASSERT_EQ(malformed.size(), 1u);
  EXPECT_EQ(malformed[0].fault, QString::fromLatin1(GetParam().fault));
  EXPECT_TRUE(emu_.frames().empty());
  EXPECT_EQ(emu_.executions(123), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DatecsEmulatorMalformed,
    ::testing::Values(
        MalformedCase{"wrong BCC", Hex("01 30 30 32 3C 26 30 30 37 3B 31 09 05 30 32 30 36 03"), "BCC"},
        MalformedCase{"BCC character", Hex("01 30 30 32 3C 26 30 30 37 3B 31 09 05 30 32 30 45 03"), "BCC"},
        MalformedCase{"LEN character", Hex("01 30 30 32 4C 26 30 30 37 3B 31 09 05 30 32 30 35 03"), "LEN"},
        MalformedCase{"LEN below 42", Hex("01 30 30 32 39 26 30 30 37 3B 05 30 32 30 35 03"), "LEN"},
        MalformedCase{"CMD character", Hex("01 30 30 32 3C 26 30 30 37 4B 31 09 05 30 32 31 35 03"), "CMD"},
        MalformedCase{"no 0x05 where LEN puts it", Hex("01 30 30 32 3B 26 30 30 37 3B 31 09 05 30 32 30 35 03"),
                      "postamble"},
        MalformedCase{"no 0x03", Hex("01 30 30 32 3C 26 30 30 37 3B 31 09 05 30 32 30 35 04"), "terminator"}));

TEST_F(DatecsEmulatorTest, AFrameThatStopsArrivingIsDroppedUnanswered) {
  SerialClient port(emu_.portPath());
  port.write(kRequest.left(8));
  EXPECT_EQ(port.read(1, 600), QByteArray());
  const auto malformed = emu_.malformed();
  ASSERT_EQ(malformed.size(), 1u);
  EXPECT_EQ(malformed[0].fault, QStringLiteral("incomplete"));
  // The next whole frame is served as usual.
  port.write(kRequest);
  EXPECT_EQ(port.read(kAnswer.size()), kAnswer);
}

TEST_F(DatecsEmulatorTest, BytesOutsideAFrameAreIgnored) {
  SerialClient port(emu_.portPath());
  port.write(Hex("11 16 03") + kRequest);
  EXPECT_EQ(port.read(kAnswer.size()), kAnswer);
  EXPECT_TRUE(emu_.malformed().empty());
  EXPECT_EQ(emu_.receivedBytes(), Hex("11 16 03") + kRequest);
}

// ---- the sequence rule ----------------------------------------------------------

TEST_F(DatecsEmulatorTest, SameSeqTwiceOnTheSerialLineExecutesOnce) {
  SerialClient port(emu_.portPath());
  port.write(kRequest);
  EXPECT_EQ(port.read(kAnswer.size()), kAnswer);
  port.write(kRequest);
  EXPECT_EQ(port.read(kAnswer.size()), kAnswer);
  ASSERT_TRUE(emu_.waitForFrames(2));
  EXPECT_EQ(emu_.executions(123), 1);
  const auto frames = emu_.frames();
  EXPECT_TRUE(frames[0].executed);
  EXPECT_FALSE(frames[1].executed);
  // Another SEQ runs again.
  port.write(kRequestSeq27);
  EXPECT_EQ(port.read(1).size(), 1);
  ASSERT_TRUE(emu_.waitForFrames(3));
  EXPECT_EQ(emu_.executions(123), 2);
}

TEST_F(DatecsEmulatorTest, SameSeqTwiceOverTcpAndAcrossAReconnect) {
  {
    TcpClient tcp(emu_.tcpPort());
    tcp.write(kRequest);
    EXPECT_EQ(tcp.read(kAnswer.size()), kAnswer);
    tcp.write(kRequest);
    EXPECT_EQ(tcp.read(kAnswer.size()), kAnswer);
  }
  TcpClient again(emu_.tcpPort());
  again.write(kRequest);
  EXPECT_EQ(again.read(kAnswer.size()), kAnswer);
  ASSERT_TRUE(emu_.waitForFrames(3));
  EXPECT_EQ(emu_.executions(123), 1);
  EXPECT_EQ(emu_.connections(), 2u);
}

TEST_F(DatecsEmulatorTest, SameSeqAcrossTheTwoTransportsExecutesOnce) {
  SerialClient port(emu_.portPath());
  port.write(kRequest);
  EXPECT_EQ(port.read(kAnswer.size()), kAnswer);
  TcpClient tcp(emu_.tcpPort());
  tcp.write(kRequest);
  EXPECT_EQ(tcp.read(kAnswer.size()), kAnswer);
  ASSERT_TRUE(emu_.waitForFrames(2));
  EXPECT_EQ(emu_.executions(123), 1);
  EXPECT_EQ(emu_.frames()[1].transport, DatecsTransport::Tcp);
}

// ---- faults -----------------------------------------------------------------------

struct FaultCase {
  const char* name;
  std::function<void(testsupport::DatecsDevice&)> set;
  QByteArray wire;  // what the driver reads back
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DatecsEmulatorFaults : public DatecsEmulatorTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DatecsEmulatorFaults, PutTheirBytesOnTheWire) {
  emu_.withDevice([](auto& d) { GetParam().set(d); });
  SerialClient port(emu_.portPath());
  port.write(kRequest);
  // The whole of what the fault puts on the wire (however slowly a loaded
  // machine delivers it), then nothing more.
  EXPECT_EQ(port.read(static_cast<std::size_t>(GetParam().wire.size()), 5000), GetParam().wire);
  EXPECT_TRUE(port.read(1, 300).isEmpty());
  // One frame only: the next one is answered as usual.
  port.write(kRequestSeq27);
  EXPECT_EQ(port.read(1).size(), 1);
}

using Device = testsupport::DatecsDevice;

INSTANTIATE_TEST_SUITE_P(
    Modes, DatecsEmulatorFaults,
    ::testing::Values(
        FaultCase{"NAK", [](Device& d) { d.setFault(DatecsFault::Nak); }, Hex("15")},
        FaultCase{"silence", [](Device& d) { d.setFault(DatecsFault::Silence); }, QByteArray()},
        FaultCase{"answer dropped", [](Device& d) { d.setFault(DatecsFault::DropAnswer); }, QByteArray()},
        FaultCase{"garbage", [](Device& d) { d.setGarbage("xy"); }, Hex("78 79") + kAnswer},
        FaultCase{"another CMD", [](Device& d) { d.setFault(DatecsFault::OtherCmd); },
                  Hex("01 30 30 33 35 26 30 30 37 3C 30 09 04 00 00 00 00 00 00 00 00 05 30 32 30 33 03")},
        FaultCase{"wrong BCC", [](Device& d) { d.setFault(DatecsFault::WrongBcc); },
                  Hex("01 30 30 33 35 26 30 30 37 3B 30 09 04 00 00 00 00 00 00 00 00 05 30 32 30 33 03")},
        FaultCase{"no 0x04", [](Device& d) { d.setFault(DatecsFault::NoSeparator); },
                  Hex("01 30 30 33 34 26 30 30 37 3B 30 09 00 00 00 00 00 00 00 00 05 30 31 3F 3D 03")},
        FaultCase{"short status", [](Device& d) { d.setShortStatus(3); },
                  Hex("01 30 30 33 30 26 30 30 37 3B 30 09 04 00 00 00 05 30 31 3F 3D 03")},
        FaultCase{"NAK and SYN inside the data", [](Device& d) { d.setFault(DatecsFault::ControlBytesInData); },
                  Hex("01 30 30 33 38 26 30 30 37 3B 30 09 15 16 09 04 00 00 00 00 00 00 00 00 05 30 32 33 39 03")},
        FaultCase{"SYN first", [](Device& d) { d.setSyn(1, 3000, 1000); }, Hex("16 16 16") + kAnswer}));

TEST_F(DatecsEmulatorTest, SynAdvancesTheInjectedClockAsItGoes) {
  emu_.withDevice([](auto& d) { d.setSyn(1, 35000, 1000); });
  SerialClient port(emu_.portPath());
  port.write(kRequest);
  EXPECT_EQ(port.read(35 + kAnswer.size()), QByteArray(35, '\x16') + kAnswer);
  EXPECT_EQ(emu_.clock().nowMs(), 35000u);
  EXPECT_EQ(emu_.synSent(), 35u);
}

TEST_F(DatecsEmulatorTest, SynWithoutSpanLastsUntilCleared) {
  emu_.withDevice([](auto& d) { d.setSyn(1, std::nullopt, 1000); });
  SerialClient port(emu_.portPath());
  port.write(kRequest);
  EXPECT_EQ(port.read(20), QByteArray(20, '\x16'));
  emu_.clearFaults();
  QByteArray rest;
  for (QByteArray more = port.read(64, 300); !more.isEmpty(); more = port.read(64, 300)) rest += more;
  while (rest.startsWith('\x16')) rest.remove(0, 1);
  EXPECT_EQ(rest, kAnswer);
}

TEST_F(DatecsEmulatorTest, AnswerToTheRequestBeforeCarriesItsSeq) {
  SerialClient port(emu_.portPath());
  port.write(kRequest);
  EXPECT_EQ(port.read(kAnswer.size()), kAnswer);
  emu_.setFault(DatecsFault::PreviousSeq);
  port.write(kRequestSeq27);
  EXPECT_EQ(port.read(kAnswer.size() + 1, 300), kAnswer);  // SEQ 0x26, not 0x27
}

TEST_F(DatecsEmulatorTest, DroppedAnswerComesWithTheResend) {
  emu_.setFault(DatecsFault::DropAnswer);
  SerialClient port(emu_.portPath());
  port.write(kRequest);
  EXPECT_EQ(port.read(1, 300), QByteArray());
  port.write(kRequest);
  EXPECT_EQ(port.read(kAnswer.size()), kAnswer);
  EXPECT_EQ(emu_.executions(123), 1);
}

TEST_F(DatecsEmulatorTest, FaultsLastTheirCountOrUntilCleared) {
  SerialClient port(emu_.portPath());
  emu_.setFault(DatecsFault::Nak, 2);
  for (int i = 0; i < 2; ++i) {
    port.write(kRequest);
    EXPECT_EQ(port.read(1), Hex("15"));
  }
  port.write(kRequest);
  EXPECT_EQ(port.read(kAnswer.size()), kAnswer);

  emu_.setFault(DatecsFault::Nak, -1);
  for (int i = 0; i < 3; ++i) {
    port.write(kRequestSeq27);
    EXPECT_EQ(port.read(1), Hex("15"));
  }
  emu_.clearFaults();
  port.write(kRequestSeq27);
  EXPECT_EQ(port.read(1), Hex("01"));
  EXPECT_EQ(emu_.executions(123), 2);
}

TEST_F(DatecsEmulatorTest, TcpCloseBeforeAndAfterTheAnswer) {
  {
    emu_.setFault(DatecsFault::CloseBeforeAnswer);
    TcpClient tcp(emu_.tcpPort());
    tcp.write(kRequest);
    EXPECT_EQ(tcp.read(64), QByteArray());
    EXPECT_TRUE(tcp.closed);
    EXPECT_EQ(emu_.executions(123), 1);
  }
  {
    emu_.setFault(DatecsFault::CloseAfterAnswer);
    TcpClient tcp(emu_.tcpPort());
    tcp.write(kRequest);  // the same SEQ: the kept answer, then the end
    EXPECT_EQ(tcp.read(64), kAnswer);
    EXPECT_TRUE(tcp.closed);
    EXPECT_EQ(emu_.executions(123), 1);
  }
}

TEST_F(DatecsEmulatorTest, UnpluggedPortNoLongerOpens) {
  ASSERT_EQ(platform::SerialPort::Probe(emu_.portPath()), 0);
  emu_.unplug();
  EXPECT_NE(platform::SerialPort::Probe(emu_.portPath()), 0);
}

TEST_F(DatecsEmulatorTest, RawBytesBothWays) {
  const QByteArray report = Hex("1A 41 0D 0A 1A 42 0A") + kAnswer;
  emu_.withDevice([&](auto& d) { d.queueRawReply(report); });
  SerialClient port(emu_.portPath());
  port.write(kRequest);
  EXPECT_EQ(port.read(report.size()), report);
  port.write(Hex("11 11"));
  emu_.sendRaw(Hex("1A 43 0A"));
  EXPECT_EQ(port.read(3), Hex("1A 43 0A"));
  ASSERT_TRUE(emu_.waitForFrames(1));
  emu_.waitForReceived(kRequest.size() + 2);
  EXPECT_EQ(emu_.receivedBytes(), kRequest + Hex("11 11"));
  EXPECT_FALSE(emu_.frames()[0].executed);
}

TEST_F(DatecsEmulatorTest, FloodKeepsTheInputFull) {
  SerialClient port(emu_.portPath());
  emu_.startFlood();
  std::size_t total = 0;
  for (int i = 0; i < 1000 && total < 70000; ++i) total += static_cast<std::size_t>(port.read(4096, 500).size());
  emu_.stopFlood();
  EXPECT_GE(total, 70000u);
}

// ---- status and the modelled commands ------------------------------------------------

TEST_F(DatecsEmulatorTest, StatusBytesFollowTheState) {
  emu_.withDevice([](auto& d) {
    auto& s = d.state();
    s.coverOpen = s.printingMechanismError = s.generalError = true;   // byte 0: 0x70
    s.block24Hours = true;                                            // byte 1: 0x04
    s.fiscalReceiptOpen = s.nearPaperEnd = s.endOfPaper = true;       // byte 2: 0x0B
    s.nonFiscalReceiptOpen = true;                                    // byte 2: +0x20
    s.serialNumberSet = s.taxNumberSet = true;                        // byte 4: 0x06
    s.fiscalised = s.fiscalMemoryFormatted = true;                    // byte 5: 0x0A
    s.statusOverride[7] = 0x5A;
  });
  SerialClient port(emu_.portPath());
  port.write(kRequest);
  const QByteArray answer = port.read(kAnswer.size());
  ASSERT_EQ(answer.size(), kAnswer.size());
  EXPECT_EQ(answer.mid(13, 8), Hex("70 04 2B 00 06 0A 00 5A"));
}

TEST_F(DatecsEmulatorTest, AScriptedStatusReplacesTheState) {
  emu_.withDevice([](auto& d) {
    d.state().endOfPaper = true;
    DatecsReply r = DatecsReply::Error(QStringLiteral("-112006"));
    r.status = testsupport::datecs::Status{0, 0, 0x01, 0, 0, 0x08, 0, 0};
    d.queueReply(123, QStringLiteral("1"), r);
  });
  SerialClient port(emu_.portPath());
  port.write(kRequest);
  const QByteArray answer = port.read(64, 300);
  EXPECT_EQ(answer.mid(10, 9), QByteArray("-112006\t\x04"));
  EXPECT_EQ(answer.mid(19, 8), Hex("00 00 01 00 00 08 00 00"));
}

TEST_F(DatecsEmulatorTest, UnknownCommandSetsItsStatusBitAndTheTestsErrorCode) {
  emu_.withDevice([](auto& d) { d.setUnknownCommandError(QStringLiteral("-111003")); });
  SerialClient port(emu_.portPath());
  port.write(testsupport::datecs::EncodeRequest(0x30, 200, {}));
  const QByteArray answer = port.read(64, 300);
  ASSERT_GE(answer.size(), 27);
  EXPECT_EQ(answer.mid(10, 9), QByteArray("-111003\t\x04"));
  EXPECT_EQ(static_cast<std::uint8_t>(answer[19]), 0x02);
  EXPECT_EQ(emu_.executions(200), 1);
}

// The answer's DATA fields as text, after the error code.
QStringList AnswerFields(const QByteArray& answer) {
  const qsizetype end = answer.indexOf('\x04');
  if (end < 10) return {QStringLiteral("no whole answer: ") + QString::fromLatin1(answer.toHex(' '))};
  QStringList fields = testsupport::datecs::FromCp1250(QByteArrayView(answer).sliced(10, end - 10)).split('\t');
  fields.removeLast();
  return fields;
}

TEST(DatecsEmulatorCommands, IdentityLastReceiptErrorTextsAndClock) {
  DatecsEmulator emu;
  emu.withDevice([](auto& d) {
    d.state().header1 = QStringLiteral("SC ŞTEFAN SRL");
    d.state().errorTexts[QStringLiteral("-112006")] = QStringLiteral("LIPSA HARTIE");
  });
  SerialClient port(emu.portPath());
  auto ask = [&](std::uint8_t seq, int cmd, const QStringList& params) {
    port.write(testsupport::datecs::EncodeRequest(seq, cmd, params));
    return AnswerFields(port.readAnswer());
  };
  EXPECT_EQ(ask(0x30, 123, {QStringLiteral("1")}),
            QStringList({"0", "DT517985", "4000517985", "SC ŞTEFAN SRL", "STR. PRINCIPALA NR. 1", "CIF: RO18547290"}));
  EXPECT_EQ(ask(0x31, 123, {QStringLiteral("3")}),
            QStringList({"0", "57", "05-03-2024 14:02:11", "812", "04-03-24 21:30:00"}));
  EXPECT_EQ(ask(0x32, 100, {QStringLiteral("-112006")}), QStringList({"0", "-112006", "LIPSA HARTIE"}));
  EXPECT_EQ(ask(0x33, 100, {QStringLiteral("-100001")}), QStringList({"0", "-100001", ""}));
  EXPECT_EQ(ask(0x34, 62, {}), QStringList({"0", "05-03-24 14:07:09"}));
  emu.clock().advance(61500);
  EXPECT_EQ(ask(0x35, 62, {}), QStringList({"0", "05-03-24 14:08:10"}));
}

TEST(DatecsEmulatorCommands, ParametersAreRecordedDecoded) {
  DatecsEmulator emu;
  SerialClient port(emu.portPath());
  // "ăţ€" in Windows-1250, an empty parameter, "x".
  port.write(Hex("01 30 30 33 31 40 30 30 33 31 E3 FE 80 09 09 78 09 05 30 34 3C 31 03"));
  port.read(1);
  ASSERT_TRUE(emu.waitForFrames(1));
  ASSERT_TRUE(emu.malformed().empty());
  EXPECT_EQ(emu.frames()[0].cmd, 49);
  EXPECT_EQ(emu.frames()[0].params, QStringList({"ăţ€", "", "x"}));
}

TEST(DatecsEmulatorCommands, RatesDepartmentsCashAndSignedFiles) {
  DatecsEmulator emu;
  emu.withDevice([](auto& d) {
    d.state().signedPieceLength = 4;
    testsupport::DatecsSignedFile file;
    file.path = QStringLiteral("/f/Z_3.p7b");
    file.saveAs = QStringLiteral("Z3.p7b");
    file.z = 3;
    file.bytes = "abcdef";
    d.state().signedFiles.push_back(file);
  });
  SerialClient port(emu.portPath());
  std::uint8_t seq = 0x20;
  auto ask = [&](int cmd, const QStringList& params) {
    port.write(testsupport::datecs::EncodeRequest(seq++, cmd, params));
    return AnswerFields(port.readAnswer());
  };
  EXPECT_EQ(ask(83, {"21.00", "11.00", "5.00", "0.00", "0.00"}), QStringList({"0", "29"}));
  EXPECT_EQ(ask(50, {}), QStringList({"0", "2", "21.00", "11.00", "5.00", "0.00", "0.00", "100.02", "100.02"}));
  EXPECT_EQ(ask(88, {"4"}), QStringList({"0", "0", "0.00", "DEP 5"}));
  EXPECT_EQ(ask(255, {"Dept_name", "4", "Lapte"}), QStringList({"0"}));
  EXPECT_EQ(ask(88, {"4"}), QStringList({"0", "0", "0.00", "Lapte"}));
  EXPECT_EQ(ask(88, {"100"}), QStringList({"-101004"}));
  EXPECT_EQ(ask(70, {"0", "10.50"}), QStringList({"0", "10.50", "10.50", "0.00"}));
  EXPECT_EQ(ask(70, {"1", "0.25"}), QStringList({"0", "10.25", "10.50", "0.25"}));
  EXPECT_EQ(ask(70, {"1", "11.00"}), QStringList({"-111018"}));
  EXPECT_EQ(ask(128, {"1"}), QStringList({"-111018"}));
  EXPECT_EQ(ask(128, {"0", "4", "9"}), QStringList({"-105000"}));
  EXPECT_EQ(ask(128, {"0", "3", "3"}), QStringList({"0"}));
  const QStringList info = ask(128, {"1"});
  ASSERT_EQ(info.size(), 3);
  EXPECT_EQ(info[1], QStringLiteral("export.xml"));
  QByteArray listing;
  for (qsizetype i = 0; i < (info[2].toInt() + 2) / 3; ++i)
    listing += QByteArray::fromBase64(ask(128, {"1"}).value(1).toLatin1());
  EXPECT_TRUE(listing.contains("<file name=\"/f/Z_3.p7b\" saveas=\"Z3.p7b\"/>")) << listing.toStdString();
  EXPECT_EQ(ask(128, {"0", "/f/Z_3.p7b"}), QStringList({"0"}));
  EXPECT_EQ(ask(128, {"1"}), QStringList({"0", "Z_3.p7b", "6"}));
  EXPECT_EQ(ask(128, {"1"}), QStringList({"0", "YWJj"}));
  EXPECT_EQ(ask(128, {"1"}), QStringList({"0", "ZGVm"}));
  EXPECT_EQ(ask(128, {"1"}), QStringList({"-111018"}));
  EXPECT_EQ(emu.withDevice([](auto& d) { return d.state().signedPrepared; }),
            QStringList({"Z 4 9", "Z 3 3", "file /f/Z_3.p7b"}));
}

// 76: open, document number, Z of the day, receipt number, sales, amount,
// paid, of the receipt open, else of the last closed (a voided one issued
// nothing). 125 "0" selects a document (DocNumber, RecNumber, Date, Type,
// Znumber), "1" reads its lines, -100003 after the last.
TEST(DatecsEmulatorCommands, ReceiptStatusAndTheJournalCopiesOfItsDocuments) {
  DatecsEmulator emu;
  SerialClient port(emu.portPath());
  std::uint8_t seq = 0x20;
  auto ask = [&](int cmd, const QStringList& params) {
    port.write(testsupport::datecs::EncodeRequest(seq++, cmd, params));
    return AnswerFields(port.readAnswer());
  };
  EXPECT_EQ(ask(48, {"1", "0001", "1", "", ""}), QStringList({"0", "58"}));
  EXPECT_EQ(ask(76, {}), QStringList({"0", "1", "4659", "813", "58", "0", "0.00", "0.00"}));
  EXPECT_EQ(ask(49, {"Apa", "1", "5.00", "2.000", "0", "", "1", "buc"}), QStringList({"0", "58"}));
  EXPECT_EQ(ask(49, {"Paine", "2", "2.50", "1.000", "2", "10.00", "1", "buc"}), QStringList({"0", "58"}));
  EXPECT_EQ(ask(76, {}), QStringList({"0", "1", "4659", "813", "58", "2", "12.25", "0.00"}));
  EXPECT_EQ(ask(53, {"0", "20.00"}), QStringList({"0", "R", "7.75"}));
  EXPECT_EQ(ask(56, {}), QStringList({"0", "58"}));
  EXPECT_EQ(ask(76, {}), QStringList({"0", "0", "4659", "813", "58", "2", "12.25", "20.00"}));
  // Voided at the till: 76 still tells of the last receipt closed.
  emu.withDevice([](auto& d) {
    d.state().openReceiptByHand();
    d.state().sellByHand(QStringLiteral("X"), 300);
    d.state().voidOpenReceiptByHand();
  });
  EXPECT_EQ(ask(76, {}), QStringList({"0", "0", "4659", "813", "58", "2", "12.25", "20.00"}));

  EXPECT_EQ(ask(125, {"0", "4659", "0"}), QStringList({"0", "4659", "58", "05-03-24 14:07:09", "1", "813"}));
  QStringList lines;
  for (QStringList line = ask(125, {"1", "4659", "0"}); line.value(0) == QLatin1String("0");
       line = ask(125, {"1", "4659", "0"}))
    lines.append(line.value(1));
  EXPECT_EQ(lines, QStringList({"SC EXEMPLU SRL", "STR. PRINCIPALA NR. 1", "CIF: RO18547290", "2.000 x 5.00",
                                "Apa 10.00 A", "Paine 2.50 B", "REDUCERE 10.00% -0.25", "TOTAL 12.25",
                                "NUMERAR 20.00", "REST 7.75", "BON FISCAL", "Z:0813 BF:0058",
                                "05-03-2024 14:07:09"}));
  EXPECT_EQ(ask(125, {"1", "4659", "0"}), QStringList({"-100003"}));
  EXPECT_EQ(ask(125, {"0", "8130058", "1"}).value(1), QStringLiteral("4659"));
  EXPECT_EQ(ask(125, {"0", "4660", "0"}), QStringList({"-105000"}));

  // With voids kept in the journal, a voided receipt takes a number.
  emu.withDevice([](auto& d) {
    d.state().journalVoids = true;
    d.state().openReceiptByHand();
    d.state().sellByHand(QStringLiteral("Lapte"), 300);
    d.state().voidOpenReceiptByHand();
  });
  EXPECT_EQ(ask(125, {"0", "4660", "0"}).value(4), QStringLiteral("0"));
  lines.clear();
  for (QStringList line = ask(125, {"1", "4660", "0"}); line.value(0) == QLatin1String("0");
       line = ask(125, {"1", "4660", "0"}))
    lines.append(line.value(1));
  EXPECT_EQ(lines.mid(3), QStringList({"Lapte 3.00 A", "ANULAT", "Z:0813 BF:0059", "05-03-2024 14:07:09"}));
}

// A subtotal (51) applies a discount or markup to the receipt as the
// protocol gives its parameters (print, display, type, value): types 1 and
// 2 a markup and a discount in percent, reckoned on each VAT group and
// rounded there, 3 and 4 of an amount. The answer is the slip number and
// the subtotal after it; 76 and the receipt's copy follow it. A discount
// beyond the subtotal is refused.
TEST(DatecsEmulatorCommands, ASubtotalAppliesItsDiscountOrMarkup) {
  struct Case {
    const char* name;
    QString type;
    QString value;
    QString after;     // the subtotal after it
    QString printed;   // the line it prints
  };
  // Two groups: 10.00 in A and 3.33 in B (13.33).
  const Case cases[] = {
      {"no discount", "0", "", "13.33", ""},
      {"a discount of 10%", "2", "10.00", "12.00", "REDUCERE 10.00% -1.33"},
      {"a markup of 10%", "1", "10.00", "14.66", "MAJORARE 10.00% 1.33"},
      // 7.5% of each group: 0.75 and 0.25 (0.24975 rounded): 1.00 off.
      {"a discount of 7.5%, rounded by group", "2", "7.50", "12.33", "REDUCERE 7.50% -1.00"},
      {"a discount of 0.33", "4", "0.33", "13.00", "REDUCERE -0.33"},
      {"a markup of 1.67", "3", "1.67", "15.00", "MAJORARE 1.67"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatecsEmulator emu;
    SerialClient port(emu.portPath());
    std::uint8_t seq = 0x20;
    auto ask = [&](int cmd, const QStringList& params) {
      port.write(testsupport::datecs::EncodeRequest(seq++, cmd, params));
      return AnswerFields(port.readAnswer());
    };
    ASSERT_EQ(ask(48, {"1", "0001", "1", "", ""}).value(0), QStringLiteral("0"));
    ASSERT_EQ(ask(49, {"Apa", "1", "5.00", "2.000", "0", "", "1", "buc"}).value(0), QStringLiteral("0"));
    ASSERT_EQ(ask(49, {"Paine", "2", "3.33", "1.000", "0", "", "1", "buc"}).value(0), QStringLiteral("0"));
    EXPECT_EQ(ask(51, {"1", "0", c.type, c.value}), QStringList({"0", "58", c.after}));
    EXPECT_EQ(ask(76, {}).value(6), c.after);
    EXPECT_EQ(ask(53, {"0", ""}).value(0), QStringLiteral("0"));
    EXPECT_EQ(ask(56, {}), QStringList({"0", "58"}));
    const QStringList lines = emu.withDevice([](auto& d) { return d.state().journal.back().lines; });
    EXPECT_TRUE(lines.contains(QStringLiteral("SUBTOTAL 13.33"))) << lines.join(QStringLiteral(" | ")).toStdString();
    if (!c.printed.isEmpty()) {
      EXPECT_TRUE(lines.contains(c.printed)) << lines.join(QStringLiteral(" | ")).toStdString();
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("TOTAL ") + c.after));
  }
  // More off than the subtotal: refused, the receipt as it was.
  DatecsEmulator emu;
  SerialClient port(emu.portPath());
  std::uint8_t seq = 0x20;
  auto ask = [&](int cmd, const QStringList& params) {
    port.write(testsupport::datecs::EncodeRequest(seq++, cmd, params));
    return AnswerFields(port.readAnswer());
  };
  ask(48, {"1", "0001", "1", "", ""});
  ask(49, {"Apa", "1", "5.00", "1.000", "0", "", "1", "buc"});
  EXPECT_EQ(ask(51, {"1", "0", "4", "6.00"}).value(0), QStringLiteral("-111018"));
  EXPECT_EQ(ask(76, {}).value(6), QStringLiteral("5.00"));
}

// While the paper is out, what would print is refused with the printer's
// code for it; the receipt open may still be voided.
TEST(DatecsEmulatorCommands, WithThePaperOutNothingPrintsButAVoid) {
  DatecsEmulator emu;
  SerialClient port(emu.portPath());
  std::uint8_t seq = 0x20;
  auto ask = [&](int cmd, const QStringList& params) {
    port.write(testsupport::datecs::EncodeRequest(seq++, cmd, params));
    return AnswerFields(port.readAnswer());
  };
  ask(48, {"1", "0001", "1", "", ""});
  ask(49, {"Apa", "1", "5.00", "1.000", "0", "", "1", "buc"});
  emu.withDevice([](auto& d) { d.state().endOfPaper = true; });
  EXPECT_EQ(ask(53, {"0", ""}).value(0), QStringLiteral("-112006"));
  EXPECT_EQ(ask(56, {}).value(0), QStringLiteral("-112006"));
  EXPECT_EQ(ask(60, {}), QStringList({"0"}));
  EXPECT_EQ(emu.withDevice([](auto& d) { return d.state().fiscalReceiptOpen; }), false);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
