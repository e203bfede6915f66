// The Datecs device object: connecting over both transports, the texts of
// the connection errors, the flag state and what the family does not offer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "app/devices/datecs/datecs_serial_transport.h"
#include "platform/serial_port.h"
#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::DatecsDeviceTest;
using datecstest::FrameText;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;

int g_datecsRefusal = 0;

class DatecsConnectTest : public DatecsDeviceTest, public ::testing::WithParamInterface<DatecsTransport> {};

TEST_P(DatecsConnectTest, ConnectAndTestConnection) {
  auto device = std::make_shared<TDatecsFiscalDevice>(Seams());
  const TFiscalOperationResult connected = device->Connect(Settings(GetParam()));
  ASSERT_TRUE(connected.Success) << connected.ErrorMessage.toStdString();
  EXPECT_TRUE(device->IsConnected());
  EXPECT_EQ(connected.ErrorCode, QString());
  EXPECT_EQ(connected.ErrorMessage, QString());
  auto frames = Frames();
  // The device information, then the VAT information kept for receipt
  // checks.
  ASSERT_EQ(datecstest::Commands(frames),
            (datecstest::Cmds{{123, {"1"}}, {255, {"UserIsVatRegistered", "", ""}}, {50, {}}}));
  EXPECT_EQ(frames[0].cmd, 123);
  EXPECT_EQ(frames[0].params, QStringList{QStringLiteral("1")});
  EXPECT_EQ(frames[0].transport, GetParam());
  EXPECT_EQ(connected.RawRequest, FrameText(frames[0].raw));
  EXPECT_EQ(connected.RawResponse, FrameText(frames[0].answer.chopped(1)));

  const TFiscalOperationResult tested = device->TestConnection();
  EXPECT_TRUE(tested.Success) << tested.ErrorMessage.toStdString();
  EXPECT_EQ(emu_.executions(123), 2);

  const TFiscalOperationResult closed = device->Disconnect();
  EXPECT_TRUE(closed.Success);
  EXPECT_EQ(closed.RawRequest, QStringLiteral("Disconnect"));
  EXPECT_EQ(closed.RawResponse, QStringLiteral("OK"));
  EXPECT_FALSE(device->IsConnected());
  EXPECT_EQ(device->TestConnection().ErrorMessage, QStringLiteral("Datecs is not connected."));
  // A command opens the link again by itself, with the stored settings.
  TDatecsAnswer answer;
  const TFiscalOperationResult again = device->ExecuteCommand(123, {QStringLiteral("1")}, answer);
  EXPECT_TRUE(again.Success) << again.ErrorMessage.toStdString();
  EXPECT_TRUE(device->IsConnected());
  EXPECT_EQ(answer.ErrorCode, QStringLiteral("0"));
  EXPECT_EQ(answer.DataFields.value(0), QStringLiteral("DT517985"));
}

