// ExecuteCommand: cancellation, the departments report before a Z report,
// busy limits, the one reconnect over TCP, device error texts, stale
// answers, status bytes, a vanished port and the masked password.
#include <atomic>
#include <thread>

#include "app/devices/datecs/datecs_protocol.h"
#include "tests/devices/datecs/datecs_device_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::DatecsDeviceTest;
using datecstest::FrameText;
using testsupport::DatecsFault;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
namespace enc = testsupport::datecs;

using datecstest::Cmds;
using datecstest::Commands;
using datecstest::kIdentity;

class DatecsExecuteTest : public DatecsDeviceTest, public ::testing::WithParamInterface<DatecsTransport> {};

INSTANTIATE_TEST_SUITE_P(BothTransports, DatecsExecuteTest,
                         ::testing::Values(DatecsTransport::Serial, DatecsTransport::Tcp),
                         datecstest::TransportSuffix);

TEST_P(DatecsExecuteTest, CancelBeforeTheCommandSendsNothing) {
  auto device = Connected(GetParam());
  device->RequestCancel();
  TDatecsAnswer answer;
  const TFiscalOperationResult r = device->ExecuteCommand(69, {QStringLiteral("Z")}, answer);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("CANCELLED"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Operația a fost anulată."));
  EXPECT_EQ(r.RawRequest, QStringLiteral("CMD 69"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(emu_.receivedBytes().isEmpty());
  // Nothing resets the flag but the caller.
  EXPECT_EQ(device->ExecuteCommand(62, {}, answer).ErrorCode, QStringLiteral("CANCELLED"));
  device->ResetCancelRequest();
  EXPECT_TRUE(device->ExecuteCommand(62, {}, answer).Success);
}

TEST_P(DatecsExecuteTest, DepartmentsReportBeforeZ) {
  auto device = Connected(GetParam());
  TDatecsAnswer answer;
  TFiscalOperationResult r = device->ExecuteCommand(69, {QStringLiteral("z")}, answer);
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(Frames()), (Cmds{{69, {"D"}}, {69, {"z"}}}));
  EXPECT_EQ(r.RawRequest, FrameText(Frames()[1].raw));  // the Z report's own result
  emu_.withDevice([](auto& d) {
    EXPECT_EQ(d.state().reports["D"], 1);
    EXPECT_EQ(d.state().reports["Z"], 1);
    d.clearRecords();
  });

  // An X report has none before it.
  r = device->ExecuteCommand(69, {QStringLiteral("X")}, answer);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(Commands(Frames()), (Cmds{{69, {"X"}}}));
  emu_.withDevice([](auto& d) { d.clearRecords(); });

  // A refused departments report holds the Z report back.
  emu_.withDevice([](auto& d) { d.queueReply(69, QStringLiteral("D"), DatecsReply::Error(QStringLiteral("-111024"))); });
  r = device->ExecuteCommand(69, {QStringLiteral(" Z ")}, answer);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-111024"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Raport X departamente: Datecs Error Code (-111024): Eroare in mod "
                                           "Inregistrare: Au trecut 24 ore fara Raport Z!"));
  EXPECT_EQ(Commands(Frames()), (Cmds{{69, {"D"}}, {100, {"-111024"}}}));
  emu_.withDevice([](auto& d) { EXPECT_EQ(d.state().reports["Z"], 1); });
}

TEST_P(DatecsExecuteTest, BusyLimitOfEachCommand) {
  auto device = Connected(GetParam());
  const bool tcp = GetParam() == DatecsTransport::Tcp;
  emu_.withDevice([](auto& d) {
    for (int cmd : {73, 79, 94, 95, 107}) d.setDefaultReply(cmd, DatecsReply::Ok());
  });
  TDatecsAnswer answer;
  for (int cmd : {69, 73, 79, 94, 95, 107}) {
    device->ExecuteCommand(cmd, {QStringLiteral("X")}, answer);
    EXPECT_EQ(device->TransportBusyTimeoutMs(), 900000u) << cmd;
  }
  device->ExecuteCommand(123, {QStringLiteral("1")}, answer);
  // On the serial transport 0 is its own default of 120,000 ms.
  EXPECT_EQ(device->TransportBusyTimeoutMs(), tcp ? 120000u : 0u);
}

