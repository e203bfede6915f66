// Every start of receipt processing obeys the same conditions as the
// menus' start: no connection set, the connection page open or a
// connection test running refuse it. The local HTTP API's start is answered
// 409 with the menus' reason and starts nothing; the automatic restart of a
// scan thread that ended by itself waits while the connection is edited or
// tested and comes by itself once that is over, on the device the window
// then uses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/foundation/u_settings.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/http_loopback_client.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

const QString kOffText = QStringLiteral("Printare este oprită! \r\nStart procesare");
const QString kOnText = QStringLiteral("Printare este pornită\r\nStop procesare");
// The menus' reasons for refusing a start.
const QString kNoConnection = QStringLiteral(
    "Conexiunea cu casa de marcat nu este configurată. Configurați și salvați conexiunea, apoi "
    "porniți procesarea bonurilor.");
const QString kEditing = QStringLiteral(
    "Conexiunea cu casa de marcat este în curs de editare. Salvați-o sau reveniți la pagina "
    "Acasă, apoi porniți procesarea bonurilor.");
const QString kRestarted =
    QStringLiteral("Procesarea bonurilor a fost repornită după editarea conexiunii cu casa de marcat.");

int CountLines(const TForm1& AForm, const QString& AText) {
  int n = 0;
  QListWidget* list = AForm.ListBoxMainLog;
  for (int row = 0; row < list->count(); ++row) {
    auto* label = list->itemWidget(list->item(row))->findChild<QLabel*>(QStringLiteral("HistoryMessage"));
    n += label && label->text() == AText ? 1 : 0;
  }
  return n;
}

class ProcessingStartConditionsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ConfigureConnection(true);
    SetSetting(QStringLiteral("ScanFolder"), QString::fromStdString(Scan.path().string()));
    // The program's scan thread; the device each one is given is kept.
    CreateScanThread = [this](TCashRegisterLock* ALock, IFiscalDevicePtr ADevice, std::uint32_t AInterval,
                              const QString& AFolder, IHistorySinkPtr ALog,
                              IToastSinkPtr AToasts) -> std::unique_ptr<TFolderScanThread> {
      ThreadDevices.push_back(ADevice);
      return DefaultScanThreadFactory()(ALock, ADevice, AInterval, AFolder, ALog, AToasts);
    };
  }


  static void ExpectOff(const TForm1& AForm) {
    EXPECT_FALSE(AForm.GetDriverStarted());
    EXPECT_EQ(AForm.ScanThread, nullptr);
    EXPECT_EQ(AForm.ButtonStartStopDriver->text(), kOffText);
  }

  static void Stop(TForm1& AForm) {
    TFolderScanThread* thread = AForm.ScanThread;
    AForm.ButtonStartStopDriverClick();
    EXPECT_TRUE(PumpUntil([&] { return AForm.ScanThread != thread; }));
  }

  testsupport::TempDir Scan;
  std::vector<IFiscalDevicePtr> ThreadDevices;
};

