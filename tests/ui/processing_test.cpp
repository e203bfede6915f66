// Receipt processing from the main window: the start/stop button, the
// folder choice, the automatic restart, the tray menu, the HTTP API's
// processing control and the two HTTP listeners the window owns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QAction>
#include <QComboBox>
#include <QMenu>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/foundation/u_settings.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"
#include "app/ui/scan_thread_host.h"
#include "app/services/intake/scan_folder_look.h"
#include "app/ui/tray_helper.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

const QString kOnText = QStringLiteral("Printare este pornită\r\nStop procesare");
const QString kOffText = QStringLiteral("Printare este oprită! \r\nStart procesare");

// A part ("HistoryMessage", "HistoryLevel") of a history line, ABack lines
// above the newest (the last one).
QString LinePart(const TForm1& AForm, const char* AName, int ABack = 0) {
  QListWidget* list = AForm.ListBoxMainLog;
  const int row = list->count() - 1 - ABack;
  if (row < 0) return QStringLiteral("<no line>");
  auto* label = list->itemWidget(list->item(row))->findChild<QLabel*>(QLatin1String(AName));
  return label ? label->text() : QStringLiteral("<no label>");
}
QString LastMessage(const TForm1& AForm, int ABack = 0) { return LinePart(AForm, "HistoryMessage", ABack); }
QString LastLevel(const TForm1& AForm, int ABack = 0) { return LinePart(AForm, "HistoryLevel", ABack); }

int CountLines(const TForm1& AForm, const QString& AText) {
  int n = 0;
  for (int i = 0; i < AForm.ListBoxMainLog->count(); ++i)
    n += LastMessage(AForm, i) == AText ? 1 : 0;
  return n;
}

class ProcessingTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Processing starts only with a connection set.
    ConfigureConnection(true);
    ScanFolder = QString::fromStdString(Scan.path().string());
    SetSetting(QStringLiteral("ScanFolder"), ScanFolder);
  }

  // The window shows processing on or off, as a person sees it.
  static void ExpectProcessing(const TForm1& AForm, bool AOn) {
    EXPECT_EQ(AForm.GetDriverStarted(), AOn);
    EXPECT_EQ(AForm.ButtonStartStopDriver->text(), AOn ? kOnText : kOffText);
    EXPECT_EQ(ButtonColor(AForm.ButtonStartStopDriver), AOn ? kColorGreen : kColorRed);
    EXPECT_EQ(AForm.EditPath->isEnabled(), !AOn);
    EXPECT_EQ(AForm.ButtonChangePath->isEnabled(), !AOn);
    EXPECT_EQ(AForm.ButtonEditareConexiune->isEnabled(), !AOn);
  }

  void Click(TForm1& AForm) { QTest::mouseClick(AForm.ButtonStartStopDriver, Qt::LeftButton); }

  // The device's next print sets APrinting and goes on only once ARelease
  // is set; it then succeeds.
  void PrintUntilReleased(std::atomic<bool>& APrinting, std::atomic<bool>& ARelease) {
    Devices.Prepare = [&](TUiFakeDevice& ADevice) {
      ADevice.Scripts.push_back([&](const QString&, TFiscalReceiptProcessInfo&) {
        APrinting = true;
        while (!ARelease) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        TFiscalOperationResult result;
        result.Success = true;
        return result;
      });
    };
  }

  // Waits for the running thread to end and its end to be handled.
  static bool WaitForEnd(TForm1& AForm, TFolderScanThread* AThread) {
    return PumpUntil([&] { return AForm.ScanThread != AThread; });
  }

  testsupport::TempDir Scan;
  QString ScanFolder;
};

TEST_F(ProcessingTest, ButtonStartsAndStopsWithItsTextsColoursAndLockedControls) {
  auto form = CreateShownForm();
  ExpectProcessing(*form, false);
  EXPECT_EQ(form->EditPath->text(), ScanFolder);
  EXPECT_EQ(form->ScanThread, nullptr);

  Click(*form);
  ExpectProcessing(*form, true);
  ASSERT_NE(form->ScanThread, nullptr);
  EXPECT_EQ(form->ScanThread->ScanFolder(), ScanFolder);

  TFolderScanThread* thread = form->ScanThread;
  Click(*form);
  EXPECT_TRUE(form->DriverStoppedManualy);
  ASSERT_TRUE(WaitForEnd(*form, thread));
  EXPECT_EQ(form->ScanThread, nullptr);
  ExpectProcessing(*form, false);
  // Stopped on request: never started again by itself.
  EXPECT_TRUE(RestartWaits.empty());
}

TEST_F(ProcessingTest, MissingOrEmptyFolderRaisesAToastAndStaysOff) {
  auto form = CreateShownForm();
  for (const QString& path : {QString(), QStringLiteral("   "), ScanFolder + QStringLiteral("/nu-exista")}) {
    SCOPED_TRACE(path.toStdString());
    Toasts->Toasts.clear();
    form->EditPath->setText(path);
    Click(*form);
    ExpectProcessing(*form, false);
    EXPECT_EQ(form->ScanThread, nullptr);
    ASSERT_EQ(Toasts->Toasts.size(), 1u);
    const scantest::TToast& toast = Toasts->Toasts[0];
    EXPECT_EQ(toast.Title, QStringLiteral("Printare oprita"));
    EXPECT_EQ(toast.Text, QStringLiteral("Folderul de scanat nu exista"));
    EXPECT_EQ(toast.Severity, 2);
    EXPECT_EQ(toast.DisplayMs, 5000);
    EXPECT_EQ(GetSetting(QStringLiteral("ScanFolder")), ScanFolder);
  }
}

// A fresh install: the default scan folder does not exist until the program
// starts, and processing then starts on it with no step of the user's.
TEST_F(ProcessingTest, TheDefaultScanFolderIsCreatedAtStartAndProcessingStartsOnIt) {
  const QString bonuri = QDir(QString::fromStdString(UiWorld().ProgramFolder.string())).filePath(
      QStringLiteral("Bonuri"));
  // The default as the settings hold it, and the same folder named relative
  // to the program's folder.
  for (const QString& stored : {DefaultSetting(QStringLiteral("ScanFolder")), QStringLiteral("Bonuri")}) {
    SCOPED_TRACE(stored.toStdString());
    ASSERT_TRUE(QDir(bonuri).removeRecursively());
    ASSERT_FALSE(QFileInfo::exists(bonuri));
    SetSetting(QStringLiteral("ScanFolder"), stored);

    auto form = CreateShownForm();
    EXPECT_TRUE(QFileInfo(bonuri).isDir());
    Toasts->Toasts.clear();
    Click(*form);
    ExpectProcessing(*form, true);
    EXPECT_TRUE(Toasts->Toasts.empty());
    TFolderScanThread* thread = form->ScanThread;
    ASSERT_NE(thread, nullptr);
    Click(*form);
    ASSERT_TRUE(WaitForEnd(*form, thread));
  }
}

TEST_F(ProcessingTest, AScanFolderTheUserChoseIsNeverCreated) {
  const QString bonuri = QDir(QString::fromStdString(UiWorld().ProgramFolder.string())).filePath(
      QStringLiteral("Bonuri"));
  ASSERT_TRUE(QDir(bonuri).removeRecursively());
  for (const QString& chosen : {ScanFolder + QStringLiteral("/ales"), QStringLiteral("BonuriAlese"),
                                bonuri + QStringLiteral("/sub")}) {
    SCOPED_TRACE(chosen.toStdString());
    SetSetting(QStringLiteral("ScanFolder"), chosen);
    auto form = CreateShownForm();
    const QString full = QDir::cleanPath(
        QDir(QString::fromStdString(UiWorld().ProgramFolder.string())).absoluteFilePath(chosen));
    EXPECT_FALSE(QFileInfo::exists(full));
    EXPECT_FALSE(QFileInfo::exists(bonuri));
    Toasts->Toasts.clear();
    Click(*form);
    ExpectProcessing(*form, false);
    ASSERT_EQ(Toasts->Toasts.size(), 1u);
    EXPECT_EQ(Toasts->Toasts[0].Text, QStringLiteral("Folderul de scanat nu exista"));
  }
}

