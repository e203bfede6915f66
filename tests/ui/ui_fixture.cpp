#include "tests/ui/ui_fixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QPixmap>
#include <QTest>

#include <sys/stat.h>

#include <cstdlib>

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
  ::setenv("XDG_RUNTIME_DIR", g_world->RuntimeFolder.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", g_world->ConfigFolder.c_str(), 1);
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

void MainWindowTest::SetUp() {
  Toasts = std::make_shared<scantest::TRecordingToasts>();
  ConfigureConnection(false);
}

void MainWindowTest::TearDown() { QCoreApplication::processEvents(); }

void MainWindowTest::ConfigureConnection(bool AConfigured) {
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Celdra"));
  SetSetting(QStringLiteral("ConnectionType"), QStringLiteral("serial"));
  SetSetting(QStringLiteral("SerialComPort"), AConfigured ? QStringLiteral("ttyUSB0") : QString());
  SetSetting(QStringLiteral("SerialComSpeed"), AConfigured ? QStringLiteral("115200") : QString());
}

TMainWindowServices MainWindowTest::Services() {
  TMainWindowServices services;
  services.Toasts = Toasts;
  services.NowMs = [this] { return Clock.Now; };
  services.Pump = [this] { Clock.Pump(); };
  services.DeviceLock = &Lock;
  services.TrayAvailable = [this] { return TrayAvailable; };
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

void MainWindowTest::ClickNavigationItem(TForm1& AForm, QListWidgetItem* AItem) {
  QListWidget* list = AForm.MainMenuListBox;
  const QRect rect = list->visualItemRect(AItem);
  ASSERT_TRUE(rect.isValid());
  // Inside the collapsed pane, where the icon is.
  const QPoint point(qMin(rect.left() + 30, rect.right()), rect.center().y());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
}

}  // namespace uitest
