#pragma once
// Doubles for the operation runner, the reports page and the cash dialog:
// a fiscal device that answers the report, counter, fiscalisation, cash and
// daily-report operations as the test sets them and records each call with
// its arguments (and whether the device lock was held by the caller), its
// Datecs form that can be cancelled, a recording export window and a
// fixture that makes the main window over them with an injected wall clock.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/foundation/u_settings.h"
#include "app/ui/xml_export_window.h"
#include "tests/ui/ui_call_log.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {

class TReportFakeDevice : public TUiFakeDevice, public TDeviceCallLog {
 public:
  explicit TReportFakeDevice(TFiscalDeviceKind AKind) : TUiFakeDevice(AKind) {}

  // Answers.
  TFiscalOperationResult DailyReportResult = TFiscalOperationResult::Ok(QStringLiteral("Report"));
  TFiscalOperationResult ReportResult = TFiscalOperationResult::Ok(QStringLiteral("Report"));
  QString ReportText = QStringLiteral("RAPORT\nlinia 2\n");
  bool Fiscalized = true;
  TFiscalOperationResult FiscalizedResult = TFiscalOperationResult::Ok(QStringLiteral("IsFiscalized"));
  bool ZNeeded = false;
  TFiscalOperationResult CountersResult =
      TFiscalOperationResult::Ok(QStringLiteral("GetLastReceiptAndZNumber"));
  TFiscalLastReceiptInfo Counters = [] {
    TFiscalLastReceiptInfo i;
    i.LastReceiptNumber = 41;
    i.TotalDocumentCounter = 1234;
    i.LastZReportNumber = 87;
    return i;
  }();
  TCurrency Cash = TCurrency::FromUnits(12345000);  // 1,234.50
  TFiscalOperationResult CashResult =
      TFiscalOperationResult::Ok(QStringLiteral("GetAvailableCashInRegister"));
  TFiscalOperationResult MoveCashResult =
      TFiscalOperationResult::Ok(QStringLiteral("AddRemoveCashFromCashRegister"));
  // Raised by the next daily report, cash move or report when set.
  bool Raise = false;
  // Runs inside each report, daily report and cash move (on the caller's
  // thread).
  std::function<void()> During;
  std::vector<TCurrency> CashMoves() const {
    std::lock_guard lock(FLogMutex);
    return FMoves;
  }

  TFiscalOperationResult PrintXReport() override { return Daily(QStringLiteral("PrintXReport")); }
  TFiscalOperationResult PrintZReport() override { return Daily(QStringLiteral("PrintZReport")); }
  TFiscalOperationResult IsFiscalized(bool& AValue) override {
    Note(QStringLiteral("IsFiscalized"));
    AValue = FiscalizedResult.Success && Fiscalized;
    return FiscalizedResult;
  }
  TFiscalOperationResult IsZReportNeeded(bool& AValue) override {
    Note(QStringLiteral("IsZReportNeeded"));
    AValue = ZNeeded;
    return TFiscalOperationResult::Ok(QStringLiteral("IsZReportNeeded"));
  }
  TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& AInfo) override {
    Note(QStringLiteral("GetLastReceiptAndZNumber"));
    AInfo = CountersResult.Success ? Counters : TFiscalLastReceiptInfo();
    return CountersResult;
  }
  TFiscalOperationResult GetAvailableCashInRegister(TCurrency& AAvailableCash) override {
    Note(QStringLiteral("GetAvailableCashInRegister"));
    AAvailableCash = CashResult.Success ? Cash : TCurrency();
    return CashResult;
  }
  TFiscalOperationResult AddRemoveCashFromCashRegister(TCurrency AAmount) override {
    Note(QStringLiteral("AddRemoveCashFromCashRegister(%1)").arg(AAmount.ToQString(2)));
    {
      std::lock_guard lock(FLogMutex);
      FMoves.push_back(AAmount);
    }
    if (During) During();
    if (Raise) throw std::runtime_error("Legatura s-a intrerupt");
    return MoveCashResult;
  }
  TFiscalOperationResult ReportEJByZBillNum(int AStart, int AStop, bool AZ, bool AFiscal, bool ANonFiscal,
                                            bool APrint, QString& AText) override {
    return Report(QStringLiteral("ReportEJByZBillNum(%1,%2,%3,%4,%5,%6)")
                      .arg(AStart)
                      .arg(AStop)
                      .arg(B(AZ), B(AFiscal), B(ANonFiscal), B(APrint)),
                  AText);
  }
  TFiscalOperationResult ReportVATByZNum(int AStart, int AStop, bool ADetailed, bool APrint,
                                         QString& AText) override {
    return Report(
        QStringLiteral("ReportVATByZNum(%1,%2,%3,%4)").arg(AStart).arg(AStop).arg(B(ADetailed), B(APrint)),
        AText);
  }
  TFiscalOperationResult ReportEJByZNum(int AStart, int AStop, bool AZ, bool AFiscal, bool ANonFiscal,
                                        bool APrint, QString& AText) override {
    return Report(QStringLiteral("ReportEJByZNum(%1,%2,%3,%4,%5,%6)")
                      .arg(AStart)
                      .arg(AStop)
                      .arg(B(AZ), B(AFiscal), B(ANonFiscal), B(APrint)),
                  AText);
  }
  TFiscalOperationResult PrintPaymentReportByZNum(int AStart, int AStop, bool ADetailed) override {
    QString none;
    return Report(
        QStringLiteral("PrintPaymentReportByZNum(%1,%2,%3)").arg(AStart).arg(AStop).arg(B(ADetailed)), none);
  }
  TFiscalOperationResult ReportVATByDate(QDateTime AStart, QDateTime AStop, bool ADetailed, bool APrint,
                                         QString& AText) override {
    return Report(
        QStringLiteral("ReportVATByDate(%1,%2,%3,%4)").arg(D(AStart), D(AStop), B(ADetailed), B(APrint)),
        AText);
  }
  TFiscalOperationResult ReportEJByDate(QDateTime AStart, QDateTime AStop, bool AZ, bool AFiscal,
                                        bool ANonFiscal, bool APrint, QString& AText) override {
    return Report(QStringLiteral("ReportEJByDate(%1,%2,%3,%4,%5,%6)")
                      .arg(D(AStart), D(AStop), B(AZ), B(AFiscal), B(ANonFiscal), B(APrint)),
                  AText);
  }
  TFiscalOperationResult PrintPaymentReportByDate(QDateTime AStart, QDateTime AStop,
                                                  bool ADetailed) override {
    QString none;
    return Report(QStringLiteral("PrintPaymentReportByDate(%1,%2,%3)").arg(D(AStart), D(AStop), B(ADetailed)),
                  none);
  }

 protected:
  virtual TFiscalOperationResult Report(const QString& ACall, QString& AText) {
    Note(ACall);
    if (During) During();
    if (Raise) throw std::runtime_error("Legatura s-a intrerupt");
    AText = ReportResult.Success ? ReportText : QString();
    return ReportResult;
  }

 private:
  static QString B(bool AValue) { return AValue ? QStringLiteral("1") : QStringLiteral("0"); }
  static QString D(const QDateTime& AValue) { return AValue.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }
  TFiscalOperationResult Daily(const QString& AName) {
    Note(AName);
    if (During) During();
    if (Raise) throw std::runtime_error("Legatura s-a intrerupt");
    return DailyReportResult;
  }
  std::vector<TCurrency> FMoves;
};

