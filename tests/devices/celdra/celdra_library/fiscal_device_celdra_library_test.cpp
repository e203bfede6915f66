// TCeldraFiscalDevice through IFiscalDevice over the built library and the
// emulated devices: what Connect sets up in the library and on the link,
// the status, the serial number and the document copies from the journal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/foundation/u_settings.h"
#include "tests/devices/celdra/celdra_library/fiscal_device_celdra_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDevice;
using testsupport::CeldraLibraryWorld;
using testsupport::CeldraDeviceState;
using testsupport::CeldraRegisterModel;
using testsupport::LoadedExport;
using testsupport::Reply;
using testsupport::Transport;
using testsupport::World;

using IntGetter = std::int32_t();
using TextGetter = const char*();

// ---- Connect ---------------------------------------------------------------------

// The output speed the pseudo-terminal was last set to.
speed_t PortSpeed() {
  const int fd = ::open(World().serial.portPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  termios tio{};
  EXPECT_EQ(::tcgetattr(fd, &tio), 0);
  ::close(fd);
  return ::cfgetospeed(&tio);
}

// Commands received by a device, pings aside.
std::string CommandLettersOf(CeldraDevice& ADevice) {
  std::string letters;
  for (const testsupport::CeldraFrame& frame : ADevice.frames())
    if (frame.kind == testsupport::CeldraFrame::Kind::Frame)
      letters.push_back(static_cast<char>(frame.cmd));
  return letters;
}

class CeldraDeviceConnect : public testing::Test {
 protected:
  void SetUp() override {
    // Both devices as new.
    testsupport::ResetDevice(Transport::Serial);
    testsupport::ResetDevice(Transport::Tcp);
    for (auto* getter : {ConnectionType, SerialSpeed, TcpPort}) ASSERT_NE(getter, nullptr);
    ASSERT_NE(SerialPort, nullptr);
    // The library's link as new too: an earlier case may have left it open
    // on a refused password.
    testsupport::SetUpTcpLink();
  }

  // Moves the library away from what a case expects: TCP, at 4800 bit/s,
  // on another serial port.
  static void Elsewhere() {
    QString error;
    ASSERT_TRUE(TCeldraCashRegister::SetConnection(QStringLiteral("/dev/null"),
                                                   QStringLiteral("4800"), error));
    ASSERT_TRUE(TCeldraCashRegister::SetConnectionTcp(QStringLiteral("127.0.0.2"), 1,
                                                      QStringLiteral("x"), error));
  }

  CeldraLibraryWorld& world = World();  // first: the library loaded, the devices ready
  IntGetter* const ConnectionType = LoadedExport<IntGetter>("IRC1");
  TextGetter* const SerialPort = LoadedExport<TextGetter>("IRC5");
  IntGetter* const SerialSpeed = LoadedExport<IntGetter>("IRC6");
  IntGetter* const TcpPort = LoadedExport<IntGetter>("IRC96");
  TextGetter* const TcpHost = LoadedExport<TextGetter>("IRC95");
  IFiscalDevicePtr device = std::make_shared<TCeldraFiscalDevice>();
};

// A speed of 0 or less is the library's initial 115200; any other is kept.
// Bluetooth is set up as serial on the port name. Each set-up reaches the
// device with the next command, the port set to that speed.
TEST_F(CeldraDeviceConnect, SerialSetsThePortAndSpeed) {
  struct Case {
    TFiscalConnectionKind kind;
    int baud;
    std::int32_t expected;
    speed_t constant;
  };
  const Case cases[] = {
      {TFiscalConnectionKind::fckSerial, 0, 115200, B115200},
      {TFiscalConnectionKind::fckSerial, 9600, 9600, B9600},
      {TFiscalConnectionKind::fckSerial, -1, 115200, B115200},
      {TFiscalConnectionKind::fckBluetooth, 0, 115200, B115200},
      {TFiscalConnectionKind::fckBluetooth, 19200, 19200, B19200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " at " + std::to_string(c.baud));
    Elsewhere();
    TFiscalConnectionSettings settings = testsupport::SettingsFor(Transport::Serial);
    settings.ConnectionKind = c.kind;
    settings.BaudRate = c.baud;
    settings.BluetoothAddress = QStringLiteral("00:11:22:33:44:55");  // not used
    const TFiscalOperationResult result = device->Connect(settings);
    ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
    EXPECT_EQ(result.RawRequest, QStringLiteral("Connect"));
    EXPECT_EQ(ConnectionType(), 0);  // serial
    EXPECT_EQ(std::string(SerialPort()), World().serial.portPath());
    EXPECT_EQ(SerialSpeed(), c.expected);

    World().serial.clearFrames();
    const TFiscalOperationResult test = device->TestConnection();
    EXPECT_TRUE(test.Success) << test.ErrorMessage.toStdString();
    EXPECT_EQ(World().serial.withDevice(CommandLettersOf), "`");
    EXPECT_EQ(PortSpeed(), c.constant);
  }
}

// Port 0 or less is the device profile's 8000. No device listens there in
// a test: the library's setting is read back, nothing is sent.
TEST_F(CeldraDeviceConnect, TcpPortZeroOrLessIsTheProfilesPort) {
  for (const int port : {0, -5}) {
    SCOPED_TRACE(port);
    Elsewhere();
    TFiscalConnectionSettings settings = testsupport::SettingsFor(Transport::Tcp);
    settings.TcpPort = port;
    const TFiscalOperationResult result = device->Connect(settings);
    ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
    EXPECT_EQ(ConnectionType(), 3);  // LAN
    EXPECT_EQ(TcpPort(), 8000);
    EXPECT_EQ(std::string(TcpHost()), "127.0.0.1");
  }
}

// An empty password is the settings' default ("947"), which the device
// receives in its password block; a password given is sent as it is.
TEST_F(CeldraDeviceConnect, TcpPasswordReachesTheDevice) {
  struct Case {
    QString password;
    std::string devicePassword;
    std::string block;
  };
  const QString fallback = DefaultSetting(QStringLiteral("CeldraTCPPassword"));
  ASSERT_EQ(fallback, QStringLiteral("947"));
  const Case cases[] = {
      {QString(), "947", "947\n\n"},
      {QStringLiteral("7391"), "7391", "7391\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.devicePassword);
    Elsewhere();
    World().tcp.setPassword(c.devicePassword);
    World().tcp.withDevice([](CeldraDevice& d) { d.clearFrames(); });
    TFiscalConnectionSettings settings = testsupport::SettingsFor(Transport::Tcp);
    settings.TcpPassword = c.password;
    ASSERT_TRUE(device->Connect(settings).Success);
    EXPECT_EQ(TcpPort(), World().tcp.port());

    const TFiscalOperationResult test = device->TestConnection();
    EXPECT_TRUE(test.Success) << test.ErrorMessage.toStdString();
    EXPECT_EQ(World().tcp.withDevice(CommandLettersOf), "`");
    const auto blocks = World().tcp.passwordBlocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(std::string(blocks.back().begin(), blocks.back().end()), c.block);
  }
}

// The library's own messages for a link that cannot be used, as the device
// classifies them and as the catalogue explains them to the operator.
TEST_F(CeldraDeviceConnect, LinkFailuresAreClassified) {
  struct Case {
    const char* name;
    TFiscalConnectionSettings settings;
    const char* text;  // a part of the library's message
    TFiscalCommErrorKind kind;
    QString title;  // of the catalogue entry matched; empty: none
  };
  TFiscalConnectionSettings missingPort = testsupport::SettingsFor(Transport::Serial);
  missingPort.PortName = QStringLiteral("/nonexistent/ttyS9");
  TFiscalConnectionSettings closedPort = testsupport::SettingsFor(Transport::Tcp);
  closedPort.TcpPort = testsupport::ClosedPort();
  TFiscalConnectionSettings wrongPassword = testsupport::SettingsFor(Transport::Tcp);
  wrongPassword.TcpPassword = QStringLiteral("1111");
  const Case cases[] = {
      {"serial port missing", missingPort, "Conectarea cu portul serial a esuat!",
       TFiscalCommErrorKind::cekNoConnection,
       QStringLiteral("Eroare fizică de comunicare, casă închisă sau deconectată")},
      {"nothing listens", closedPort, "Casa de marcat a refuzat conexiunea.",
       TFiscalCommErrorKind::cekWrongMode,
       QStringLiteral("Eroare de comunicare, casa este in REG OPER?")},
      {"wrong TCP password", wrongPassword, "Parola incorecta", TFiscalCommErrorKind::cekOther,
       QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(device->Connect(c.settings).Success);
    const TFiscalOperationResult result = device->TestConnection();
    EXPECT_FALSE(result.Success);
    EXPECT_TRUE(result.ErrorMessage.contains(QString::fromLatin1(c.text)))
        << result.ErrorMessage.toStdString();
    EXPECT_EQ(device->ClassifyCommError(result), c.kind);
    TFiscalUserFixableError fixable;
    EXPECT_TRUE(device->UserFixableError(result.ErrorMessage, fixable).Success);
    EXPECT_EQ(fixable.Matched, !c.title.isEmpty());
    EXPECT_EQ(fixable.Title, c.title);
  }
}

// ---- Status, serial number, document copies ----------------------------------------

class CeldraDeviceLibrary : public testsupport::CeldraDeviceTest {};
VORNAK_BOTH_TRANSPORTS(CeldraDeviceLibrary);

TEST_P(CeldraDeviceLibrary, StatusWithoutPaperAndAnOpenReceipt) {
  WithModel([](CeldraRegisterModel& model) { model.status = {0, 0x01, 0, 0x20, 0, 0, 0}; });
  WithState([](CeldraDeviceState& state) { state.fiscalReceiptOpen = true; });
  TFiscalStatus status;
  const TFiscalOperationResult result = device->GetStatus(status);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(result.RawRequest, QStringLiteral("ReadStatusLists"));
  EXPECT_TRUE(status.IsConnected);
  EXPECT_FALSE(status.PaperOk);
  EXPECT_TRUE(status.HasFiscalReceiptOpen);
  EXPECT_FALSE(status.HasNonFiscalReceiptOpen);
  EXPECT_TRUE(status.Fiscalized);
  EXPECT_EQ(status.LastError,
            QStringLiteral("- Imprimanta nu este gata sau lipseste hartia\r\n"
                           "- Un bon fiscal este deschis"));
  EXPECT_EQ(CommandLetters(), " ");
}

TEST_P(CeldraDeviceLibrary, StatusWithOnlyInformationFlags) {
  // RAM reset, non-zero daily report, fiscalised.
  WithModel([](CeldraRegisterModel& model) { model.status = {0x20, 0x08, 0, 0x20, 0, 0, 0}; });
  TCeldraCashRegister::SetNonZeroDailyReport(false);
  TFiscalStatus status;
  status.LastError = QStringLiteral("old");
  const TFiscalOperationResult result = device->GetStatus(status);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_TRUE(status.IsConnected);
  EXPECT_TRUE(status.PaperOk);
  EXPECT_TRUE(status.Fiscalized);
  EXPECT_FALSE(status.HasFiscalReceiptOpen);
  EXPECT_EQ(status.LastError, QString());
  bool value = false;
  EXPECT_TRUE(device->HasNonZeroDailyReport(value).Success);
  EXPECT_TRUE(value);
  EXPECT_TRUE(device->IsZReportNeeded(value).Success);
  EXPECT_FALSE(value);
}

TEST_P(CeldraDeviceLibrary, SerialNumberOnlyAfterTheIdentityIsRead) {
  WithModel([](CeldraRegisterModel& model) { model.serialNumber = "CD4400012345"; });
  TCeldraCashRegister::SetSerialNumber(QString());  // nothing read yet
  QString serial = QStringLiteral("old");
  TFiscalOperationResult result = device->GetSerialNumber(serial);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("SerialNumberUnavailable"));
  EXPECT_EQ(result.RawRequest, QStringLiteral("GetSerialNumber"));
  EXPECT_TRUE(serial.isEmpty());
  QString file = QStringLiteral("old");
  EXPECT_FALSE(device->GetXMLFileNameForZ(7, file).Success);
  EXPECT_EQ(CommandLetters(), "");  // no device traffic

  TFiscalBasicInfo info;
  result = device->RefreshBasicInfo(info);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(info.SerialNumber, QStringLiteral("CD4400012345"));
  EXPECT_EQ(info.Model, QStringLiteral("CELDRA FP 1.02 11032024"));
  EXPECT_EQ(info.FiscalNumber, QStringLiteral("RO1234567"));
  EXPECT_TRUE(device->GetSerialNumber(serial).Success);
  EXPECT_EQ(serial, QStringLiteral("CD4400012345"));
  ASSERT_TRUE(device->GetXMLFileNameForZ(7, file).Success);
  EXPECT_EQ(file, QStringLiteral("CD4400012345_Z0007.p7b"));
}

// The journal as the device keeps it, one line per message.
struct CopyCase {
  const char* name;
  std::vector<std::string> journal;
  const char* kind;
  QString text;
};

const CopyCase kCopyCases[] = {
    {"fiscal receipt",
     {"SC EXEMPLU SRL", "CIF RO1234567", "JE de la Z rap 0007, doc 000012", "PAINE  4.50 A",
      "TOTAL  4.50", "BON FISCAL: 0012", ""},
     "fiscal",
     QStringLiteral("PAINE  4.50 A\r\nTOTAL  4.50\r\nBON FISCAL: 0012\r\n")},
    {"fiscal receipt with the buyer's code",
     {"  je de la z rap 0007", "BENEF. TVA: RO999", "BON FISCAL: 0013"},
     "fiscal_cif",
     QStringLiteral("BENEF. TVA: RO999\r\nBON FISCAL: 0013\r\n")},
    {"Z report",
     {"JE de la Z rap 0007", "RAPORT ZILNIC Z", "TOTAL 120.00"},
     "z_report",
     QStringLiteral("RAPORT ZILNIC Z\r\nTOTAL 120.00\r\n")},
    {"non-fiscal receipt, its last line cut",
     {"JE de la Z rap 0007", "Buna ziua", " ", " BON  NEFISCAL ", "  "},
     "unknown",
     QStringLiteral("Buna ziua\r\n")},
    {"non-fiscal report",
     {"JE de la Z rap 0007", "RAPORT NEFISCAL", "Sold 10.00"},
     "nonfiscal",
     QStringLiteral("RAPORT NEFISCAL\r\nSold 10.00\r\n")},
    {"cash in",
     {"JE de la Z rap 0007", "SUME INTRODUSE 100.00"},
     "cash",
     QStringLiteral("SUME INTRODUSE 100.00\r\n")},
};

TEST_P(CeldraDeviceLibrary, DocumentCopyFromTheJournal) {
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.name);
    WithState([&](CeldraDeviceState& state) { state.journal = c.journal; });
    ClearFrames();
    TFiscalDocumentCopy copy;
    const TFiscalOperationResult result = device->GetDocumentCopy(12, copy);
    ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
    EXPECT_EQ(result.RawRequest, QStringLiteral("ReportEJByZBillNum"));
    EXPECT_EQ(copy.DocNumber, 12);
    EXPECT_EQ(copy.Kind, QString::fromLatin1(c.kind));
    EXPECT_EQ(copy.Text, c.text);
    // Read back, not printed: the one document, with Z reports and receipts.
    EXPECT_EQ(CommandLetters(), "|");
    EXPECT_EQ(LastData('|'), "j0;X;C;K;N;000012;000012");
  }
}

