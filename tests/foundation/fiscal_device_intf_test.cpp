#include "app/foundation/fiscal_device_intf.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/foundation/u_criticals.h"

namespace {
namespace VORNAK_UNITY_ID {

const QString kNotHere = QStringLiteral("not in this fake");

// A device with every operation answering "NOT_IMPLEMENTED" except the ones
// the tests need: the serial number is whatever the test sets.
class TFakeDevice : public TFiscalDeviceBase {
 public:
  explicit TFakeDevice(TFiscalDeviceKind kind) : FKind(kind) {}

  QString Serial = QStringLiteral("DT123456");
  bool SerialFails = false;
  int SerialCalls = 0;

  TFiscalOperationResult Connect(const TFiscalConnectionSettings& ASettings) override {
    FSettings = ASettings;
    return TFiscalOperationResult::Ok(QStringLiteral("Connect"));
  }
  TFiscalOperationResult Disconnect() override { return Ni("Disconnect"); }
  TFiscalOperationResult TestConnection() override { return Ni("TestConnection"); }
  TFiscalOperationResult PrintXReport() override { return Ni("PrintXReport"); }
  TFiscalOperationResult PrintZReport() override { return Ni("PrintZReport"); }
  TFiscalOperationResult GetStatus(TFiscalStatus& AStatus) override {
    AStatus = {};
    return Ni("GetStatus");
  }
  TFiscalOperationResult RefreshBasicInfo(TFiscalBasicInfo& ABasicInfo) override {
    ABasicInfo = {};
    return Ni("RefreshBasicInfo");
  }
  TFiscalOperationResult GetSerialNumber(QString& ASerialNumber) override {
    ++SerialCalls;
    ASerialNumber.clear();
    if (SerialFails) {
      return TFiscalOperationResult::Fail(QStringLiteral("GetSerialNumber"),
                                          FiscalErrorCode::NoResponse,
                                          FiscalNoResponseMessage(QStringLiteral("COM3")));
    }
    ASerialNumber = Serial;
    return TFiscalOperationResult::Ok(QStringLiteral("GetSerialNumber"), Serial);
  }
  TFiscalOperationResult IsFiscalized(bool& AValue) override { return NiBool(AValue); }
  TFiscalOperationResult IsZReportNeeded(bool& AValue) override { return NiBool(AValue); }
  TFiscalOperationResult HasNonZeroDailyReport(bool& AValue) override { return NiBool(AValue); }
  TFiscalOperationResult SetFiscalPrintingStyle(bool) override {
    return Ni("SetFiscalPrintingStyle");
  }
  TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& AInfo) override {
    AInfo = {};
    return Ni("GetLastReceiptAndZNumber");
  }
  TFiscalOperationResult GetLastZNumber(int& AZNumber) override {
    AZNumber = 0;
    return Ni("GetLastZNumber");
  }
  TFiscalOperationResult GetVATRates(TFiscalVATRates& ARates) override {
    ARates = {};
    return Ni("GetVATRates");
  }
  TFiscalOperationResult SetVATRates(const TFiscalVATRates&, const QString&,
                                     int& ARemainingChanges) override {
    ARemainingChanges = -1;
    return Ni("SetVATRates");
  }
  TFiscalOperationResult GetDepartmentInfo(int, TFiscalDepartmentInfo& ADepartment) override {
    ADepartment = {};
    return Ni("GetDepartmentInfo");
  }
  TFiscalOperationResult SetDepartmentName(int, const QString&) override {
    return Ni("SetDepartmentName");
  }
  TFiscalOperationResult GetAvailableCashInRegister(TCurrency& AAvailableCash) override {
    AAvailableCash = FCash;
    return TFiscalOperationResult::Ok(QStringLiteral("GetAvailableCashInRegister"),
                                      FCash.ToQString(2));
  }
  TFiscalOperationResult AddRemoveCashFromCashRegister(TCurrency AAmount) override {
    FCash += AAmount;
    return TFiscalOperationResult::Ok(QStringLiteral("AddRemoveCashFromCashRegister"));
  }
  TFiscalOperationResult ReportEJByZBillNum(int, int, bool, bool, bool, bool,
                                            QString& ATextOut) override {
    ATextOut.clear();
    return Ni("ReportEJByZBillNum");
  }
  TFiscalOperationResult GetDocumentCopy(int, TFiscalDocumentCopy& ACopy) override {
    ACopy = {};
    return TFiscalOperationResult::Fail(QStringLiteral("GetDocumentCopy"),
                                        FiscalErrorCode::DocumentNotFound, kNotHere);
  }
  TFiscalOperationResult ReportVATByZNum(int, int, bool, bool, QString& ATextOut) override {
    ATextOut.clear();
    return Ni("ReportVATByZNum");
  }
  TFiscalOperationResult ReportEJByZNum(int, int, bool, bool, bool, bool,
                                        QString& ATextOut) override {
    ATextOut.clear();
    return Ni("ReportEJByZNum");
  }
  TFiscalOperationResult PrintPaymentReportByZNum(int, int, bool) override {
    return Ni("PrintPaymentReportByZNum");
  }
  TFiscalOperationResult ReportVATByDate(QDateTime, QDateTime, bool, bool,
                                         QString& ATextOut) override {
    ATextOut.clear();
    return Ni("ReportVATByDate");
  }
  TFiscalOperationResult ReportEJByDate(QDateTime, QDateTime, bool, bool, bool, bool,
                                        QString& ATextOut) override {
    ATextOut.clear();
    return Ni("ReportEJByDate");
  }
  TFiscalOperationResult PrintPaymentReportByDate(QDateTime, QDateTime, bool) override {
    return Ni("PrintPaymentReportByDate");
  }
  TFiscalOperationResult SimpleGetZReport(int, QString& AZReportContents) override {
    AZReportContents.clear();
    return Ni("SimpleGetZReport");
  }
  TFiscalOperationResult GetXMLForZNumber(const QString&, int) override {
    return Ni("GetXMLForZNumber");
  }
  TFiscalOperationResult GetXMLCentralizatorForZNumbers(const QString&, int, int) override {
    return Ni("GetXMLCentralizatorForZNumbers");
  }
  TFiscalOperationResult PrepareXMLExportByDate(QDateTime, QDateTime,
                                                TFiscalXMLFileArray& AFiles) override {
    AFiles.clear();
    return Ni("PrepareXMLExportByDate");
  }
  TFiscalOperationResult DownloadXMLFile(const TFiscalXMLFile&, const QString&) override {
    return Ni("DownloadXMLFile");
  }
  TFiscalOperationResult GetFirstLastZForStartStopDate(QDateTime, QDateTime,
                                                       TFiscalZRange& ARange) override {
    ARange = {};
    return Ni("GetFirstLastZForStartStopDate");
  }
  TFiscalOperationResult ProcessReceiptFile(const QString&,
                                            TFiscalReceiptProcessInfo& AInfo) override {
    AInfo = {};
    return Ni("ProcessReceiptFile");
  }
  TFiscalOperationResult UserFixableError(const QString&,
                                          TFiscalUserFixableError& AError) override {
    AError = {};
    return TFiscalOperationResult::Ok(QStringLiteral("UserFixableError"));
  }
  TFiscalOperationResult ValidateReceiptLines(const QStringList&) override {
    return TFiscalOperationResult::Ok(QStringLiteral("ValidateReceiptLines"));
  }
  TFiscalCommErrorKind ClassifyCommError(const TFiscalOperationResult& AResult) override {
    if (AResult.ErrorCode == FiscalErrorCode::NoResponse) return TFiscalCommErrorKind::cekWrongMode;
    if (AResult.ErrorCode == FiscalErrorCode::PortBusy) return TFiscalCommErrorKind::cekPortBusy;
    return TFiscalCommErrorKind::cekOther;
  }
  QString GetDeviceName() override { return TFiscalDeviceProfile::ForKind(FKind).Manufacturer; }
  TFiscalDeviceKind GetDeviceKind() override { return FKind; }