TEST_F(ProcessingTest, ATypedFolderIsStoredWhenProcessingStarts) {
  testsupport::TempDir other;
  const QString path = QString::fromStdString(other.path().string());
  auto form = CreateShownForm();
  form->EditPath->setText(QStringLiteral("  ") + path + QStringLiteral(" "));
  Click(*form);
  ExpectProcessing(*form, true);
  EXPECT_EQ(GetSetting(QStringLiteral("ScanFolder")), path);
  EXPECT_EQ(form->ScanThread->ScanFolder(), path);
}

TEST_F(ProcessingTest, AThreadThatCannotBeCreatedIsReported) {
  CreateScanThread = [](TCashRegisterLock*, IFiscalDevicePtr, std::uint32_t, const QString&, IHistorySinkPtr,
                        IToastSinkPtr) -> std::unique_ptr<TFolderScanThread> {
    throw std::runtime_error("no more threads");
  };
  auto form = CreateShownForm();
  Click(*form);
  ExpectProcessing(*form, false);
  EXPECT_EQ(form->ScanThread, nullptr);
  ASSERT_GE(form->ListBoxMainLog->count(), 1);
  EXPECT_EQ(LastMessage(*form), QStringLiteral("Thread creation failed: no more threads"));
  EXPECT_EQ(LastLevel(*form), QStringLiteral("Eroare "));
  EXPECT_TRUE(Toasts->Toasts.empty());
}

TEST_F(ProcessingTest, AThreadThatEndsByItselfStartsAgainAfterTheWait) {
  auto form = CreateShownForm();
  Click(*form);
  TFolderScanThread* first = form->ScanThread;
  ASSERT_NE(first, nullptr);
  // What the window shows during the wait.
  bool offDuringWait = false;
  OnRestartWait = [&] { offDuringWait = !form->GetDriverStarted() && form->ScanThread == nullptr; };

  first->Terminate();  // not through the window: an end of its own
  ASSERT_TRUE(PumpUntil([&] { return !RestartWaits.empty(); }));
  EXPECT_EQ(RestartWaits, std::vector<int>{2000});
  EXPECT_TRUE(offDuringWait);
  ExpectProcessing(*form, true);
  ASSERT_NE(form->ScanThread, nullptr);

  // A stop on request afterwards: no restart, now or later.
  TFolderScanThread* second = form->ScanThread;
  Click(*form);
  ASSERT_TRUE(WaitForEnd(*form, second));
  ExpectProcessing(*form, false);
  EXPECT_EQ(RestartWaits.size(), 1u);
}

TEST_F(ProcessingTest, AStopThroughTheApiForbidsTheRestartForTheRestOfTheRun) {
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
  auto form = CreateShownForm();
  ASSERT_TRUE(HttpApi->Control);
  Click(*form);
  TFolderScanThread* first = form->ScanThread;
  QString refusal = QStringLiteral("x");
  HttpApi->Control(false, refusal);
  EXPECT_EQ(refusal, QString());
  ASSERT_TRUE(WaitForEnd(*form, first));
  ExpectProcessing(*form, false);

  HttpApi->Control(true, refusal);
  EXPECT_EQ(refusal, QString());
  ExpectProcessing(*form, true);
  TFolderScanThread* second = form->ScanThread;
  second->Terminate();  // a failure of its own
  ASSERT_TRUE(WaitForEnd(*form, second));
  // The end handler has run; a restart would have asked for its wait.
  QCoreApplication::processEvents();
  EXPECT_TRUE(RestartWaits.empty());
  ExpectProcessing(*form, false);
}

TEST_F(ProcessingTest, AStopForDetectionOpensTheConnectionEditor) {
  ConfigureConnection(true);
  auto form = CreateShownForm();
  Tasks.RunAll();
  ASSERT_EQ(form->MainTabControl->currentWidget(), form->TabMain);
  Click(*form);
  TFolderScanThread* thread = form->ScanThread;
  form->TerminateScanThread(ToDoAutoDetect);
  ASSERT_TRUE(WaitForEnd(*form, thread));
  EXPECT_EQ(form->MainTabControl->currentWidget(), form->TabConfigureConnection);
  EXPECT_TRUE(RestartWaits.empty());
  ExpectProcessing(*form, false);
}

TEST_F(ProcessingTest, TrayMenuStartsAndStopsLikeTheButton) {
  auto form = CreateShownForm();
  // Chooses the menu entry with this text; false when the menu has none.
  const auto choose = [&](const QString& AText) {
    for (const TTrayMenuItem& item : form->Tray->MenuItems())
      if (item.Text == AText) {
        form->Tray->MenuCommand(item.Id);
        return true;
      }
    return false;
  };
  const QString start = QStringLiteral("Pornește procesarea bonurilor");
  const QString stop = QStringLiteral("Oprește procesarea bonurilor");
  EXPECT_FALSE(choose(stop));
  ASSERT_TRUE(choose(start));
  ExpectProcessing(*form, true);
  ASSERT_NE(form->ScanThread, nullptr);

  TFolderScanThread* thread = form->ScanThread;
  EXPECT_FALSE(choose(start));
  ASSERT_TRUE(choose(stop));
  EXPECT_TRUE(form->DriverStoppedManualy);
  ASSERT_TRUE(WaitForEnd(*form, thread));
  ExpectProcessing(*form, false);
  EXPECT_TRUE(RestartWaits.empty());

  // Each procedure does nothing in the other state.
  form->Tray->OnStopProcessing();
  EXPECT_FALSE(form->GetDriverStarted());
  form->Tray->OnStartProcessing();
  TFolderScanThread* again = form->ScanThread;
  form->Tray->OnStartProcessing();
  ExpectProcessing(*form, true);
  EXPECT_EQ(form->ScanThread, again);
}

