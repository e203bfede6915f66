#pragma once
// Doubles for the logo and footer editor tests: a fiscal device offering
// IFiscalLogo and IFiscalFooter whose sizes, lines, widths and results the
// test sets and whose calls are recorded (with whether the device lock was
// held), and a log procedure that records what it is told. Delays are the
// test's to make: the editors' background work waits in a TManualTasks
// until the test runs it, or in the thread pool behind a device lock the
// test holds. DeviceDialogTest is the fixture the editor tests share.
#include <gtest/gtest.h>

#include "app/ui/u_device_dialog_work.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/ui/ui_fake_device.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace uitest {

class TLogoFooterDevice : public scantest::TFakeDevice, public IFiscalLogo, public IFiscalFooter {
 public:
  // GetLogoSize.
  int LogoWidth = 384;
  int LogoHeight = 96;
  TFiscalOperationResult SizeResult = TFiscalOperationResult::Ok(QStringLiteral("GetLogoSize"));
  // UploadLogo: the progress it reports, then its result; a non-empty
  // UploadRaises makes it raise that message instead.
  std::vector<int> ProgressSteps{0, 40, 100};
  TFiscalOperationResult UploadResult = TFiscalOperationResult::Ok(QStringLiteral("UploadLogo"));
  std::string UploadRaises;
  // ReadFooter and the day check.
  QStringList Lines;
  int LineWidth = 32;
  TFiscalOperationResult ReadResult = TFiscalOperationResult::Ok(QStringLiteral("ReadFooter"));
  std::string ReadRaises;
  bool RequiresEmptyDay = false;
  bool DayHasSales = false;
  TFiscalOperationResult DayResult = TFiscalOperationResult::Ok(QStringLiteral("HasNonZeroDailyReport"));
  // WriteFooter: a successful write keeps the lines the way the device
  // stores them (upper case), so a fresh read tells them apart from the
  // texts as typed.
  TFiscalOperationResult WriteResult = TFiscalOperationResult::Ok(QStringLiteral("WriteFooter"));

  // What was asked, in order, and whether Lock was held at each call.
  struct TCall {
    std::string Name;
    bool LockHeld = false;
  };
  std::vector<TCall> Calls() const {
    std::lock_guard hold(FMutex);
    return FCalls;
  }
  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (const TCall& call : Calls()) names.push_back(call.Name);
    return names;
  }
  std::vector<TFiscalLogo> Uploaded() const {
    std::lock_guard hold(FMutex);
    return FUploaded;
  }
  std::vector<QStringList> Written() const {
    std::lock_guard hold(FMutex);
    return FWritten;
  }

  TFiscalOperationResult GetLogoSize(int& AWidth, int& AHeight) override {
    Record("GetLogoSize");
    AWidth = SizeResult.Success ? LogoWidth : 0;
    AHeight = SizeResult.Success ? LogoHeight : 0;
    return SizeResult;
  }
  TFiscalOperationResult UploadLogo(const TFiscalLogo& ALogo,
                                    const TFiscalProgressProc& AProgress) override {
    Record("UploadLogo");
    {
      std::lock_guard hold(FMutex);
      FUploaded.push_back(ALogo);
    }
    for (int step : ProgressSteps)
      if (AProgress) AProgress(step);
    if (!UploadRaises.empty()) throw std::runtime_error(UploadRaises);
    return UploadResult;
  }
  TFiscalOperationResult ReadFooter(QStringList& ALines, int& ALineWidth) override {
    Record("ReadFooter");
    if (!ReadRaises.empty()) throw std::runtime_error(ReadRaises);
    std::lock_guard hold(FMutex);
    ALines = ReadResult.Success ? Lines : QStringList();
    ALineWidth = ReadResult.Success ? LineWidth : 0;
    return ReadResult;
  }
  TFiscalOperationResult WriteFooter(const QStringList& ALines) override {
    Record("WriteFooter");
    std::lock_guard hold(FMutex);
    FWritten.push_back(ALines);
    if (WriteResult.Success) {
      Lines.clear();
      for (const QString& line : ALines) Lines << line.toUpper();
    }
    return WriteResult;
  }
  bool FooterRequiresEmptyDay() override {
    Record("FooterRequiresEmptyDay");
    return RequiresEmptyDay;
  }
  TFiscalOperationResult HasNonZeroDailyReport(bool& AValue) override {
    Record("HasNonZeroDailyReport");
    AValue = DayResult.Success && DayHasSales;
    return DayResult;
  }

 private:
  void Record(const char* AName) {
    const bool held = Lock && LockHeldElsewhere();
    std::lock_guard hold(FMutex);
    FCalls.push_back({AName, held});
  }

  mutable std::mutex FMutex;
  std::vector<TCall> FCalls;
  std::vector<TFiscalLogo> FUploaded;
  std::vector<QStringList> FWritten;
};

// A log procedure's record: (text, is error) pairs.
struct TDialogLogRecord {
  std::vector<std::pair<QString, bool>> Lines;

  // A log procedure that adds to Lines.
  TDialogLogProc Proc() {
    return [this](const QString& AText, bool AIsError) { Lines.emplace_back(AText, AIsError); };
  }
};

// Device, its lock, the editors' work held in Tasks and their log.
class DeviceDialogTest : public ::testing::Test {
 protected:
  DeviceDialogTest() { Device->Lock = &Lock; }

  // Work that waits in Tasks and runs behind Lock.
  TDeviceDialogServices Work() {
    TDeviceDialogServices services;
    services.RunTask = [this](std::function<void()> ATask) { Tasks.Add(std::move(ATask)); };
    services.DeviceLock = &Lock;
    return services;
  }

  TCashRegisterLock Lock;
  TManualTasks Tasks;
  std::shared_ptr<TLogoFooterDevice> Device = std::make_shared<TLogoFooterDevice>();
  TDialogLogRecord Log;
};

}  // namespace uitest