// The Datecs form: its reports end "CANCELLED" once a cancel is requested.
class TCancellableReportDevice : public TReportFakeDevice, public IFiscalCancellableDevice {
 public:
  using TReportFakeDevice::TReportFakeDevice;
  int Resets = 0;
  void ResetCancelRequest() override {
    ++Resets;
    FState.ResetCancelRequest();
  }
  void RequestCancel() override { FState.RequestCancel(); }
  bool CancelRequested() override { return FState.CancelRequested(); }

 protected:
  TFiscalOperationResult Report(const QString& ACall, QString& AText) override {
    if (FState.CancelRequested()) {
      AText.clear();
      return FiscalCancelledResult(QStringLiteral("Report"));
    }
    return TReportFakeDevice::Report(ACall, AText);
  }

 private:
  TFiscalInterruptState FState;
};

// The export window: records the device it was given and its showings.
class TRecordingExportWindow : public IXmlExportWindow {
 public:
  std::vector<IFiscalDevicePtr> Devices;
  int Shows = 0;
  void SetFiscalDevice(IFiscalDevicePtr ADevice) override { Devices.push_back(std::move(ADevice)); }
  int ShowModalDimmed() override {
    ++Shows;
    return -1;
  }
};

// The main window over report devices (Datecs ones cancellable), the
// wall clock at 2024-05-15 10:00 and recorded information boxes.
class ReportWindowTest : public MainWindowTest {
 protected:
  struct TInform {
    QString Title, Text;
    double FontSize = 0;
  };

  QDateTime WallNow = QDateTime(QDate(2024, 5, 15), QTime(10, 0));
  std::vector<std::shared_ptr<TReportFakeDevice>> Made;
  bool RefuseDevices = false;
  std::vector<TInform> Informs;
  std::shared_ptr<TRecordingExportWindow> ExportWindow;
  // The cash dialog the window opens (none: the program's).
  std::function<TF_Numeric_input_form*()> CashDialog;

  std::shared_ptr<TReportFakeDevice> Device() const { return Made.empty() ? nullptr : Made.back(); }

  TMainWindowServices ReportServices() {
    TMainWindowServices services = Services();
    services.CreateDevice = [this](TFiscalDeviceKind AKind) -> IFiscalDevicePtr {
      if (RefuseDevices) throw std::invalid_argument("Unsupported fiscal device kind.");
      std::shared_ptr<TReportFakeDevice> device = AKind == TFiscalDeviceKind::fdkDatecs
                                                      ? std::make_shared<TCancellableReportDevice>(AKind)
                                                      : std::make_shared<TReportFakeDevice>(AKind);
      device->Watch = &Lock;
      Made.push_back(device);
      return device;
    };
    services.Now = [this] { return WallNow; };
    services.Inform = [this](const QString& ATitle, const QString& AText, double ASize) {
      Informs.push_back({ATitle, AText, ASize});
    };
    if (ExportWindow) {
      std::shared_ptr<TRecordingExportWindow> window = ExportWindow;
      services.XmlExportWindow = [window] { return window.get(); };
    }
    if (CashDialog) services.CashDialog = CashDialog;
    return services;
  }

  // A window of that family, connected and shown on its main page.
  std::unique_ptr<TForm1> CreateReportForm(const QString& AFamily = QStringLiteral("Celdra")) {
    ConfigureConnection(true);
    SetSetting(QStringLiteral("CashRegisterType"), AFamily);
    auto form = std::make_unique<TForm1>(ReportServices());
    form->show();
    Tasks.RunAll();
    EXPECT_FALSE(form->FWeAreInError);
    return form;
  }
};

}  // namespace uitest