// "/api/v1/processing/start" without a connection, with the connection page
// open or during a connection test: 409 "PROCESSING_NOT_CHANGED" with the
// reason the menus give, processing stays off and no thread is made (the
// caller is told; the window shows no toast). Once the page is left or the
// test is done, the same request starts processing on the device the
// window then uses.
TEST_F(ProcessingStartConditionsTest, TheApiStartIsRefusedWithTheMenusReasonUntilAStartIsAllowed) {
  enum class TWhile { NoConnection, EditorOpen, TestRunning };
  struct TCase {
    const char* Name;
    TWhile While;
    QString Reason;
  };
  const std::vector<TCase> cases = {
      {"no connection", TWhile::NoConnection, kNoConnection},
      {"connection page open", TWhile::EditorOpen, kEditing},
      {"connection test running", TWhile::TestRunning, kEditing},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ConfigureConnection(c.While != TWhile::NoConnection);
    UseTheApi();
    ThreadDevices.clear();
    Toasts->Toasts.clear();
    auto form = CreateShownForm();
    Tasks.RunAll();
    ASSERT_NE(form->HttpApi(), nullptr);
    ASSERT_TRUE(form->HttpApi()->IsActive());
    const IFiscalDevicePtr first = form->FFiscalDevice;
    if (c.While != TWhile::NoConnection) {
      ASSERT_EQ(form->ActivePage(), form->TabMain);
      QTest::mouseClick(form->ButtonEditareConexiune, Qt::LeftButton);
    }
    ASSERT_EQ(form->ActivePage(), form->TabConfigureConnection);
    if (c.While == TWhile::TestRunning) {
      // The stored connection tested again: a new device object.
      QTest::mouseClick(form->Button2, Qt::LeftButton);
      ASSERT_TRUE(form->ConnectionTestRunning());
    }

    const testsupport::THttpAnswer refused = Api("POST", "/api/v1/processing/start");
    EXPECT_EQ(refused.Status, 409) << refused.Raw;
    const QJsonObject body = JsonOf(refused);
    EXPECT_EQ(body.value(QStringLiteral("ok")).toBool(true), false) << refused.Body;
    const QJsonObject error = body.value(QStringLiteral("error")).toObject();
    EXPECT_EQ(error.value(QStringLiteral("code")).toString(), QStringLiteral("PROCESSING_NOT_CHANGED"));
    EXPECT_EQ(error.value(QStringLiteral("message")).toString(), c.Reason);
    ExpectOff(*form);
    EXPECT_TRUE(ThreadDevices.empty());
    EXPECT_TRUE(Toasts->Toasts.empty());
    EXPECT_EQ(Api("GET", "/api/v1/processing").Body, R"({"ok":true,"processing":"stopped"})");
    if (c.While == TWhile::NoConnection) continue;

    // Allowed again: the page left, or the test done (which saves the
    // tested connection and goes back to the main page).
    if (c.While == TWhile::TestRunning) {
      Tasks.RunAll();
      ASSERT_FALSE(form->ConnectionTestRunning());
    } else {
      ClickNavigationItem(*form, form->MVItemHome);
    }
    ASSERT_EQ(form->ActivePage(), form->TabMain);
    const testsupport::THttpAnswer accepted = Api("POST", "/api/v1/processing/start");
    EXPECT_EQ(accepted.Status, 200) << accepted.Raw;
    EXPECT_EQ(accepted.Body, R"({"ok":true,"processing":"started"})");
    EXPECT_TRUE(form->GetDriverStarted());
    EXPECT_EQ(form->ButtonStartStopDriver->text(), kOnText);
    ASSERT_EQ(ThreadDevices.size(), 1u);
    EXPECT_EQ(ThreadDevices[0], form->FFiscalDevice);
    if (c.While == TWhile::TestRunning) {
      EXPECT_NE(form->FFiscalDevice, first);
      EXPECT_EQ(form->FFiscalDevice, Devices.Last());
    } else {
      EXPECT_EQ(form->FFiscalDevice, first);
    }
    Stop(*form);
  }
}