TEST_P(DatecsExecuteTest, LongCommandOutlastsTheOrdinaryLimitAndAnOrdinaryOneDoesNot) {
  auto device = Connected(GetParam());
  // 130 s of SYN, then the answer: a report may take that long.
  emu_.withDevice([](auto& d) { d.setSyn(1, 130000, 1000); });
  TDatecsAnswer answer;
  TFiscalOperationResult r = device->ExecuteCommand(69, {QStringLiteral("X")}, answer);
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(emu_.executions(69), 1);
  emu_.clearFaults();

  // The identity read may not: it fails once 120 s have passed.
  emu_.clock().set(0);
  emu_.withDevice([](auto& d) { d.setSyn(1, std::nullopt, 1000); });
  r = device->ExecuteCommand(123, {QStringLiteral("1")}, answer);
  emu_.clearFaults();
  EXPECT_FALSE(r.Success);
  if (GetParam() == DatecsTransport::Tcp) {
    EXPECT_EQ(r.ErrorCode, QStringLiteral("NO_RESPONSE"));
    EXPECT_EQ(r.ErrorMessage,
              QStringLiteral("Casa de marcat nu răspunde (Datecs TCP communication timed out on %1 after 120 seconds.).")
                  .arg(Where()));
    EXPECT_FALSE(device->IsConnected());
  } else {
    EXPECT_EQ(r.ErrorCode, QStringLiteral("NO_RESPONSE"));
    EXPECT_EQ(r.ErrorMessage, QStringLiteral("Casa de marcat nu răspunde (ERROR casa raspunde doar \"ocupat\" (SYN) "
                                             "de 120 s - posibil blocata (hartie, mesaj pe ecran); reporniti casa.)."));
  }
  EXPECT_LE(emu_.clock().peekMs(), 125000u);
}

TEST_P(DatecsExecuteTest, DeviceErrorTexts) {
  auto device = Connected(GetParam());
  emu_.withDevice([](auto& d) {
    d.queueReply(50, DatecsReply::Error(QStringLiteral("-112006")));
    d.queueReply(50, DatecsReply::Error(QStringLiteral("-112006")));
    d.queueReply(50, DatecsReply::Error(QStringLiteral("-112006")));
    d.queueReply(50, DatecsReply::Error(QStringLiteral("-4242")));
  });
  TDatecsAnswer answer;
  // No text of the device's own: the built-in table's.
  TFiscalOperationResult r = device->ExecuteCommand(50, {}, answer);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-112006"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs Error Code (-112006): Eroare imprimanta fiscala: Lipsa hartie"));
  EXPECT_EQ(answer.ErrorCode, QStringLiteral("-112006"));
  EXPECT_EQ(r.RawRequest, FrameText(Frames()[0].raw));
  EXPECT_EQ(Commands(Frames()), (Cmds{{50, {}}, {100, {"-112006"}}}));

  // The device's own text first.
  emu_.withDevice([](auto& d) { d.state().errorTexts[QStringLiteral("-112006")] = QStringLiteral(" Hârtie terminată "); });
  r = device->ExecuteCommand(50, {}, answer);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs Error Code (-112006): Hârtie terminată"));

  // A lookup that fails itself falls back to the table, and asks no more.
  emu_.withDevice([](auto& d) {
    d.clearRecords();
    d.queueReply(100, DatecsReply::Error(QStringLiteral("-101004")));
  });
  r = device->ExecuteCommand(50, {}, answer);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs Error Code (-112006): Eroare imprimanta fiscala: Lipsa hartie"));
  EXPECT_EQ(Commands(Frames()), (Cmds{{50, {}}, {100, {"-112006"}}}));

  // A code no one knows.
  r = device->ExecuteCommand(50, {}, answer);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-4242"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs Error Code (-4242)"));
}

TEST_P(DatecsExecuteTest, FailingErrorTextCommandAsksNoFurther) {
  auto device = Connected(GetParam());
  emu_.withDevice([](auto& d) { d.queueReply(100, DatecsReply::Error(QStringLiteral("-101004"))); });
  TDatecsAnswer answer;
  const TFiscalOperationResult r = device->ExecuteCommand(100, {QStringLiteral("-112006")}, answer);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-101004"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs Error Code (-101004)"));
  EXPECT_EQ(Frames().size(), 1u);
}

