// The close query and the closing sequence.
#include <gtest/gtest.h>

#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/foundation/u_settings.h"
#include "app/ui/close_signals.h"
#include "app/ui/tray_helper.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

class ClosingTest : public MainWindowTest {
 protected:
  // Runs the event loop with ARequest queued as its first call; returns
  // the loop's result.
  static int RunLoop(const std::function<void()>& ARequest) {
    QTimer::singleShot(0, ARequest);
    return ExecApplicationLoop();
  }
  void TearDown() override {
    // The closing sequence keeps the lock it obtained; give it back.
    while (!LockFreeForOthers()) Lock.Release();
    MainWindowTest::TearDown();
  }
};

TEST_F(ClosingTest, SequenceInOrder) {
  auto form = CreateShownForm();
  const int before = DeviceAccessSuspendCount();
  // One pump round while a Z pass is still running, looking at what the
  // earlier steps left.
  form->FWeAreCheckingForNewZReports = true;
  bool looked = false;
  Clock.OnPump = [&] {
    if (looked) return;
    looked = true;
    EXPECT_TRUE(form->FExitRequested);
    EXPECT_FALSE(form->FExitReady);
    EXPECT_EQ(DeviceAccessSuspendCount(), before + 1);
    EXPECT_FALSE(form->TimerRefreshStatus->isActive());
    EXPECT_FALSE(form->Timer_Check_Documents->isActive());
    EXPECT_FALSE(form->TimerVornakOnline->isActive());
    EXPECT_TRUE(form->BusyRect->isVisible());
    EXPECT_EQ(form->BusyLabel->text(),
              QStringLiteral("Se asteapta operatiile in curs cu casa de marcat..."));
    EXPECT_FALSE(form->BusyCancel->isVisible());
    form->FWeAreCheckingForNewZReports = false;
  };
  EXPECT_EQ(RunLoop([&] { form->close(); }), 0);
  EXPECT_TRUE(looked);
  EXPECT_TRUE(form->FExitReady);
  EXPECT_FALSE(form->isVisible());
  // Never lowered again; the lock stays with the closing thread.
  EXPECT_EQ(DeviceAccessSuspendCount(), before + 1);
  EXPECT_FALSE(LockFreeForOthers());
  EXPECT_EQ(GeneralLogText().find("Operatii in fundal neterminate"), std::string::npos);
}

// A reconnection still waiting for the device lock when the window closes
// (the scan thread held it) gives up once the closing sequence has the lock
// for good: it neither reaches the device nor waits for ever (the program
// would never end), and its end changes nothing in the closed window.
TEST_F(ClosingTest, AReconnectionWaitingForTheDeviceAtExitGivesUp) {
  const testsupport::TempDir scan;
  auto form = CreateFormWhoseConnectionFails(scan);
  ASSERT_TRUE(form->TimerReconnect->isActive());
  const auto device = Devices.Last();
  form->ButtonStartStopDriverClick();
  ASSERT_TRUE(form->GetDriverStarted());
  form->TimerReconnectTimer();
  ASSERT_EQ(Tasks.Pending(), 1u);  // the retry, not yet running

  EXPECT_EQ(RunLoop([&] { form->close(); }), 0);
  ASSERT_TRUE(form->FExitReady);
  ASSERT_FALSE(LockFreeForOthers());

  // The retry's turn comes on a worker thread.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([this, done] {
    Tasks.RunAll();
    done->set_value();
  }).detach();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(device->CallCount("Connect"), 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->DeviceConnecting());
  EXPECT_FALSE(form->TimerReconnect->isActive());
  EXPECT_FALSE(form->TimerRefreshStatus->isActive());
}

TEST_F(ClosingTest, OverlayWithoutBackgroundWork) {
  auto form = CreateShownForm();
  const int before = DeviceAccessSuspendCount();
  EXPECT_EQ(RunLoop([&] { form->close(); }), 0);
  EXPECT_EQ(Clock.Pumps, 0);
  // The window is closed now; the overlay is still raised on it.
  EXPECT_TRUE(form->BusyRect->isVisibleTo(form.get()));
  EXPECT_EQ(form->BusyLabel->text(), QStringLiteral("Se finalizeaza operatiile cu casa de marcat..."));
  EXPECT_FALSE(form->BusyCancel->isVisible());
  EXPECT_TRUE(form->FExitReady);
  EXPECT_EQ(DeviceAccessSuspendCount(), before + 1);
}

TEST_F(ClosingTest, SecondRequestDuringClosingIsIgnored) {
  auto form = CreateShownForm();
  const int before = DeviceAccessSuspendCount();
  form->FInterfaceReportRunning = true;
  int rounds = 0;
  Clock.OnPump = [&] {
    if (++rounds == 1) {
      form->close();
      form->ExitApplication();
      form->Tray->MenuCommand(1002);
      EXPECT_FALSE(form->FExitReady);
      form->FInterfaceReportRunning = false;
    }
  };
  EXPECT_EQ(RunLoop([&] { form->close(); }), 0);
  EXPECT_TRUE(form->FExitReady);
  EXPECT_EQ(DeviceAccessSuspendCount(), before + 1);
}

TEST_F(ClosingTest, ExitMenuEntryRunsTheSequence) {
  auto form = CreateShownForm();
  const int before = DeviceAccessSuspendCount();
  EXPECT_EQ(RunLoop([&] { form->Tray->MenuCommand(1002); }), 0);
  EXPECT_TRUE(form->FExitReady);
  EXPECT_EQ(DeviceAccessSuspendCount(), before + 1);
}

