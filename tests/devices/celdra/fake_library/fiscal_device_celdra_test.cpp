// The Celdra device through the device interface, against the recording
// stand-in of the library: connection set-up, status, identity, the plain
// result conventions, the operations without device traffic, and the error
// classification.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/devices/celdra/celdra_cash_register.h"
#include "app/devices/celdra/fiscal_device_celdra.h"
#include "tests/devices/celdra/fake_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using Lines = std::vector<std::string>;

class CeldraDevice : public testsupport::FakeLibraryTest {
 protected:
  IFiscalDevicePtr device = std::make_shared<TCeldraFiscalDevice>();
};

void ExpectOk(const TFiscalOperationResult& AResult, const char* ARequest) {
  EXPECT_TRUE(AResult.Success) << AResult.ErrorMessage.toStdString();
  EXPECT_EQ(AResult.RawRequest, QString::fromUtf8(ARequest));
  EXPECT_EQ(AResult.RawResponse, QStringLiteral("OK"));
  EXPECT_TRUE(AResult.ErrorMessage.isEmpty());
  EXPECT_TRUE(AResult.ErrorCode.isEmpty());
}

void ExpectFailure(const TFiscalOperationResult& AResult, const char* ARequest,
                   const QString& AMessage) {
  EXPECT_FALSE(AResult.Success);
  EXPECT_EQ(AResult.RawRequest, QString::fromUtf8(ARequest));
  EXPECT_EQ(AResult.ErrorMessage, AMessage);
  EXPECT_EQ(AResult.RawResponse, AMessage);
  EXPECT_TRUE(AResult.ErrorCode.isEmpty());
}

// ---- Connect ------------------------------------------------------------------

const Lines kSerialSetUpHead = {"IRC51(\"0000\")", "IRC50(1)",   "IRC61(1000)", "IRC57(10000)",
                                "IRC58(20000)",    "IRC62(2)",   "IFD80()",     "IRC48(0)"};

struct SerialCase {
  TFiscalConnectionKind kind;
  int baud;
  const char* expectedSpeed;  // the IRC54 call
};

void PrintTo(const SerialCase& c, std::ostream* os) {
  *os << (c.kind == TFiscalConnectionKind::fckBluetooth ? "bluetooth" : "serial") << ' ' << c.baud;
}

class CeldraSerialConnect : public CeldraDevice,
                            public testing::WithParamInterface<SerialCase> {};

