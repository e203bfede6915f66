// The Daisy device's connection, its one command road (ExecuteCommand and
// its variants) and its small interface methods, against the register
// emulator.
#include "tests/devices/daisy/daisy_device_fixture.h"

#include <cerrno>
#include <chrono>
#include <optional>

#include "app/foundation/program_exceptions.h"
#include "platform/serial_port.h"
#include "tests/support/temp_dir.h"

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

using namespace std::chrono_literals;

const QString kPcModeText = QStringLiteral(
    "Casa de marcat nu este în modul PC. Apăsați tasta M până ajungeți la PC, apoi tasta 9 și CLK.");

// ---- connecting ------------------------------------------------------------------

TEST_F(DaisyDeviceTest, ConnectReadsTheRegistersIdentity) {
  const TFiscalOperationResult result = FDevice.Connect(Settings());
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(result.RawRequest, QStringLiteral("ReadDeviceInfo"));
  EXPECT_EQ(result.RawResponse, QStringLiteral("Model=Daisy EMU-D MRC=DY123456 CIF=RO123456"));
  EXPECT_TRUE(result.ErrorCode.isEmpty());
  EXPECT_TRUE(FDevice.IsConnected());
  EXPECT_EQ(Sent(), (std::vector<std::string>{"90 ", "99 ", "149 R40", "149 R41"}));
  EXPECT_EQ(Opens(), std::vector<std::string>{FEmulator.portPath()});

  TFiscalBasicInfo info;
  ASSERT_TRUE(FDevice.RefreshBasicInfo(info).Success);
  EXPECT_EQ(info.Model, QStringLiteral("Daisy EMU-D"));
  EXPECT_EQ(info.SerialNumber, QStringLiteral("DY123456"));
  EXPECT_EQ(info.FiscalNumber, QStringLiteral("RO123456"));
  // The empty second header line adds nothing.
  EXPECT_EQ(info.HeaderText, QStringLiteral("SC TEST SRL"));
  EXPECT_TRUE(info.FiscalMemory.isEmpty());
  EXPECT_TRUE(info.LastUsedOperatorPassword.isEmpty());
}

TEST_F(DaisyDeviceTest, ConnectFailuresAreClassified) {
  struct Case {
    const char* name;
    TFiscalConnectionKind kind;
    QString port;
    QString code;
    QString message;
    TFiscalCommErrorKind classified;
    bool opensPort;
  };
  const QString missing = QStringLiteral("/dev/daisy-no-such-port");
  const Case cases[] = {
      {"TCP", TFiscalConnectionKind::fckTcpIp, Port(), QString(),
       QStringLiteral("Casele Daisy se conectează doar prin port COM (USB / serial)."),
       TFiscalCommErrorKind::cekOther, false},
      {"Bluetooth", TFiscalConnectionKind::fckBluetooth, Port(), QString(),
       QStringLiteral("Casele Daisy se conectează doar prin port COM (USB / serial)."),
       TFiscalCommErrorKind::cekOther, false},
      {"missing port", TFiscalConnectionKind::fckSerial, missing, QStringLiteral("PORT_MISSING"),
       QStringLiteral("Portul /dev/daisy-no-such-port nu există: casa de marcat este oprită sau "
                      "cablul USB nu este conectat."),
       TFiscalCommErrorKind::cekPortMissing, true},
      {"no port chosen", TFiscalConnectionKind::fckSerial, QStringLiteral("  "),
       QStringLiteral("PORT_MISSING"), QStringLiteral("Nu este ales portul COM al casei de marcat."),
       TFiscalCommErrorKind::cekPortMissing, false},
  };
  for (const Case& c : cases) {
    FOpens.clear();
    TFiscalConnectionSettings settings = Settings();
    settings.ConnectionKind = c.kind;
    settings.PortName = c.port;
    const TFiscalOperationResult result = FDevice.Connect(settings);
    EXPECT_FALSE(result.Success) << c.name;
    EXPECT_EQ(result.ErrorCode, c.code) << c.name;
    EXPECT_EQ(result.ErrorMessage, c.message) << c.name;
    EXPECT_EQ(result.RawRequest, QStringLiteral("Connect")) << c.name;
    EXPECT_EQ(FDevice.ClassifyCommError(result), c.classified) << c.name;
    EXPECT_FALSE(FDevice.IsConnected()) << c.name;
    EXPECT_EQ(Opens().size(), c.opensPort ? 1u : 0u) << c.name;
  }
  EXPECT_TRUE(FEmulator.log().empty());
}

