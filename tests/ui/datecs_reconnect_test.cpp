// The main window with the program's Datecs device object on the Datecs
// emulator, over a pseudo-terminal and over loopback TCP: a device silent
// while the window connects at start, then answering, is connected again
// while processing is on, and a receipt dropped meanwhile prints once,
// without a restart.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "app/foundation/u_settings.h"
#include "tests/support/datecs_emulator.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::DatecsFault;
using testsupport::DatecsTransport;

constexpr int kWaitMs = 60000;

// Two sales and their cash payment.
const std::string kReceipt = "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nP^1^1250\r\n";

class DatecsReconnectTest : public MainWindowTest, public ::testing::WithParamInterface<DatecsTransport> {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    UseRealDatecsOverTcp(Emulator.tcpPort());
    if (GetParam() == DatecsTransport::Serial) {
      SetSetting(QStringLiteral("ConnectionType"), QStringLiteral("serial"));
      SetSetting(QStringLiteral("SerialComPort"), QString::fromStdString(Emulator.portPath()));
      SetSetting(QStringLiteral("SerialComSpeed"), QStringLiteral("115200"));
    }
    SetSetting(QStringLiteral("ScanFolder"), QString::fromStdString(Scan.path().string()));
  }
  void TearDown() override {
    Emulator.clearFaults();
    MainWindowTest::TearDown();
  }

  static bool WaitFor(const std::function<bool()>& ACondition) { return QTest::qWaitFor(ACondition, kWaitMs); }

  // Whether some line of the history holds AText.
  static bool HistoryHolds(const TForm1& AForm, const QString& AText) {
    for (int row = 0; row < AForm.ListBoxMainLog->count(); ++row) {
      const auto* label = AForm.ListBoxMainLog->itemWidget(AForm.ListBoxMainLog->item(row))
                              ->findChild<QLabel*>(QStringLiteral("HistoryMessage"));
      if (label && label->text().contains(AText)) return true;
    }
    return false;
  }

  testsupport::DatecsEmulator Emulator;
  testsupport::TempDir Scan;
};

TEST_P(DatecsReconnectTest, ADeviceSilentAtStartIsConnectedAgainAndTheHeldReceiptPrintsOnce) {
  Emulator.setFault(DatecsFault::Silence, -1);
  auto form = CreateShownForm();
  ASSERT_TRUE(WaitFor([&] { return HistoryHolds(*form, QStringLiteral("Conectarea la casa de marcat a eșuat: ")); }));
  ASSERT_TRUE(WaitFor([&] { return !form->DeviceConnecting(); }));
  EXPECT_FALSE(form->DeviceConnected());
  EXPECT_TRUE(form->FWeAreInError);
  EXPECT_TRUE(form->TimerReconnect->isActive());

  // Processing on, a receipt dropped: held while the device is not connected.
  form->ButtonStartStopDriverClick();
  ASSERT_TRUE(form->GetDriverStarted());
  TFolderScanThread* thread = form->ScanThread;
  const fs::path file = Scan.path() / "bon.txt";
  testsupport::WriteFileBytes(file, kReceipt);
  ASSERT_TRUE(WaitFor([&] {
    return HistoryHolds(*form, QStringLiteral("contoarele casei de marcat nu pot fi citite. Se reincearca."));
  }));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(Emulator.executions(48), 0);

  // The device answers; the reconnect timer's next turn connects it.
  Emulator.clearFaults();
  form->TimerReconnectTimer();
  ASSERT_TRUE(WaitFor([&] { return form->DeviceConnected(); }));
  EXPECT_FALSE(form->TimerReconnect->isActive());
  EXPECT_TRUE(form->TimerRefreshStatus->isActive());
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Scan.path() / "BonOK" / "bon.txt"); }));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Emulator.executions(48), 1);
  EXPECT_EQ(Emulator.executions(56), 1);
  EXPECT_FALSE(fs::exists(Scan.path() / "BonERR" / "bon.txt"));
  EXPECT_EQ(form->ScanThread, thread);  // never restarted
  EXPECT_TRUE(RestartWaits.empty());

  // Everything stopped before the window goes.
  form->TimerRefreshStatus->stop();
  ASSERT_TRUE(WaitFor([&] { return !form->StatusRefreshRunning(); }));
  form->ButtonStartStopDriverClick();
  ASSERT_TRUE(WaitFor([&] { return form->ScanThread == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(BothTransports, DatecsReconnectTest,
                         ::testing::Values(DatecsTransport::Serial, DatecsTransport::Tcp),
                         [](const ::testing::TestParamInfo<DatecsTransport>& AInfo) {
                           return std::string(AInfo.param == DatecsTransport::Serial ? "Serial" : "Tcp");
                         });

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