// A start asked from the notification-area menu, from the window's own
// menu (no notification area) or by the button goes through the window's
// checks: without a connection, or while the connection is being edited,
// nothing starts and the window comes forward, shown and raised, with the
// reason. Back on the main page with a connection, the same entry starts.
TEST_F(ProcessingTest, AStartIsRefusedWithoutAConnectionOrWhileItIsEditedAndTheWindowTellsWhy) {
  const QString noConnection = QStringLiteral(
      "Conexiunea cu casa de marcat nu este configurată. Configurați și salvați conexiunea, apoi "
      "porniți procesarea bonurilor.");
  const QString editing = QStringLiteral(
      "Conexiunea cu casa de marcat este în curs de editare. Salvați-o sau reveniți la pagina "
      "Acasă, apoi porniți procesarea bonurilor.");
  enum class From { Tray, WindowMenu, Button };
  const char* const fromNames[] = {"notification-area menu", "window menu", "button"};
  // Chooses the start entry of the menu the window offers.
  const auto start = [](TForm1& AForm, From AFrom) {
    switch (AFrom) {
      case From::Tray:
        for (const TTrayMenuItem& item : AForm.Tray->MenuItems())
          if (item.Id == tcStartProcessing) AForm.Tray->MenuCommand(item.Id);
        break;
      case From::WindowMenu:
        emit AForm.WindowMenu->aboutToShow();
        for (QAction* action : AForm.WindowMenu->actions())
          if (action->text() == QStringLiteral("Pornește procesarea bonurilor")) action->trigger();
        QCoreApplication::processEvents();
        break;
      case From::Button:
        AForm.ButtonStartStopDriverClick();
        break;
    }
  };
  for (const bool configured : {false, true}) {
    for (const From from : {From::Tray, From::WindowMenu, From::Button}) {
      SCOPED_TRACE(std::string(configured ? "editing, " : "no connection, ") + fromNames[static_cast<int>(from)]);
      TrayAvailable = from != From::WindowMenu;
      ConfigureConnection(configured);
      Toasts->Toasts.clear();
      auto form = CreateShownForm();
      Tasks.RunAll();
      if (configured) {
        ASSERT_EQ(form->ActivePage(), form->TabMain);
        QTest::mouseClick(form->ButtonEditareConexiune, Qt::LeftButton);
      }
      ASSERT_EQ(form->ActivePage(), form->TabConfigureConnection);
      // Put away: into the notification area, or minimised without one.
      if (from != From::Button) {
        QTest::mouseClick(form->CloseApplicationButton, Qt::LeftButton);
        ASSERT_TRUE(!form->isVisible() || form->isMinimized());
      }
      start(*form, from);
      ExpectProcessing(*form, false);
      EXPECT_EQ(form->ScanThread, nullptr);
      EXPECT_TRUE(form->isVisible());
      EXPECT_FALSE(form->isMinimized());
      EXPECT_TRUE(QTest::qWaitForWindowActive(form.get(), 5000));
      ASSERT_EQ(Toasts->Toasts.size(), 1u);
      EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Printare oprita"));
      EXPECT_EQ(Toasts->Toasts[0].Text, configured ? editing : noConnection);
      EXPECT_EQ(Toasts->Toasts[0].Severity, 2);
      // The edit stays where it was.
      EXPECT_EQ(form->ActivePage(), form->TabConfigureConnection);
      if (!configured) continue;

      // Back on the main page: the same entry starts processing.
      ClickNavigationItem(*form, form->MVItemHome);
      ASSERT_EQ(form->ActivePage(), form->TabMain);
      start(*form, from);
      ExpectProcessing(*form, true);
      TFolderScanThread* thread = form->ScanThread;
      ASSERT_NE(thread, nullptr);
      EXPECT_EQ(Toasts->Toasts.size(), 1u);
      form->ButtonStartStopDriverClick();
      ASSERT_TRUE(WaitForEnd(*form, thread));
    }
  }
}