TEST_F(DaisyDeviceTest, APortHeldElsewhereIsBusy) {
  TDatecsSerialTransport other;
  QString error;
  ASSERT_TRUE(other.Open(Port(), 0, error)) << error.toStdString();
  const TFiscalOperationResult result = FDevice.Connect(Settings());
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("PORT_BUSY"));
  EXPECT_EQ(result.ErrorMessage,
            QStringLiteral("Portul %1 este folosit de alt program (de exemplu alt program care "
                           "lucrează cu casa de marcat).")
                .arg(Port()));
  EXPECT_EQ(FDevice.ClassifyCommError(result), TFiscalCommErrorKind::cekPortBusy);
  EXPECT_FALSE(FDevice.IsConnected());
}

int RefuseDaisyOpen(const std::string&) { return EACCES; }

// Tests run as root; the refusal that a user outside "dialout" meets comes
// from the platform's open seam.
TEST_F(DaisyDeviceTest, APortTheUserMayNotOpenNamesTheDialoutGroup) {
  platform::SerialPort::SetOpenRefusalForTesting(&RefuseDaisyOpen);
  const TFiscalOperationResult result = FDevice.Connect(Settings());
  platform::SerialPort::SetOpenRefusalForTesting(nullptr);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("PORT_DENIED"));
  EXPECT_EQ(result.ErrorMessage,
            QStringLiteral("Fără drept de acces la portul %1: adăugați utilizatorul în grupul dialout, apoi "
                           "deschideți din nou sesiunea.")
                .arg(Port()));
  EXPECT_EQ(FDevice.ClassifyCommError(result), TFiscalCommErrorKind::cekNoConnection);
  EXPECT_FALSE(FDevice.IsConnected());
}

TEST_F(DaisyDeviceTest, APathThatIsNoSerialPortCannotBeOpened) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir / "file", "x");
  TFiscalConnectionSettings settings = Settings();
  settings.PortName = QString::fromStdString((dir / "file").string());
  const TFiscalOperationResult result = FDevice.Connect(settings);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("NO_CONNECTION"));
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Portul %1 nu poate fi deschis (Cannot open %1. Windows error 87.).")
                                     .arg(settings.PortName));
  EXPECT_EQ(FDevice.ClassifyCommError(result), TFiscalCommErrorKind::cekNoConnection);
}

TEST_F(DaisyDeviceTest, AFailedIdentityReadClosesThePort) {
  FEmulator.setAnswer(90, DaisyReply::Data("EMU-D,1"));
  const TFiscalOperationResult result = FDevice.Connect(Settings());
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Răspuns Daisy invalid la informațiile casei: EMU-D,1"));
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 90 "));
  EXPECT_EQ(result.RawResponse, QStringLiteral("EMU-D,1"));
  EXPECT_FALSE(FDevice.IsConnected());
  // The port is free again.
  TDatecsSerialTransport other;
  QString error;
  EXPECT_TRUE(other.Open(Port(), 0, error)) << error.toStdString();
}

TEST_F(DaisyDeviceTest, TestConnectionNeedsAConnection) {
  const TFiscalOperationResult result = FDevice.TestConnection();
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Casa Daisy nu este conectată."));
  EXPECT_EQ(result.RawRequest, QStringLiteral("TestConnection"));
  EXPECT_TRUE(FEmulator.log().empty());
  Connect();
  EXPECT_TRUE(FDevice.TestConnection().Success);
}