  const TFiscalConnectionSettings& Settings() const { return FSettings; }

 protected:
  static TFiscalOperationResult Ni(const char* name) {
    return FiscalNotImplementedResult(QString::fromLatin1(name));
  }
  static TFiscalOperationResult NiBool(bool& AValue) {
    AValue = false;
    return FiscalNotImplementedResult(QStringLiteral("flag"));
  }

 private:
  TFiscalDeviceKind FKind;
  TFiscalConnectionSettings FSettings;
  TCurrency FCash;
};

// A device that offers some capabilities, with the interrupt state embedded
// and a long journal read that checks it between "device commands".
class TFakeCapableDevice : public TFakeDevice,
                           public IFiscalLogo,
                           public IFiscalFooter,
                           public IFiscalBackgroundEJRead,
                           public IFiscalCancellableDevice {
 public:
  TFakeCapableDevice() : TFakeDevice(TFiscalDeviceKind::fdkDatecs) {}

  // Called before every step of the long read, on the reading thread.
  std::function<void(int)> OnStep;
  int StepsRun = 0;

  TFiscalOperationResult ReportEJByZNum(int AStartZ, int AStopZ, bool, bool, bool, bool,
                                        QString& ATextOut) override {
    static const QString kOp = QStringLiteral("ReportEJByZNum");
    ATextOut.clear();
    std::lock_guard guard(GlobalCashRegisterLock());
    for (int z = AStartZ; z <= AStopZ; ++z) {
      if (OnStep) OnStep(z);
      if (FState.StopRequested()) {
        ATextOut.clear();
        return FiscalCancelledResult(kOp);
      }
      std::lock_guard command(GlobalCashRegisterLock());  // the driver's own take
      ++StepsRun;
      ATextOut += QStringLiteral("Z%1\n").arg(z);
    }
    return TFiscalOperationResult::Ok(kOp, ATextOut);
  }

  // IFiscalLogo
  TFiscalOperationResult GetLogoSize(int& AWidth, int& AHeight) override {
    AWidth = 384;
    AHeight = 96;
    return TFiscalOperationResult::Ok(QStringLiteral("GetLogoSize"));
  }
  TFiscalOperationResult UploadLogo(const TFiscalLogo& ALogo,
                                    const TFiscalProgressProc& AProgress) override {
    if (!ALogo.IsConsistent()) {
      return TFiscalOperationResult::Fail(QStringLiteral("UploadLogo"), QString(),
                                          QStringLiteral("bad logo"));
    }
    for (int p : {0, 50, 100}) {
      if (AProgress) AProgress(p);
    }
    return TFiscalOperationResult::Ok(QStringLiteral("UploadLogo"));
  }
  // IFiscalFooter
  TFiscalOperationResult ReadFooter(QStringList& ALines, int& ALineWidth) override {
    ALines = FFooter;
    ALineWidth = 32;
    return TFiscalOperationResult::Ok(QStringLiteral("ReadFooter"));
  }
  TFiscalOperationResult WriteFooter(const QStringList& ALines) override {
    FFooter = ALines;
    return TFiscalOperationResult::Ok(QStringLiteral("WriteFooter"));
  }
  bool FooterRequiresEmptyDay() override { return true; }
  // IFiscalBackgroundEJRead
  void BeginBackgroundEJRead() override { FState.BeginBackgroundEJRead(); }
  void EndBackgroundEJRead() override { FState.EndBackgroundEJRead(); }
  void RequestEJReadYield() override { FState.RequestEJReadYield(); }
  // IFiscalCancellableDevice
  void ResetCancelRequest() override { FState.ResetCancelRequest(); }
  void RequestCancel() override { FState.RequestCancel(); }
  bool CancelRequested() override { return FState.CancelRequested(); }

  const TFiscalInterruptState& State() const { return FState; }

 private:
  TFiscalInterruptState FState;
  QStringList FFooter;
};

// ---------------------------------------------------------------------------
// Interface and capability query
// ---------------------------------------------------------------------------

TEST(DeviceInterface, CallsReachTheImplementationThroughTheInterface) {
  IFiscalDevicePtr device = std::make_shared<TFakeDevice>(TFiscalDeviceKind::fdkDaisy);
  EXPECT_EQ(device->GetDeviceKind(), TFiscalDeviceKind::fdkDaisy);
  EXPECT_EQ(device->GetDeviceName(), QStringLiteral("Daisy"));

  TFiscalConnectionSettings settings;
  settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
  settings.PortName = QStringLiteral("ttyUSB0");
  settings.BaudRate = 115200;
  ASSERT_TRUE(device->Connect(settings).Success);
  EXPECT_EQ(std::static_pointer_cast<TFakeDevice>(device)->Settings().BaudRate, 115200);

  // Money crosses the interface exactly.
  ASSERT_TRUE(device->AddRemoveCashFromCashRegister(TCurrency::FromUnits(1005000)).Success);
  ASSERT_TRUE(device->AddRemoveCashFromCashRegister(TCurrency::FromUnits(-5000)).Success);
  TCurrency cash = TCurrency::FromUnits(1);
  auto r = device->GetAvailableCashInRegister(cash);
  EXPECT_EQ(cash, TCurrency::FromUnits(1000000));
  EXPECT_EQ(r.RawResponse, QStringLiteral("100.00"));

  int remaining = 5;
  r = device->SetVATRates(TFiscalVATRates{}, QString(), remaining);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, FiscalErrorCode::NotImplemented);
  EXPECT_TRUE(r.ErrorMessage.contains(QStringLiteral("SetVATRates")));
  EXPECT_EQ(remaining, -1);