// A device saved while processing runs (no start path leads there any
// more: every start is refused while the editor is open; the window still
// guards against it): the receipt in progress is finished on the device it
// began on, without the window waiting for it; then processing goes on with
// the saved device, and the next receipt prints there.
TEST_F(ProcessingTest, ADeviceSavedWhileProcessingRunsTakesOverOnceTheReceiptInProgressIsDone) {
  std::atomic<bool> printing{false};
  std::atomic<bool> release{false};
  Devices.Prepare = [&](TUiFakeDevice& ADevice) {
    ADevice.Scripts.push_back([&](const QString&, TFiscalReceiptProcessInfo& AInfo) {
      printing = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      AInfo.Ok = true;
      AInfo.FiscalPrinted = true;
      AInfo.AfterLastBillNumber = 41;
      return TFiscalOperationResult::Ok(QStringLiteral("ProcessReceiptFile"));
    });
  };
  auto form = CreateShownForm();
  Tasks.RunAll();
  const auto first = Devices.Last();
  ASSERT_NE(first, nullptr);
  Devices.Prepare = nullptr;
  Click(*form);
  TFolderScanThread* old = form->ScanThread;
  ASSERT_NE(old, nullptr);
  form->ShowConnectionEditor();
  ASSERT_EQ(form->ActivePage(), form->TabConfigureConnection);
  {
    QFile file(QDir(ScanFolder).filePath(QStringLiteral("a.inp")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("S^Paine^1^2.50^1\r\nT^1^2.50\r\n");
  }
  ASSERT_TRUE(PumpUntil([&] { return printing.load(); }));

  // Another register chosen and saved while the receipt prints: the window
  // answers at once; processing stays on, its restart waiting.
  form->ComboBox1->setCurrentIndex(1);
  form->IpEdit->setText(QStringLiteral("127.0.0.2"));
  form->PortEdit->setText(QStringLiteral("9000"));
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  EXPECT_TRUE(form->ProcessingRestartPending());
  EXPECT_TRUE(form->GetDriverStarted());
  EXPECT_EQ(form->ScanThread, old);
  release = true;
  // The test takes the device once the receipt has let it go.
  Tasks.RunAll();
  // (A new thread may sit where the old one was: the restart is told by
  // its flag.)
  ASSERT_TRUE(PumpUntil([&] { return !form->ProcessingRestartPending() && form->ScanThread != nullptr; }));
  ExpectProcessing(*form, true);
  const auto saved = Devices.Last();
  ASSERT_NE(saved, first);
  EXPECT_EQ(form->FFiscalDevice, saved);
  EXPECT_TRUE(QFileInfo::exists(QDir(ScanFolder).filePath(QStringLiteral("BonOK/a.inp"))));
  EXPECT_EQ(CountLines(*form, QStringLiteral(
                                  "Procesarea bonurilor a fost repornită după testul conexiunii cu casa de marcat.")),
            1);

  {
    QFile file(QDir(ScanFolder).filePath(QStringLiteral("b.inp")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("S^Apa^1^3.00^1\r\nT^1^3.00\r\n");
  }
  ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(QDir(ScanFolder).filePath(QStringLiteral("BonOK/b.inp"))); }));
  TFolderScanThread* current = form->ScanThread;
  form->ButtonStartStopDriverClick();
  ASSERT_TRUE(WaitForEnd(*form, current));
  ASSERT_EQ(first->Prints.size(), 1u);
  EXPECT_EQ(first->Prints[0].Name, QStringLiteral("a.inp"));
  ASSERT_EQ(saved->Prints.size(), 1u);
  EXPECT_EQ(saved->Prints[0].Name, QStringLiteral("b.inp"));
}

// A stop asked while the restart waits for the connection test wins: the
// test ends with processing off.
TEST_F(ProcessingTest, AStopWhileTheRestartWaitsForTheTestLeavesProcessingOff) {
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
  auto form = CreateShownForm();
  Tasks.RunAll();
  Click(*form);
  TFolderScanThread* old = form->ScanThread;
  ASSERT_NE(old, nullptr);
  form->ShowConnectionEditor();
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  ASSERT_TRUE(form->ProcessingRestartPending());
  ASSERT_TRUE(PumpUntil([&] { return form->ScanThread == nullptr; }));
  EXPECT_TRUE(form->GetDriverStarted());  // waiting for the test
  QString refusal = QStringLiteral("x");
  HttpApi->Control(false, refusal);
  EXPECT_EQ(refusal, QString());
  ExpectProcessing(*form, false);
  Tasks.RunAll();
  ASSERT_TRUE(PumpUntil([&] { return !form->ConnectionTestRunning(); }));
  QCoreApplication::processEvents();
  ExpectProcessing(*form, false);
  EXPECT_EQ(form->ScanThread, nullptr);
  EXPECT_FALSE(form->ProcessingRestartPending());
}

TEST_F(ProcessingTest, ChangePathStoresTheChosenFolderAndACancelChangesNothing) {
  testsupport::TempDir chosen;
  const QString path = QString::fromStdString(chosen.path().string());
  auto form = CreateShownForm();
  FolderPicker->Folder.clear();
  QTest::mouseClick(form->ButtonChangePath, Qt::LeftButton);
  ASSERT_EQ(FolderPicker->Titles.size(), 1);
  EXPECT_EQ(FolderPicker->Titles[0], QStringLiteral("Alegeți Folderul de unde se citesc fișierele:"));
  EXPECT_EQ(FolderPicker->StartFolders[0], ScanFolder);
  EXPECT_EQ(GetSetting(QStringLiteral("ScanFolder")), ScanFolder);
  EXPECT_EQ(form->EditPath->text(), ScanFolder);

  FolderPicker->Folder = path;
  QTest::mouseClick(form->ButtonChangePath, Qt::LeftButton);
  EXPECT_EQ(GetSetting(QStringLiteral("ScanFolder")), path);
  EXPECT_EQ(form->EditPath->text(), path);
  EXPECT_TRUE(StoredGeneral().contains(QStringLiteral("ScanFolder=") + path));
}

// A scan folder on a share that does not answer: the folder picker never
// opens there (it would freeze the window), but in the user's own folder,
// and the user is told why.
TEST_F(ProcessingTest, TheFolderPickerOpensInTheHomeFolderWhenTheScanFolderDoesNotAnswer) {
  struct THang {
    std::mutex Lock;
    std::condition_variable Released;
    bool Free = false;
  };
  auto hang = std::make_shared<THang>();
  const QString hanging = ScanFolderPathOf(ScanFolder);
  TScanFolderLook::TOptions options;
  options.FolderSetting = [] { return GetSetting(QStringLiteral("ScanFolder")); };
  options.NotAnsweringMs = 200;
  options.Examine = [hang, hanging](const QString& AFolder, const std::function<void(const QString&)>& ALookingAt) {
    ALookingAt(AFolder);
    if (AFolder == hanging) {
      std::unique_lock lock(hang->Lock);
      hang->Released.wait(lock, [&] { return hang->Free; });
    }
    return ExamineScanFolder(AFolder, [](const QString&) {});
  };
  TMainWindowServices services = Services();
  services.ScanFolderLook = std::make_shared<TScanFolderLook>(options);
  auto form = std::make_unique<TForm1>(std::move(services));
  form->show();
  FolderPicker->Folder.clear();
  QTest::mouseClick(form->ButtonChangePath, Qt::LeftButton);
  ASSERT_EQ(FolderPicker->StartFolders.size(), 1);
  EXPECT_EQ(FolderPicker->StartFolders[0], QDir::homePath());
  bool told = false;
  for (const auto& toast : Toasts->Toasts)
    told = told || (toast.Title == QStringLiteral("Alegerea folderului începe în folderul personal") &&
                    toast.Text.startsWith(QStringLiteral("Folderul de scanat ") + hanging + QStringLiteral(" nu răspunde")));
  EXPECT_TRUE(told);
  EXPECT_EQ(GetSetting(QStringLiteral("ScanFolder")), ScanFolder);
  {
    const std::lock_guard guard(hang->Lock);
    hang->Free = true;
  }
  hang->Released.notify_all();
}

// The program's own folder holds its journal, logs and settings, which the
// scan would take as receipts: it is refused where it is chosen and at the
// start, with the reason, however it is spelt.
TEST_F(ProcessingTest, TheProgramsOwnFolderIsRefusedWhereItIsChosenAndAtTheStart) {
  const QString program = QString::fromStdString(UiWorld().ProgramFolder.string());
  testsupport::TempDir elsewhere;
  const QString link = QString::fromStdString((elsewhere.path() / "program").string());
  ASSERT_TRUE(QFile::link(program, link));
  const auto refusal = [](const QString& AShown) {
    return QStringLiteral(
               "Folderul de scanat nu poate fi folderul programului (%1): acolo sunt fișierele "
               "programului (bonuri_trimise.txt, jurnalele, VornakLog.db, settings.ini), care ar fi "
               "luate drept bonuri. Alegeți alt folder.")
        .arg(AShown);
  };
  auto form = CreateShownForm();

  // A path through the link is named with the folder it leads to.
  const QString viaLink = link + QStringLiteral(", care duce la ") + QFileInfo(program).canonicalFilePath();
  // Chosen in the folder picker: nothing changes, and the user is told why.
  for (const QString& chosen : {program, link}) {
    SCOPED_TRACE(chosen.toStdString());
    Toasts->Toasts.clear();
    FolderPicker->Folder = chosen;
    QTest::mouseClick(form->ButtonChangePath, Qt::LeftButton);
    EXPECT_EQ(GetSetting(QStringLiteral("ScanFolder")), ScanFolder);
    EXPECT_EQ(form->EditPath->text(), ScanFolder);
    ASSERT_EQ(Toasts->Toasts.size(), 1u);
    EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Folderul de scanat nu a fost schimbat"));
    EXPECT_EQ(Toasts->Toasts[0].Text, refusal(chosen == link ? viaLink : chosen));
    EXPECT_EQ(Toasts->Toasts[0].Severity, 2);
  }

  // Typed, or stored in the settings: processing does not start.
  for (const QString& typed : {program + QStringLiteral("/."), QStringLiteral("./"), link + QStringLiteral("/")}) {
    SCOPED_TRACE(typed.toStdString());
    Toasts->Toasts.clear();
    form->EditPath->setText(typed);
    Click(*form);
    ExpectProcessing(*form, false);
    EXPECT_EQ(form->ScanThread, nullptr);
    EXPECT_EQ(GetSetting(QStringLiteral("ScanFolder")), ScanFolder);
    ASSERT_EQ(Toasts->Toasts.size(), 1u);
    EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Printare oprita"));
    EXPECT_EQ(Toasts->Toasts[0].Text, refusal(typed == QStringLiteral("./") ? program
                                              : typed.startsWith(link)    ? viaLink
                                                                          : program));
  }
  EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("/BonOK")));

  // Another folder is taken as before.
  form->EditPath->setText(ScanFolder);
  Click(*form);
  ExpectProcessing(*form, true);
}

// An installation whose scan folder is a "Raspuns" folder printed before
// such a folder was refused. From its first start on, the history and a
// toast name the folder and say what to do, before anyone presses Start;
// every start (the button, the HTTP API) is refused with the same words,
// and once another folder is chosen processing starts.
QString RaspunsRefusal(const QString& AFolder) {
  return QStringLiteral(
             "Folderul de scanat nu poate fi un folder \"Raspuns\" (%1): programul scrie acolo "
             "răspunsurile bonurilor pentru programul de vânzare, care s-ar pierde sau ar fi luate "
             "drept bonuri. Alegeți alt folder de scanat și setați programul de vânzare să scrie "
             "bonurile acolo.")
      .arg(AFolder);
}