TEST_P(DatecsExecuteTest, DeviceTextReadFromEitherPlace) {
  auto device = Connected(GetParam());
  struct Case {
    QStringList fields;
    QString text;  // empty: none found, the table's
  };
  const Case cases[] = {
      {{"-112007", "  Capacul e deschis "}, QStringLiteral("Capacul e deschis")},
      {{"x", "-112007", "Capac"}, QStringLiteral("Capac")},
      {{"-112007"}, QString()},
      {{"-1", "altceva"}, QString()},
      {{"-112007", "   "}, QString()},
  };
  for (const Case& c : cases) {
    emu_.withDevice([&](auto& d) { d.queueReply(100, DatecsReply::Ok(c.fields)); });
    QString text;
    EXPECT_EQ(device->ReadDeviceErrorText(QStringLiteral(" -112007 "), text), !c.text.isEmpty());
    EXPECT_EQ(text, c.text);
  }
  QString text = QStringLiteral("stale");
  EXPECT_TRUE(device->ReadDeviceErrorText(QStringLiteral("0"), text));
  EXPECT_EQ(text, QString());
  EXPECT_FALSE(device->ReadDeviceErrorText(QStringLiteral("  "), text));
  EXPECT_EQ(device->DatecsErrorMessage(QStringLiteral("0")), QString());
  EXPECT_EQ(device->DatecsErrorMessage(QString()), QString());
  const std::size_t asked = Frames().size();
  device->Disconnect();
  EXPECT_FALSE(device->ReadDeviceErrorText(QStringLiteral("-112007"), text));  // no link, no question
  EXPECT_EQ(device->DatecsErrorMessage(QStringLiteral("-112007")),
            QStringLiteral("Datecs Error Code (-112007): Eroare imprimanta fiscala: Capac deschis"));
  EXPECT_EQ(Frames().size(), asked);
}

TEST_P(DatecsExecuteTest, StaleAnswer) {
  // The connection's frames stay clear of SEQ 100, which the emulator would
  // otherwise take for a resend.
  SetDatecsSeq(50);
  auto device = Connected(GetParam());
  SetDatecsSeq(100);
  TDatecsAnswer answer;
  ASSERT_TRUE(device->ExecuteCommand(62, {}, answer).Success);
  emu_.setFault(DatecsFault::PreviousSeq);
  const TFiscalOperationResult r = device->ExecuteCommand(62, {}, answer);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("NO_RESPONSE"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Casa de marcat nu răspunde (Datecs decode error: answer SEQ 100 does not "
                                           "match request SEQ 101 (stale answer).)."));
  EXPECT_EQ(r.RawRequest, FrameText(Frames()[1].raw));
  EXPECT_EQ(r.RawResponse, FrameText(Frames()[1].answer.chopped(1)));
}

TEST_P(DatecsExecuteTest, StatusOfAnAnswerThatCarriesAnError) {
  auto device = Connected(GetParam());
  DatecsReply refused = DatecsReply::Error(QStringLiteral("-112006"));
  refused.status = enc::Status{0, 0, 1, 0, 0, 8, 0, 0};  // end of paper, fiscalised
  emu_.withDevice([&](auto& d) { d.queueReply(49, refused); });
  TDatecsAnswer answer;
  device->ExecuteCommand(49, {QStringLiteral("x")}, answer);
  EXPECT_EQ(Frames().size(), 2u);  // the text lookup answered with a clear status
  const TDatecsStatus status = device->LastStatus();
  EXPECT_TRUE(status.EndOfPaper);
  EXPECT_TRUE(status.Fiscalized);
  EXPECT_EQ(status.RawStatus, QByteArray::fromHex("0000010000080000"));
  // The next answer's status replaces it.
  device->ExecuteCommand(62, {}, answer);
  EXPECT_FALSE(device->LastStatus().EndOfPaper);
}

TEST_P(DatecsExecuteTest, OperatorPasswordIsMaskedInResults) {
  auto device = Connected(GetParam());
  emu_.withDevice([](auto& d) {
    d.setDefaultReply(48, DatecsReply::Ok({QStringLiteral("12")}));
    d.queueReply(48, DatecsReply::Error(QStringLiteral("-111015")));
  });
  const QStringList params = {QStringLiteral("1"), QStringLiteral("0000"), QStringLiteral("1")};
  for (bool ok : {false, true}) {
    emu_.withDevice([](auto& d) { d.clearRecords(); });
    TDatecsAnswer answer;
    const TFiscalOperationResult r = device->ExecuteCommand(48, params, answer);
    EXPECT_EQ(r.Success, ok);
    const auto frames = Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].params, params);  // the device got the password
    const QByteArray shown = enc::EncodeRequest(frames[0].seq, 48, {"1", "****", "1"});
    EXPECT_EQ(r.RawRequest, FrameText(shown));
    EXPECT_EQ(answer.RawRequest, shown);
    EXPECT_FALSE(r.RawRequest.contains(QStringLiteral("0000")));
  }
  // A frame that got no answer shows it masked too.
  emu_.setFault(DatecsFault::Nak, 3);
  TDatecsAnswer answer;
  const TFiscalOperationResult r = device->ExecuteCommand(48, params, answer);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("NO_RESPONSE"));
  EXPECT_TRUE(r.RawRequest.contains(QStringLiteral("\t****\t")));
  EXPECT_FALSE(r.RawRequest.contains(QStringLiteral("0000")));
  // Other commands are shown as sent.
  EXPECT_EQ(DatecsFrameForDisplay(49, params, QByteArray("abcdefg")), QByteArray("abcdefg"));
}

