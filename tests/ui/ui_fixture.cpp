#include "tests/ui/ui_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStackedWidget>
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "platform/program_folder.h"
#include "tests/support/temp_dir.h"

namespace uitest {
namespace {

TUiWorld* g_world = nullptr;
testsupport::TempDir* g_root = nullptr;

}  // namespace

void SetUpUiWorld() {
  if (g_world) return;
  // Never destroyed: the settings store and the event store keep the
  // program folder for the whole process.
  g_root = new testsupport::TempDir();
  testsupport::RemoveAtExit(g_root->path());
  g_world = new TUiWorld{g_root->path() / "program", g_root->path() / "run", g_root->path() / "config"};
  std::filesystem::create_directories(g_world->ProgramFolder);
  std::filesystem::create_directories(g_world->RuntimeFolder);
  std::filesystem::create_directories(g_world->ConfigFolder);
  ::chmod(g_world->RuntimeFolder.c_str(), 0700);
  platform::SetProgramFolder(g_world->ProgramFolder);
  ::setenv("VORNAK_PROGRAM_DIR", g_world->ProgramFolder.c_str(), 1);
  // The single-instance lock and the restore endpoint: a folder of the
  // world's own, so that cases running at the same time (and a program the
  // user runs) never meet.
  ::setenv("VORNAK_RUNTIME_DIR", g_world->RuntimeFolder.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", g_world->RuntimeFolder.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", g_world->ConfigFolder.c_str(), 1);
  // The program keeps its lock and restore endpoint in a folder of its own
  // in the temporary folder, and a scan folder's answers go beside it: the
  // world's temporary folder, inside the one the run names (a long one,
  // say, or the run's own), for the same reason.
  {
    // Open to every account, as /tmp is: a case may start the program as
    // another user.
    const std::filesystem::path temporary = g_root->path() / "tmp";
    std::filesystem::create_directories(temporary);
    ::chmod(g_root->path().c_str(), 0711);
    ::chmod(temporary.c_str(), 01777);
    ::setenv("TMPDIR", temporary.c_str(), 1);
  }
  // The settings store takes the program folder of its first use for the
  // whole process: first used here, it is the world's, whichever case runs
  // first (a case that points the program folder at a folder of its own
  // for a while would otherwise leave every later case a folder removed).
  Settings();
}

const TUiWorld& UiWorld() { return *g_world; }

std::string GeneralLogText() {
  const auto file = UiWorld().ProgramFolder / "GeneralLog.txt";
  return std::filesystem::exists(file) ? testsupport::ReadFileBytes(file) : std::string();
}

void TFakeShellClock::Pump() {
  QCoreApplication::processEvents();
  ++Pumps;
  Now += Step;
  if (OnPump) OnPump();
}

int ExecApplicationLoop() {
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  safety.start(60000);
  return QCoreApplication::exec();
}

QString LastHistoryMessage(const TForm1& AForm) {
  const int rows = AForm.ListBoxMainLog->count();
  if (rows == 0) return QString();
  return AForm.ListBoxMainLog->itemWidget(AForm.ListBoxMainLog->item(rows - 1))
      ->findChild<QLabel*>(QStringLiteral("HistoryMessage"))
      ->text();
}

std::filesystem::path ScreenshotFolder() { return VORNAK_SCREENSHOT_DIR; }

std::filesystem::path SaveScreenshot(QWidget* AWidget, const std::string& AName) {
  std::filesystem::create_directories(ScreenshotFolder());
  const auto file = ScreenshotFolder() /
                    (AName + "-" + QGuiApplication::platformName().toStdString() + ".png");
  const QPixmap pixmap = AWidget->grab();
  EXPECT_FALSE(pixmap.isNull());
  EXPECT_TRUE(pixmap.save(QString::fromStdString(file.string()), "PNG")) << file;
  return file;
}

bool TRecordedServer::Start(const QString& AHost, int APort, QString& AError) {
  Calls << QStringLiteral("Start %1:%2").arg(AHost).arg(APort);
  if (!FailWith.isEmpty()) {
    AError = FailWith;
    return false;
  }
  Host = AHost;
  Port = APort;
  Active = true;
  return true;
}

void TRecordedServer::Stop() {
  Calls << QStringLiteral("Stop");
  Active = false;
}

void MainWindowTest::UseTheApi() {
  UseRealHttpApi = true;
  ApiPort = testsupport::FreeLoopbackPort();
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
  SetSetting(QStringLiteral("HttpApiHost"), QStringLiteral("127.0.0.1"));
  SetSetting(QStringLiteral("HttpApiPort"), QString::number(ApiPort));
}

testsupport::THttpAnswer MainWindowTest::Api(const std::string& AMethod, const std::string& APath) {
  testsupport::THttpAnswer answer;
  std::atomic<bool> done{false};
  std::thread client([&] {
    answer = testsupport::HttpExchange(ApiPort, testsupport::HttpRequest(AMethod, APath));
    done = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
  client.join();
  return answer;
}

QJsonObject MainWindowTest::JsonOf(const testsupport::THttpAnswer& AAnswer) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(AAnswer.Body)).object();
}

bool MainWindowTest::PumpUntil(const std::function<bool()>& ADone) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ADone()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void MainWindowTest::SetUp() {
  // A closing sequence of an earlier case leaves device access suspended
  // for good; each case starts with it free.
  while (IsDeviceAccessSuspended()) ResumeDeviceAccess();
  // The text log holds only what this case writes.
  std::error_code ignored;
  std::filesystem::remove(UiWorld().ProgramFolder / "GeneralLog.txt", ignored);
  // So does the journal of sent receipts: an earlier case's receipt, whose
  // scan folder is gone, would hold this case's queue while it waits for it.
  std::filesystem::remove(UiWorld().ProgramFolder / "bonuri_trimise.txt", ignored);
  Toasts = std::make_shared<scantest::TRecordingToasts>();
  ConfigureConnection(false);
}

void MainWindowTest::TearDown() { QCoreApplication::processEvents(); }

void MainWindowTest::ConfigureConnection(bool AConfigured) {
  // Every connection key back to its default first.
  for (const char* key : {"TCPIP", "TCPPort", "CeldraTCPIP", "CeldraTCPPort", "CeldraTCPPassword",
                          "OperatorPassword", "LastKnownSerialNumber", "HttpApiHost", "HttpApiPort",
                          "BankPosVornakCardApi", "BankPosVornakCardApiHost", "BankPosVornakCardApiPort"})
    SetSetting(QLatin1String(key), DefaultSetting(QLatin1String(key)));
  SetSetting(QStringLiteral("PrintQr"), QStringLiteral("0"));
  // No local HTTP API unless a case asks for it.
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("0"));
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Celdra"));
  SetSetting(QStringLiteral("ConnectionType"), QStringLiteral("serial"));
  SetSetting(QStringLiteral("SerialComPort"), AConfigured ? QStringLiteral("ttyUSB0") : QString());
  SetSetting(QStringLiteral("SerialComSpeed"), AConfigured ? QStringLiteral("115200") : QString());
}