TEST_F(ProcessingTest, AScanFolderRaspunsIsNamedAtTheStartAndEveryStartIsRefused) {
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
  const QString raspuns =
      QDir(QString::fromStdString(UiWorld().ProgramFolder.string())).filePath(QStringLiteral("Raspuns"));
  ASSERT_TRUE(QDir().mkpath(raspuns));
  // As an older installation holds it: relative to the program's folder.
  SetSetting(QStringLiteral("ScanFolder"), QStringLiteral("Raspuns"));
  const QString refusal = RaspunsRefusal(raspuns);
  auto form = CreateShownForm();
  ExpectProcessing(*form, false);
  EXPECT_EQ(CountLines(*form, refusal), 1);
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Printare oprita"));
  EXPECT_EQ(Toasts->Toasts[0].Text, refusal);
  EXPECT_EQ(Toasts->Toasts[0].Severity, 2);

  // The button: refused, said again.
  Toasts->Toasts.clear();
  Click(*form);
  ExpectProcessing(*form, false);
  EXPECT_EQ(form->ScanThread, nullptr);
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(Toasts->Toasts[0].Text, refusal);
  EXPECT_EQ(Toasts->Toasts[0].DisplayMs, 5000);
  EXPECT_EQ(CountLines(*form, refusal), 2);
  // The HTTP API: the same words.
  ASSERT_TRUE(HttpApi->Control);
  QString answer;
  HttpApi->Control(true, answer);
  EXPECT_EQ(answer, refusal);
  EXPECT_FALSE(form->GetDriverStarted());
  // Chosen in the picker: the choice stays as it was.
  Toasts->Toasts.clear();
  FolderPicker->Folder = raspuns;
  QTest::mouseClick(form->ButtonChangePath, Qt::LeftButton);
  EXPECT_EQ(GetSetting(QStringLiteral("ScanFolder")), QStringLiteral("Raspuns"));
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Folderul de scanat nu a fost schimbat"));
  EXPECT_EQ(Toasts->Toasts[0].Text, refusal);

  // Another folder: processing starts.
  FolderPicker->Folder = ScanFolder;
  QTest::mouseClick(form->ButtonChangePath, Qt::LeftButton);
  Click(*form);
  ExpectProcessing(*form, true);
  TFolderScanThread* thread = form->ScanThread;
  Click(*form);
  ASSERT_TRUE(WaitForEnd(*form, thread));
}

// Started at logon, hidden: the refusal of the start is the one notice
// (one toast, one history line).
TEST_F(ProcessingTest, AResidentStartOnARaspunsFolderSaysItOnce) {
  const QString raspuns =
      QDir(QString::fromStdString(UiWorld().ProgramFolder.string())).filePath(QStringLiteral("Raspuns"));
  ASSERT_TRUE(QDir().mkpath(raspuns));
  SetSetting(QStringLiteral("ScanFolder"), raspuns);
  auto form = CreateForm({QStringLiteral("AUTO_START_REZIDENT")});
  ExpectProcessing(*form, false);
  EXPECT_FALSE(form->isVisible());
  const QString refusal = RaspunsRefusal(raspuns);
  EXPECT_EQ(CountLines(*form, refusal), 1);
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Printare oprita"));
  EXPECT_EQ(Toasts->Toasts[0].Text, refusal);
  // Hidden, nobody may be looking: it stays until it is clicked.
  EXPECT_EQ(Toasts->Toasts[0].DisplayMs, 0);
}

TEST_F(ProcessingTest, ProcessingControlOfTheHttpApi) {
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
  int failCreation = 0;
  CreateScanThread = [&](TCashRegisterLock* ALock, IFiscalDevicePtr ADevice, std::uint32_t AInterval,
                         const QString& AFolder, IHistorySinkPtr ALog,
                         IToastSinkPtr AToasts) -> std::unique_ptr<TFolderScanThread> {
    if (failCreation > 0) throw std::runtime_error("no thread");
    auto post = std::make_shared<scantest::TRecordingPostProcessor>(AFolder);
    return std::make_unique<TFolderScanThread>(ALock, ADevice, AInterval, AFolder, ALog,
                                               TFolderScanServices{post, AToasts, nullptr, nullptr});
  };
  auto form = CreateShownForm();
  ASSERT_TRUE(HttpApi->Control);
  const TVornakProcessingControl control = HttpApi->Control;
  QString refusal;

  // A missing folder: refused with its text, no toast.
  form->EditPath->setText(ScanFolder + QStringLiteral("/lipsa"));
  control(true, refusal);
  EXPECT_EQ(refusal, QStringLiteral("Folderul de scanat nu exista"));
  EXPECT_TRUE(Toasts->Toasts.empty());
  EXPECT_FALSE(form->GetDriverStarted());

  // A start that leaves processing off.
  form->EditPath->setText(ScanFolder);
  failCreation = 1;
  control(true, refusal);
  EXPECT_EQ(refusal, QStringLiteral("Procesarea bonurilor nu a pornit (vezi jurnalul driverului)"));
  EXPECT_FALSE(form->GetDriverStarted());
  failCreation = 0;

  // Start, and start again while running: no refusal, no second thread.
  control(true, refusal);
  EXPECT_EQ(refusal, QString());
  ExpectProcessing(*form, true);
  TFolderScanThread* thread = form->ScanThread;
  control(true, refusal);
  EXPECT_EQ(refusal, QString());
  EXPECT_EQ(form->ScanThread, thread);

  // A stop while off does nothing and refuses nothing.
  control(false, refusal);
  ASSERT_TRUE(WaitForEnd(*form, thread));
  control(false, refusal);
  EXPECT_EQ(refusal, QString());
  ExpectProcessing(*form, false);

  // During closing everything is refused.
  form->FExitRequested = true;
  for (bool start : {true, false}) {
    control(start, refusal);
    EXPECT_EQ(refusal, QStringLiteral("Aplicația se închide"));
  }
  EXPECT_FALSE(form->GetDriverStarted());
  form->FExitRequested = false;
}

TEST_F(ProcessingTest, HttpApiIsCreatedOnlyWhenEnabled) {
  struct TCase {
    const char* Enabled;
    bool Created;
  };
  for (const TCase& c : {TCase{" 1 ", true}, TCase{"1", true}, TCase{"0", false}, TCase{"yes", false},
                         TCase{"", false}}) {
    SCOPED_TRACE(c.Enabled);
    HttpApi = std::make_shared<TRecordedServer>();
    SetSetting(QStringLiteral("HttpApiEnabled"), QLatin1String(c.Enabled));
    SetSetting(QStringLiteral("HttpApiHost"), QStringLiteral("127.0.0.1"));
    SetSetting(QStringLiteral("HttpApiPort"), QStringLiteral("abc"));
    auto form = CreateShownForm();
    EXPECT_EQ(HttpApi->Created, c.Created ? 1 : 0);
    EXPECT_EQ(form->HttpApi() != nullptr, c.Created);
    if (!c.Created) {
      EXPECT_EQ(form->ListBoxMainLog->count(), 0);
      continue;
    }
    EXPECT_EQ(HttpApi->Calls, QStringList{QStringLiteral("Start 127.0.0.1:4040")});
    EXPECT_EQ(CountLines(*form, QStringLiteral("API HTTP pornit pe 127.0.0.1:4040")), 1);
    // The state went before the start, with the processing control.
    ASSERT_FALSE(HttpApi->States.empty());
    EXPECT_TRUE(HttpApi->Control);
  }
}

TEST_F(ProcessingTest, HttpApiHostAsStoredAndAFailureAsTheServerSaysIt) {
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
  SetSetting(QStringLiteral("HttpApiHost"), QStringLiteral("localhost"));
  SetSetting(QStringLiteral("HttpApiPort"), QStringLiteral("4141"));
  HttpApi->FailWith = QStringLiteral("Portul 4141 este deja folosit");
  auto form = CreateShownForm();
  EXPECT_EQ(HttpApi->Calls, QStringList{QStringLiteral("Start localhost:4141")});
  // The failed server stays; its state is still pushed.
  ASSERT_NE(form->HttpApi(), nullptr);
  ASSERT_GE(form->ListBoxMainLog->count(), 1);
  EXPECT_EQ(LastMessage(*form), QStringLiteral("Portul 4141 este deja folosit"));
  EXPECT_EQ(LastLevel(*form), QStringLiteral("Eroare "));
  const size_t states = HttpApi->States.size();
  Click(*form);
  EXPECT_GT(HttpApi->States.size(), states);
}