// ---- over TCP: the one reconnect -------------------------------------------------------

TEST_F(DatecsDeviceTest, ReconnectAfterThePeerClosedAndResendTheSameFrame) {
  auto device = Connected(DatecsTransport::Tcp);
  emu_.setFault(DatecsFault::CloseAfterAnswer);
  TDatecsAnswer answer;
  ASSERT_TRUE(device->ExecuteCommand(62, {}, answer).Success);
  ASSERT_TRUE(emu_.waitForFrames(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::size_t connections = emu_.connections();

  const TFiscalOperationResult r = device->ExecuteCommand(123, {QStringLiteral("1")}, answer);
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_TRUE(device->IsConnected());
  EXPECT_EQ(emu_.connections(), connections + 1);
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(r.RawRequest, FrameText(frames[1].raw));
  EXPECT_EQ(emu_.executions(123), 1);
}

TEST_F(DatecsDeviceTest, DeviceThatRanTheCommandAndClosedAnswersTheResendWithoutRunningItAgain) {
  auto device = Connected(DatecsTransport::Tcp);
  emu_.setFault(DatecsFault::CloseBeforeAnswer);
  TDatecsAnswer answer;
  const TFiscalOperationResult r = device->ExecuteCommand(69, {QStringLiteral("X")}, answer);
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].raw, frames[0].raw);  // the very same frame, SEQ byte included
  EXPECT_TRUE(frames[0].executed);
  EXPECT_FALSE(frames[1].executed);
  EXPECT_EQ(emu_.executions(69), 1);
  emu_.withDevice([](auto& d) { EXPECT_EQ(d.state().reports["X"], 1); });
  EXPECT_EQ(r.RawRequest, FrameText(frames[0].raw));
}

TEST_F(DatecsDeviceTest, OnlyOneReconnect) {
  auto device = Connected(DatecsTransport::Tcp);
  emu_.setFault(DatecsFault::CloseBeforeAnswer, 2);
  TDatecsAnswer answer;
  const TFiscalOperationResult r = device->ExecuteCommand(69, {QStringLiteral("X")}, answer);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("NO_RESPONSE"));
  EXPECT_EQ(r.ErrorMessage,
            QStringLiteral("Casa de marcat nu răspunde (Datecs TCP communication failed on %1. Connection Closed "
                           "Gracefully.).")
                .arg(Where()));
  EXPECT_FALSE(device->IsConnected());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Frames().size(), 2u);
  EXPECT_EQ(emu_.executions(69), 1);
}

TEST_F(DatecsDeviceTest, WhichFailuresEarnTheReconnect) {
  struct Case {
    TFiscalConnectionKind kind;
    QByteArray partial;
    QString message;
    std::size_t sends;
  };
  const auto tcp = TFiscalConnectionKind::fckTcpIp;
  std::vector<Case> cases;
  for (const char* m : {"x: Connection Closed Gracefully.", "connection closed", "CLOSED GRACEFULLY",
                        "Socket Error # 10054\r\nConnection reset by peer.", "An existing connection was forcibly closed",
                        "The connection is not open", "Socket is not connected"})
    cases.push_back({tcp, QByteArray(), QString::fromUtf8(m), 2});
  cases.push_back({tcp, QByteArray("\x01\x30", 2), QStringLiteral("Connection Closed Gracefully."), 1});
  cases.push_back({TFiscalConnectionKind::fckSerial, QByteArray(), QStringLiteral("Connection Closed Gracefully."), 1});
  cases.push_back({tcp, QByteArray(), QStringLiteral("Datecs TCP communication timed out on h:1 after 6 seconds."), 1});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    link_ = datecstest::FakeLink();
    auto device = WithFakeLink();
    link_.exchange = [&](const QByteArray&, QByteArray& response, QString& error) {
      response = c.partial;
      error = c.message;
      return false;
    };
    TFiscalConnectionSettings s = TcpSettings();
    s.ConnectionKind = c.kind;
    device->Connect(s);  // its identity read fails too
    link_.sent.clear();
    link_.opens = 0;
    TDatecsAnswer answer;
    const TFiscalOperationResult r = device->ExecuteCommand(62, {}, answer);
    EXPECT_EQ(r.ErrorCode, QStringLiteral("NO_RESPONSE"));
    ASSERT_EQ(link_.sent.size(), c.sends);
    if (c.sends == 2) {
      EXPECT_EQ(link_.sent[1], link_.sent[0]);
    }
    EXPECT_EQ(link_.opens, static_cast<int>(c.sends));  // the link opened for the command, and once more to resend
  }
}

