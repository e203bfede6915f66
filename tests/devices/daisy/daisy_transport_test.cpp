// Daisy frames on the serial transport against the register emulator on a
// pseudo-terminal: the transport's own handling of NAK, SYN, a cut-off
// answer and text-report mode, with frames composed and parsed by
// TDaisyProtocol.
#include "app/devices/daisy/daisy_protocol.h"
#include "app/devices/datecs/datecs_serial_transport.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/daisy_emulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::DaisyEmulator;
using testsupport::DaisyFault;
using testsupport::DaisyFrame;
using testsupport::DaisyReply;
using namespace std::chrono_literals;

class DaisyOnSerialTransport : public ::testing::Test {
 protected:
  DaisyOnSerialTransport() : FOldSeq(DaisySeq.load()) {
    // The real read window: SYN bytes 60 ms apart must never look like
    // silence, even on a loaded machine.
    FTransport = std::make_unique<TDatecsSerialTransport>();
    QString error;
    EXPECT_TRUE(FTransport->Open(QString::fromStdString(FEmulator.portPath()), 0, error))
        << error.toStdString();
  }
  ~DaisyOnSerialTransport() override { DaisySeq.store(FOldSeq); }

  // Compose, advance the SEQ, one SendAndReceive, parse.
  bool Execute(std::uint8_t ACommand, const QString& AData, TDaisyAnswer& AAnswer,
               QString& AError) {
    const QByteArray frame = FProtocol.ComposeCommand(ACommand, AData);
    TDaisyProtocol::IncreaseSeq();
    QByteArray response;
    if (!FTransport->SendAndReceive(frame, response, AError, TDatecsCancelRequestedFunc()))
      return false;
    return FProtocol.ParseAnswer(ACommand, frame, response, AAnswer, AError);
  }

  std::vector<DaisyFrame::Outcome> Outcomes() const {
    std::vector<DaisyFrame::Outcome> out;
    for (const DaisyFrame& frame : FEmulator.frames()) out.push_back(frame.outcome);
    return out;
  }

  DaisyEmulator FEmulator;
  std::unique_ptr<TDatecsSerialTransport> FTransport;
  TDaisyProtocol FProtocol;

 private:
  std::uint8_t FOldSeq;
};

TEST_F(DaisyOnSerialTransport, Command90RoundTrip) {
  DaisySeq.store(0x20);
  FEmulator.setAnswer(90, DaisyReply::Data("EMU-D 1.02,1,2,3,DY123456"));
  TDaisyAnswer answer;
  QString error;
  ASSERT_TRUE(Execute(90, QString(), answer, error)) << error.toStdString();
  EXPECT_EQ(answer.Fields(), (QStringList{"EMU-D 1.02", "1", "2", "3", "DY123456"}));
  EXPECT_EQ(answer.StatusBytes.toHex(' '), QByteArray("80 80 c0 80 80 88"));
  // The transport hands the answer over without its 03.
  EXPECT_FALSE(answer.RawResponse.endsWith('\x03'));
  ASSERT_EQ(FEmulator.frames().size(), 1u);
  EXPECT_EQ(FEmulator.frames()[0].seq, 0x20);
  EXPECT_EQ(FEmulator.executions(90), 1);
}

TEST_F(DaisyOnSerialTransport, TwoNaksThenTheAnswerExecuteOnce) {
  FEmulator.setAnswer(70, DaisyReply::Data("P"));
  FEmulator.addFault(DaisyFault::Nak(), 2);
  TDaisyAnswer answer;
  QString error;
  ASSERT_TRUE(Execute(70, QStringLiteral("0"), answer, error)) << error.toStdString();
  EXPECT_EQ(answer.Data, QStringLiteral("P"));
  using O = DaisyFrame::Outcome;
  EXPECT_EQ(Outcomes(), (std::vector<O>{O::Nak, O::Nak, O::Executed}));
  const std::vector<DaisyFrame> frames = FEmulator.frames();
  EXPECT_EQ(frames[0].raw, frames[2].raw);  // the same frame each time
  EXPECT_EQ(FEmulator.executions(70), 1);
}

TEST_F(DaisyOnSerialTransport, SynForTwoSecondsThenTheAnswer) {
  FEmulator.setAnswer(69, DaisyReply::Data("0"));
  FEmulator.addFault(DaisyFault::Syn(2s));
  TDaisyAnswer answer;
  QString error;
  ASSERT_TRUE(Execute(69, QStringLiteral("3"), answer, error)) << error.toStdString();
  EXPECT_EQ(answer.Data, QStringLiteral("0"));
  // No SYN byte reaches the parser, and nothing was sent twice.
  EXPECT_FALSE(answer.RawResponse.contains('\x16'));
  EXPECT_EQ(FEmulator.frames().size(), 1u);
  EXPECT_EQ(FEmulator.executions(69), 1);
}

TEST_F(DaisyOnSerialTransport, ACutOffAnswerIsAskedForAgainWithTheSameSeq) {
  FEmulator.setAnswer(70, DaisyReply::Data("P,100.00"));
  FEmulator.addFault(DaisyFault::CutOff());
  TDaisyAnswer answer;
  QString error;
  ASSERT_TRUE(Execute(70, QStringLiteral("10.00"), answer, error)) << error.toStdString();
  EXPECT_EQ(answer.Data, QStringLiteral("P,100.00"));
  using O = DaisyFrame::Outcome;
  EXPECT_EQ(Outcomes(), (std::vector<O>{O::Executed, O::Repeated}));
  const std::vector<DaisyFrame> frames = FEmulator.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].seq, frames[1].seq);
  EXPECT_EQ(FEmulator.executions(70), 1);
}

TEST_F(DaisyOnSerialTransport, AWrongBccIsTheParsersToRefuse) {
  FEmulator.setAnswer(70, DaisyReply::Data("P"));
  FEmulator.addFault(DaisyFault::WrongBcc());
  TDaisyAnswer answer;
  QString error;
  EXPECT_FALSE(Execute(70, QStringLiteral("0"), answer, error));
  EXPECT_EQ(error, QStringLiteral("Raspuns Daisy cu suma de control gresita."));
  // The transport took the frame as whole: sent once.
  EXPECT_EQ(FEmulator.frames().size(), 1u);
}

TEST_F(DaisyOnSerialTransport, TextReportLinesAreConfirmedOneByOne) {
  FEmulator.setAnswer(95, DaisyReply::TextReport({"Z 0001\tA", "Total\t12.50", "Sfârşit"}, "P"));
  const QByteArray frame = FProtocol.ComposeCommand(95, QStringLiteral("0001,0001"));
  TDaisyProtocol::IncreaseSeq();
  QStringList lines;
  QByteArray response;
  QString error;
  ASSERT_TRUE(FTransport->SendAndReceiveTextReport(frame, 0x11, lines, response, error))
      << error.toStdString();
  // The lines come as bytes, each the character of its code; the device
  // decodes them from Windows-1250.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("Z 0001\tA"));
  EXPECT_EQ(lines[1], QStringLiteral("Total\t12.50"));
  EXPECT_EQ(FProtocol.DecodeText(lines[2].toLatin1()), QStringLiteral("Sfârşit"));
  EXPECT_EQ(FEmulator.bytesOutsideFrames(), (std::vector<std::uint8_t>{0x11, 0x11, 0x11}));

  TDaisyAnswer answer;
  ASSERT_TRUE(FProtocol.ParseAnswer(95, frame, response, answer, error)) << error.toStdString();
  EXPECT_EQ(answer.Data, QStringLiteral("P"));
  EXPECT_EQ(FEmulator.executions(95), 1);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