TEST_F(ProcessingTest, TheStateIsPushedAfterEveryChange) {
  ConfigureConnection(true);
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
  auto form = CreateShownForm();
  Tasks.RunAll();
  ASSERT_EQ(form->TabStatus->currentWidget(), form->TabComActiva);
  ASSERT_FALSE(HttpApi->States.empty());
  {
    const TVornakApiState& s = HttpApi->States.back();
    EXPECT_FALSE(s.DriverStarted);
    EXPECT_TRUE(s.Connected);
    EXPECT_EQ(s.Error, QStringLiteral("Procesarea bonurilor este oprită"));
    EXPECT_EQ(s.ErrorKind, QString());
    EXPECT_EQ(s.Manufacturer, QStringLiteral("Celdra"));
    EXPECT_EQ(HttpApi->StateDevices.back(), form->FFiscalDevice);
  }
  Click(*form);
  {
    const TVornakApiState& s = HttpApi->States.back();
    EXPECT_TRUE(s.DriverStarted);
    EXPECT_TRUE(s.Connected);
    EXPECT_EQ(s.Error, QString());
  }
  const size_t before = HttpApi->States.size();
  form->PresentCommError(QStringLiteral("Eroare la citire: Cablul este scos "), TFiscalCommErrorKind::cekNoConnection);
  ASSERT_EQ(HttpApi->States.size(), before + 1);
  {
    const TVornakApiState& s = HttpApi->States.back();
    EXPECT_TRUE(s.DriverStarted);
    EXPECT_FALSE(s.Connected);
    EXPECT_EQ(s.Error, QStringLiteral("Cablul este scos"));
    EXPECT_EQ(s.ErrorKind, CommErrorKindApiText(TFiscalCommErrorKind::cekNoConnection));
  }
  form->PresentGoodConnection();
  EXPECT_GT(HttpApi->States.size(), before + 1);
  EXPECT_TRUE(HttpApi->States.back().Connected);
  EXPECT_EQ(HttpApi->States.back().ErrorKind, QString());
}

TEST_F(ProcessingTest, CardInterfaceFollowsTheTerminalCountAndTheSetting) {
  EXPECT_EQ(DefaultSetting(QStringLiteral("BankPosVornakCardApiHost")), QStringLiteral("127.0.0.1"));
  SetSetting(QStringLiteral("BankPosVornakCardApi"), QStringLiteral(" 1 "));
  SetSetting(QStringLiteral("BankPosVornakCardApiHost"), DefaultSetting(QStringLiteral("BankPosVornakCardApiHost")));
  SetSetting(QStringLiteral("BankPosVornakCardApiPort"), QStringLiteral("x1"));
  auto form = CreateShownForm();
  const QString started = QStringLiteral("API VornakCard (POS bancar) pornit pe 127.0.0.1:40123");
  const QString stopped = QStringLiteral("API VornakCard (POS bancar) oprit: nu mai sunt POS-uri bancare");

  form->UpdateBankPosVornakCardApi(0);
  EXPECT_EQ(CardApi->Created, 0);
  form->UpdateBankPosVornakCardApi(1);
  EXPECT_EQ(CardApi->Calls, QStringList{QStringLiteral("Start 127.0.0.1:40123")});
  EXPECT_EQ(CountLines(*form, started), 1);
  form->UpdateBankPosVornakCardApi(2);  // already listening
  EXPECT_EQ(CardApi->Calls.size(), 1);
  form->UpdateBankPosVornakCardApi(0);
  EXPECT_EQ(CardApi->Calls.last(), QStringLiteral("Stop"));
  EXPECT_EQ(CountLines(*form, stopped), 1);
  form->UpdateBankPosVornakCardApi(0);  // stopped already: nothing more
  EXPECT_EQ(CountLines(*form, stopped), 1);
  form->UpdateBankPosVornakCardApi(1);
  EXPECT_EQ(CardApi->Created, 1);
  EXPECT_EQ(CardApi->Calls.last(), QStringLiteral("Start 127.0.0.1:40123"));
  EXPECT_EQ(CountLines(*form, started), 2);

  SetSetting(QStringLiteral("BankPosVornakCardApi"), QStringLiteral("0"));
  form->UpdateBankPosVornakCardApi(1);
  EXPECT_EQ(CardApi->Calls.last(), QStringLiteral("Stop"));
  EXPECT_EQ(CountLines(*form, stopped), 2);

  // A failure is the server's own message.
  SetSetting(QStringLiteral("BankPosVornakCardApi"), QStringLiteral("1"));
  SetSetting(QStringLiteral("BankPosVornakCardApiHost"), QStringLiteral("0.0.0.0"));
  CardApi->FailWith = QStringLiteral("Portul 40123 este ocupat");
  form->UpdateBankPosVornakCardApi(1);
  EXPECT_EQ(CardApi->Calls.last(), QStringLiteral("Start 0.0.0.0:40123"));
  EXPECT_EQ(LastMessage(*form), QStringLiteral("Portul 40123 este ocupat"));
  EXPECT_EQ(LastLevel(*form), QStringLiteral("Eroare "));
}

TEST_F(ProcessingTest, CardApiLogFromAWorkerThreadIsQueued) {
  auto form = CreateShownForm();
  const TLegacyCardLogProc log = form->CardApiLog();
  std::thread([&] {
    log(QStringLiteral("client conectat"), false);
    log(QStringLiteral("vânzare refuzată"), true);
  }).join();
  // Nothing written until the main thread runs the queued calls.
  EXPECT_EQ(form->ListBoxMainLog->count(), 0);
  ASSERT_TRUE(PumpUntil([&] { return form->ListBoxMainLog->count() == 2; }));
  EXPECT_EQ(LastMessage(*form), QStringLiteral("POS bancar: vânzare refuzată"));
  EXPECT_EQ(LastLevel(*form), QStringLiteral("Eroare "));
  EXPECT_EQ(LastMessage(*form, 1), QStringLiteral("POS bancar: client conectat"));
  EXPECT_EQ(LastLevel(*form, 1), QStringLiteral("Info "));
}

TEST_F(ProcessingTest, ScanAndApiLogsPassTheLineOnUnchanged) {
  auto form = CreateShownForm();
  for (const TLogProc& log : {form->ScanThreadLog(), form->HttpApiLog()}) {
    const int before = form->ListBoxMainLog->count();
    std::thread([&] { log(QStringLiteral("Bon tiparit"), TLogLevel::llError, QStringLiteral("S,1,______,_,__;")); })
        .join();
    ASSERT_TRUE(PumpUntil([&] { return form->ListBoxMainLog->count() == before + 1; }));
    EXPECT_EQ(LastMessage(*form), QStringLiteral("Bon tiparit"));
    EXPECT_EQ(LastLevel(*form), QStringLiteral("Eroare "));
  }
}

TEST_F(ProcessingTest, AnEMailSenderThatCannotStartIsReportedAndStartUpGoesOn) {
  CreateMailThread = []() -> TEmailSenderThread* { throw std::runtime_error("Permission denied"); };
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
  auto form = CreateShownForm();
  EXPECT_EQ(CountLines(*form, QStringLiteral("MailThread:Permission denied")), 1);
  // The HTTP API still started after it.
  EXPECT_EQ(HttpApi->Created, 1);
  EXPECT_EQ(LastMessage(*form), QStringLiteral("API HTTP pornit pe 127.0.0.1:4040"));
}

