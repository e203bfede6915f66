// The driver's Daisy frames against the register emulator on its
// pseudo-terminal: frames composed by TDaisyProtocol go out as they are,
// and what comes back (up to its 03, which the parser never sees) is taken
// apart by it.
#include "app/devices/daisy/daisy_protocol.h"
#include "app/devices/daisy/daisy_status.h"
#include "app/foundation/program_exceptions.h"
#include "tests/devices/daisy/daisy_host.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/daisy_emulator.h"

#include <gtest/gtest.h>

namespace {
namespace VORNAK_UNITY_ID {

using daisytest::Bytes;
using daisytest::Host;
using testsupport::DaisyEmulator;
using testsupport::DaisyFault;
using testsupport::DaisyFrame;
using testsupport::DaisyReply;
using testsupport::DaisyStatusBytes;

class DaisyExchange : public ::testing::Test {
 protected:
  DaisyExchange() : FHost(FEmulator.portPath()), FOldSeq(DaisySeq.load()) {}
  ~DaisyExchange() override { DaisySeq.store(FOldSeq); }

  // Sends the frame and parses the answer the emulator writes back.
  bool Send(std::uint8_t ACommand, const QByteArray& AFrame, TDaisyAnswer& AAnswer,
            QString& AError) {
    FHost.Write(Bytes(AFrame.begin(), AFrame.end()));
    Bytes response = FHost.ReadThroughEtx();
    EXPECT_FALSE(response.empty());
    if (!response.empty() && response.back() == 0x03) response.pop_back();
    return FProtocol.ParseAnswer(
        ACommand, AFrame,
        QByteArray(reinterpret_cast<const char*>(response.data()),
                   static_cast<qsizetype>(response.size())),
        AAnswer, AError);
  }

  // One command as the driver runs it: compose, advance the SEQ, exchange.
  bool Execute(std::uint8_t ACommand, const QString& AData, TDaisyAnswer& AAnswer,
               QString& AError) {
    const QByteArray frame = FProtocol.ComposeCommand(ACommand, AData);
    TDaisyProtocol::IncreaseSeq();
    return Send(ACommand, frame, AAnswer, AError);
  }

  DaisyEmulator FEmulator;
  Host FHost;
  TDaisyProtocol FProtocol;

 private:
  std::uint8_t FOldSeq;
};

TEST_F(DaisyExchange, Command90RoundTrip) {
  DaisySeq.store(0x20);
  FEmulator.setAnswer(90, DaisyReply::Data("EMU-D 1.02,1,2,3,DY123456"));
  TDaisyAnswer answer;
  QString error;
  ASSERT_TRUE(Execute(90, QString(), answer, error)) << error.toStdString();
  EXPECT_EQ(answer.Fields(), (QStringList{"EMU-D 1.02", "1", "2", "3", "DY123456"}));
  const TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
  EXPECT_TRUE(status.PrintingAllowed);
  EXPECT_TRUE(status.Fiscalized);
  EXPECT_FALSE(status.CommandFailed());

  const std::vector<DaisyFrame> frames = FEmulator.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].seq, 0x20);
  EXPECT_EQ(frames[0].cmd, 90);
  EXPECT_EQ(frames[0].data, "");
  EXPECT_EQ(DaisySeq.load(), 0x21);
}

TEST_F(DaisyExchange, TextTravelsInWindows1250BothWays) {
  FEmulator.setAnswer(42, DaisyReply::Data("Țară,€"));
  TDaisyAnswer answer;
  QString error;
  ASSERT_TRUE(Execute(42, QStringLiteral("Apă și pâine"), answer, error)) << error.toStdString();
  EXPECT_EQ(answer.Fields(), (QStringList{QStringLiteral("Ţară"), QStringLiteral("€")}));
  ASSERT_EQ(FEmulator.frames().size(), 1u);
  EXPECT_EQ(FEmulator.frames()[0].data, "Apă şi pâine");
}

TEST_F(DaisyExchange, OverlongDataNeverReachTheRegister) {
  FEmulator.setAnswer(107, DaisyReply::Data("P"));
  const std::uint8_t seq = DaisySeq.load();
  try {
    FProtocol.ComposeCommand(107, QString(201, QLatin1Char('x')));
    FAIL() << "no exception";
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "Daisy: datele comenzii 107 au 201 octeti (maxim 200).");
  }
  EXPECT_EQ(DaisySeq.load(), seq);
  TDaisyAnswer answer;
  QString error;
  ASSERT_TRUE(Execute(107, QString(200, QLatin1Char('x')), answer, error)) << error.toStdString();
  // Only the frame that was sent: the refused one left no trace.
  ASSERT_EQ(FEmulator.log().size(), 1u);
  EXPECT_EQ(FEmulator.frames()[0].dataBytes.size(), 200u);
  EXPECT_EQ(FEmulator.executions(107), 1);
}