TEST_F(DatecsDeviceTest, ReconnectThatCannotOpen) {
  auto device = WithFakeLink();
  link_.exchange = [](const QByteArray& request, QByteArray& response, QString&) {
    response = datecstest::AnswerFor(request, kIdentity);
    return true;
  };
  ASSERT_TRUE(device->Connect(TcpSettings()).Success);
  link_.exchange = [&](const QByteArray&, QByteArray&, QString& error) {
    error = QStringLiteral("Connection Closed Gracefully.");
    link_.lastErrorCode = QStringLiteral("NO_CONNECTION");  // the device is gone
    return false;
  };
  TDatecsAnswer answer;
  const TFiscalOperationResult r = device->ExecuteCommand(62, {}, answer);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("NO_CONNECTION"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Nu se poate face conexiunea cu casa de marcat la 127.0.0.1 (fake open "
                                           "failed)."));
  EXPECT_EQ(r.RawRequest, FrameText(link_.sent.back()));
  EXPECT_EQ(r.RawResponse, QString());
  EXPECT_FALSE(device->IsConnected());
}

// ---- cancels around the exchange -------------------------------------------------------

TEST_F(DatecsDeviceTest, CancelWhileWaitingForTheAnswer) {
  auto device = Connected(DatecsTransport::Tcp);
  emu_.withDevice([](auto& d) { d.setSyn(2, std::nullopt, 100); });
  std::thread canceller([&] {
    while (emu_.synSent() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    device->RequestCancel();
  });
  TDatecsAnswer answer;
  const TFiscalOperationResult r = device->ExecuteCommand(69, {QStringLiteral("X")}, answer);
  canceller.join();
  emu_.clearFaults();
  EXPECT_EQ(r.ErrorCode, QStringLiteral("CANCELLED"));
  EXPECT_EQ(r.RawRequest, FrameText(Frames().at(0).raw));  // the frame went out
}

TEST_F(DatecsDeviceTest, AnswerThatArrivedIsKeptWhenACancelComesAfterIt) {
  auto device = WithFakeLink();
  link_.exchange = [](const QByteArray& request, QByteArray& response, QString&) {
    response = datecstest::AnswerFor(request, kIdentity);
    return true;
  };
  ASSERT_TRUE(device->Connect(SerialSettings()).Success);
  // The cancel comes while the device answers (here: as its answer arrives).
  link_.exchange = [&, inner = link_.exchange](const QByteArray& request, QByteArray& response, QString& error) {
    device->RequestCancel();
    return inner(request, response, error);
  };
  TDatecsAnswer answer;
  const TFiscalOperationResult r = device->ExecuteCommand(123, {QStringLiteral("1")}, answer);
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();  // the command ran; its answer stands
  EXPECT_EQ(answer.ErrorCode, QStringLiteral("0"));
  // The cancel stops the next command.
  const std::size_t sent = link_.sent.size();
  EXPECT_EQ(device->ExecuteCommand(123, {QStringLiteral("1")}, answer).ErrorCode, QStringLiteral("CANCELLED"));
  EXPECT_EQ(link_.sent.size(), sent);
}

// ---- a serial port that vanished ------------------------------------------------------

TEST_F(DatecsDeviceTest, SerialPortThatVanished) {
  auto device = Connected(DatecsTransport::Serial);
  emu_.unplug();
  TDatecsAnswer answer;
  const TFiscalOperationResult r = device->ExecuteCommand(123, {QStringLiteral("1")}, answer);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("PORT_MISSING"));
  EXPECT_EQ(r.ErrorMessage,
            QStringLiteral("Portul %1 nu există: casa de marcat este oprită sau cablul USB nu este conectat.").arg(Port()));
  EXPECT_FALSE(device->IsConnected());
  EXPECT_EQ(Sleeps(), std::vector<std::uint32_t>{1000});  // the transport's one reopen
  // Later commands keep failing the same way, without a hang.
  const TFiscalOperationResult again = device->ExecuteCommand(123, {QStringLiteral("1")}, answer);
  EXPECT_EQ(again.ErrorCode, QStringLiteral("PORT_MISSING"));
  EXPECT_EQ(again.RawRequest, QStringLiteral("CMD 123"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