TEST_F(ProcessingTest, ResidentStartStartsProcessingInTheTray) {
  ConfigureConnection(true);
  auto form = CreateForm({QStringLiteral("AUTO_START_REZIDENT")});
  ExpectProcessing(*form, true);
  EXPECT_NE(form->ScanThread, nullptr);
  EXPECT_FALSE(form->isVisible());
}

// A desktop without a notification area: the resident start shows the
// window minimised with processing running, and the "⋯" menu offers the
// icon's entries; once a notification area appears (a panel that starts
// after the program) the window goes there by itself, the "⋯" menu goes
// away, and the "×" hides the window there from then on.
TEST_F(ProcessingTest, ResidentStartWithoutANotificationAreaShowsTheWindowMinimisedUntilOneAppears) {
  TrayAvailable = false;
  auto form = CreateShownForm({QStringLiteral("AUTO_START_REZIDENT")});
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->isMinimized());
  ExpectProcessing(*form, true);
  EXPECT_TRUE(form->WindowMenuButton->isVisibleTo(form.get()));
  EXPECT_EQ(form->CloseApplicationButton->toolTip(), QStringLiteral("Minimizează fereastra"));

  TrayAvailable = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 30000));
  EXPECT_TRUE(form->Tray->Icon()->isVisible());
  EXPECT_FALSE(form->WindowMenuButton->isVisibleTo(form.get()));
  EXPECT_EQ(form->CloseApplicationButton->toolTip(), QStringLiteral("Ascunde în zona de notificare"));
  form->Tray->MenuCommand(1001);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  QTest::mouseClick(form->CloseApplicationButton, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  ExpectProcessing(*form, true);
  EXPECT_FALSE(form->FExitRequested);
}

// A scan thread's waits whose first one never returns until released, as a
// call into a share that stopped answering.
struct TStuckWaits : IScanWaits {
  std::atomic<bool> Stuck{false};
  std::atomic<bool> Release{false};
  void Sleep(std::uint32_t) override {
    Stuck = true;
    while (!Release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void WaitInterruptible(std::uint32_t, const std::atomic<bool>&) override {}
};

// "Stop procesare" while the scan thread waits in a call that does not
// return (a share that stopped answering): processing shows stopped at
// once, the scan folder and the connection stay locked while that thread
// lives; started again, it waits for that thread, the main page and the
// history say so, and it starts by itself once the thread has ended, with
// one thread only at any time.
TEST_F(ProcessingTest, AStopShowsStoppedAtOnceAndAStartAgainWaitsForTheStuckThread) {
  auto waits = std::make_shared<TStuckWaits>();
  int created = 0;
  CreateScanThread = [&](TCashRegisterLock* ALock, IFiscalDevicePtr ADevice, std::uint32_t AInterval,
                         const QString& AFolder, IHistorySinkPtr ALog,
                         IToastSinkPtr AToasts) -> std::unique_ptr<TFolderScanThread> {
    auto post = std::make_shared<scantest::TRecordingPostProcessor>(AFolder);
    // Only the first thread meets the call that does not return.
    IScanWaitsPtr threadWaits = ++created == 1 ? IScanWaitsPtr(waits) : nullptr;
    return std::make_unique<TFolderScanThread>(ALock, ADevice, AInterval, AFolder, ALog,
                                               TFolderScanServices{post, AToasts, nullptr, threadWaits});
  };
  auto form = CreateShownForm();
  Tasks.RunAll();
  Click(*form);
  ASSERT_NE(form->ScanThread, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return waits->Stuck.load(); }));
  TFolderScanThread* stuck = form->ScanThread;

  Click(*form);
  EXPECT_FALSE(form->GetDriverStarted());
  EXPECT_EQ(form->ButtonStartStopDriver->text(), kOffText);
  EXPECT_EQ(ButtonColor(form->ButtonStartStopDriver), kColorRed);
  EXPECT_FALSE(form->EditPath->isEnabled());
  EXPECT_FALSE(form->ButtonEditareConexiune->isEnabled());
  EXPECT_EQ(form->ScanThread, stuck);

  const QString waiting = QStringLiteral("Procesarea bonurilor pornește după ce se oprește scanarea de dinainte.");
  Click(*form);
  ExpectProcessing(*form, true);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(form->ScanThread, stuck);
  EXPECT_EQ(CountLines(*form, waiting), 1);
  EXPECT_TRUE(form->RectIntakeState->isVisibleTo(form.get()));
  EXPECT_TRUE(form->LabelIntakeState->text().startsWith(
      QStringLiteral("Procesarea pornește după ce se oprește scanarea de dinainte")))
      << form->LabelIntakeState->text().toStdString();
  SaveScreenshot(form.get(), "main-start-waits-for-old-scan");
  // A while later it still waits, one thread only.
  QTest::qWait(300);
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(form->GetDriverStarted());

  waits->Release = true;
  // A new thread (it may lie where the old one lay: counted, not compared).
  ASSERT_TRUE(PumpUntil([&] { return created == 2 && form->ScanThread != nullptr; }));
  EXPECT_EQ(created, 2);
  ExpectProcessing(*form, true);
  EXPECT_FALSE(form->LabelIntakeState->text().startsWith(QStringLiteral("Procesarea pornește")) &&
               form->RectIntakeState->isVisibleTo(form.get()));
  EXPECT_EQ(CountLines(*form, waiting), 1);
  EXPECT_TRUE(RestartWaits.empty());
}