TEST_P(DatecsConnectTest, FailedDeviceInformationLeavesTheLinkClosed) {
  emu_.withDevice([](auto& d) { d.queueReply(123, DatecsReply::Error(QStringLiteral("-100003"))); });
  auto device = std::make_shared<TDatecsFiscalDevice>(Seams());
  const TFiscalOperationResult r = device->Connect(Settings(GetParam()));
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-100003"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs Error Code (-100003): Eroare generala AMEF: Lipsa informatii"));
  EXPECT_FALSE(device->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(BothTransports, DatecsConnectTest,
                         ::testing::Values(DatecsTransport::Serial, DatecsTransport::Tcp),
                         datecstest::TransportSuffix);

TEST_F(DatecsDeviceTest, ConnectionErrorTexts) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir / "file", "x");
  const QString plainFile = QString::fromStdString((dir / "file").string());
  // A port held by another opener.
  TDatecsSerialTransport holder;
  QString error;
  ASSERT_TRUE(holder.Open(Port(), 115200, error)) << error.toStdString();
  // A TCP port where nothing listens.
  const int refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  const int refusedPort = ntohs(addr.sin_port);

  struct Case {
    TFiscalConnectionSettings settings;
    QString code;
    QString message;
  };
  auto serial = [](const QString& port) {
    TFiscalConnectionSettings s;
    s.PortName = port;
    return s;
  };
  TFiscalConnectionSettings tcp;
  tcp.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
  tcp.Host = QStringLiteral(" 127.0.0.1 ");
  tcp.TcpPort = refusedPort;
  const Case cases[] = {
      {serial(QString()), QStringLiteral("PORT_MISSING"), QStringLiteral("Nu este ales portul COM al casei de marcat.")},
      {serial(QStringLiteral("  ")), QStringLiteral("PORT_MISSING"),
       QStringLiteral("Nu este ales portul COM al casei de marcat.")},
      {serial(QStringLiteral("/dev/datecs-no-such-port")), QStringLiteral("PORT_MISSING"),
       QStringLiteral("Portul /dev/datecs-no-such-port nu există: casa de marcat este oprită sau cablul USB nu este "
                      "conectat.")},
      {serial(Port()), QStringLiteral("PORT_BUSY"),
       QStringLiteral("Portul %1 este folosit de alt program (de exemplu alt program care lucrează cu casa de marcat).")
           .arg(Port())},
      {serial(plainFile), QStringLiteral("NO_CONNECTION"),
       QStringLiteral("Portul %1 nu poate fi deschis (Cannot open %1. Windows error 87.).").arg(plainFile)},
      {tcp, QStringLiteral("NO_CONNECTION"),
       QStringLiteral("Nu se poate face conexiunea cu casa de marcat la  127.0.0.1  (Cannot connect to Datecs TCP "
                      "127.0.0.1:%1. Socket Error # 10061\r\nConnection refused).")
           .arg(refusedPort)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    TDatecsFiscalDevice device(Seams());
    const TFiscalOperationResult r = device.Connect(c.settings);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorCode, c.code);
    EXPECT_EQ(r.ErrorMessage, c.message);
    EXPECT_EQ(r.RawRequest, QStringLiteral("Connect"));
    EXPECT_EQ(r.RawResponse, QString());
    EXPECT_FALSE(device.IsConnected());
    // A command before a good Connect meets the same refusal, named by its
    // command.
    TDatecsAnswer answer;
    const TFiscalOperationResult cmd = device.ExecuteCommand(62, {}, answer);
    EXPECT_EQ(cmd.ErrorCode, c.code);
    EXPECT_EQ(cmd.ErrorMessage, c.message);
    EXPECT_EQ(cmd.RawRequest, QStringLiteral("CMD 62"));
  }
  ::close(refusing);
  EXPECT_TRUE(Frames().empty());
}

int RefuseDatecsOpen(const std::string&) { return g_datecsRefusal; }

// Tests run as root; the refusal that a user outside "dialout" meets comes
// from the platform's open seam. A port held elsewhere keeps its own text.
TEST_F(DatecsDeviceTest, APortTheUserMayNotOpenNamesTheDialoutGroup) {
  const QString denied =
      QStringLiteral("Fără drept de acces la portul %1: adăugați utilizatorul în grupul dialout, apoi deschideți "
                     "din nou sesiunea.")
          .arg(Port());
  const QString busy =
      QStringLiteral("Portul %1 este folosit de alt program (de exemplu alt program care lucrează cu casa de marcat).")
          .arg(Port());
  const struct {
    int Errno;
    const char* Code;
    QString Message;
    TFiscalCommErrorKind Kind;
  } cases[] = {
      {EACCES, "PORT_DENIED", denied, TFiscalCommErrorKind::cekNoConnection},
      {EPERM, "PORT_DENIED", denied, TFiscalCommErrorKind::cekNoConnection},
      {EWOULDBLOCK, "PORT_BUSY", busy, TFiscalCommErrorKind::cekPortBusy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Errno);
    g_datecsRefusal = c.Errno;
    platform::SerialPort::SetOpenRefusalForTesting(&RefuseDatecsOpen);
    TDatecsFiscalDevice device(Seams());
    TFiscalConnectionSettings settings;
    settings.PortName = Port();
    const TFiscalOperationResult r = device.Connect(settings);
    platform::SerialPort::SetOpenRefusalForTesting(nullptr);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorCode, QLatin1String(c.Code));
    EXPECT_EQ(r.ErrorMessage, c.Message);
    EXPECT_EQ(device.ClassifyCommError(r), c.Kind);
    EXPECT_FALSE(device.IsConnected());
  }
  EXPECT_TRUE(Frames().empty());
}