TEST_F(DaisyDeviceTest, AfterDisconnectTheNextCommandReopensThePort) {
  Connect();
  const TFiscalOperationResult closed = FDevice.Disconnect();
  EXPECT_TRUE(closed.Success);
  EXPECT_EQ(closed.RawRequest, QStringLiteral("Disconnect"));
  EXPECT_EQ(closed.RawResponse, QStringLiteral("OK"));
  EXPECT_FALSE(FDevice.IsConnected());
  // Closed for real: another program may take the port now.
  {
    TDatecsSerialTransport other;
    QString error;
    EXPECT_TRUE(other.Open(Port(), 0, error)) << error.toStdString();
  }
  TFiscalStatus status;
  ASSERT_TRUE(FDevice.GetStatus(status).Success);
  EXPECT_TRUE(status.IsConnected);
  EXPECT_TRUE(FDevice.IsConnected());
  EXPECT_EQ(Opens(), (std::vector<std::string>{FEmulator.portPath(), FEmulator.portPath()}));
}

TEST_F(DaisyDeviceTest, ACommandBeforeAnyConnectAsksForAPort) {
  TDaisyAnswer answer;
  const TFiscalOperationResult result = FDevice.ExecuteCommand(74, QString(), false, answer);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("PORT_MISSING"));
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Nu este ales portul COM al casei de marcat."));
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 74 "));
  EXPECT_FALSE(FDevice.IsConnected());
}

// ---- the exchange ------------------------------------------------------------------

TEST_F(DaisyDeviceTest, AnAnswerForAnotherSeqIsAskedForTwiceMore) {
  Connect();
  FEmulator.addCommandFault(74, DaisyFault::OtherSeq());
  TDaisyAnswer answer;
  const TFiscalOperationResult result = FDevice.ExecuteCommand(74, QString(), false, answer);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("NO_RESPONSE"));
  const std::vector<DaisyFrame> frames = FEmulator.frames();
  ASSERT_EQ(frames.size(), 3u);
  const unsigned seq = frames[0].seq;
  const unsigned other = seq == 255 ? 32 : seq + 1;
  EXPECT_EQ(result.ErrorMessage,
            QString::asprintf("Casa de marcat nu răspunde (Raspuns Daisy pentru alt SEQ (%.2x in loc "
                              "de %.2x).).",
                              other, seq));
  EXPECT_EQ(FDevice.ClassifyCommError(result), TFiscalCommErrorKind::cekWrongMode);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].raw, frames[0].raw);  // the same frame, the same SEQ
    EXPECT_GE(frames[i].time - frames[i - 1].time, 200ms) << i;
  }
  EXPECT_EQ(FEmulator.executions(74), 1);
  EXPECT_TRUE(FDevice.IsConnected());
}

TEST_F(DaisyDeviceTest, AnAnswerForAnotherSeqOnceIsFollowedByOurs) {
  Connect();
  FEmulator.addCommandFault(74, DaisyFault::OtherSeq(), 1);
  TDaisyAnswer answer;
  const TFiscalOperationResult result = FDevice.ExecuteCommand(74, QString(), false, answer);
  EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(FEmulator.frames().size(), 2u);
  EXPECT_EQ(FEmulator.executions(74), 1);
}

