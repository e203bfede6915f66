// The main window with the program's Datecs device objects on two Datecs
// emulators over loopback TCP, two registers with their own serial numbers:
// the register the window shows after a connection is saved is the one the
// receipts print on. A start by the sales program (the local HTTP API)
// during the connection test is refused; processing that already runs when
// the editor opens (no start path leads there any more; the window still
// guards against it) goes on with the second register once it is saved.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/foundation/u_settings.h"
#include "app/services/intake/sent_receipts_journal.h"
#include "tests/support/datecs_emulator.h"
#include "tests/support/http_loopback_client.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;

constexpr int kWaitMs = 60000;

// Two sales and their cash payment.
const std::string kReceipt = "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nP^1^1250\r\n";

const QString kFirstSerial = QStringLiteral("DT000417");
const QString kSecondSerial = QStringLiteral("DT888888");

class DatecsRegisterChangeTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    UseRealDatecsOverTcp(First.tcpPort());
    First.withDevice([](auto& d) { d.state().serialNumber = kFirstSerial; });
    Second.withDevice([](auto& d) { d.state().serialNumber = kSecondSerial; });
    SetSetting(QStringLiteral("ScanFolder"), QString::fromStdString(Scan.path().string()));
    SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
    fs::remove(UiWorld().ProgramFolder / "bonuri_trimise.txt");
  }

  static bool WaitFor(const std::function<bool()>& ACondition) { return QTest::qWaitFor(ACondition, kWaitMs); }

  // The window connected to the first register, showing it, with
  // processing running and then the editor open.
  std::unique_ptr<TForm1> OpenTheEditorWhileProcessingRuns() {
    auto form = CreateShownForm();
    EXPECT_TRUE(WaitFor([&] { return form->DeviceConnected() && form->LabelSerialNumber->text().contains(kFirstSerial); }));
    form->ButtonStartStopDriverClick();
    EXPECT_TRUE(form->GetDriverStarted());
    form->ShowConnectionEditor();
    EXPECT_EQ(form->ActivePage(), form->TabConfigureConnection);
    return form;
  }

  // The second register chosen in the editor and its test started.
  void TestTheSecondRegister(TForm1& AForm) {
    AForm.ComboBox1->setCurrentIndex(1);
    AForm.IpEdit->setText(QStringLiteral("127.0.0.1"));
    AForm.PortEdit->setText(QString::number(Second.tcpPort()));
    QTest::mouseClick(AForm.Button2, Qt::LeftButton);
  }

  // The second register chosen and saved in the editor; true once the
  // window shows it and processing runs again.
  bool SaveTheSecondRegister(TForm1& AForm) {
    TestTheSecondRegister(AForm);
    return WaitFor([&] {
      return !AForm.ConnectionTestRunning() && !AForm.ProcessingRestartPending() && AForm.ScanThread != nullptr &&
             AForm.DeviceConnected() && AForm.LabelSerialNumber->text().contains(kSecondSerial);
    });
  }

  void StopProcessing(TForm1& AForm) {
    AForm.TimerRefreshStatus->stop();
    ASSERT_TRUE(WaitFor([&] { return !AForm.StatusRefreshRunning(); }));
    AForm.ButtonStartStopDriverClick();
    ASSERT_TRUE(WaitFor([&] { return AForm.ScanThread == nullptr; }));
  }

  std::string Answer(const char* AName) const { return testsupport::ReadFileBytes(Scan.path() / "BonANSWER" / AName); }


  testsupport::DatecsEmulator First;
  testsupport::DatecsEmulator Second;
  testsupport::TempDir Scan;
};