TEST_F(DatecsDeviceTest, UnsupportedConnectionKinds) {
  struct Case {
    int kind;
    const char* message;
  };
  for (const Case& c : {Case{2, "Datecs Bluetooth transport is not implemented yet."},
                        Case{7, "Unsupported Datecs connection kind."}}) {
    TDatecsFiscalDevice device(Seams());
    TFiscalConnectionSettings s = SerialSettings();
    s.ConnectionKind = static_cast<TFiscalConnectionKind>(c.kind);
    const TFiscalOperationResult r = device.Connect(s);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorCode, QStringLiteral("ENotSupportedException"));
    EXPECT_EQ(r.ErrorMessage, QString::fromUtf8(c.message));
    EXPECT_EQ(r.RawRequest, QStringLiteral("Connect"));
    EXPECT_EQ(r.RawResponse, QString::fromUtf8(c.message));
    EXPECT_FALSE(device.IsConnected());
    // Every later command meets the same refusal, named by its command.
    TDatecsAnswer answer;
    const TFiscalOperationResult cmd = device.ExecuteCommand(123, {QStringLiteral("1")}, answer);
    EXPECT_EQ(cmd.ErrorCode, QStringLiteral("ENotSupportedException"));
    EXPECT_EQ(cmd.RawRequest, QStringLiteral("CMD 123"));
  }
  EXPECT_TRUE(Frames().empty());
}

