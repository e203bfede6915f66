// The document timer's Z pass with the Celdra device object, the built
// driver library and the emulated device on a pseudo-terminal: the signed
// file of the new Z report lands in "DailyXML", the Z is recorded in
// "settings.ini" and the history says so.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "app/foundation/u_settings.h"
#include "app/services/email/u_email_report_settings.h"
#include "app/ui/main_window.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/support/celdra_journal.h"
#include "tests/support/qt_text.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::World;

std::string ReadAll(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CeldraAutomationTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    UseThreadPool = true;
    UseRealDevices = true;
    World().serial.withDevice([](testsupport::CeldraDevice& d) {
      d.clearFrames();
      d.state() = testsupport::CeldraDeviceState();
      d.setPingStatus('@');
      d.state().lastZNumber = 120;
      d.state().signedFiles[120] = testsupport::SignedFileContent(120);
    });
    *World().serialModel = testsupport::CeldraRegisterModel();
    ComPorts = {QString::fromStdString(World().serial.portPath())};
    // No recipients at all.
    TEmailReportManager::FinalizeManager();
    {
      TEmailReportItemsAccess items = EmailReportItems();
      items->clear();
    }
    EmailReportManager().Save();
  }
};

TEST_F(CeldraAutomationTest, NewZReportIsCachedRecordedAndShown) {
  ClearEventStore();
  ConfigureConnection(false);
  SetSetting(QStringLiteral("ConnectionType"), QStringLiteral("serial"));
  SetSetting(QStringLiteral("SerialComPort"), QString::fromStdString(World().serial.portPath()));
  SetSetting(QStringLiteral("SerialComSpeed"), QStringLiteral("115200"));
  SetSetting(QStringLiteral("LastProcessedZ_CD00012345"), QStringLiteral("-1"));
  const auto cached = UiWorld().ProgramFolder / "DailyXML" / "CD00012345_Z0120.p7b";
  std::filesystem::remove(cached);

  // The program's automation services (the fixture's leave out only the
  // validator's update).
  auto form = std::make_unique<TForm1>(Services());
  form->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->FWeAreInError; }, 60000));
  ASSERT_EQ(GetSetting(QStringLiteral("LastKnownSerialNumber")), QStringLiteral("CD00012345"));
  // The status read tells whether a Z report is pending.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->FLastStatusRead; }, 60000));
  // The pass is started by hand rather than after the timer's 30 s.
  form->Timer_Check_Documents->stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->StatusRefreshRunning(); }, 60000));
  form->Timer_Check_DocumentsTimer();
  ASSERT_TRUE(form->FWeAreCheckingForNewZReports);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->FWeAreCheckingForNewZReports; }, 60000));

  // The emulator's signed block of Z 120, as the driver library saves it.
  EXPECT_EQ(ReadAll(cached), testsupport::SignedFileAsSaved(testsupport::SignedFileContent(120)));
  EXPECT_FALSE(std::filesystem::exists(cached.string() + ".tmp"));
  EXPECT_EQ(GetSetting(QStringLiteral("LastProcessedZ_CD00012345")), QStringLiteral("120"));
  EXPECT_NE(ReadAll(SettingsFilePath().toStdString()).find("LastProcessedZ_CD00012345=120"), std::string::npos);
  QStringList messages;
  for (int row = 0; row < form->ListBoxMainLog->count(); ++row)
    messages << form->ListBoxMainLog->itemWidget(form->ListBoxMainLog->item(row))
                    ->findChild<QLabel*>(QStringLiteral("HistoryMessage"))
                    ->text();
  EXPECT_TRUE(messages.contains(testsupport::U("Email system: Extragere raport și XML pentru Z-ul 120")))
      << messages.join(QLatin1Char('\n')).toStdString();
  form->TimerRefreshStatus->stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->StatusRefreshRunning(); }, 60000));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