void MainWindowTest::UseRealDatecsOverTcp(std::uint16_t APort) {
  UseThreadPool = true;
  UseRealDevices = true;
  ConfigureConnection(false);
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Datecs"));
  SetSetting(QStringLiteral("ConnectionType"), QStringLiteral("tcp"));
  SetSetting(QStringLiteral("TCPIP"), QStringLiteral("127.0.0.1"));
  SetSetting(QStringLiteral("TCPPort"), QString::number(APort));
}

TMainWindowServices MainWindowTest::Services() {
  TMainWindowServices services;
  services.Toasts = Toasts;
  services.NowMs = [this] { return Clock.Now; };
  services.Pump = [this] { Clock.Pump(); };
  services.DeviceLock = &Lock;
  services.TrayAvailable = [this] { return TrayAvailable; };
  services.MeasureText = MeasureText;
  if (!UseRealDevices)
    services.CreateDevice = [this](TFiscalDeviceKind AKind) { return Devices.Make(AKind); };
  if (!UseThreadPool) {
    services.RunTask = [this](std::function<void()> ATask) {
      if (TasksRunAtOnce)
        ATask();
      else
        Tasks.Add(std::move(ATask));
    };
  }
  services.ComPorts = [this] { return ComPorts; };
  services.Help = Help;
  services.Detection = Detection;
  services.Ask = [this](const QString& ATitle, const QString& AText) {
    Questions.emplace_back(ATitle, AText);
    return Answer;
  };
  if (!UseRealHttpApi)
    services.CreateHttpApi = [record = HttpApi](TLogProc ALog) -> std::unique_ptr<IVornakHttpApi> {
      ++record->Created;
      record->Log = std::move(ALog);
      return std::make_unique<TRecordingHttpApi>(record);
    };
  services.CreateCardApi = [record = CardApi](TLegacyCardLogProc ALog) -> std::unique_ptr<IVornakCardApi> {
    ++record->Created;
    record->CardLog = std::move(ALog);
    return std::make_unique<TRecordingCardApi>(record);
  };
  services.CreateMailThread = CreateMailThread;
  services.RestartWait = [this](int AMs) {
    RestartWaits.push_back(AMs);
    if (OnRestartWait) OnRestartWait();
  };
  services.FolderPicker = FolderPicker;
  services.CreateScanThread = CreateScanThread;
  services.Automation = Automation;
  return services;
}