TEST_F(DatecsDeviceTest, OtherErrorsBecomeExceptionResults) {
  TDatecsDeviceSeams seams = Seams();
  seams.MakeTransport = [](TFiscalConnectionKind) -> std::unique_ptr<IDatecsTransport> {
    throw std::runtime_error("no transport today");
  };
  TDatecsFiscalDevice device(seams);
  const TFiscalOperationResult r = device.Connect(SerialSettings());
  EXPECT_EQ(r.ErrorCode, QStringLiteral("std::runtime_error"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("no transport today"));
  EXPECT_EQ(r.RawRequest, QStringLiteral("Connect"));
  EXPECT_EQ(r.RawResponse, QStringLiteral("no transport today"));

  // An error thrown in the middle of an exchange.
  auto faulty = WithFakeLink();
  link_.exchange = [](const QByteArray&, QByteArray&, QString&) -> bool { throw std::logic_error("torn"); };
  TDatecsAnswer answer;
  const TFiscalOperationResult cmd = faulty->ExecuteCommand(123, {QStringLiteral("1")}, answer);
  EXPECT_EQ(cmd.ErrorCode, QStringLiteral("std::logic_error"));
  EXPECT_EQ(cmd.ErrorMessage, QStringLiteral("torn"));
  EXPECT_EQ(cmd.RawRequest, QStringLiteral("CMD 123"));
}

TEST_F(DatecsDeviceTest, TestConnectionBeforeConnect) {
  TDatecsFiscalDevice device(Seams());
  const TFiscalOperationResult r = device.TestConnection();
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs is not connected."));
  EXPECT_EQ(r.RawRequest, QStringLiteral("TestConnection"));
  EXPECT_EQ(r.ErrorCode, QString());
  EXPECT_TRUE(Frames().empty());
}

// ---- flags, family and capabilities ----------------------------------------------------

TEST_F(DatecsDeviceTest, BackgroundReadAndYieldFlags) {
  TDatecsFiscalDevice device(Seams());
  device.RequestEJReadYield();  // no background read: nothing happens
  EXPECT_FALSE(device.EJReadYieldRequested());
  device.BeginBackgroundEJRead();
  EXPECT_FALSE(device.EJReadYieldRequested());
  device.RequestEJReadYield();
  EXPECT_TRUE(device.EJReadYieldRequested());
  device.BeginBackgroundEJRead();
  device.EndBackgroundEJRead();
  EXPECT_TRUE(device.EJReadYieldRequested());  // one read still runs
  device.EndBackgroundEJRead();
  EXPECT_FALSE(device.EJReadYieldRequested());  // the last end clears the request
  EXPECT_EQ(device.BackgroundEJReadCount(), 0);
  device.EndBackgroundEJRead();  // below zero stays at zero
  device.BeginBackgroundEJRead();
  EXPECT_FALSE(device.EJReadYieldRequested());
  EXPECT_EQ(device.BackgroundEJReadCount(), 1);

  EXPECT_FALSE(device.CancelRequested());
  device.RequestCancel();
  EXPECT_TRUE(device.CancelRequested());
  device.ResetCancelRequest();
  EXPECT_FALSE(device.CancelRequested());
}

TEST_F(DatecsDeviceTest, FamilyAndWhatItDoesNotOffer) {
  std::shared_ptr<IFiscalDevice> device = std::make_shared<TDatecsFiscalDevice>(Seams());
  EXPECT_EQ(device->GetDeviceName(), QStringLiteral("Datecs"));
  EXPECT_EQ(device->GetDeviceKind(), TFiscalDeviceKind::fdkDatecs);
  EXPECT_NE(std::dynamic_pointer_cast<IFiscalCancellableDevice>(device), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<IFiscalBackgroundEJRead>(device), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<IFiscalReceiptLayout>(device), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<IFiscalFooter>(device), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<IFiscalLogo>(device), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<IFiscalAnafTransmission>(device), nullptr);
  EXPECT_FALSE(std::dynamic_pointer_cast<IFiscalFooter>(device)->FooterRequiresEmptyDay());
  EXPECT_EQ(std::dynamic_pointer_cast<IFiscalReceiptPreparation>(device), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<IFiscalLogoPrinting>(device), nullptr);

  const QDateTime day(QDate(2024, 3, 5), QTime(0, 0));
  const std::pair<QString, TFiscalOperationResult> cases[] = {
      {QStringLiteral("SetFiscalPrintingStyle"), device->SetFiscalPrintingStyle(true)},
      {QStringLiteral("PrintPaymentReportByZNum"), device->PrintPaymentReportByZNum(1, 2, true)},
      {QStringLiteral("PrintPaymentReportByDate"), device->PrintPaymentReportByDate(day, day, false)},
  };
  for (const auto& [name, r] : cases) {
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorCode, QStringLiteral("NOT_IMPLEMENTED"));
    EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs method not implemented yet: ") + name);
    EXPECT_EQ(r.RawRequest, name);
  }
  EXPECT_TRUE(Frames().empty());
}

TEST_F(DatecsDeviceTest, ErrorKinds) {
  TDatecsFiscalDevice device(Seams());
  auto result = [](const char* code, const char* message) {
    TFiscalOperationResult r;
    r.ErrorCode = QString::fromUtf8(code);
    r.ErrorMessage = QString::fromUtf8(message);
    return r;
  };
  const std::pair<TFiscalOperationResult, TFiscalCommErrorKind> cases[] = {
      {result("PORT_BUSY", ""), TFiscalCommErrorKind::cekPortBusy},
      {result(" PORT_MISSING ", ""), TFiscalCommErrorKind::cekPortMissing},
      {result("NO_CONNECTION", "Lipsa hartie"), TFiscalCommErrorKind::cekNoConnection},
      {result("NO_RESPONSE", ""), TFiscalCommErrorKind::cekWrongMode},
      {result("-112006", ""), TFiscalCommErrorKind::cekNoPaper},
      {result("-112005", ""), TFiscalCommErrorKind::cekWrongMode},
      {result("", "Lipsa hartie. Inlocuiti rola si apasati tasta C"), TFiscalCommErrorKind::cekNoPaper},
      {result("-100001", "LIPSA HARTIE"), TFiscalCommErrorKind::cekNoPaper},
      {result("-112007", "Capac deschis"), TFiscalCommErrorKind::cekOther},
      {result("", ""), TFiscalCommErrorKind::cekOther},
  };
  for (const auto& [r, kind] : cases) EXPECT_EQ(device.ClassifyCommError(r), kind) << r.ErrorCode.toStdString();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
