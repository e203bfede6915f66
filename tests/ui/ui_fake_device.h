#pragma once
// Doubles for the window tests: a fiscal device whose connection, status
// and identity answers are set by the test and whose calls are recorded, a
// factory that makes them, a task runner that holds the window's
// background work until the test runs it, and recording doubles of the
// detection window and the device help.
#include "app/devices/device_windows.h"
#include "app/ui/device_help_view.h"
#include "tests/services/intake/scan_test_doubles.h"

#include <QScrollArea>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace uitest {

class TUiFakeDevice : public scantest::TFakeDevice {
 public:
  explicit TUiFakeDevice(TFiscalDeviceKind AKind) : Kind(AKind) {}

  TFiscalDeviceKind Kind;
  // Answers; a failure's message and kind are set by the test.
  TFiscalOperationResult ConnectResult = TFiscalOperationResult::Ok(QStringLiteral("Connect"));
  TFiscalOperationResult TestResult = TFiscalOperationResult::Ok(QStringLiteral("TestConnection"));
  TFiscalOperationResult StatusResult = TFiscalOperationResult::Ok(QStringLiteral("GetStatus"));
  TFiscalStatus Status = [] {
    TFiscalStatus s;
    s.IsConnected = true;
    s.PaperOk = true;
    s.Fiscalized = true;
    return s;
  }();
  TFiscalOperationResult InfoResult = TFiscalOperationResult::Ok(QStringLiteral("RefreshBasicInfo"));
  TFiscalBasicInfo Info = [] {
    TFiscalBasicInfo i;
    i.Model = QStringLiteral("Model X");
    i.SerialNumber = QStringLiteral("AB123456");
    i.FiscalNumber = QStringLiteral("RO123");
    i.HeaderText = QStringLiteral("MAGAZIN SRL");
    return i;
  }();
  TFiscalCommErrorKind ErrorKind = TFiscalCommErrorKind::cekNoConnection;

  // Calls, in order ("Connect", "Disconnect", "TestConnection", "GetStatus",
  // "RefreshBasicInfo").
  std::vector<std::string> Calls() const {
    std::lock_guard lock(FMutex);
    return FCalls;
  }
  int CallCount(const std::string& AName) const {
    std::lock_guard lock(FMutex);
    return static_cast<int>(std::count(FCalls.begin(), FCalls.end(), AName));
  }
  std::vector<TFiscalConnectionSettings> Connects() const {
    std::lock_guard lock(FMutex);
    return FConnects;
  }
  // Whether LockToWatch was held by the caller at each call, by name.
  TCashRegisterLock* LockToWatch = nullptr;
  std::vector<std::pair<std::string, bool>> LockedCalls() const {
    std::lock_guard lock(FMutex);
    return FLocked;
  }

  TFiscalOperationResult Connect(const TFiscalConnectionSettings& ASettings) override {
    Record("Connect");
    std::lock_guard lock(FMutex);
    FConnects.push_back(ASettings);
    return ConnectResult;
  }
  TFiscalOperationResult Disconnect() override {
    Record("Disconnect");
    return TFiscalOperationResult::Ok(QStringLiteral("Disconnect"));
  }
  TFiscalOperationResult TestConnection() override {
    Record("TestConnection");
    return TestResult;
  }
  TFiscalOperationResult GetStatus(TFiscalStatus& AStatus) override {
    Record("GetStatus");
    std::lock_guard lock(FMutex);
    AStatus = StatusResult.Success ? Status : TFiscalStatus();
    return StatusResult;
  }
  TFiscalOperationResult RefreshBasicInfo(TFiscalBasicInfo& AInfo) override {
    Record("RefreshBasicInfo");
    std::lock_guard lock(FMutex);
    AInfo = InfoResult.Success ? Info : TFiscalBasicInfo();
    return InfoResult;
  }
  TFiscalOperationResult SetFiscalPrintingStyle(bool APostponed) override {
    Record(APostponed ? "SetFiscalPrintingStyle(1)" : "SetFiscalPrintingStyle(0)");
    return TFiscalOperationResult::Ok(QStringLiteral("SetFiscalPrintingStyle"));
  }
  TFiscalCommErrorKind ClassifyCommError(const TFiscalOperationResult&) override { return ErrorKind; }
  TFiscalDeviceKind GetDeviceKind() override { return Kind; }
  QString GetDeviceName() override {
    return TFiscalDeviceProfile::ForKind(Kind).Manufacturer;
  }

  // Answers changed while background work may read them.
  template <class Fn>
  void Change(Fn&& AFn) {
    std::lock_guard lock(FMutex);
    AFn(*this);
  }

 private:
  void Record(const char* AName) {
    bool held = false;
    if (LockToWatch) {
      Lock = LockToWatch;
      held = LockHeldElsewhere();
    }
    std::lock_guard lock(FMutex);
    FCalls.emplace_back(AName);
    if (LockToWatch) FLocked.emplace_back(AName, held);
  }