TEST_P(CeldraSerialConnect, SetsUpTheSerialPort) {
  TFiscalConnectionSettings settings;
  settings.ConnectionKind = GetParam().kind;
  settings.PortName = QStringLiteral("/dev/rfcomm0");
  settings.BaudRate = GetParam().baud;
  settings.Host = QStringLiteral("10.0.0.9");  // ignored for a serial link
  settings.OperatorPassword = QStringLiteral("0000");
  ExpectOk(device->Connect(settings), "Connect");
  Lines expected = kSerialSetUpHead;
  expected.push_back("IRC53(\"/dev/rfcomm0\")");
  expected.push_back(GetParam().expectedSpeed);
  EXPECT_EQ(Calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, CeldraSerialConnect,
    testing::Values(SerialCase{TFiscalConnectionKind::fckSerial, 0, "IRC54(115200)"},
                    SerialCase{TFiscalConnectionKind::fckSerial, -1, "IRC54(115200)"},
                    SerialCase{TFiscalConnectionKind::fckSerial, 9600, "IRC54(9600)"},
                    SerialCase{TFiscalConnectionKind::fckBluetooth, 0, "IRC54(115200)"},
                    SerialCase{TFiscalConnectionKind::fckBluetooth, 19200, "IRC54(19200)"}));

struct TcpCase {
  int port;
  const char* password;
  const char* expectedPort;
  const char* expectedPassword;
};

void PrintTo(const TcpCase& c, std::ostream* os) {
  *os << "port " << c.port << " password \"" << c.password << '"';
}

class CeldraTcpConnect : public CeldraDevice, public testing::WithParamInterface<TcpCase> {};

TEST_P(CeldraTcpConnect, SetsUpTheTcpLink) {
  TFiscalConnectionSettings settings;
  settings.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
  settings.PortName = QStringLiteral("ttyS0");  // ignored for TCP
  settings.Host = QStringLiteral("192.168.1.50");
  settings.TcpPort = GetParam().port;
  settings.TcpPassword = QString::fromUtf8(GetParam().password);
  settings.OperatorPassword = QStringLiteral("0000");
  ExpectOk(device->Connect(settings), "Connect");
  EXPECT_EQ(Calls(), (Lines{"IRC51(\"0000\")", "IRC50(1)", "IRC61(1000)", "IRC103(10000)",
                            "IRC104(20000)", "IFD80()", "IRC48(3)", "IRC97(\"192.168.1.50\")",
                            GetParam().expectedPort, GetParam().expectedPassword}));
}

INSTANTIATE_TEST_SUITE_P(Defaults, CeldraTcpConnect,
                         testing::Values(TcpCase{0, "", "IRC98(8000)", "IRC99(\"947\")"},
                                         TcpCase{-5, "", "IRC98(8000)", "IRC99(\"947\")"},
                                         TcpCase{9100, "123", "IRC98(9100)", "IRC99(\"123\")"}));

TEST_F(CeldraDevice, RefusedOperatorPasswordSetsUpNothing) {
  Fake().Set("IRC51.result", "0");
  TFiscalConnectionSettings settings;
  settings.PortName = QStringLiteral("ttyS0");
  settings.OperatorPassword = QStringLiteral("1");
  ExpectFailure(device->Connect(settings), "Connect",
                QStringLiteral("set_OPER_PASS failed with code 0"));
  EXPECT_EQ(Calls(), (Lines{"IRC51(\"1\")"}));
}

TEST_F(CeldraDevice, RefusedTcpAddressFailsTheConnect) {
  Fake().Set("IRC97.result", "0");
  TFiscalConnectionSettings settings;
  settings.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
  settings.Host = QStringLiteral("x");
  ExpectFailure(device->Connect(settings), "Connect", QStringLiteral("set_LAN_IP_ADDRESS Error"));
  EXPECT_EQ(Calls().back(), "IRC97(\"x\")");
}

// ---- Status ---------------------------------------------------------------------

// 38 status bytes, '0' except the flags given.
std::string StatusWith(std::initializer_list<int> AFlags) {
  std::string status(38, '0');
  for (int flag : AFlags) status[static_cast<size_t>(flag)] = '1';
  return status;
}

TEST_F(CeldraDevice, StatusWithoutPaper) {
  Fake().Set("IFD51.status", StatusWith({7, 25}));
  TFiscalStatus status;
  ExpectOk(device->GetStatus(status), "ReadStatusLists");
  EXPECT_TRUE(status.IsConnected);
  EXPECT_FALSE(status.PaperOk);
  EXPECT_TRUE(status.Fiscalized);
  EXPECT_FALSE(status.HasFiscalReceiptOpen);
  EXPECT_FALSE(status.HasNonFiscalReceiptOpen);
  EXPECT_EQ(status.LastError, QStringLiteral("- Imprimanta nu este gata sau lipseste hartia"));
}

TEST_F(CeldraDevice, StatusWithOnlyInformationFlagsShowsNoError) {
  Fake().Set("IFD51.status", StatusWith({5, 10, 16, 27}));
  TFiscalStatus status;
  ExpectOk(device->GetStatus(status), "ReadStatusLists");
  EXPECT_TRUE(status.IsConnected);
  EXPECT_TRUE(status.PaperOk);
  EXPECT_FALSE(status.Fiscalized);
  EXPECT_EQ(status.LastError, QString());
  bool value = false;
  ExpectOk(device->HasNonZeroDailyReport(value), "GetNonZeroDailyReport");
  EXPECT_TRUE(value);
  ExpectOk(device->IsZReportNeeded(value), "GetZReportNeeded");
  EXPECT_FALSE(value);
  ExpectOk(device->IsFiscalized(value), "GetFiscalized");
  EXPECT_FALSE(value);
}

TEST_F(CeldraDevice, StatusListsCriticalThenNonCriticalAndOpenReceipts) {
  // 37 is non-critical, 15 and 14 critical (open receipts), 9 critical.
  Fake().Set("IFD51.status", StatusWith({37, 15, 14, 9, 25}));
  TFiscalStatus status;
  ExpectOk(device->GetStatus(status), "ReadStatusLists");
  EXPECT_TRUE(status.HasFiscalReceiptOpen);
  EXPECT_TRUE(status.HasNonFiscalReceiptOpen);
  EXPECT_TRUE(status.PaperOk);  // "aproape terminata" is not "lipseste hartia"
  EXPECT_EQ(status.LastError,
            QStringLiteral("- Blocare 24 de ore de la prima vanzare pe Z curent\r\n"
                           "    (Trebuie listat raportul Z)\r\n"
                           "- Un bon nefiscal este deschis\r\n"
                           "- Un bon fiscal este deschis\r\n"
                           "- Hartia este aproape terminata"));
  bool needed = false;
  ExpectOk(device->IsZReportNeeded(needed), "GetZReportNeeded");
  EXPECT_TRUE(needed);
}

TEST_F(CeldraDevice, FailedStatusReadIsNotConnected) {
  Fake().Set("IFD51.ok", "0");
  Fake().Set("IFD51.msg", "Portul COM nu raspunde");
  TFiscalStatus status;
  status.IsConnected = true;
  status.LastError = QStringLiteral("old");
  ExpectFailure(device->GetStatus(status), "ReadStatusLists",
                QStringLiteral("Portul COM nu raspunde"));
  EXPECT_FALSE(status.IsConnected);
  EXPECT_TRUE(status.PaperOk);
  EXPECT_EQ(status.LastError, QStringLiteral("Portul COM nu raspunde"));
}

// ---- Identity -------------------------------------------------------------------

TEST_F(CeldraDevice, SerialNumberOnlyAfterBasicInfoWasRead) {
  TCeldraCashRegister::SetSerialNumber(QString());
  QString serial = QStringLiteral("stale");
  ExpectFailure(device->GetSerialNumber(serial), "GetSerialNumber",
                QStringLiteral("SerialNumberUnavailable"));
  EXPECT_EQ(serial, QString());
  QString name = QStringLiteral("stale");
  const TFiscalOperationResult nameResult = device->GetXMLFileNameForZ(7, name);
  EXPECT_FALSE(nameResult.Success);
  EXPECT_EQ(nameResult.ErrorMessage, QStringLiteral("SerialNumberUnavailable"));
  EXPECT_EQ(name, QString());
  EXPECT_EQ(Calls(), Lines{});  // no device traffic

  Fake().Set("IFD72.version", "CELDRA C200");
  Fake().Set("IFD25.serial", "CD4400012345");
  Fake().Set("IFD40.vatnum", "RO123");
  Fake().Set("IFD40.fmnum", "4400012345");
  Fake().Set("IFD82.pass", "0001");
  Fake().Set("IFD39.text", " MAGAZIN ");
  TFiscalBasicInfo info;
  ExpectOk(device->RefreshBasicInfo(info), "RefreshBasicInfo");
  EXPECT_EQ(info.Model, QStringLiteral("CELDRA C200"));
  EXPECT_EQ(info.SerialNumber, QStringLiteral("CD4400012345"));
  EXPECT_EQ(info.FiscalNumber, QStringLiteral("RO123"));
  EXPECT_EQ(info.FiscalMemory, QStringLiteral("4400012345"));
  EXPECT_EQ(info.HeaderText, QStringLiteral("MAGAZIN"));
  EXPECT_EQ(info.LastUsedOperatorPassword, QStringLiteral("0001"));

  ExpectOk(device->GetSerialNumber(serial), "GetSerialNumber");
  EXPECT_EQ(serial, QStringLiteral("CD4400012345"));
  const TFiscalOperationResult named = device->GetXMLFileNameForZ(7, name);
  EXPECT_TRUE(named.Success);
  EXPECT_EQ(name, QStringLiteral("CD4400012345_Z0007.p7b"));
}

TEST_F(CeldraDevice, FailedBasicInfoLeavesTheRecordEmpty) {
  Fake().Set("IFD72.version", "CELDRA");
  Fake().Set("IFD25.ok", "0");
  Fake().Set("IFD25.msg", "Casa nu raspunde");
  TFiscalBasicInfo info;
  info.Model = QStringLiteral("old");
  ExpectFailure(device->RefreshBasicInfo(info), "RefreshBasicInfo",
                QStringLiteral("Casa nu raspunde"));
  EXPECT_EQ(info.Model, QString());
}

// ---- Plain operations: request names and the result conventions -----------------

struct PlainCase {
  const char* request;
  const char* failingExport;
  std::function<TFiscalOperationResult(IFiscalDevice&)> call;
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.request; }

const QDateTime kDay1(QDate(2024, 3, 5), QTime(10, 0));
const QDateTime kDay2(QDate(2024, 3, 9), QTime(23, 59));

class CeldraPlainOperation : public CeldraDevice,
                             public testing::WithParamInterface<PlainCase> {};

TEST_P(CeldraPlainOperation, SucceedsWithOkAndFailsWithTheLibraryMessage) {
  ExpectOk(GetParam().call(*device), GetParam().request);
  Fake().Reset();
  Fake().Set(std::string(GetParam().failingExport) + ".ok", "0");
  Fake().Set(std::string(GetParam().failingExport) + ".msg", "Eroare 42");
  ExpectFailure(GetParam().call(*device), GetParam().request, QStringLiteral("Eroare 42"));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, CeldraPlainOperation,
    testing::Values(
        PlainCase{"TestConnectionFast", "IFD25", [](IFiscalDevice& d) { return d.TestConnection(); }},
        PlainCase{"RaportZilnic(False)", "IFD65", [](IFiscalDevice& d) { return d.PrintXReport(); }},
        PlainCase{"RaportZilnic(True)", "IFD65", [](IFiscalDevice& d) { return d.PrintZReport(); }},
        PlainCase{"GetLastZNumber", "IFD84",
                  [](IFiscalDevice& d) {
                    int z = 0;
                    return d.GetLastZNumber(z);
                  }},
        PlainCase{"GetLastReceiptAndZNumber", "IFD81",
                  [](IFiscalDevice& d) {
                    TFiscalLastReceiptInfo info;
                    return d.GetLastReceiptAndZNumber(info);
                  }},
        PlainCase{"GetVATRates", "IFD22",
                  [](IFiscalDevice& d) {
                    TFiscalVATRates rates;
                    return d.GetVATRates(rates);
                  }},
        PlainCase{"SetVATRates", "IFD60",
                  [](IFiscalDevice& d) {
                    int remaining = 0;
                    return d.SetVATRates(TFiscalVATRates(), QStringLiteral("p"), remaining);
                  }},
        PlainCase{"GetDepartmentInfo", "IFD97",
                  [](IFiscalDevice& d) {
                    TFiscalDepartmentInfo info;
                    return d.GetDepartmentInfo(1, info);
                  }},
        PlainCase{"SetDepartmentName", "IFD62",
                  [](IFiscalDevice& d) { return d.SetDepartmentName(1, QStringLiteral("X")); }},
        PlainCase{"GetAvailableCashInRegister", "IFD1",
                  [](IFiscalDevice& d) {
                    TCurrency cash;
                    return d.GetAvailableCashInRegister(cash);
                  }},
        PlainCase{"AddRemoveCashFromCashRegister", "IFD16",
                  [](IFiscalDevice& d) {
                    QString ignored;
                    TCeldraCashRegister::SetOperatorPassword(QStringLiteral("0000"), ignored);
                    return d.AddRemoveCashFromCashRegister(TCurrency::FromInteger(5));
                  }},
        PlainCase{"ReportEJByZBillNum", "IFD96",
                  [](IFiscalDevice& d) {
                    QString text;
                    return d.ReportEJByZBillNum(1, 2, true, true, true, false, text);
                  }},
        PlainCase{"ReportVATByZNum", "IFD42",
                  [](IFiscalDevice& d) {
                    QString text;
                    return d.ReportVATByZNum(1, 2, false, false, text);
                  }},
        PlainCase{"ReportEJByZNum", "IFD94",
                  [](IFiscalDevice& d) {
                    QString text;
                    return d.ReportEJByZNum(1, 2, true, true, false, false, text);
                  }},
        PlainCase{"PrintPaymentReportByZNum", "IFD90",
                  [](IFiscalDevice& d) { return d.PrintPaymentReportByZNum(1, 2, true); }},
        PlainCase{"ReportVATByDate", "IFD87",
                  [](IFiscalDevice& d) {
                    QString text;
                    return d.ReportVATByDate(kDay1, kDay2, true, true, text);
                  }},
        PlainCase{"ReportEJByDate", "IFD95",
                  [](IFiscalDevice& d) {
                    QString text;
                    return d.ReportEJByDate(kDay1, kDay2, false, true, false, false, text);
                  }},
        PlainCase{"PrintPaymentReportByDate", "IFD93",
                  [](IFiscalDevice& d) { return d.PrintPaymentReportByDate(kDay1, kDay2, false); }},
        PlainCase{"SimpleGetZReport", "IFD94",
                  [](IFiscalDevice& d) {
                    QString text;
                    return d.SimpleGetZReport(3, text);
                  }},
        PlainCase{"GetFirstLastZForStartStopDate", "IFD68",
                  [](IFiscalDevice& d) {
                    TFiscalZRange range;
                    return d.GetFirstLastZForStartStopDate(kDay1, kDay2, range);
                  }}));

TEST_F(CeldraDevice, OperationsPassTheirArgumentsOnAndFillTheirOutputs) {
  Fake().Set("IFD81.last", "41");
  Fake().Set("IFD81.total", "130");
  Fake().Set("IFD84.z", "6");
  TFiscalLastReceiptInfo last;
  ExpectOk(device->GetLastReceiptAndZNumber(last), "GetLastReceiptAndZNumber");
  EXPECT_EQ(last.LastReceiptNumber, 41);
  EXPECT_EQ(last.TotalDocumentCounter, 130);
  EXPECT_EQ(last.LastZReportNumber, 6);

  for (int i = 0; i < 6; ++i)
    Fake().Set("IFD22.rate" + std::to_string(i), std::to_string(19 - 2 * i));
  TFiscalVATRates rates;
  ExpectOk(device->GetVATRates(rates), "GetVATRates");
  EXPECT_EQ(rates.vATrateA, 19);
  EXPECT_EQ(rates.vATrateE, 11);
  EXPECT_EQ(rates.alteTaxeF, 9);

  rates.vATrateE = 77;  // E and F are not sent
  int remaining = 5;
  ExpectOk(device->SetVATRates(rates, QStringLiteral("PAROLA"), remaining), "SetVATRates");
  EXPECT_EQ(remaining, -1);

  Fake().Set("IFD68.z", "12");
  Fake().Set("IFD21.z", "9");
  TFiscalZRange range;
  ExpectOk(device->GetFirstLastZForStartStopDate(kDay1, kDay2, range),
           "GetFirstLastZForStartStopDate");
  EXPECT_EQ(range.StartZ, 9);
  EXPECT_EQ(range.StopZ, 12);

  Fake().Set("IFD42.block", "RAPORT MF");
  QString text;
  ExpectOk(device->ReportVATByZNum(3, 4, false, false, text), "ReportVATByZNum");
  EXPECT_EQ(text, QStringLiteral("RAPORT MF"));

  Fake().Set("IFD1.amount1", "123.45");
  TCurrency cash;
  ExpectOk(device->GetAvailableCashInRegister(cash), "GetAvailableCashInRegister");
  EXPECT_EQ(cash, TCurrency::FromUnits(1234500));

  EXPECT_EQ(Calls(), (Lines{"IFD81()", "IFD84()", "IFD22()",
                            "IFD60(\"PAROLA\",19,17,15,13)", "IFD21(\"050324\")",
                            "IFD68(\"090324\")", "IFD42(3,4)", "IFD1()"}));
}

TEST_F(CeldraDevice, DepartmentIsMappedFieldByField) {
  Fake().Set("IFD97.depNum", "3.9");
  Fake().Set("IFD97.depName", "P\xE2ine alb\xE3  \x80 4.50");  // Windows-1250
  Fake().Set("IFD97.optionVATClass", std::to_string(0x00C1));  // low byte 0xC1
  Fake().Set("IFD97.turnover", "250.5");
  Fake().Set("IFD97.soldQuantity", "12.25");
  Fake().Set("IFD97.lastZReportNumber", "44");
  Fake().Set("IFD97.lastZReportDate", "05-03-24");
  Fake().Set("IFD97.price", "4.5");
  Fake().Set("IFD97.optionDepPrice", std::to_string(0x41FF));  // low byte 0xFF
  Fake().Set("IFD97.category", "2");
  TFiscalDepartmentInfo info;
  ExpectOk(device->GetDepartmentInfo(3, info), "GetDepartmentInfo");
  EXPECT_EQ(info.DepartmentNo, 3);
  EXPECT_EQ(info.RawName, QStringLiteral("Pâine albă  € 4.50"));
  EXPECT_EQ(info.Name, QStringLiteral("Pâine albă"));
  EXPECT_EQ(info.VATClassCode, -63);
  EXPECT_EQ(info.Turnover, 250.5);
  EXPECT_EQ(info.SoldQuantity, 12.25);
  EXPECT_EQ(info.LastZReportNumber, 44);
  EXPECT_EQ(info.LastZReportDate, QStringLiteral("05-03-24"));
  EXPECT_EQ(info.Price, 4.5);
  EXPECT_EQ(info.DepartmentPriceCode, -1);
  EXPECT_EQ(info.Category, 2);
  EXPECT_EQ(Calls(), (Lines{"IFD97(3)"}));
}

TEST_F(CeldraDevice, DepartmentNameGoesThroughTheCodePage) {
  // "ş" (cedilla) and "€" exist in Windows-1250; "ș" (comma below) and the
  // CJK letter do not.
  ExpectOk(device->SetDepartmentName(4, QStringLiteral("Ceai ş€ ș\u4E2D")), "SetDepartmentName");
  EXPECT_EQ(Calls(), (Lines{"IFD62(4,\"Ceai ş€ ??\",'A',null,null,null,null)"}));
}

TEST_F(CeldraDevice, FailedReadsLeaveTheirOutputsReset) {
  Fake().Set("IFD97.ok", "0");
  Fake().Set("IFD22.ok", "0");
  Fake().Set("IFD96.ok", "0");
  Fake().Set("IFD96.block", "TEXT");
  TFiscalDepartmentInfo department;
  department.Name = QStringLiteral("old");
  TFiscalVATRates rates;
  rates.vATrateA = 9;
  QString text = QStringLiteral("old");
  EXPECT_FALSE(device->GetDepartmentInfo(2, department).Success);
  EXPECT_FALSE(device->GetVATRates(rates).Success);
  EXPECT_FALSE(device->ReportEJByZBillNum(1, 1, true, true, true, false, text).Success);
  EXPECT_EQ(department.Name, QString());
  EXPECT_EQ(rates.vATrateA, 0);
  EXPECT_EQ(text, QString());
}

// ---- Operations without device traffic --------------------------------------------

TEST_F(CeldraDevice, ExportByPeriodIsNotOffered) {
  TFiscalXMLFileArray files(2);
  const QString message = QStringLiteral("Celdra: export XML dupa perioada nesuportat.");
  ExpectFailure(device->PrepareXMLExportByDate(kDay1, kDay2, files), "PrepareXMLExportByDate",
                message);
  EXPECT_TRUE(files.empty());
  ExpectFailure(device->DownloadXMLFile(TFiscalXMLFile(), QStringLiteral("/tmp/x")),
                "DownloadXMLFile", message);
  EXPECT_EQ(Calls(), Lines{});
}

TEST_F(CeldraDevice, IdentityAndCapabilities) {
  ExpectOk(device->ValidateReceiptLines({QStringLiteral("anything"), QStringLiteral("^^^")}),
           "ValidateReceiptLines");
  EXPECT_EQ(device->GetDeviceName(), QStringLiteral("Celdra"));
  EXPECT_EQ(device->GetDeviceKind(), TFiscalDeviceKind::fdkCeldra);
  EXPECT_EQ(std::dynamic_pointer_cast<IFiscalReceiptPreparation>(device), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<IFiscalReceiptLayout>(device), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<IFiscalLogo>(device), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<IFiscalLogoPrinting>(device), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<IFiscalFooter>(device), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<IFiscalAnafTransmission>(device), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<IFiscalBackgroundEJRead>(device), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<IFiscalCancellableDevice>(device), nullptr);
  EXPECT_EQ(Calls(), Lines{});
}

TEST_F(CeldraDevice, UserFixableErrorFromTheCatalogue) {
  TFiscalUserFixableError error;
  ExpectOk(device->UserFixableError(QStringLiteral("Imprimanta: OUT OF PAPER"), error),
           "UserFixableError");
  EXPECT_TRUE(error.Matched);
  EXPECT_EQ(error.Title, QStringLiteral("Lipsă hârtie"));
  EXPECT_EQ(error.Description,
            QStringLiteral("Casa de marcat nu mai are hârtie, înlocuiți rola și apăsați tasta CL"));

  ExpectOk(device->UserFixableError(QStringLiteral("Blocking after 24 hours"), error),
           "UserFixableError");
  EXPECT_EQ(error.Title, QStringLiteral("Raport Z necesar"));

  ExpectOk(device->UserFixableError(QStringLiteral("Eroare 42"), error), "UserFixableError");
  EXPECT_FALSE(error.Matched);
  EXPECT_EQ(error.Title, QString());
  EXPECT_EQ(error.Description, QString());
}

// The library's texts for a command it cannot frame or a fault of its own
// are never fixable at the device, though the catalogue's "eroare interna"
// (a dead link) and even "hartie" occur in them; the catalogue itself
// still matches them.
TEST_F(CeldraDevice, TheLibrarysInternalErrorsAreNotFixableAtTheDevice) {
  const QString texts[] = {
      QStringLiteral("Eroare interna software: Dimensiunea comenzii depaseste 255! [TL^hartie]."),
      QStringLiteral("Command Comanda Text Liber failed:\r\nEroare interna software: Unexpected return!"),
      QStringLiteral("EROARE INTERNA software: Tipul comenzii este incorect!"),
  };
  TFiscalUserFixableError error;
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    ExpectOk(device->UserFixableError(text, error), "UserFixableError");
    EXPECT_EQ(error.Matched, !text.contains(QStringLiteral("Eroare interna software: ")));
  }
  std::shared_ptr<const TCashRegisterError> entry;
  EXPECT_TRUE(TCeldraCashRegister::UserFixableError(texts[0], entry));
  // A dead link keeps its entry.
  ExpectOk(device->UserFixableError(QStringLiteral("Eroare interna la citire"), error),
           "UserFixableError");
  EXPECT_TRUE(error.Matched);
  EXPECT_EQ(error.Title, QStringLiteral("Eroare fizică de comunicare, casă închisă sau deconectată"));
  EXPECT_EQ(Calls(), Lines{});
}