  TFiscalDocumentCopy copy;
  EXPECT_EQ(device->GetDocumentCopy(9, copy).ErrorCode, FiscalErrorCode::DocumentNotFound);

  const auto noAnswer = TFiscalOperationResult::Fail(
      QStringLiteral("GetStatus"), FiscalErrorCode::NoResponse, FiscalNoResponseMessage("x"));
  EXPECT_EQ(device->ClassifyCommError(noAnswer), TFiscalCommErrorKind::cekWrongMode);
  EXPECT_EQ(device->ClassifyCommError(TFiscalOperationResult{}), TFiscalCommErrorKind::cekOther);
}

TEST(DeviceInterface, ADeviceWithoutCapabilitiesOffersNone) {
  IFiscalDevicePtr device = std::make_shared<TFakeDevice>(TFiscalDeviceKind::fdkCeldra);
  EXPECT_FALSE(std::dynamic_pointer_cast<IFiscalReceiptPreparation>(device));
  EXPECT_FALSE(std::dynamic_pointer_cast<IFiscalReceiptLayout>(device));
  EXPECT_FALSE(std::dynamic_pointer_cast<IFiscalLogo>(device));
  EXPECT_FALSE(std::dynamic_pointer_cast<IFiscalLogoPrinting>(device));
  EXPECT_FALSE(std::dynamic_pointer_cast<IFiscalFooter>(device));
  EXPECT_FALSE(std::dynamic_pointer_cast<IFiscalAnafTransmission>(device));
  EXPECT_FALSE(std::dynamic_pointer_cast<IFiscalBackgroundEJRead>(device));
  EXPECT_FALSE(std::dynamic_pointer_cast<IFiscalCancellableDevice>(device));
}