// An answer that came only after the frame went out again (a NAK, a
// silence the transport sent it again after, an answer for another SEQ)
// says so; one that came at the first send does not.
TEST_F(DaisyDeviceTest, AnAnswerTellsWhetherItsFrameWentOutAgain) {
  Connect();
  struct Case {
    const char* name;
    std::optional<DaisyFault> fault;
    bool again;
  };
  const Case cases[] = {
      {"at once", std::nullopt, false},
      {"after a NAK", DaisyFault::Nak(), true},
      {"after a silence", DaisyFault::Silence(), true},
      {"after an answer for another SEQ", DaisyFault::OtherSeq(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FEmulator.clearLog();
    if (c.fault) FEmulator.addCommandFault(74, *c.fault, 1);
    TDaisyAnswer answer;
    const TFiscalOperationResult result = FDevice.ExecuteCommand(74, QString(), false, answer);
    ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
    EXPECT_EQ(answer.SentAgain, c.again);
    EXPECT_EQ(FEmulator.frames().size(), c.again ? 2u : 1u);
  }
}

TEST_F(DaisyDeviceTest, AWrongChecksumIsNotAskedForAgain) {
  Connect();
  FEmulator.addCommandFault(74, DaisyFault::WrongBcc());
  TDaisyAnswer answer;
  const TFiscalOperationResult result = FDevice.ExecuteCommand(74, QString(), false, answer);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("NO_RESPONSE"));
  EXPECT_EQ(result.ErrorMessage,
            QStringLiteral("Casa de marcat nu răspunde (Raspuns Daisy cu suma de control gresita.)."));
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 74 "));
  EXPECT_TRUE(result.RawResponse.startsWith(QLatin1Char('\x01')));
  EXPECT_EQ(FEmulator.frames().size(), 1u);
}

TEST_F(DaisyDeviceTest, ASilentRegisterLeavesThePortOpen) {
  Connect();
  FEmulator.addCommandFault(74, DaisyFault::Silence());
  TDaisyAnswer answer;
  const TFiscalOperationResult result = FDevice.ExecuteCommand(74, QString(), false, answer);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("NO_RESPONSE"));
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Casa de marcat nu răspunde (ERROR Reading :Timeout)."));
  EXPECT_TRUE(FDevice.IsConnected());
  // The transport asked three times; the port stays open, so another
  // program cannot take it.
  EXPECT_EQ(FEmulator.frames().size(), 3u);
  TDatecsSerialTransport other;
  QString error;
  EXPECT_FALSE(other.Open(Port(), 0, error));
}

TEST_F(DaisyDeviceTest, LongCommandsGetTheLongBusyLimit) {
  Connect();
  FEmulator.setAnswer(69, DaisyReply::Data(""));
  TDaisyAnswer answer;
  ASSERT_TRUE(FDevice.ExecuteCommand(69, QStringLiteral("3"), true, answer).Success);
  EXPECT_EQ(FDevice.TransportBusyTimeoutMs(), 900000u);
  ASSERT_TRUE(FDevice.ExecuteCommand(74, QString(), false, answer).Success);
  EXPECT_EQ(FDevice.TransportBusyTimeoutMs(), 0u);
}

TEST_F(DaisyDeviceTest, TheStatusCheck) {
  struct Case {
    const char* name;
    DaisyStatusBytes status;
    QString code;  // with the check on; empty: success
    QString message;
  };
  const Case cases[] = {
      {"clean", DaisyStatusBytes(), QString(), QString()},
      {"syntax error", DaisyStatusBytes().syntaxError(), QStringLiteral("DAISY_COMMAND"),
       QStringLiteral("Eroare de sintaxă în comanda trimisă casei")},
      {"paper end and wrong password", DaisyStatusBytes().paperEnd().wrongPassword(),
       QStringLiteral("DAISY_NO_PAPER"),
       QStringLiteral("Lipsa hartie. Înlocuiți rola și apăsați tasta C pe casă.")},
      {"not permitted outside PC mode", DaisyStatusBytes().pcMode(false).commandNotPermitted(),
       QStringLiteral("DAISY_WRONG_MODE"), kPcModeText},
      {"not permitted in PC mode", DaisyStatusBytes().commandNotPermitted(),
       QStringLiteral("DAISY_COMMAND"),
       QStringLiteral("Comandă interzisă în starea curentă a casei de marcat")},
      {"error 82", DaisyStatusBytes().errorNumber(82), QStringLiteral("DAISY_COMMAND"),
       QStringLiteral("Trebuie listat raportul Z (depășire 24h de la ultimul Z).")},
  };
  Connect();
  for (const Case& c : cases) {
    FEmulator.setAnswer(41, DaisyReply::WithStatus("A", c.status));
    TDaisyAnswer answer;
    const TFiscalOperationResult unchecked = FDevice.ExecuteCommand(41, QString(), false, answer);
    EXPECT_TRUE(unchecked.Success) << c.name;
    EXPECT_EQ(unchecked.RawResponse, QStringLiteral("A")) << c.name;

    const TFiscalOperationResult checked = FDevice.ExecuteCommand(41, QStringLiteral("x"), true, answer);
    EXPECT_EQ(checked.Success, c.code.isEmpty()) << c.name;
    EXPECT_EQ(checked.ErrorCode, c.code) << c.name;
    EXPECT_EQ(checked.ErrorMessage, c.message) << c.name;
    EXPECT_EQ(checked.RawRequest, QStringLiteral("CMD 41 x")) << c.name;
    EXPECT_EQ(checked.RawResponse, QStringLiteral("A")) << c.name;
    EXPECT_EQ(answer.Data, QStringLiteral("A")) << c.name;
  }
}