// A start by the sales program that lands inside the connection test of the
// second register (the test waits for the device lock, held meanwhile) is
// refused with the reason: it would take the first register, about to be
// replaced. Once saved, the window, the settings and "/api/v1/device" name
// the second register, and the next start prints there.
TEST_F(DatecsRegisterChangeTest, AnApiStartDuringTheConnectionTestIsRefusedAndTheNextStartPrintsOnTheSavedRegister) {
  UseTheApi();
  auto form = CreateShownForm();
  ASSERT_TRUE(WaitFor([&] { return form->DeviceConnected() && form->LabelSerialNumber->text().contains(kFirstSerial); }));
  ASSERT_NE(form->HttpApi(), nullptr);
  ASSERT_TRUE(form->HttpApi()->IsActive());
  QTest::mouseClick(form->ButtonEditareConexiune, Qt::LeftButton);
  ASSERT_EQ(form->ActivePage(), form->TabConfigureConnection);
  form->TimerRefreshStatus->stop();
  ASSERT_TRUE(WaitFor([&] { return !form->StatusRefreshRunning(); }));
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    Lock.Acquire();
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Lock.Release();
  });
  ASSERT_TRUE(WaitFor([&] { return held.load(); }));
  TestTheSecondRegister(*form);
  const bool testRunning = form->ConnectionTestRunning();
  const testsupport::THttpAnswer refused = Api("POST", "/api/v1/processing/start");
  release = true;
  holder.join();
  ASSERT_TRUE(testRunning);
  EXPECT_EQ(refused.Status, 409) << refused.Raw;
  const QJsonObject error = JsonOf(refused).value(QStringLiteral("error")).toObject();
  EXPECT_EQ(error.value(QStringLiteral("code")).toString(), QStringLiteral("PROCESSING_NOT_CHANGED"));
  EXPECT_EQ(error.value(QStringLiteral("message")).toString(),
            QStringLiteral("Conexiunea cu casa de marcat este în curs de editare. Salvați-o sau reveniți la "
                           "pagina Acasă, apoi porniți procesarea bonurilor."));

  // Saved and shown; processing still off.
  ASSERT_TRUE(WaitFor([&] {
    return !form->ConnectionTestRunning() && form->DeviceConnected() &&
           form->LabelSerialNumber->text().contains(kSecondSerial);
  }));
  EXPECT_FALSE(form->GetDriverStarted());
  EXPECT_EQ(form->ScanThread, nullptr);
  EXPECT_EQ(form->ActivePage(), form->TabMain);
  EXPECT_EQ(GetSetting(QStringLiteral("TCPPort")), QString::number(Second.tcpPort()));
  QString apiSerial;
  ASSERT_TRUE(WaitFor([&] {
    apiSerial = JsonOf(Api("GET", "/api/v1/device"))
                    .value(QStringLiteral("device")).toObject()
                    .value(QStringLiteral("serial_number")).toString();
    return apiSerial == kSecondSerial;
  })) << apiSerial.toStdString();

  const testsupport::THttpAnswer accepted = Api("POST", "/api/v1/processing/start");
  EXPECT_EQ(accepted.Status, 200) << accepted.Raw;
  EXPECT_EQ(accepted.Body, R"({"ok":true,"processing":"started"})");
  ASSERT_TRUE(form->GetDriverStarted());
  testsupport::WriteFileBytes(Scan.path() / "bon.txt", kReceipt);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Scan.path() / "BonOK" / "bon.txt"); }));
  EXPECT_EQ(Second.executions(48), 1);
  EXPECT_EQ(Second.executions(56), 1);
  EXPECT_EQ(First.executions(48), 0);
  EXPECT_EQ(First.executions(56), 0);
  const std::string answer = Answer("bon.txt");
  EXPECT_NE(answer.find("DeviceSerial=DT888888\r\n"), std::string::npos) << answer;
  StopProcessing(*form);
}

// After the save the window shows the second register,
// and the next receipt prints there, answered with its serial number.
TEST_F(DatecsRegisterChangeTest, TheNextReceiptPrintsOnTheRegisterSavedWhileProcessingRuns) {
  auto form = OpenTheEditorWhileProcessingRuns();
  ASSERT_TRUE(SaveTheSecondRegister(*form));
  EXPECT_EQ(form->ActivePage(), form->TabMain);
  EXPECT_EQ(form->ButtonStartStopDriver->text(), QStringLiteral("Printare este pornită\r\nStop procesare"));

  testsupport::WriteFileBytes(Scan.path() / "bon.txt", kReceipt);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Scan.path() / "BonOK" / "bon.txt"); }));
  EXPECT_EQ(Second.executions(48), 1);
  EXPECT_EQ(Second.executions(56), 1);
  EXPECT_EQ(First.executions(48), 0);
  EXPECT_EQ(First.executions(56), 0);
  const std::string answer = Answer("bon.txt");
  EXPECT_NE(answer.find("DeviceSerial=DT888888\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(form->LabelSerialNumber->text().contains(kSecondSerial));
  StopProcessing(*form);
}

// A receipt held back on the first register (out of paper) when the second
// is saved: the second register cannot tell what became of it. Answered
// interrupted, naming the first register; nothing of it reaches the second.
TEST_F(DatecsRegisterChangeTest, AReceiptHeldBackOnTheFirstRegisterIsAnsweredInterruptedNotPrintedOnTheSecond) {
  First.withDevice([](auto& d) { d.state().endOfPaper = true; });
  auto form = OpenTheEditorWhileProcessingRuns();
  testsupport::WriteFileBytes(Scan.path() / "bon.txt", kReceipt);
  const fs::path journal = UiWorld().ProgramFolder / "bonuri_trimise.txt";
  ASSERT_TRUE(WaitFor([&] {
    return fs::exists(journal) && testsupport::ReadFileBytes(journal).find("REPARABIL\t") != std::string::npos;
  }));
  EXPECT_NE(testsupport::ReadFileBytes(journal).find("SN=DT000417"), std::string::npos);

  ASSERT_TRUE(SaveTheSecondRegister(*form));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Scan.path() / "BonERR" / "bon.txt"); }));
  EXPECT_EQ(Second.executions(48), 0);
  EXPECT_EQ(Second.executions(56), 0);
  EXPECT_EQ(First.executions(56), 0);
  const std::string answer = Answer("bon.txt");
  EXPECT_NE(answer.find("ErrorCode=1\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("DeviceSerial=DT000417\r\n"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("DT888888"), std::string::npos) << answer;
  StopProcessing(*form);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