TEST(DeviceInterface, CapabilitiesAreFoundAndShareTheDevicesLifetime) {
  std::weak_ptr<IFiscalDevice> watch;
  std::shared_ptr<IFiscalLogo> logo;
  {
    IFiscalDevicePtr device = std::make_shared<TFakeCapableDevice>();
    watch = device;
    EXPECT_FALSE(std::dynamic_pointer_cast<IFiscalReceiptPreparation>(device));
    EXPECT_FALSE(std::dynamic_pointer_cast<IFiscalAnafTransmission>(device));
    EXPECT_TRUE(std::dynamic_pointer_cast<IFiscalBackgroundEJRead>(device));
    EXPECT_TRUE(std::dynamic_pointer_cast<IFiscalCancellableDevice>(device));

    auto footer = std::dynamic_pointer_cast<IFiscalFooter>(device);
    ASSERT_TRUE(footer);
    ASSERT_TRUE(footer->WriteFooter({QStringLiteral("Vă mulțumim!")}).Success);
    QStringList lines;
    int width = 0;
    ASSERT_TRUE(footer->ReadFooter(lines, width).Success);
    EXPECT_EQ(lines, QStringList{QStringLiteral("Vă mulțumim!")});
    EXPECT_TRUE(footer->FooterRequiresEmptyDay());

    logo = std::dynamic_pointer_cast<IFiscalLogo>(device);
    ASSERT_TRUE(logo);
  }
  // The capability pointer keeps the whole device alive.
  EXPECT_FALSE(watch.expired());
  std::vector<int> progress;
  auto r = logo->UploadLogo(TFiscalLogo::Blank(8, 2), [&](int p) { progress.push_back(p); });
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(progress, (std::vector<int>{0, 50, 100}));
  EXPECT_TRUE(logo->UploadLogo(TFiscalLogo::Blank(8, 2), {}).Success);  // no progress callback
  logo.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(Logo, BlankSizesPixelsAndIsEmptyForAZeroSide) {
  const auto logo = TFiscalLogo::Blank(3, 2);
  EXPECT_EQ(logo.Pixels.size(), 6u);
  EXPECT_TRUE(logo.IsConsistent());
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}, std::pair{-3, 4}}) {
    const auto empty = TFiscalLogo::Blank(w, h);
    EXPECT_TRUE(empty.Pixels.empty()) << w << "x" << h;
    EXPECT_TRUE(empty.IsConsistent());
  }
  TFiscalLogo fresh;
  EXPECT_EQ(fresh.Width, 0);
  EXPECT_EQ(fresh.Height, 0);
  EXPECT_TRUE(fresh.Pixels.empty());
  TFiscalLogo wrong = TFiscalLogo::Blank(4, 4);
  wrong.Pixels.pop_back();
  EXPECT_FALSE(wrong.IsConsistent());
}

TEST(CapabilityRecords, StartEmpty) {
  TFiscalReceiptLayout layout;
  EXPECT_EQ(layout.PrintQuality, 0);
  EXPECT_FALSE(layout.EmptyLineAfterTotal || layout.DoubleHeightTotal || layout.BoldPayments ||
               layout.ItemsCount || layout.LogoPrint);
  TFiscalAnafTransmission anaf;
  EXPECT_EQ(anaf.LastZ, 0);
  EXPECT_EQ(anaf.LastSentZ, 0);
  EXPECT_TRUE(anaf.LastAttempt.isEmpty() && anaf.State.isEmpty() && anaf.ErrorCode.isEmpty() &&
              anaf.ErrorText.isEmpty());
}

// ---------------------------------------------------------------------------
// Results and messages
// ---------------------------------------------------------------------------

TEST(DeviceResults, CancelledAndNotImplementedCarryTheirWords) {
  auto c = FiscalCancelledResult(QStringLiteral("ReportEJByDate"));
  EXPECT_FALSE(c.Success);
  EXPECT_EQ(c.ErrorCode, QStringLiteral("CANCELLED"));
  EXPECT_EQ(c.ErrorMessage, QStringLiteral("Operația a fost anulată."));
  EXPECT_EQ(c.RawRequest, QStringLiteral("ReportEJByDate"));

  auto n = FiscalNotImplementedResult(QStringLiteral("ReadAnafTransmission"));
  EXPECT_FALSE(n.Success);
  EXPECT_EQ(n.ErrorCode, QStringLiteral("NOT_IMPLEMENTED"));
  EXPECT_TRUE(n.ErrorMessage.contains(QStringLiteral("ReadAnafTransmission")));

  EXPECT_EQ(FiscalNoResponseMessage(QStringLiteral("COM3")),
            QStringLiteral("Casa de marcat nu răspunde (COM3)."));
}