TEST_P(CeldraDeviceLibrary, DocumentNotFound) {
  // The device does not know the document.
  QueueReply(Reply::Ack('0', '2'));
  TFiscalDocumentCopy copy;
  TFiscalOperationResult result = device->GetDocumentCopy(12, copy);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DOCUMENT_NOT_FOUND"));
  EXPECT_TRUE(result.ErrorMessage.contains(QStringLiteral("Illegal command")))
      << result.ErrorMessage.toStdString();
  EXPECT_EQ(copy.Kind, QStringLiteral("unknown"));
  EXPECT_TRUE(copy.Text.isEmpty());

  // Another refusal keeps the code empty.
  QueueReply(Reply::Ack('0', '4'));
  result = device->GetDocumentCopy(12, copy);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QString());

  // A journal text without the document's marker line.
  WithState([](CeldraDeviceState& state) { state.journal = {"BON FISCAL: 0012", "TOTAL 4.50"}; });
  result = device->GetDocumentCopy(12, copy);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DOCUMENT_NOT_FOUND"));
  EXPECT_EQ(result.ErrorMessage,
            QStringLiteral("Document 12 not found in the electronic journal."));
  EXPECT_EQ(result.RawRequest, QStringLiteral("GetDocumentCopy"));
  EXPECT_TRUE(copy.Text.isEmpty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
