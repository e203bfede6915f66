#pragma once
// What the window tests share: the process-wide world (a program folder, a
// runtime folder and a configuration folder of its own, set before the
// QApplication exists), a fake clock that the window's waits read and that
// each pumping round moves on, and a fixture that creates the main window
// with recording toasts, a private device lock and an injected notification
// area.
#include "app/ui/main_window.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/http_loopback_client.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fake_device.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QListWidgetItem;

namespace uitest {

// Runs AAction on the modal window once a modal loop shows one. A window may
// turn the event loop while it is being made (reading what it shows), so
// the check is made again at every turn until a modal window is there
// (10 s at the most).
inline void WhenModal(std::function<void(QWidget*)> AAction,
                      QDeadlineTimer ADeadline = QDeadlineTimer(10000), int ADelayMs = 0) {
  QTimer::singleShot(ADelayMs, [AAction = std::move(AAction), ADeadline]() mutable {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && !ADeadline.hasExpired()) return WhenModal(std::move(AAction), ADeadline, 5);
    ASSERT_NE(modal, nullptr) << "no modal window was shown";
    AAction(modal);
  });
}

struct TUiWorld {
  std::filesystem::path ProgramFolder;  // the program folder override
  std::filesystem::path RuntimeFolder;  // VORNAK_RUNTIME_DIR and XDG_RUNTIME_DIR, mode 0700
  std::filesystem::path ConfigFolder;   // XDG_CONFIG_HOME
};

// Creates the world (once) and points the environment at it. Call before
// the QApplication is created.
void SetUpUiWorld();
const TUiWorld& UiWorld();

// The application's text log "GeneralLog.txt" in the world's program
// folder (empty when missing). A MainWindowTest case starts without it.
std::string GeneralLogText();

// Runs the application's event loop until something ends it, and returns
// its result; a safety net ends it with 99 after a minute. The net goes
// with the loop: left pending, it would end a later case's loop or modal
// dialog at once (an exit outside the loop holds until the next one).
int ExecApplicationLoop();

// A clock for the window's waits. Each pumping round runs the pending
// events without waiting, then moves the clock on by Step and calls
// OnPump.
struct TFakeShellClock {
  std::int64_t Now = 1000000;
  std::int64_t Step = 500;
  int Pumps = 0;
  std::function<void()> OnPump;

  void Pump();
};

// The message of the window's last history line (empty: none).
QString LastHistoryMessage(const TForm1& AForm);

// Where the directory's screenshots go ("screenshots" in the build folder).
std::filesystem::path ScreenshotFolder();
// Saves a grab of the widget as "<name>-<platform>.png" there; returns the
// path.
std::filesystem::path SaveScreenshot(QWidget* AWidget, const std::string& AName);

// What the window did with one of its HTTP listeners (shared by the
// recording doubles below and the test).
struct TRecordedServer {
  int Created = 0;
  // "Start <host>:<port>", "Stop", in order.
  QStringList Calls;
  bool Active = false;
  // A Start that fails with this message, when set.
  QString FailWith;
  QString Host;
  int Port = 0;
  std::vector<TVornakApiState> States;
  std::vector<IFiscalDevicePtr> StateDevices;
  TVornakProcessingControl Control;
  TLogProc Log;
  TLegacyCardLogProc CardLog;

  bool Start(const QString& AHost, int APort, QString& AError);
  void Stop();
};

class TRecordingHttpApi final : public IVornakHttpApi {
 public:
  explicit TRecordingHttpApi(std::shared_ptr<TRecordedServer> ARecord) : R(std::move(ARecord)) {}
  bool Start(const QString& AHost, int APort, QString& AError) override { return R->Start(AHost, APort, AError); }
  void Stop() override { R->Stop(); }
  bool IsActive() const override { return R->Active; }
  QString Host() const override { return R->Host; }
  int Port() const override { return R->Port; }
  void SetState(const TVornakApiState& AState, IFiscalDevicePtr ADevice) override {
    R->States.push_back(AState);
    R->StateDevices.push_back(std::move(ADevice));
  }
  void SetProcessingControl(TVornakProcessingControl AControl) override { R->Control = std::move(AControl); }

 private:
  std::shared_ptr<TRecordedServer> R;
};

class TRecordingCardApi final : public IVornakCardApi {
 public:
  explicit TRecordingCardApi(std::shared_ptr<TRecordedServer> ARecord) : R(std::move(ARecord)) {}
  bool Start(const QString& AHost, int APort, QString& AError) override { return R->Start(AHost, APort, AError); }
  void Stop() override { R->Stop(); }
  bool IsActive() const override { return R->Active; }
  QString Host() const override { return R->Host; }
  int Port() const override { return R->Port; }

 private:
  std::shared_ptr<TRecordedServer> R;
};