std::unique_ptr<TForm1> MainWindowTest::CreateForm(const QStringList& AArguments) {
  TMainWindowServices services = Services();
  services.Arguments = AArguments;
  return std::make_unique<TForm1>(std::move(services));
}

std::unique_ptr<TForm1> MainWindowTest::CreateShownForm(const QStringList& AArguments) {
  auto form = CreateForm(AArguments);
  form->show();
  return form;
}

std::unique_ptr<TForm1> MainWindowTest::CreateConnectedForm() {
  ConfigureConnection(true);
  auto form = CreateShownForm();
  Tasks.RunAll();
  EXPECT_FALSE(form->FWeAreInError);
  EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComActiva);
  return form;
}

std::unique_ptr<TForm1> MainWindowTest::CreateFormWhoseConnectionFails(const testsupport::TempDir& AScan) {
  ConfigureConnection(true);
  SetSetting(QStringLiteral("ScanFolder"), QString::fromStdString(AScan.path().string()));
  Devices.Prepare = [](TUiFakeDevice& ADevice) {
    ADevice.ConnectResult = TFiscalOperationResult::Fail(QStringLiteral("Connect"), QString(),
                                                         QStringLiteral("Casa de marcat nu răspunde."));
  };
  auto form = CreateShownForm();
  Tasks.RunAll();
  return form;
}

bool MainWindowTest::LockFreeForOthers() {
  std::atomic<bool> taken{false};
  std::thread([&] {
    taken = Lock.TryAcquire();
    if (taken) Lock.Release();
  }).join();
  return taken;
}

void MainWindowTest::ClearEventStore() {
  ResetEventStoreForTesting();
  for (const char* name : {"VornakLog.db", "VornakLog.db-wal", "VornakLog.db-shm"})
    std::filesystem::remove(UiWorld().ProgramFolder / name);
}

void EventStoreWindowTest::SetUp() {
  MainWindowTest::SetUp();
  ClearEventStore();
}

void EventStoreWindowTest::TearDown() {
  ResetEventStoreForTesting();
  MainWindowTest::TearDown();
}

QString MainWindowTest::StoredGeneral() {
  const TIniImage image = TIniImage::FromFile(Settings().SettingsPath());
  QString text;
  for (const QString& key : image.ReadSection(QStringLiteral("General")))
    text += key + QLatin1Char('=') + image.ReadString(QStringLiteral("General"), key) + QLatin1Char('\n');
  return text;
}

void MainWindowTest::ClickNavigationItem(TForm1& AForm, QListWidgetItem* AItem) {
  QListWidget* list = AForm.MainMenuListBox;
  const QRect rect = list->visualItemRect(AItem);
  ASSERT_TRUE(rect.isValid());
  // Inside the collapsed pane, where the icon is.
  const QPoint point(qMin(rect.left() + 30, rect.right()), rect.center().y());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
}

}  // namespace uitest