// Without a notification area the title strip offers the icon's menu, and
// its exit entry ends the program through the closing sequence.
TEST_F(ClosingTest, WithoutANotificationAreaTheWindowsMenuEndsTheProgram) {
  for (const bool available : {true, false}) {
    SCOPED_TRACE(available ? "notification area" : "none");
    TrayAvailable = available;
    auto form = CreateShownForm();
    EXPECT_EQ(form->WindowMenuButton->isVisible(), !available);
    EXPECT_EQ(form->CloseApplicationButton->toolTip(), available ? QStringLiteral("Ascunde în zona de notificare")
                                                                 : QStringLiteral("Minimizează fereastra"));
    if (available) continue;
    EXPECT_EQ(form->WindowMenuButton->menu(), form->WindowMenu);
    emit form->WindowMenu->aboutToShow();
    QStringList texts;
    QAction* exit = nullptr;
    for (QAction* action : form->WindowMenu->actions()) {
      texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
      if (action->text() == QStringLiteral("Ieșire Vornak")) exit = action;
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Deschide Vornak"), QStringLiteral("-"),
                                  QStringLiteral("Pornește procesarea bonurilor"), QStringLiteral("-"),
                                  QStringLiteral("Ieșire Vornak")}));
    ASSERT_NE(exit, nullptr);
    ASSERT_NE(form->WindowMenu->defaultAction(), nullptr);
    EXPECT_EQ(form->WindowMenu->defaultAction()->text(), QStringLiteral("Deschide Vornak"));

    // The × minimises; "Deschide Vornak" brings the window back.
    QTest::mouseClick(form->CloseApplicationButton, Qt::LeftButton);
    EXPECT_TRUE(form->isMinimized());
    form->WindowMenu->actions().front()->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(form->FExitRequested);

    const int before = DeviceAccessSuspendCount();
    EXPECT_EQ(RunLoop([&] { exit->trigger(); }), 0);
    EXPECT_TRUE(form->FExitReady);
    EXPECT_EQ(DeviceAccessSuspendCount(), before + 1);
  }
}

TEST_F(ClosingTest, BackgroundWorkOutlastingThirtySecondsIsLogged) {
  auto form = CreateShownForm();
  form->FWeAreCheckingIfWeNeedToSendXML = true;
  Clock.Step = 1000;
  const std::int64_t start = Clock.Now;
  EXPECT_EQ(RunLoop([&] { form->close(); }), 0);
  EXPECT_TRUE(form->FExitReady);
  EXPECT_GE(Clock.Now - start, 30000);
  EXPECT_LE(Clock.Now - start, 31000);
  const std::string log = GeneralLogText();
  EXPECT_NE(log.find(" - Iesire aplicatie\r\nOperatii in fundal neterminate dupa 30 s "
                     "(Z/XML/raport/EJ), iesire.\r\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(LockFreeForOthers());
}

TEST_F(ClosingTest, LockHeldElsewhereIsGivenUpAfterTenSeconds) {
  auto form = CreateShownForm();
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    Lock.Acquire();
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Lock.Release();
  });
  while (!held) std::this_thread::yield();
  Clock.Step = 1000;
  const std::int64_t start = Clock.Now;
  EXPECT_EQ(RunLoop([&] { form->close(); }), 0);
  EXPECT_TRUE(form->FExitReady);
  EXPECT_GE(Clock.Now - start, 10000);
  EXPECT_LE(Clock.Now - start, 11000);
  release = true;
  holder.join();
  const std::string log = GeneralLogText();
  EXPECT_NE(log.find(" - Iesire aplicatie\r\nCasa de marcat inca ocupata dupa asteptare (FCrit), "
                     "iesire.\r\n"),
            std::string::npos)
      << log;
}

// A dialog closed while the main window sits hidden leaves the loop
// running: only the closing sequence ends it.
TEST_F(ClosingTest, ClosingADialogWhileHiddenKeepsTheLoop) {
  auto form = CreateShownForm();
  form->Tray->ToTray();
  ASSERT_FALSE(form->isVisible());
  QDialog dialog;
  const int result = RunLoop([&] {
    dialog.show();
    QTimer::singleShot(0, [&] {
      dialog.close();
      QTimer::singleShot(0, [] { QCoreApplication::exit(42); });
    });
  });
  EXPECT_EQ(result, 42);
  EXPECT_FALSE(form->FExitRequested);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

// SIGTERM as the system's close command: the close query and the closing
// sequence run on the main thread; one more during closing changes nothing.
TEST_F(ClosingTest, SigtermRunsTheClosingSequence) {
  auto form = CreateShownForm();
  InstallCloseSignals(form.get());
  const int before = DeviceAccessSuspendCount();
  form->FWeAreCheckingForNewZReports = true;
  int rounds = 0;
  Clock.OnPump = [&] {
    if (++rounds == 1) {
      EXPECT_TRUE(form->FExitRequested);
      ::raise(SIGTERM);
    }
    if (rounds == 3) form->FWeAreCheckingForNewZReports = false;
  };
  EXPECT_EQ(RunLoop([] { ::raise(SIGTERM); }), 0);
  RemoveCloseSignals();
  EXPECT_GE(rounds, 3);
  EXPECT_TRUE(form->FExitReady);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(DeviceAccessSuspendCount(), before + 1);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