TEST(DeviceResults, CaughtErrorsBecomeFailures) {
  std::exception_ptr caught;
  try {
    throw std::runtime_error("port închis");
  } catch (...) {
    caught = std::current_exception();
  }
  auto r = FiscalResultFromException(QStringLiteral("GetStatus"), caught);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("std::runtime_error"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("port închis"));
  EXPECT_EQ(r.RawResponse, r.ErrorMessage);
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetStatus"));

  try {
    throw 42;
  } catch (...) {
    caught = std::current_exception();
  }
  r = FiscalResultFromException(QStringLiteral("GetStatus"), caught);
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(r.ErrorCode.isEmpty());
  EXPECT_FALSE(r.ErrorMessage.isEmpty());
}

// ---------------------------------------------------------------------------
// Signed-file name of a Z report
// ---------------------------------------------------------------------------

struct FileNameCase {
  const char* serial;
  int z;
  const char* name;
};

void PrintTo(const FileNameCase& c, std::ostream* os) { *os << c.serial << "/" << c.z; }

class XMLFileNameForZ : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(XMLFileNameForZ, JoinsSerialAndZeroPaddedZ) {
  TFakeDevice device(TFiscalDeviceKind::fdkDatecs);
  device.Serial = QString::fromUtf8(GetParam().serial);
  QString name = QStringLiteral("stale");
  IFiscalDevice& intf = device;
  auto r = intf.GetXMLFileNameForZ(GetParam().z, name);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(name, QString::fromUtf8(GetParam().name));
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetXMLFileNameForZ"));
  EXPECT_EQ(r.RawResponse, name);
  EXPECT_TRUE(r.ErrorCode.isEmpty() && r.ErrorMessage.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, XMLFileNameForZ,
                         ::testing::Values(FileNameCase{"DT123456", 7, "DT123456_Z0007.p7b"},
                                           FileNameCase{"DT123456", 12345, "DT123456_Z12345.p7b"},
                                           FileNameCase{"DT123456", 0, "DT123456_Z0000.p7b"},
                                           FileNameCase{"DT123456", 9999, "DT123456_Z9999.p7b"},
                                           FileNameCase{"DT123456", -7, "DT123456_Z-0007.p7b"},
                                           FileNameCase{"CE 01ș", 1, "CE 01ș_Z0001.p7b"}));

TEST(XMLFileNameForZ, AFailedSerialNumberReadIsReturnedUnchanged) {
  TFakeDevice device(TFiscalDeviceKind::fdkDaisy);
  device.SerialFails = true;
  QString name = QStringLiteral("stale");
  auto r = device.GetXMLFileNameForZ(7, name);
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(name.isEmpty());
  EXPECT_EQ(r.ErrorCode, FiscalErrorCode::NoResponse);
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetSerialNumber"));
  EXPECT_EQ(r.ErrorMessage, FiscalNoResponseMessage(QStringLiteral("COM3")));
  EXPECT_EQ(device.SerialCalls, 1);
}

struct RefusedSerialCase {
  QString serial;
  const char* shown;
};

void PrintTo(const RefusedSerialCase& c, std::ostream* os) { *os << c.shown; }

class XMLFileNameForZRefusal : public ::testing::TestWithParam<RefusedSerialCase> {};

TEST_P(XMLFileNameForZRefusal, RefusesASerialThatCannotBeAFileName) {
  TFakeDevice device(TFiscalDeviceKind::fdkCeldra);
  device.Serial = GetParam().serial;
  QString name = QStringLiteral("stale");
  auto r = device.GetXMLFileNameForZ(7, name);
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(name.isEmpty());
  EXPECT_TRUE(r.ErrorCode.isEmpty());
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetXMLFileNameForZ"));
  const QString expected = QStringLiteral("Numărul serial nu poate forma un nume de fișier: ") +
                           QString::fromUtf8(GetParam().shown);
  EXPECT_EQ(r.ErrorMessage, expected);
  EXPECT_EQ(r.RawResponse, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, XMLFileNameForZRefusal,
    ::testing::Values(RefusedSerialCase{QStringLiteral("../etc"), "..\\x2Fetc"},
                      RefusedSerialCase{QStringLiteral("DT\\12"), "DT\\x5C12"},
                      RefusedSerialCase{QStringLiteral("DT\t1"), "DT\\x091"},
                      RefusedSerialCase{QStringLiteral("DT\x1f" "1"), "DT\\x1F1"},
                      RefusedSerialCase{QStringLiteral("DT\x7f"), "DT\\x7F"},
                      RefusedSerialCase{QStringLiteral("ș\r\n/"), "ș\\x0D\\x0A\\x2F"},
                      RefusedSerialCase{QString(QChar(0)) + QStringLiteral("A"), "\\x00A"}));

// ---------------------------------------------------------------------------
// Interrupt state
// ---------------------------------------------------------------------------

TEST(InterruptState, YieldWithNoReadRunningChangesNothing) {
  TFiscalInterruptState s;
  s.RequestEJReadYield();
  EXPECT_FALSE(s.EJReadYieldRequested());
  EXPECT_EQ(s.BackgroundEJReadDepth(), 0);
  s.BeginBackgroundEJRead();
  EXPECT_FALSE(s.EJReadYieldRequested());  // the new read starts without a pending yield
  EXPECT_FALSE(s.StopRequested());
}

TEST(InterruptState, EndingMoreOftenThanBeginningLeavesZero) {
  TFiscalInterruptState s;
  s.EndBackgroundEJRead();
  EXPECT_EQ(s.BackgroundEJReadDepth(), 0);
  s.BeginBackgroundEJRead();
  s.EndBackgroundEJRead();
  s.EndBackgroundEJRead();
  s.EndBackgroundEJRead();
  EXPECT_EQ(s.BackgroundEJReadDepth(), 0);
  s.BeginBackgroundEJRead();
  EXPECT_EQ(s.BackgroundEJReadDepth(), 1);
  s.RequestEJReadYield();
  EXPECT_TRUE(s.EJReadYieldRequested());  // a read runs, so the request counts
}

TEST(InterruptState, YieldLastsUntilTheOutermostReadEnds) {
  TFiscalInterruptState s;
  s.BeginBackgroundEJRead();
  s.BeginBackgroundEJRead();
  s.RequestEJReadYield();
  EXPECT_TRUE(s.StopRequested());
  s.EndBackgroundEJRead();  // inner read ends: the request stays
  EXPECT_TRUE(s.EJReadYieldRequested());
  EXPECT_EQ(s.BackgroundEJReadDepth(), 1);
  s.EndBackgroundEJRead();  // outermost ends: the request is dropped
  EXPECT_FALSE(s.EJReadYieldRequested());
  s.BeginBackgroundEJRead();
  EXPECT_FALSE(s.StopRequested());
}

TEST(InterruptState, CancelFlagIsSetClearedAndRead) {
  TFiscalInterruptState s;
  EXPECT_FALSE(s.CancelRequested());
  s.RequestCancel();
  EXPECT_TRUE(s.CancelRequested());
  EXPECT_TRUE(s.StopRequested());
  EXPECT_FALSE(s.EJReadYieldRequested());  // the two flags are separate
  s.ResetCancelRequest();
  EXPECT_FALSE(s.CancelRequested());
  EXPECT_FALSE(s.StopRequested());
}

TEST(InterruptState, ManyThreadsBalancingBeginAndEndLeaveZero) {
  TFiscalInterruptState s;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&s] {
      for (int i = 0; i < 20000; ++i) {
        s.BeginBackgroundEJRead();
        s.RequestEJReadYield();
        s.EndBackgroundEJRead();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(s.BackgroundEJReadDepth(), 0);
  EXPECT_FALSE(s.EJReadYieldRequested());  // no request outlives the reads
}

// A cancel from another thread, without the device lock, stops a long read
// that holds it.
TEST(InterruptState, CancelFromAnotherThreadStopsALongOperationUnderTheLock) {
  auto device = std::make_shared<TFakeCapableDevice>();
  IFiscalDevicePtr intf = device;
  auto cancellable = std::dynamic_pointer_cast<IFiscalCancellableDevice>(intf);
  ASSERT_TRUE(cancellable);
  cancellable->ResetCancelRequest();

  std::promise<void> reachedStep3;
  std::promise<void> cancelSent;
  auto cancelSentFuture = cancelSent.get_future();
  device->OnStep = [&](int z) {
    if (z == 3) {
      reachedStep3.set_value();
      cancelSentFuture.wait();
    }
  };

  auto reading = std::async(std::launch::async, [&] {
    QString text;
    return intf->ReportEJByZNum(1, 100, true, true, true, false, text);
  });
  reachedStep3.get_future().wait();
  EXPECT_FALSE(GlobalCashRegisterLock().TryAcquire());  // the read holds the lock
  cancellable->RequestCancel();
  EXPECT_TRUE(cancellable->CancelRequested());
  cancelSent.set_value();

  auto r = reading.get();
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, FiscalErrorCode::Cancelled);
  EXPECT_EQ(device->StepsRun, 2);

  cancellable->ResetCancelRequest();
  device->OnStep = nullptr;
  QString text;
  r = intf->ReportEJByZNum(1, 3, true, true, true, false, text);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(text, QStringLiteral("Z1\nZ2\nZ3\n"));
}

TEST(InterruptState, YieldFromAnotherThreadStopsABackgroundRead) {
  auto device = std::make_shared<TFakeCapableDevice>();
  IFiscalDevicePtr intf = device;
  auto ej = std::dynamic_pointer_cast<IFiscalBackgroundEJRead>(intf);
  ASSERT_TRUE(ej);

  std::promise<void> reachedStep2;
  std::promise<void> yieldSent;
  auto yieldSentFuture = yieldSent.get_future();
  device->OnStep = [&](int z) {
    if (z == 2) {
      reachedStep2.set_value();
      yieldSentFuture.wait();
    }
  };
  auto reading = std::async(std::launch::async, [&] {
    ej->BeginBackgroundEJRead();
    QString text;
    auto r = intf->ReportEJByZNum(1, 100, true, true, true, false, text);
    ej->EndBackgroundEJRead();
    return r;
  });
  reachedStep2.get_future().wait();
  ej->RequestEJReadYield();
  yieldSent.set_value();
  auto r = reading.get();
  EXPECT_EQ(r.ErrorCode, FiscalErrorCode::Cancelled);
  EXPECT_EQ(device->StepsRun, 1);
  EXPECT_FALSE(device->State().EJReadYieldRequested());  // dropped when the read ended
}


// A file of two sales, 5.00 "Pâine albă" and 2.50 "Lapte", 7.50 in all.
TReceiptFileFigures TwoSales() {
  TReceiptFileFigures file;
  const TCurrency cent = TCurrency::FromDouble(0.01);
  file.Steps = {{0, TCurrency(), cent}, {1, TCurrency::FromDouble(5.00), cent}, {2, TCurrency::FromDouble(7.50), cent}};
  file.SaleNames = {QStringLiteral("Pâine albă"), QStringLiteral("Lapte")};
  return file;
}

TEST(OpenReceiptOwner, TellsTheProgramsReceiptFromWhatTheRegisterShows) {
  using O = TOpenReceiptOwner;
  const TFiscalLastReceiptInfo before{41, 117, 7};
  auto lei = [](double AValue) { return std::optional<TCurrency>(TCurrency::FromDouble(AValue)); };
  struct Case {
    const char* Name;
    int Sales;
    std::optional<TCurrency> Amount;
    QStringList Names;
    int Document;
    int SalesSent;
    O Expected;
  };
  const Case cases[] = {
      {"its first sale by name", -1, lei(5.00), {"PAINE ALBA"}, -1, 2, O::oroOwn},
      {"its first sale by name, no amount read", -1, std::nullopt, {"PAINE"}, -1, 2, O::oroOwn},
      {"a name that is not the file's", -1, lei(5.00), {"APA"}, -1, 2, O::oroOther},
      {"the file's second sale first", -1, lei(2.50), {"LAPTE"}, -1, 2, O::oroOther},
      {"more by name than were sent", -1, lei(7.50), {"PAINE ALBA", "LAPTE"}, -1, 1, O::oroOther},
      {"its names with another amount", -1, lei(9.00), {"PAINE ALBA"}, -1, 2, O::oroOther},
      {"a count and an amount of a step", 1, lei(5.00), {}, -1, 2, O::oroOwn},
      {"just opened: no sale, 0.00", 0, lei(0.0), {}, -1, 1, O::oroOwn},
      {"an amount of a step, no count read", -1, lei(5.00), {}, -1, 2, O::oroCannotTell},
      {"an amount of a step, another count", 3, lei(5.00), {}, -1, 2, O::oroCannotTell},
      {"an amount of a step not sent", 2, lei(7.50), {}, -1, 1, O::oroOther},
      {"another amount", 1, lei(4.00), {}, -1, 2, O::oroOther},
      {"nothing read", -1, std::nullopt, {}, -1, 2, O::oroCannotTell},
      {"opened after another document", 1, lei(5.00), {}, 119, 2, O::oroOther},
      {"the document after the send", 1, lei(5.00), {}, 118, 2, O::oroOwn},
      {"just opened, two sent: the first is on it", 0, lei(0.0), {}, -1, 2, O::oroOther},
      {"no name read of two sent", -1, lei(0.0), {}, -1, 2, O::oroOther},
      {"one name read of two sent", -1, lei(5.00), {"PAINE ALBA"}, -1, 2, O::oroOwn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOpenReceiptRead read;
    read.Sales = c.Sales;
    read.Amount = c.Amount;
    read.SaleNames = c.Names;
    read.Document = c.Document;
    EXPECT_EQ(OwnerOfOpenReceipt(read, TwoSales(), c.SalesSent, before), c.Expected);
  }
}

// The one rule of every family for a receipt's sales read by name from
// its copy against the file's first sales: those read up to the count sent
// are the file's, in order, and every one sent but the last is there; what
// follows them does not matter.
TEST(SalesBeginWithSent, TheFilesFirstSalesInOrderEverySentButTheLast) {
  TReceiptFileFigures three = TwoSales();
  three.Steps.push_back({3, TCurrency::FromDouble(10.50), TCurrency::FromDouble(0.01)});
  three.SaleNames.append(QStringLiteral("Apa"));
  struct Case {
    const char* Name;
    QStringList Read;
    int SalesSent;
    bool Expected;
  };
  const Case cases[] = {
      {"the two sent", {"PAINE ALBA", "LAPTE"}, 2, true},
      {"the two sent, cut at the line width, other case", {"Paine a", "lapte"}, 2, true},
      {"the first of two sent (the last may not have reached it)", {"PAINE ALBA"}, 2, true},
      {"none of two sent", {}, 2, false},
      {"none of one sent", {}, 1, true},
      {"nothing sent", {"BERE"}, 0, true},
      {"the second sale another than the file's", {"PAINE ALBA", "BERE"}, 2, false},
      {"the second sale another, the third the file's", {"PAINE ALBA", "BERE", "APA"}, 3, false},
      {"the first sale another", {"BERE", "LAPTE"}, 2, false},
      {"the file's second sale first", {"LAPTE"}, 1, false},
      {"sold on at the till after the two sent", {"PAINE ALBA", "LAPTE", "BERE"}, 2, true},
      {"the first of three sent only", {"PAINE ALBA"}, 3, false},
      {"two of three sent", {"PAINE ALBA", "LAPTE"}, 3, true},
      {"not known how many: the first", {"PAINE ALBA"}, -1, true},
      {"not known how many: the second another", {"PAINE ALBA", "BERE"}, -1, false},
      {"not known how many: all three", {"PAINE ALBA", "LAPTE", "APA"}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SalesBeginWithSent(c.Read, three, c.SalesSent), c.Expected);
  }
}

TEST(ReceiptCountersBefore, AreRaisedToJustBelowTheAttemptsOwnReceipt) {
  const TFiscalLastReceiptInfo before{41, 117, 7};
  auto raised = [&](std::optional<TFiscalLastReceiptInfo> AOpened) {
    const TFiscalLastReceiptInfo r = ReceiptCountersBefore(before, AOpened);
    return std::vector<int>{r.LastReceiptNumber, r.TotalDocumentCounter, r.LastZReportNumber};
  };
  EXPECT_EQ(raised(std::nullopt), (std::vector<int>{41, 117, 7}));
  // Its open told receipt 42, document 118: nothing closed between.
  EXPECT_EQ(raised(TFiscalLastReceiptInfo{42, 118, 7}), (std::vector<int>{41, 117, 7}));
  // A receipt closed at the till between the read and the open.
  EXPECT_EQ(raised(TFiscalLastReceiptInfo{43, 119, 7}), (std::vector<int>{42, 118, 7}));
  // Never lowered, and not across a Z.
  EXPECT_EQ(raised(TFiscalLastReceiptInfo{40, 110, 7}), (std::vector<int>{41, 117, 7}));
  EXPECT_EQ(raised(TFiscalLastReceiptInfo{3, 120, 8}), (std::vector<int>{41, 117, 7}));
}

// Whether the counters still stand where they were seen: a receipt closed,
// a Z report or another document since moves them. Where the register
// tells no document counter (-1 then or now), only the receipt number and
// the Z tell, and a receipt closed still shows.
TEST(CountersStillAt, AReceiptClosedShowsWithOrWithoutADocumentCounter) {
  struct Case {
    const char* name;
    TFiscalLastReceiptInfo since;
    std::optional<TFiscalLastReceiptInfo> now;  // none: the read fails
    bool still;
  };
  const Case cases[] = {
      {"nothing since", {41, 117, 7}, TFiscalLastReceiptInfo{41, 117, 7}, true},
      {"a receipt closed", {41, 117, 7}, TFiscalLastReceiptInfo{42, 118, 7}, false},
      {"another document", {41, 117, 7}, TFiscalLastReceiptInfo{41, 118, 7}, false},
      {"a Z report", {41, 117, 7}, TFiscalLastReceiptInfo{41, 117, 8}, false},
      {"no document counter, nothing since", {41, -1, 7}, TFiscalLastReceiptInfo{41, -1, 7}, true},
      {"no document counter, a receipt closed", {41, -1, 7}, TFiscalLastReceiptInfo{42, -1, 7}, false},
      {"no document counter now, a receipt closed", {41, 117, 7}, TFiscalLastReceiptInfo{42, -1, 7}, false},
      {"no document counter then, a receipt closed", {41, -1, 7}, TFiscalLastReceiptInfo{42, 118, 7}, false},
      {"no document counter, a Z report", {41, -1, 7}, TFiscalLastReceiptInfo{41, -1, 8}, false},
      {"the counters unread", {41, 117, 7}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = [&c](TFiscalLastReceiptInfo& AOut) {
      if (!c.now) return TFiscalOperationResult::Fail(QStringLiteral("read"), QString(), QStringLiteral("no answer"));
      AOut = *c.now;
      return TFiscalOperationResult::Ok(QStringLiteral("read"));
    };
    TFiscalLastReceiptInfo now;
    QString why;
    EXPECT_EQ(CountersStillAt(read, c.since, now, why), c.still);
    EXPECT_EQ(why.isEmpty(), c.still);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
