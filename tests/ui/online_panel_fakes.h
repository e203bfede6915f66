#pragma once
// Doubles for the online and tax-authority panels: an online link whose
// state the test sets and whose events it raises, an online services window
// that records its showings, devices that answer their serial number and
// (the Datecs one) the tax-authority transmission state, and a fixture that
// makes the main window with them and a wall clock of its own.
#include "app/foundation/u_settings.h"
#include "tests/ui/ui_fixture.h"

#include <QDateTime>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace uitest {

class TFakeOnlineLink final : public IOnlinePanelLink {
 public:
  TVornakCloudStatus Status;
  TVornakOnlineLinkState State = olIdle;
  TVornakOnlineLinkError Error;
  TVornakUploadState Upload = usIdle;
  QString UploadText;
  int TotalCount = 0;
  bool AllSynced = false;
  bool ActivityRunning = false;
  bool Configured = true;

  TVornakOnlineLinkListener Listener;
  int Registrations = 0;
  std::vector<const void*> Unregistered;
  std::vector<std::pair<QString, TFiscalDeviceKind>> Devices;
  // "Cancel" and "RefreshStatus", in order.
  QStringList Calls;

  TVornakCloudStatus GetCloudStatus() override { return Status; }
  TVornakOnlineLinkState LinkState() override { return State; }
  TVornakOnlineLinkError LastLinkError() override { return Error; }
  TVornakUploadState UploadState() override { return Upload; }
  QString UploadMessage() override { return UploadText; }
  int UploadTotalCount() override { return TotalCount; }
  bool UploadAllSynced() override { return AllSynced; }
  bool UploadActivityRunning() override { return ActivityRunning; }
  bool IsConfigured() override { return Configured; }
  void RegisterListener(const TVornakOnlineLinkListener& AListener) override {
    Listener = AListener;
    ++Registrations;
  }
  void UnregisterListener(const void* AOwner) override {
    Unregistered.push_back(AOwner);
    if (Listener.Owner == AOwner) Listener = TVornakOnlineLinkListener();
  }
  void SetDevice(const QString& ASerialNumber, TFiscalDeviceKind AKind) override {
    Devices.emplace_back(ASerialNumber, AKind);
  }
  void Cancel() override { Calls << QStringLiteral("Cancel"); }
  void RefreshStatus() override { Calls << QStringLiteral("RefreshStatus"); }

  // The events, as the link raises them to its listener.
  void RaiseState(TVornakOnlineLinkState AState) {
    if (Listener.OnStateChanged) Listener.OnStateChanged(AState);
  }
  void RaiseStatus() {
    if (Listener.OnStatusChanged) Listener.OnStatusChanged(Status);
  }
  void RaiseError(const TVornakOnlineLinkError& AError) {
    if (Listener.OnError) Listener.OnError(AError);
  }
  void RaiseUpload(TVornakUploadState AState, const QString& AFile, const QString& AMessage, int ASent,
                   int ATotal) {
    if (Listener.OnUploadChanged) Listener.OnUploadChanged(AState, AFile, AMessage, ASent, ATotal);
  }
};

class TFakeOnlineServicesWindow final : public IOnlineServicesWindow {
 public:
  std::vector<IFiscalDevicePtr> DevicesGiven;
  int Shows = 0;
  std::function<void()> WhileShown;
  void SetFiscalDevice(IFiscalDevicePtr ADevice) override { DevicesGiven.push_back(std::move(ADevice)); }
  int ShowModalDimmed() override {
    ++Shows;
    if (WhileShown) WhileShown();
    return 0;
  }
};

// A device that answers its serial number.
class TOnlineFakeDevice : public TUiFakeDevice {
 public:
  using TUiFakeDevice::TUiFakeDevice;
  TFiscalOperationResult SerialResult = TFiscalOperationResult::Ok(QStringLiteral("GetSerialNumber"));
  QString Serial = QStringLiteral("DT000123");
  int SerialCalls = 0;
  TFiscalOperationResult GetSerialNumber(QString& ASerialNumber) override {
    ++SerialCalls;
    ASerialNumber = SerialResult.Success ? Serial : QString();
    return SerialResult;
  }
};