// Closing while a receipt prints: the HTTP API stops first, the overlay
// stays until the receipt is done, and a hidden window comes back after 2 s.
TEST_F(ProcessingTest, ClosingWaitsForTheReceiptInProgress) {
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
  std::atomic<bool> printing{false};
  std::atomic<bool> release{false};
  PrintUntilReleased(printing, release);
  auto form = CreateShownForm();
  Tasks.RunAll();  // the connection at start is done: closing waits only for the receipt
  Click(*form);
  ASSERT_NE(form->ScanThread, nullptr);
  {
    QFile file(QDir(ScanFolder).filePath(QStringLiteral("inchidere-in-timpul-bonului.inp")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("S^Paine^1^2.50^1\r\nT^1^2.50\r\n");
  }
  ASSERT_TRUE(PumpUntil([&] { return printing.load(); }));
  form->Tray->ToTray();
  ASSERT_FALSE(form->isVisible());

  bool sawOverlay = false;
  bool backBeforeTime = false;
  std::int64_t shownAt = 0;
  const std::int64_t start = Clock.Now;
  Clock.OnPump = [&] {
    if (form->BusyLabel->text() == QStringLiteral("Se finalizeaza bonul in curs...") && form->BusyRect->isVisibleTo(form.get()))
      sawOverlay = true;
    if (form->isVisible() && shownAt == 0) {
      shownAt = Clock.Now;
      backBeforeTime = shownAt - start <= 2000;
      release = true;
    }
  };
  // Inside the event loop, which the closing sequence ends.
  QTimer::singleShot(0, form.get(), [&] { form->ExitApplication(); });
  EXPECT_EQ(ExecApplicationLoop(), 0);
  EXPECT_TRUE(sawOverlay);
  EXPECT_FALSE(backBeforeTime);
  EXPECT_GT(shownAt, 0);
  EXPECT_EQ(form->ScanThread, nullptr);
  EXPECT_TRUE(form->FExitReady);
  ASSERT_FALSE(HttpApi->Calls.isEmpty());
  EXPECT_EQ(HttpApi->Calls.last(), QStringLiteral("Stop"));
  // Printed once; ended for closing, never restarted.
  ASSERT_NE(Devices.Last(), nullptr);
  EXPECT_EQ(Devices.Last()->Prints.size(), 1u);
  EXPECT_TRUE(RestartWaits.empty());
  EXPECT_FALSE(form->GetDriverStarted());
}

// A receipt that the device takes long to print at closing is waited for
// past the few seconds a thread in no receipt gets, however long it takes.
TEST_F(ProcessingTest, ClosingWaitsForALongReceiptPastTheBoundOfAThreadInNoReceipt) {
  std::atomic<bool> printing{false};
  std::atomic<bool> release{false};
  PrintUntilReleased(printing, release);
  auto form = CreateShownForm();
  Tasks.RunAll();
  Click(*form);
  ASSERT_NE(form->ScanThread, nullptr);
  {
    QFile file(QDir(ScanFolder).filePath(QStringLiteral("bon-lung.inp")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("S^Paine^1^2.50^1\r\nT^1^2.50\r\n");
  }
  ASSERT_TRUE(PumpUntil([&] { return printing.load(); }));
  const std::int64_t start = Clock.Now;
  const auto realStart = std::chrono::steady_clock::now();
  Clock.OnPump = [&] {
    // Twice the bound on both clocks.
    if (Clock.Now - start > 2 * TForm1::ExitScanOutsideReceiptWaitMs &&
        std::chrono::steady_clock::now() - realStart >
            std::chrono::milliseconds(2 * TForm1::ExitScanOutsideReceiptWaitMs))
      release = true;
  };
  QTimer::singleShot(0, form.get(), [&] { form->ExitApplication(); });
  EXPECT_EQ(ExecApplicationLoop(), 0);
  EXPECT_TRUE(release.load());
  EXPECT_TRUE(form->FExitReady);
  EXPECT_EQ(form->ScanThread, nullptr);
  ASSERT_NE(Devices.Last(), nullptr);
  EXPECT_EQ(Devices.Last()->Prints.size(), 1u);
  EXPECT_FALSE(form->GetDriverStarted());
  EXPECT_EQ(GeneralLogText().find("Scanarea bonurilor nu s-a oprit"), std::string::npos);
}

// Closing while the scan thread waits in a call that does not return and
// is in no receipt (as in a listing of a scan folder on a share that
// stopped answering): the program ends without it once it has stayed so a
// few seconds, and the event log says so. (A receipt in progress is still
// waited for, however long: ClosingWaitsForTheReceiptInProgress.)
TEST_F(ProcessingTest, ClosingEndsWithoutAScanThreadStuckOutsideAReceipt) {
  auto waits = std::make_shared<TStuckWaits>();
  CreateScanThread = [&](TCashRegisterLock* ALock, IFiscalDevicePtr ADevice, std::uint32_t AInterval,
                         const QString& AFolder, IHistorySinkPtr ALog,
                         IToastSinkPtr AToasts) -> std::unique_ptr<TFolderScanThread> {
    auto post = std::make_shared<scantest::TRecordingPostProcessor>(AFolder);
    return std::make_unique<TFolderScanThread>(ALock, ADevice, AInterval, AFolder, ALog,
                                               TFolderScanServices{post, AToasts, nullptr, waits});
  };
  auto form = CreateShownForm();
  Tasks.RunAll();
  Click(*form);
  ASSERT_NE(form->ScanThread, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return waits->Stuck.load(); }));
  TFolderScanThread* stuck = form->ScanThread;

  bool inReceiptSeen = false;
  Clock.OnPump = [&] { inReceiptSeen = inReceiptSeen || stuck->InReceipt(); };
  const std::int64_t start = Clock.Now;
  QTimer::singleShot(0, form.get(), [&] { form->ExitApplication(); });
  EXPECT_EQ(ExecApplicationLoop(), 0);
  EXPECT_TRUE(form->FExitReady);
  EXPECT_EQ(form->ScanThread, nullptr);
  EXPECT_FALSE(inReceiptSeen);
  // A few seconds, well within the ten a system gives a program it asks
  // to end.
  EXPECT_GE(Clock.Now - start, TForm1::ExitScanOutsideReceiptWaitMs);
  const std::string log = GeneralLogText();
  EXPECT_NE(log.find(" - Iesire aplicatie\r\nScanarea bonurilor nu s-a oprit (asteapta sistemul de fisiere, nu "
                     "un bon), iesire.\r\n"),
            std::string::npos)
      << log;
  // Left behind, the thread ends by itself once its call returns; nothing
  // of it was printed.
  waits->Release = true;
  TScanThreadHost::FreeAbandonedForTests();
  EXPECT_TRUE(Devices.Last() == nullptr || Devices.Last()->Prints.empty());
}

// Closing while the scan thread waits in a call that does not return after
// its receipt left the register (its answers written on a share that
// stopped answering): the program ends without it a few seconds later, the
// register's port closed for the next start, and the event log says that
// the next start ends the receipt. The receipt printed once.
TEST_F(ProcessingTest, ClosingEndsWithoutAScanThreadStuckAfterItsReceiptLeftTheRegister) {
  struct TStuckPost : scantest::TRecordingPostProcessor {
    using scantest::TRecordingPostProcessor::TRecordingPostProcessor;
    std::atomic<bool> Stuck{false};
    std::atomic<bool> Release{false};
    void PostProcess(const TTakenFileRef& AFile, const QString& AKey, const TReceiptOutcome& AOutcome,
                     TSentReceiptsJournal& AJournal, QString& ALastMoveRetryKey) override {
      Stuck = true;
      while (!Release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      scantest::TRecordingPostProcessor::PostProcess(AFile, AKey, AOutcome, AJournal, ALastMoveRetryKey);
    }
  };
  std::shared_ptr<TStuckPost> post;
  CreateScanThread = [&](TCashRegisterLock* ALock, IFiscalDevicePtr ADevice, std::uint32_t AInterval,
                         const QString& AFolder, IHistorySinkPtr ALog,
                         IToastSinkPtr AToasts) -> std::unique_ptr<TFolderScanThread> {
    post = std::make_shared<TStuckPost>(AFolder);
    return std::make_unique<TFolderScanThread>(ALock, ADevice, AInterval, AFolder, ALog,
                                               TFolderScanServices{post, AToasts});
  };
  auto form = CreateShownForm();
  Tasks.RunAll();
  Click(*form);
  ASSERT_NE(form->ScanThread, nullptr);
  {
    QFile file(QDir(ScanFolder).filePath(QStringLiteral("raspuns-blocat.inp")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("S^Paine^1^2.50^1\r\nT^1^2.50\r\n");
  }
  ASSERT_TRUE(PumpUntil([&] { return post && post->Stuck.load(); }));
  TFolderScanThread* stuck = form->ScanThread;
  ASSERT_TRUE(stuck->InReceipt());

  QTimer::singleShot(0, form.get(), [&] { form->ExitApplication(); });
  EXPECT_EQ(ExecApplicationLoop(), 0);
  EXPECT_TRUE(form->FExitReady);
  EXPECT_EQ(form->ScanThread, nullptr);
  const std::string log = GeneralLogText();
  EXPECT_NE(log.find(" - Iesire aplicatie\r\nScanarea bonurilor nu s-a oprit (asteapta sistemul de fisiere dupa "
                     "dialogul cu casa de marcat; bonul in curs se incheie la pornirea urmatoare, din lista "
                     "bonurilor trimise), iesire.\r\n"),
            std::string::npos)
      << log;
  ASSERT_NE(Devices.Last(), nullptr);
  EXPECT_EQ(Devices.Last()->Prints.size(), 1u);
  EXPECT_EQ(Devices.Last()->Calls().back(), "Disconnect");
  post->Release = true;
  TScanThreadHost::FreeAbandonedForTests();
  EXPECT_EQ(Devices.Last()->Prints.size(), 1u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