// A scan thread that ends by itself while the connection page is opened or
// a connection test starts (during the wait before the restart): the
// restart waits, processing shown off; it comes by itself once the page is
// left or the test has brought the window back to the main page, once,
// on the device the window uses then (the saved one after a good test, the
// old one after a failed test).
TEST_F(ProcessingStartConditionsTest, TheAutomaticRestartWaitsForTheConnectionEditAndThenComesByItself) {
  struct TCase {
    const char* Name;
    bool Test;
    bool TestFails;
  };
  const std::vector<TCase> cases = {
      {"connection page open", false, false},
      {"connection test saved", true, false},
      {"connection test failed", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Devices.Prepare = nullptr;
    ThreadDevices.clear();
    RestartWaits.clear();
    auto form = CreateShownForm();
    Tasks.RunAll();
    const IFiscalDevicePtr first = form->FFiscalDevice;
    ASSERT_NE(first, nullptr);
    form->ButtonStartStopDriverClick();
    TFolderScanThread* thread = form->ScanThread;
    ASSERT_NE(thread, nullptr);

    // During the wait processing is off and the connection can be edited.
    OnRestartWait = [&] {
      QTest::mouseClick(form->ButtonEditareConexiune, Qt::LeftButton);
      if (!c.Test) return;
      if (c.TestFails)
        Devices.Prepare = [](TUiFakeDevice& ADevice) {
          ADevice.TestResult = TFiscalOperationResult::Fail(QStringLiteral("TestConnection"), QString(),
                                                            QStringLiteral("Parola incorecta"));
        };
      QTest::mouseClick(form->Button2, Qt::LeftButton);
    };
    thread->Terminate();  // not through the window: an end of its own
    ASSERT_TRUE(PumpUntil([&] { return !RestartWaits.empty(); }));
    OnRestartWait = nullptr;
    QCoreApplication::processEvents();
    EXPECT_EQ(RestartWaits, std::vector<int>{2000});
    ExpectOff(*form);
    EXPECT_TRUE(form->AutomaticRestartWaiting());
    EXPECT_EQ(form->ActivePage(), form->TabConfigureConnection);
    EXPECT_EQ(ThreadDevices.size(), 1u);

    if (c.Test) {
      ASSERT_TRUE(form->ConnectionTestRunning());
      Tasks.RunAll();
      ASSERT_FALSE(form->ConnectionTestRunning());
    }
    if (!c.Test || c.TestFails) {
      // Still on the connection page: still waiting.
      QCoreApplication::processEvents();
      EXPECT_EQ(form->ActivePage(), form->TabConfigureConnection);
      ExpectOff(*form);
      EXPECT_EQ(ThreadDevices.size(), 1u);
      ClickNavigationItem(*form, form->MVItemHome);
    }
    EXPECT_EQ(form->ActivePage(), form->TabMain);
    EXPECT_TRUE(form->GetDriverStarted());
    EXPECT_EQ(form->ButtonStartStopDriver->text(), kOnText);
    ASSERT_NE(form->ScanThread, nullptr);
    EXPECT_FALSE(form->AutomaticRestartWaiting());
    ASSERT_EQ(ThreadDevices.size(), 2u);
    EXPECT_EQ(ThreadDevices[1], form->FFiscalDevice);
    EXPECT_EQ(form->FFiscalDevice == first, !c.Test || c.TestFails);
    EXPECT_EQ(CountLines(*form, kRestarted), 1);
    EXPECT_EQ(RestartWaits.size(), 1u);
    Stop(*form);
    EXPECT_EQ(RestartWaits.size(), 1u);
  }
}

// A stop asked through the API while the restart waits: processing stays
// off when the connection page is left, for the rest of the run.
TEST_F(ProcessingStartConditionsTest, AStopThroughTheApiWhileTheRestartWaitsKeepsProcessingOff) {
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
  auto form = CreateShownForm();
  Tasks.RunAll();
  ASSERT_TRUE(HttpApi->Control);
  form->ButtonStartStopDriverClick();
  TFolderScanThread* thread = form->ScanThread;
  ASSERT_NE(thread, nullptr);
  OnRestartWait = [&] { QTest::mouseClick(form->ButtonEditareConexiune, Qt::LeftButton); };
  thread->Terminate();
  ASSERT_TRUE(PumpUntil([&] { return !RestartWaits.empty(); }));
  OnRestartWait = nullptr;
  ASSERT_TRUE(form->AutomaticRestartWaiting());

  QString refusal = QStringLiteral("x");
  HttpApi->Control(false, refusal);
  EXPECT_EQ(refusal, QString());
  EXPECT_FALSE(form->AutomaticRestartWaiting());
  ClickNavigationItem(*form, form->MVItemHome);
  ASSERT_EQ(form->ActivePage(), form->TabMain);
  QCoreApplication::processEvents();
  ExpectOff(*form);
  EXPECT_EQ(ThreadDevices.size(), 1u);
  EXPECT_EQ(CountLines(*form, kRestarted), 0);
  EXPECT_TRUE(form->DriverStoppedManualy);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