TEST_F(DaisyDeviceTest, ExecuteAcceptedWantsAP) {
  Connect();
  FEmulator.scriptAnswers(70, {DaisyReply::Data("F"), DaisyReply::Data("p,1"), DaisyReply::Data("")});
  TDaisyAnswer answer;
  TFiscalOperationResult result = FDevice.ExecuteAccepted(70, QStringLiteral("5.00"), answer);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DAISY_FAILED"));
  EXPECT_EQ(result.ErrorMessage,
            QStringLiteral("Casa de marcat a refuzat operația (comanda 70, răspuns \"F\")."));
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 70 5.00"));
  EXPECT_EQ(result.RawResponse, QStringLiteral("F"));

  result = FDevice.ExecuteAccepted(70, QStringLiteral("5.00"), answer);
  EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(answer.Data, QStringLiteral("p,1"));

  result = FDevice.ExecuteAccepted(70, QStringLiteral("5.00"), answer);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DAISY_FAILED"));
}

TEST_F(DaisyDeviceTest, ExecutePrefixedNamesTheOperation) {
  Connect();
  FEmulator.setAnswer(95, DaisyReply::WithStatus("", DaisyStatusBytes().syntaxError()));
  const TFiscalOperationResult result =
      FDevice.ExecutePrefixed(95, QStringLiteral("0001,0002"), QStringLiteral("Raport memorie fiscală"));
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage,
            QStringLiteral("Raport memorie fiscală: Eroare de sintaxă în comanda trimisă casei"));
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DAISY_COMMAND"));
}

TEST_F(DaisyDeviceTest, OverlongDataAreRefusedBeforeAnythingIsSent) {
  Connect();
  const std::uint8_t seq = DaisySeq.load();
  TDaisyAnswer answer;
  const TFiscalOperationResult result =
      FDevice.ExecuteCommand(107, QString(201, QLatin1Char('x')), true, answer);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("EArgumentException"));
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Daisy: datele comenzii 107 au 201 octeti (maxim 200)."));
  EXPECT_EQ(result.RawResponse, result.ErrorMessage);
  EXPECT_EQ(DaisySeq.load(), seq);
  EXPECT_TRUE(FEmulator.log().empty());
  // The device goes on.
  EXPECT_TRUE(FDevice.ExecuteCommand(74, QString(), false, answer).Success);
}

TEST_F(DaisyDeviceTest, ATextReportAfterCommand153) {
  Connect();
  State([](DaisyDeviceState& s) { s.reportLines = {"RAPORT\tx", "Ţară\t12.50", "€"}; });
  QStringList lines;
  const TFiscalOperationResult result =
      FDevice.ExecuteTextReport(95, QStringLiteral("0001,0002"), lines, true);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 153 + CMD 95 0001,0002"));
  EXPECT_EQ(result.RawResponse, QStringLiteral("3 linii"));
  EXPECT_EQ(lines, (QStringList{QStringLiteral("RAPORT\tx"), QStringLiteral("Ţară\t12.50"),
                                QStringLiteral("€")}));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"153 ", "95 0001,0002"}));
  EXPECT_EQ(FEmulator.bytesOutsideFrames(), (std::vector<std::uint8_t>{0x11, 0x11, 0x11}));
}

