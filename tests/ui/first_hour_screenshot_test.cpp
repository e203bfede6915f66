// Pictures to look at, not compared: the VAT page of a device with an
// exempt and an unused group, the status column with a long connection
// error, and the window of a desktop without a notification area with its
// menu open. Under xvfb-run with QT_QPA_PLATFORM=xcb they show real
// windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/ui/u_toast_notifier.h"
#include "tests/ui/ui_settings_device.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

class FirstHourScreenshot : public SettingsWindowTest {
 protected:
  void TearDown() override {
    for (TToastForm* toast : TToastNotifier::OpenToastWindows()) toast->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SettingsWindowTest::TearDown();
  }
};

void SaveWholeScreen(const std::string& AName) {
  const QPixmap pixmap = QGuiApplication::primaryScreen()->grabWindow(0);
  std::filesystem::create_directories(ScreenshotFolder());
  const auto file = ScreenshotFolder() / (AName + "-" + QGuiApplication::platformName().toStdString() + ".png");
  EXPECT_TRUE(pixmap.save(QString::fromStdString(file.string()), "PNG"));
}

TEST_F(FirstHourScreenshot, VatPageWithAnExemptAndAnUnusedGroup) {
  Prepare = [](TSettingsFakeDevice& ADevice) {
    ADevice.Rates.vATrateA = 21;
    ADevice.Rates.vATrateB = 11;
    ADevice.Rates.vATrateC = 100.00;
    ADevice.Rates.vATrateD = 100.02;
  };
  auto form = CreateSettingsForm(QStringLiteral("Datecs"));
  ClickNavigationItem(*form, form->MVItemCashRegisterSettings);
  Tasks.RunAll();
  Click(form->ButtonEditVAT);
  Tasks.RunAll();
  ASSERT_TRUE(form->VatEditMode());
  EXPECT_EQ(form->VAT_D_Edit->text(), QStringLiteral("inactivă"));
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "vat-page-codes")));
}

TEST_F(FirstHourScreenshot, StatusColumnWithALongError) {
  auto form = CreateConnectedForm();
  form->PresentCommError(
      QStringLiteral("Eroare la citire: Nu se poate deschide portul /dev/ttyUSB0: Socket Error # 10061 "
                     "Connection refused. Verificati cablul, alimentarea casei de marcat si setarile "
                     "conexiunii, apoi porniti din nou procesarea bonurilor; daca eroarea persista "
                     "contactati service-ul."),
      TFiscalCommErrorKind::cekNoConnection);
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "status-long-error")));
  // A toast as a card in the active window.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  TToastNotifier::ShowText(QStringLiteral("Transmitere ANAF"),
                           QStringLiteral("Transmiterea catre ANAF nu a reusit: fisierele zilei nu au fost "
                                          "trimise. ")
                               .repeated(4),
                           1, 0);
  ASSERT_EQ(TToastNotifier::Host()->Cards().size(), 1u);
  TToastNotifier::Host()->Cards()[0]->Anim->setCurrentTime(1200);
  QTest::qWait(50);
  EXPECT_TRUE(form->CommErrorMessageLabel->IsElided());
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "status-long-error-toast")));
}

TEST_F(FirstHourScreenshot, WindowWithoutANotificationArea) {
  TrayAvailable = false;
  ConfigureConnection(true);
  auto form = CreateShownForm();
  ASSERT_TRUE(form->WindowMenuButton->isVisible());
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "window-no-tray")));
  // The menu as a person opens it, pictured before it closes.
  QTimer::singleShot(300, [] {
    SaveWholeScreen("window-no-tray-menu");
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  QTest::mouseClick(form->WindowMenuButton, Qt::LeftButton);
  EXPECT_FALSE(form->FExitRequested);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