// A folder picker that answers with Folder, or cancels when it is empty.
class TFakeFolderPicker final : public IFolderPicker {
 public:
  bool PickFolder(const QString& ATitle, const QString& AStartFolder, QString& APath) override {
    Titles << ATitle;
    StartFolders << AStartFolder;
    APath = Folder;
    return !Folder.isEmpty();
  }
  // As the program's picker, which looks at its start folder itself (it
  // may lie on a share that never answers).
  bool LooksAtStartFolder() const override { return LooksItself; }
  QString Folder;
  bool LooksItself = false;
  QStringList Titles;
  QStringList StartFolders;
};

// The program's report automation services without the validator's update.
class TOfflineAutomation : public TReportAutomationServices {
 public:
  bool UpdateDUK(QString& AMessage) override {
    AMessage.clear();
    return true;
  }
  void RunValidatorUpdate(std::function<void()>) override {}
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Settings that name a usable connection (serial), or none.
  static void ConfigureConnection(bool AConfigured);
  // The program's own Datecs device object and thread pool, with settings
  // that name a Datecs register on loopback TCP at APort.
  void UseRealDatecsOverTcp(std::uint16_t APort);

  // Creates the main window with the fixture's services; not shown.
  std::unique_ptr<TForm1> CreateForm(const QStringList& AArguments = {});
  // Creates it and shows it as program entry does.
  std::unique_ptr<TForm1> CreateShownForm(const QStringList& AArguments = {});
  // A shown window connected to a fake device (the connection's tasks run),
  // on its good page.
  std::unique_ptr<TForm1> CreateConnectedForm();
  // A shown window with a configured connection and AScan as its scan
  // folder, whose device never answers: its first connection has failed.
  std::unique_ptr<TForm1> CreateFormWhoseConnectionFails(const testsupport::TempDir& AScan);
  // The event store stopped and emptied: only what follows is in it.
  static void ClearEventStore();
  // Section "General" of "settings.ini" on disk, one "key=value" a line.
  static QString StoredGeneral();

  // Clicks the navigation item through the list's viewport.
  static void ClickNavigationItem(TForm1& AForm, QListWidgetItem* AItem);

  // The program's own local HTTP API, on a free loopback port. After
  // ConfigureConnection, which puts its settings back.
  void UseTheApi();
  // One request to the window's API from another thread, while this one
  // runs the window's events (the processing routes wait for them).
  testsupport::THttpAnswer Api(const std::string& AMethod, const std::string& APath);
  // The answer's JSON object (empty when it is not one).
  static QJsonObject JsonOf(const testsupport::THttpAnswer& AAnswer);
  // Runs the event loop until ADone answers true; false after 20 s (a
  // safety net only: the cases wait for events, never for a time).
  static bool PumpUntil(const std::function<bool()>& ADone);

  TMainWindowServices Services();
  // Whether a thread other than this one could take the device lock now.
  bool LockFreeForOthers();

  std::shared_ptr<scantest::TRecordingToasts> Toasts;
  TFakeShellClock Clock;
  TCashRegisterLock Lock;
  bool TrayAvailable = true;
  // The window's text measurement; empty: the real one.
  TTextHeightMeasure MeasureText;
  // Devices the window makes, and its background work held until run.
  TFakeDeviceFactory Devices;
  TManualTasks Tasks;
  // True: the window's background work runs at once, on the main thread.
  bool TasksRunAtOnce = false;
  // True: the window's own thread pool, no task held.
  bool UseThreadPool = false;
  // True: the program's own device objects instead of fakes.
  bool UseRealDevices = false;
  QStringList ComPorts{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")};
  std::shared_ptr<TRecordingHelp> Help;
  std::shared_ptr<TRecordingDetection> Detection;
  // The two HTTP listeners the window makes (recorded, nothing listens).
  std::shared_ptr<TRecordedServer> HttpApi = std::make_shared<TRecordedServer>();
  // True: the program's own local HTTP API in place of the recorded one
  // (it listens where the settings say).
  bool UseRealHttpApi = false;
  std::uint16_t ApiPort = 0;
  std::shared_ptr<TRecordedServer> CardApi = std::make_shared<TRecordedServer>();
  // The waits before an automatic restart of processing, and what runs in
  // each.
  std::vector<int> RestartWaits;
  std::function<void()> OnRestartWait;
  std::shared_ptr<TFakeFolderPicker> FolderPicker = std::make_shared<TFakeFolderPicker>();
  // The e-mail sender the window starts (default: none).
  std::function<TEmailSenderThread*()> CreateMailThread = []() -> TEmailSenderThread* { return nullptr; };
  // The scan thread's factory; empty: the program's.
  decltype(TMainWindowServices::CreateScanThread) CreateScanThread;
  // The report automation's services: the program's, but no validator
  // update at start-up (it would reach the maker's server).
  std::shared_ptr<TReportAutomationServices> Automation = std::make_shared<TOfflineAutomation>();
  // Questions asked (title, text) and the answer given to them.
  std::vector<std::pair<QString, QString>> Questions;
  int Answer = 7;
};

// The main window over an event store emptied before each test and
// stopped after it.
class EventStoreWindowTest : public MainWindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace uitest