// One that also reports its transmission of Z reports.
class TAnafFakeDevice final : public TOnlineFakeDevice, public IFiscalAnafTransmission {
 public:
  using TOnlineFakeDevice::TOnlineFakeDevice;
  TFiscalOperationResult AnafResult = TFiscalOperationResult::Ok(QStringLiteral("ReadAnafTransmission"));
  TFiscalAnafTransmission Anaf = [] {
    TFiscalAnafTransmission a;
    a.LastZ = 120;
    a.LastSentZ = 120;
    a.ErrorCode = QStringLiteral("0");
    return a;
  }();
  int AnafReads = 0;
  TFiscalOperationResult ReadAnafTransmission(TFiscalAnafTransmission& AInfo) override {
    ++AnafReads;
    AInfo = AnafResult.Success ? Anaf : TFiscalAnafTransmission();
    return AnafResult;
  }
};

// Holds a lock on a thread of its own until destroyed.
class TLockHeldElsewhere {
 public:
  explicit TLockHeldElsewhere(TCashRegisterLock& ALock)
      : FThread([this, &ALock] {
          ALock.Acquire();
          std::unique_lock guard(FMutex);
          FHeld = true;
          FChanged.notify_all();
          FChanged.wait(guard, [this] { return FRelease; });
          ALock.Release();
        }) {
    std::unique_lock guard(FMutex);
    FChanged.wait(guard, [this] { return FHeld; });
  }
  ~TLockHeldElsewhere() {
    {
      std::lock_guard guard(FMutex);
      FRelease = true;
    }
    FChanged.notify_all();
    FThread.join();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FHeld = false;
  bool FRelease = false;
  std::thread FThread;
};

class OnlinePanelFixture : public MainWindowTest {
 protected:
  std::shared_ptr<TFakeOnlineLink> Link = std::make_shared<TFakeOnlineLink>();
  TFakeOnlineServicesWindow Window;
  QDateTime WallNow = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
  std::vector<std::shared_ptr<TOnlineFakeDevice>> Made;
  // Runs on each new device before it is handed out.
  std::function<void(TOnlineFakeDevice&)> Prepare;
  // Informations shown: title, text, font size.
  struct TInform {
    QString Title;
    QString Text;
    double FontSize = 0;
  };
  std::vector<TInform> Informs;

  TOnlineFakeDevice& Device() { return *Made.back(); }
  TAnafFakeDevice& AnafDevice() { return dynamic_cast<TAnafFakeDevice&>(*Made.back()); }

  // A shown window connected to a fake device of the family (the
  // connection's and the first status read's tasks run).
  std::unique_ptr<TForm1> CreateOnlineForm(const QString& AFamily, bool AConnected = true) {
    ConfigureConnection(AConnected);
    SetSetting(QStringLiteral("CashRegisterType"), AFamily);
    TMainWindowServices services = Services();
    services.OnlineLink = Link;
    services.OnlineServicesWindow = [this] { return &Window; };
    services.Now = [this] { return WallNow; };
    services.Inform = [this](const QString& ATitle, const QString& AText, double AFontSize) {
      Informs.push_back({ATitle, AText, AFontSize});
    };
    services.CreateDevice = [this](TFiscalDeviceKind AKind) -> IFiscalDevicePtr {
      std::shared_ptr<TOnlineFakeDevice> device;
      if (AKind == TFiscalDeviceKind::fdkDatecs)
        device = std::make_shared<TAnafFakeDevice>(AKind);
      else
        device = std::make_shared<TOnlineFakeDevice>(AKind);
      if (Prepare) Prepare(*device);
      Made.push_back(device);
      return device;
    };
    auto form = std::make_unique<TForm1>(std::move(services));
    form->show();
    Tasks.RunAll();
    return form;
  }

  // One status read of the window (the tax-authority read it may start
  // included).
  void StatusRead(TForm1& AForm) {
    AForm.RefreshAndPresentStatus();
    Tasks.RunAll();
  }
};

}  // namespace uitest