TEST_F(DaisyDeviceTest, ATextReportStopsWhen153IsRefused) {
  Connect();
  FEmulator.setAnswer(153, DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted()));
  QStringList lines{QStringLiteral("old")};
  const TFiscalOperationResult result =
      FDevice.ExecuteTextReport(95, QStringLiteral("0001,0002"), lines, true);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DAISY_COMMAND"));
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 153 "));
  EXPECT_TRUE(lines.isEmpty());
  EXPECT_EQ(Sent(), std::vector<std::string>{"153 "});
}

TEST_F(DaisyDeviceTest, ATextReportRefusedInItsAnswer) {
  Connect();
  FEmulator.setAnswer(79, DaisyReply::WithStatus("", DaisyStatusBytes().syntaxError()));
  QStringList lines;
  const TFiscalOperationResult result =
      FDevice.ExecuteTextReport(79, QStringLiteral("010124,020124"), lines, false);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DAISY_COMMAND"));
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Eroare de sintaxă în comanda trimisă casei"));
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 79 010124,020124"));
  EXPECT_EQ(Sent(), std::vector<std::string>{"79 010124,020124"});
}

// ---- labels, numbers and small methods --------------------------------------------

TEST(DaisyCommandLabel, HidesThePasswordField) {
  struct Case {
    std::uint8_t command;
    const char* data;
    const char* label;
  };
  const Case cases[] = {
      {48, "1,0000,1", "CMD 48 1,****,1"},
      {48, "1,123456789,1,0", "CMD 48 1,****,1,0"},
      {48, "1", "CMD 48 1"},
      {96, "1234,19.00,9.00,5.00,0.00", "CMD 96 ****,19.00,9.00,5.00,0.00"},
      {96, "x", "CMD 96 ****"},
      {70, "1234", "CMD 70 1234"},
      {74, "", "CMD 74 "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DaisyCommandLabel(c.command, QString::fromUtf8(c.data)), QString::fromUtf8(c.label)) << c.data;
}

TEST(DaisyNumbers, AmountsAndDatesWithoutTheLocale) {
  RomanianLocale romanian;
  ASSERT_TRUE(romanian.Active()) << "the ro_RO.UTF-8 locale is missing (scripts/install-deps generates it)";
  EXPECT_EQ(FormatDaisyAmount(TCurrency::FromUnits(-505000)), QStringLiteral("-50.50"));
  EXPECT_EQ(FormatDaisyAmount(TCurrency::FromUnits(125000)), QStringLiteral("12.50"));
  EXPECT_EQ(FormatDaisyAmount(19.0), QStringLiteral("19.00"));
  EXPECT_EQ(FormatDaisyAmount(0.125), QStringLiteral("0.13"));
  EXPECT_EQ(FormatReportDate(QDate(2024, 3, 5)), QStringLiteral("050324"));
  EXPECT_EQ(FormatReportDate(QDateTime(QDate(2001, 12, 31), QTime(23, 59))), QStringLiteral("311201"));

  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"12.50", true, 12.5}, {" -0.5 ", true, -0.5}, {"+3", true, 3},   {".5", true, 0.5},
      {"7.", true, 7},       {"1e2", true, 100},     {"12,50", false, 0}, {"", false, 0},
      {".", false, 0},       {"-", false, 0},        {"abc", false, 0}, {"nan", false, 0},
      {"inf", false, 0},     {"1e", false, 0},       {"0x10", false, 0}, {"1 2", false, 0},
  };
  for (const Case& c : cases) {
    double value = -1;
    EXPECT_EQ(TryParseDaisyFloat(QString::fromUtf8(c.text), value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  TCurrency amount;
  EXPECT_TRUE(TryParseDaisyCurrency(QStringLiteral(" 100.25"), amount));
  EXPECT_EQ(amount, TCurrency::FromUnits(1002500));
  EXPECT_FALSE(TryParseDaisyCurrency(QStringLiteral("1e30"), amount));
  EXPECT_EQ(amount, TCurrency());
}

TEST_F(DaisyDeviceTest, ClassifyCommErrorByCode) {
  struct Case {
    const char* code;
    TFiscalCommErrorKind kind;
  };
  const Case cases[] = {
      {"PORT_BUSY", TFiscalCommErrorKind::cekPortBusy},
      {" PORT_BUSY ", TFiscalCommErrorKind::cekPortBusy},
      {"PORT_MISSING", TFiscalCommErrorKind::cekPortMissing},
      {"NO_CONNECTION", TFiscalCommErrorKind::cekNoConnection},
      {"NO_RESPONSE", TFiscalCommErrorKind::cekWrongMode},
      {"DAISY_WRONG_MODE", TFiscalCommErrorKind::cekWrongMode},
      {"DAISY_NO_PAPER", TFiscalCommErrorKind::cekNoPaper},
      {"DAISY_COMMAND", TFiscalCommErrorKind::cekOther},
      {"DAISY_FAILED", TFiscalCommErrorKind::cekOther},
      {"", TFiscalCommErrorKind::cekOther},
  };
  for (const Case& c : cases) {
    TFiscalOperationResult result;
    result.ErrorCode = QString::fromUtf8(c.code);
    EXPECT_EQ(FDevice.ClassifyCommError(result), c.kind) << c.code;
  }
}

TEST_F(DaisyDeviceTest, UserFixableErrorsFirstMatchWins) {
  struct Case {
    const char* message;
    const char* title;  // nullptr: no match
  };
  const Case cases[] = {
      {"LIPSA HARTIE. Înlocuiți rola", "Lipsa hartie"},
      {"Casa de marcat nu este în modul PC. Apăsați tasta M", "Casa nu este în modul PC"},
      {"Trebuie listat RAPORTUL Z (depășire 24h de la ultimul Z).", "Raport Z necesar"},
      {"lipsa hartie si modul PC", "Lipsa hartie"},
      {"Parolă greșită", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    TFiscalUserFixableError error;
    error.Title = QStringLiteral("old");
    const TFiscalOperationResult result = FDevice.UserFixableError(QString::fromUtf8(c.message), error);
    EXPECT_TRUE(result.Success) << c.message;
    EXPECT_EQ(result.RawRequest, QStringLiteral("UserFixableError")) << c.message;
    EXPECT_EQ(error.Matched, c.title != nullptr) << c.message;
    EXPECT_EQ(error.Title, c.title ? QString::fromUtf8(c.title) : QString()) << c.message;
    EXPECT_EQ(error.Description.isEmpty(), c.title == nullptr) << c.message;
  }
  TFiscalUserFixableError paper;
  FDevice.UserFixableError(QStringLiteral("Lipsa hartie"), paper);
  EXPECT_EQ(paper.Description,
            QStringLiteral("Casa de marcat nu are hârtie. Înlocuiți rola și apăsați tasta C pe casă."));
}

TEST_F(DaisyDeviceTest, NameKindAndPrintingStyle) {
  EXPECT_EQ(FDevice.GetDeviceName(), QStringLiteral("Daisy"));
  EXPECT_EQ(FDevice.GetDeviceKind(), TFiscalDeviceKind::fdkDaisy);
  const TFiscalOperationResult result = FDevice.SetFiscalPrintingStyle(true);
  EXPECT_TRUE(result.Success);
  EXPECT_EQ(result.RawRequest, QStringLiteral("SetFiscalPrintingStyle"));
  EXPECT_TRUE(FEmulator.log().empty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