// A refusal quotes the receipt's own text (the line, a value, a line of no
// known syntax): what it names is not the device's state. The device's own
// texts, around such a quote or alone, still match.
TEST_F(CeldraDevice, TheReceiptTextQuotedInARefusalIsNotMatched) {
  const std::pair<QString, bool> texts[] = {
      {QStringLiteral("Codare bon invalida pentru comanda: 'Hartie igienica 10 role'"), false},
      {QStringLiteral("Nu s-au gasit comenzi valide!\r\nS Argument invalid: Valoarea 'abc' este "
                      "invalida pentru argumentul Pret [S^Hartie igienica^abc^1000^buc^A^1].\r\n"),
       false},
      {QStringLiteral("Nu s-au gasit comenzi valide!\r\nHartie: Comanda nu este definita! "
                      "[Hartie^1^2].\r\n"),
       false},
      {QStringLiteral("Valoarea 'cablul e pornita' este invalida pentru argumentul Cantitate"), false},
      // The device's own words stay fixable.
      {QStringLiteral("Casa de marcat nu mai are hartie!\r\n"), true},
      {QStringLiteral("Eroare raportata de catre casa de marcat, la procesarea comenzii: \r\n"
                      "STE1 (0x31) Out of paper, printer failure\r\nBonul a fost anulat!"),
       true},
      {QStringLiteral("Comanda 'S' refuzata: Casa de marcat nu mai are hartie!"), true},
  };
  TFiscalUserFixableError error;
  for (const auto& [text, fixable] : texts) {
    SCOPED_TRACE(text.toStdString());
    ExpectOk(device->UserFixableError(text, error), "UserFixableError");
    EXPECT_EQ(error.Matched, fixable);
  }
  EXPECT_EQ(Calls(), Lines{});
}