  mutable std::mutex FMutex;
  std::vector<std::string> FCalls;
  std::vector<TFiscalConnectionSettings> FConnects;
  std::vector<std::pair<std::string, bool>> FLocked;
};

// Makes TUiFakeDevice objects and keeps them; a kind listed in Refused
// raises "Unsupported fiscal device kind.".
class TFakeDeviceFactory {
 public:
  std::vector<std::shared_ptr<TUiFakeDevice>> Created;
  std::vector<TFiscalDeviceKind> Refused;
  // Runs on each new device before it is handed out.
  std::function<void(TUiFakeDevice&)> Prepare;

  std::shared_ptr<TUiFakeDevice> Last() const { return Created.empty() ? nullptr : Created.back(); }

  IFiscalDevicePtr Make(TFiscalDeviceKind AKind) {
    std::lock_guard lock(FMutex);
    if (std::find(Refused.begin(), Refused.end(), AKind) != Refused.end())
      throw std::invalid_argument("Unsupported fiscal device kind.");
    auto device = std::make_shared<TUiFakeDevice>(AKind);
    if (Prepare) Prepare(*device);
    Created.push_back(device);
    return device;
  }

 private:
  std::mutex FMutex;
};

// Holds the tasks the window runs off the main thread until the test runs
// them (on the main thread, one after the other).
class TManualTasks {
 public:
  void Add(std::function<void()> ATask) {
    std::lock_guard lock(FMutex);
    FTasks.push_back(std::move(ATask));
  }
  size_t Pending() const {
    std::lock_guard lock(FMutex);
    return FTasks.size();
  }
  // Runs the tasks queued now and those they queue, until none is left.
  int RunAll() {
    int count = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(FMutex);
        if (FTasks.empty()) return count;
        task = std::move(FTasks.front());
        FTasks.pop_front();
      }
      task();
      ++count;
    }
  }
  // Takes the first queued task out, to be run later (a worker thread that
  // has not had its turn yet); empty when none is queued.
  std::function<void()> TakeFirst() {
    std::lock_guard lock(FMutex);
    if (FTasks.empty()) return {};
    std::function<void()> task = std::move(FTasks.front());
    FTasks.pop_front();
    return task;
  }
  // Runs only the first queued task.
  bool RunOne() {
    std::function<void()> task;
    {
      std::lock_guard lock(FMutex);
      if (FTasks.empty()) return false;
      task = std::move(FTasks.front());
      FTasks.pop_front();
    }
    task();
    return true;
  }

 private:
  mutable std::mutex FMutex;
  std::deque<std::function<void()>> FTasks;
};

// The device help: records what was rendered where.
class TRecordingHelp : public IFiscalDeviceHelpView {
 public:
  struct TRender {
    QString Box;
    TFiscalDeviceKind Kind;
    TFiscalHelpTopicId Topic;
  };
  std::vector<TRender> Renders;
  std::vector<TFiscalDeviceKind> Tutorials;

  void RenderHelpTopic(QScrollArea* ABox, TFiscalDeviceKind AKind, TFiscalHelpTopicId ATopic) override {
    Renders.push_back({ABox->objectName(), AKind, ATopic});
  }
  QString WorkModeHelpButton(TFiscalDeviceKind AKind) override {
    return QStringLiteral("Mod lucru %1").arg(TFiscalDeviceProfile::ForKind(AKind).Manufacturer);
  }
  void ShowWorkModeTutorial(TFiscalDeviceKind AKind) override { Tutorials.push_back(AKind); }
  // The program's own words of the topic.
  QString HelpTopicWords(TFiscalDeviceKind AKind, TFiscalHelpTopicId ATopic) override {
    return HelpTopicWordsOf(AKind, ATopic);
  }

  // The renders into one box.
  std::vector<TRender> Into(const QString& ABox) const {
    std::vector<TRender> out;
    for (const TRender& r : Renders)
      if (r.Box == ABox) out.push_back(r);
    return out;
  }
};

// The detection window: records its inputs and answers as scripted.
class TRecordingDetection : public IAutoDetectWindow {
 public:
  TAutoDetectInputs Inputs;
  QString Title;
  int Shows = 0;
  int Clears = 0;
  int Answer = -1;
  TDetectResult Found;
  // Runs while the window is "shown".
  std::function<void()> WhileShown;

  void SetInputs(const TAutoDetectInputs& AInputs, const QString& ATitle) override {
    Inputs = AInputs;
    Title = ATitle;
  }
  int ShowModalDimmed() override {
    ++Shows;
    if (WhileShown) WhileShown();
    return Answer;
  }
  void ClearFiscalDevice() override {
    ++Clears;
    Inputs.FiscalDevice.reset();
  }
  TDetectResult Result() const override { return Found; }
};

}  // namespace uitest
