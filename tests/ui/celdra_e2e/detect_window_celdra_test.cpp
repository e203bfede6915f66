// The detection window end to end over the built driver library: an
// emulated device of the driver-library family on loopback, inside an
// injected subnet, that holds another TCP password than the default tried.
// The window asks for it; a wrong one is refused, the right one is taken.
// Then the same through the main window's auto-detect button, which saves
// the connection found.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/devices/detection/ui/u_detect_fiscal_device.h"
#include "app/foundation/u_settings.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/devices/detection/ui/detect_window_fixture.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

constexpr int kWaitMs = 60000;

bool WaitFor(const std::function<bool()>& ACondition) { return QTest::qWaitFor(ACondition, kWaitMs); }

// 127.0.0.2/30: its one other host is 127.0.0.1, where the device listens.
TDetectSeams LoopbackSubnet() {
  TDetectSeams seams;
  seams.GetLocalSubnets = [] {
    TNetSubnet subnet;
    subnet.LocalIp = (127u << 24) | 2u;
    subnet.Mask = 0xFFFFFFFCu;
    return std::vector<TNetSubnet>{subnet};
  };
  seams.Log = [](const QString&, const QString&) {};
  return seams;
}

// In the password prompt: a wrong password is refused and the prompt
// stays, then the right one is taken.
void AnswerThePrompt(TF_Auto_Detect& AForm, std::uint16_t APort, QStringList& ATipsSeen) {
  ASSERT_TRUE(WaitFor([&] { return !AForm.DetectionRunning(); }));
  ASSERT_EQ(AForm.FTitle->text(), QStringLiteral("Casa Celdra are altă parolă TCP"));
  EXPECT_EQ(AForm.FSub->text(), QStringLiteral("Am găsit casa la 127.0.0.1. Introduceți parola TCP a casei:"));
  ASSERT_NE(AForm.DetectThread(), nullptr);
  ASSERT_EQ(AForm.DetectThread()->TcpFindings.size(), 1u);
  EXPECT_EQ(AForm.DetectThread()->TcpFindings[0].TcpPort, APort);
  // The search tried the family's default password.
  EXPECT_EQ(AForm.DetectThread()->TcpFindings[0].TcpPassword, QStringLiteral("947"));

  AForm.FPasswordEdit->setText(QStringLiteral("999"));
  AForm.FBtnCheckPassword->click();
  ASSERT_TRUE(WaitFor([&] { return AForm.FBtnCheckPassword->isEnabled(); }));
  ATipsSeen << AForm.FTips->text();
  EXPECT_TRUE(AForm.FPasswordEdit->isVisible());

  AForm.FPasswordEdit->setText(QStringLiteral("123"));
  QTest::keyClick(AForm.FPasswordEdit, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return AForm.FoundShown || AForm.FBtnCheckPassword->isEnabled(); }));
  ATipsSeen << AForm.FTips->text();
  ASSERT_TRUE(AForm.FoundShown);
  EXPECT_EQ(AForm.FTitle->text(), QStringLiteral("Am găsit casa de marcat"));
}

TEST(DetectWindowCeldra, TheTcpPasswordIsAskedForAndTaken) {
  testsupport::World();
  testsupport::CeldraTcpEmulator device;
  device.setPassword("123");

  TF_Auto_Detect form;
  form.DetectSeams = LoopbackSubnet();
  TAutoDetectInputs inputs;
  inputs.Kinds = {TFiscalDeviceKind::fdkCeldra};
  inputs.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
  inputs.TcpPort = device.port();
  form.SetInputs(inputs, QStringLiteral("Auto detectare echipament fiscal Celdra"));

  QStringList tips;
  bool answered = false;
  QTimer::singleShot(0, &form, [&] {
    AnswerThePrompt(form, device.port(), tips);
    answered = true;
    form.CloseTimerTimer();
  });
  // Only a broken case gets here.
  QTimer::singleShot(kWaitMs, &form, [&form] { form.done(-1); });
  const int result = form.ShowModalDimmed();
  EXPECT_TRUE(answered);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(tips, (QStringList{QStringLiteral("Parola nu este corectă. Încercați din nou."),
                               QStringLiteral("Se verifică parola...")}));
  const TDetectResult found = form.Result();
  EXPECT_EQ(found.Kind, TFiscalDeviceKind::fdkCeldra);
  EXPECT_EQ(found.ConnectionKind, TFiscalConnectionKind::fckTcpIp);
  EXPECT_EQ(found.Host, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(found.TcpPort, device.port());
  EXPECT_EQ(found.TcpPassword, QStringLiteral("123"));
  EXPECT_EQ(found.State, TDetectState::dsOk);
}

class DetectFromTheMainWindow : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    UseThreadPool = true;
    UseRealDevices = true;
  }
};

TEST_F(DetectFromTheMainWindow, TheDeviceFoundIsTestedAndSaved) {
  testsupport::World();
  testsupport::CeldraTcpEmulator device;
  device.setPassword("123");
  testsupport::InstallRegisterHandlers(device);
  testsupport::InstallJournalHandlers(device);

  ConfigureConnection(false);
  auto window = std::make_shared<TF_Auto_Detect>();
  window->DetectSeams = LoopbackSubnet();
  TMainWindowServices services = Services();
  services.Detection = window;
  auto form = std::make_unique<TForm1>(std::move(services));
  form->show();
  ASSERT_EQ(form->ActivePage(), form->TabConfigureConnection);
  form->ComboCashRegisterType->setCurrentIndex(0);
  form->ComboBox1->setCurrentIndex(1);
  form->IpEdit->clear();
  form->PortEdit->setText(QString::number(device.port()));
  form->TcpPasswordEdit->clear();

  QStringList tips;
  QString title;
  QTimer::singleShot(0, window.get(), [&] {
    title = window->LabelTitlu->text();
    AnswerThePrompt(*window, device.port(), tips);
    window->CloseTimerTimer();
  });
  QTimer::singleShot(kWaitMs, window.get(), [&window] { window->done(-1); });
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("Auto detectare echipament fiscal Celdra"));
  EXPECT_EQ(form->IpEdit->text(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(form->PortEdit->text(), QString::number(device.port()));
  EXPECT_EQ(form->TcpPasswordEdit->text(), QStringLiteral("123"));
  ASSERT_TRUE(WaitFor([&] { return !form->ConnectionTestRunning(); }));
  EXPECT_EQ(GetSetting(QStringLiteral("ConnectionType")), QStringLiteral("tcp"));
  EXPECT_EQ(GetSetting(QStringLiteral("CeldraTCPIP")), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(GetSetting(QStringLiteral("CeldraTCPPort")), QString::number(device.port()));
  EXPECT_EQ(GetSetting(QStringLiteral("CeldraTCPPassword")), QStringLiteral("123"));
  ASSERT_TRUE(WaitFor([&] { return !form->DeviceConnecting(); }));
  form->TimerRefreshStatus->stop();
  ASSERT_TRUE(WaitFor([&] { return !form->StatusRefreshRunning(); }));
  form.reset();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