struct ClassifyCase {
  const char* message;
  TFiscalCommErrorKind kind;
};

void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << '"' << c.message << '"'; }

class CeldraClassify : public CeldraDevice, public testing::WithParamInterface<ClassifyCase> {};

TEST_P(CeldraClassify, FirstRuleThatHoldsWins) {
  TFiscalOperationResult result;
  result.ErrorMessage = QString::fromUtf8(GetParam().message);
  result.ErrorCode = QStringLiteral("PORT_MISSING");  // only the message counts
  EXPECT_EQ(device->ClassifyCommError(result), GetParam().kind);
}

using K = TFiscalCommErrorKind;
INSTANTIATE_TEST_SUITE_P(
    Rules, CeldraClassify,
    testing::Values(ClassifyCase{"Error reading ping result", K::cekWrongMode},
                    ClassifyCase{"error READING PING; hartie", K::cekWrongMode},
                    ClassifyCase{"Printer out of paper", K::cekNoPaper},
                    ClassifyCase{"Lipsa HARTIE pe portul serial", K::cekNoPaper},
                    ClassifyCase{"Parola incorecta pe portul serial", K::cekOther},
                    ClassifyCase{"Casa este ocupata cu alta conexiune (serial)", K::cekPortBusy},
                    ClassifyCase{"Casa a refuzat conexiunea TCP/IP", K::cekWrongMode},
                    ClassifyCase{"Nu se poate deschide portul COM3", K::cekNoConnection},
                    ClassifyCase{"Eroare SERIAL", K::cekNoConnection},
                    ClassifyCase{"Verificati daca casa este pornita", K::cekNoConnection},
                    ClassifyCase{"Conexiune tcp/ip pierduta", K::cekNoConnection},
                    ClassifyCase{"Comanda necunoscuta", K::cekWrongMode},
                    ClassifyCase{"", K::cekWrongMode}));

}  // namespace VORNAK_UNITY_ID
}  // namespace