TEST_F(DaisyExchange, ResendingTheSameFrameExecutesOnce) {
  FEmulator.setAnswer(70, DaisyReply::Data("P"));
  const QByteArray frame = FProtocol.ComposeCommand(70, QStringLiteral("0,1.00"));
  TDaisyProtocol::IncreaseSeq();
  for (int i = 0; i < 2; ++i) {
    TDaisyAnswer answer;
    QString error;
    ASSERT_TRUE(Send(70, frame, answer, error)) << error.toStdString();
    EXPECT_EQ(answer.Data, QStringLiteral("P"));
  }
  EXPECT_EQ(FEmulator.executions(70), 1);
  // The next command carries the next SEQ and is executed.
  TDaisyAnswer answer;
  QString error;
  ASSERT_TRUE(Execute(70, QStringLiteral("0,1.00"), answer, error)) << error.toStdString();
  EXPECT_EQ(FEmulator.executions(70), 2);
}

TEST_F(DaisyExchange, FaultyAnswersGiveTheParserMessages) {
  struct Case {
    const char* name;
    DaisyFault fault;
    bool ok;
    QString message;  // a start, for the messages that carry numbers
  };
  const Case cases[] = {
      {"garbage first", DaisyFault::Garbage({0x55, 0xAA, 0x00}), true, QString()},
      {"wrong BCC", DaisyFault::WrongBcc(), false,
       QStringLiteral("Raspuns Daisy cu suma de control gresita.")},
      {"other SEQ", DaisyFault::OtherSeq(), false, QStringLiteral("Raspuns Daisy pentru alt SEQ (")},
      {"other command", DaisyFault::OtherCommand(71), false,
       QStringLiteral("Raspuns Daisy pentru alta comanda (71 in loc de 70).")},
      {"no 04", DaisyFault::NoStatusSeparator(), false,
       QStringLiteral("Raspuns Daisy fara separatorul de status 04.")},
      {"garbled", DaisyFault::AnswerLost(true), false,
       QStringLiteral("Raspuns Daisy cu suma de control gresita.")},
  };
  FEmulator.setAnswer(70, DaisyReply::Data("P"));
  for (const Case& c : cases) {
    FEmulator.addFault(c.fault);
    TDaisyAnswer answer;
    QString error;
    EXPECT_EQ(Execute(70, QString(), answer, error), c.ok) << c.name;
    EXPECT_TRUE(error.startsWith(c.message)) << c.name << ": " << error.toStdString();
    if (c.ok) {
      EXPECT_EQ(answer.Data, QStringLiteral("P")) << c.name;
    }
  }
  EXPECT_EQ(FEmulator.executions(70), static_cast<int>(std::size(cases)));
}

TEST_F(DaisyExchange, TheRegistersStatusReachesTheDriver) {
  FEmulator.setAnswer(48, DaisyReply::WithStatus(
                              "", DaisyStatusBytes().pcMode(false).commandNotPermitted()));
  FEmulator.setStatus([](DaisyStatusBytes& s) { s.errorNumber(82); });
  FEmulator.setAnswer(74, DaisyReply::Data(""));
  TDaisyAnswer answer;
  QString error;
  ASSERT_TRUE(Execute(48, QStringLiteral("1,1,1"), answer, error)) << error.toStdString();
  TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
  EXPECT_TRUE(status.CommandFailed());
  EXPECT_EQ(status.CommandErrorText(),
            QStringLiteral("Casa de marcat nu este în modul PC. Apăsați tasta M până ajungeți la "
                           "PC, apoi tasta 9 și CLK."));

  ASSERT_TRUE(Execute(74, QString(), answer, error)) << error.toStdString();
  status = ParseDaisyStatus(answer.StatusBytes);
  EXPECT_EQ(status.ErrorNumber, 82);
  EXPECT_TRUE(status.ZReportNeeded());
  EXPECT_EQ(status.ToFiscalStatus(true).LastError,
            QStringLiteral("Trebuie listat raportul Z (depășire 24h de la ultimul Z)."));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
