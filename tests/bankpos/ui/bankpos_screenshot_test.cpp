// Pictures of the card-terminal windows to look at, not compared: the
// editor new, with rows and each kind of result, during a test payment, and
// the terminal list on a bare page and in the main window. Under xvfb-run
// with QT_QPA_PLATFORM=xcb they show real windows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include "app/bankpos/ui/u_bank_pos_tab.h"
#include "tests/support/qt_text.h"
#include "tests/bankpos/ui/bankpos_ui_fixture.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using namespace uitest::bankposui;
using bankpostest::TScriptedClasses;
using bankpostest::TScriptedDevice;
using testsupport::U;

const char* const kTerminals =
    "[BankPos_1]\r\nProtocol=5\r\nBank=8\r\nCOM=ttyS1\r\n"
    "[BankPos_3]\r\nProtocol=1\r\nBank=6\r\nCOM=ttyS0\r\n"
    "[BankPos_4]\r\nProtocol=2\r\nBank=2\r\nVivaPOSMerchantID=30bd0b7a-1c0c-4a8e-9d2b\r\n"
    "VivaTerminalID=16000123\r\nDemo=1\r\n"
    "[BankPos_7]\r\nProtocol=4\r\nBank=12\r\nCOM=ttyUSB0\r\nBaudRate=19200\r\n";

// On a real display, the window where it stands on the screen too.
void SaveScreenAround(QWidget* AWindow, const std::string& AName) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  QTest::qWait(300);
  const QRect around = AWindow->frameGeometry().adjusted(-40, -40, 40, 40);
  const QPixmap pixmap = QGuiApplication::primaryScreen()->grabWindow(0, around.x(), around.y(),
                                                                     around.width(), around.height());
  std::filesystem::create_directories(ScreenshotFolder());
  EXPECT_TRUE(pixmap.save(QString::fromStdString((ScreenshotFolder() / (AName + "-screen.png")).string())));
}

class BankPosScreenshot : public BankPosUiTest {
 protected:
  void Shoot(TBankPosTerminalConfig AConfig, const std::string& AName, std::function<void(TF_BankPos&)> AAct) {
    TF_BankPos::EditTerminal(nullptr, AConfig, Services([&](TF_BankPos& F) {
                               if (AAct) AAct(F);
                               QCoreApplication::processEvents();
                               SaveScreenshot(&F, AName);
                               SaveScreenAround(&F, AName);
                               F.CloseApplicationButton->click();
                             }));
  }
  // A test payment answered by ABody, shown when it is back.
  void ShootResult(const std::string& AName, bankpostest::TScriptedDevice::TBody ABody) {
    TScriptedClasses classes;
    classes.Bodies[bppVerifonePrintec] = std::move(ABody);
    TBankPosTerminalConfig config;
    config.BankId = 1;
    config.Protocol = bppVerifonePrintec;
    config.SetParam(QStringLiteral("COM"), QStringLiteral("ttyS0"));
    Shoot(config, AName, [](TF_BankPos& F) {
      F.ButtonTest->click();
      ASSERT_TRUE(WaitUntil([&] { return !F.IsBusy(); }));
    });
    QThreadPool::globalInstance()->waitForDone();
  }
};

TEST_F(BankPosScreenshot, Editor) {
  Shoot(TBankPosTerminalConfig(), "bankpos-editor-new", {});

  TBankPosTerminalConfig viva;
  viva.Id = 4;
  viva.BankId = 2;
  viva.Protocol = bppVivaPosApi;
  viva.SetParam(QStringLiteral("VivaPOSMerchantID"), QStringLiteral("30bd0b7a-1c0c-4a8e-9d2b"));
  viva.SetParam(QStringLiteral("Demo"), QStringLiteral("1"));
  Shoot(viva, "bankpos-editor-viva", {});

  ShootResult("bankpos-editor-approved", [](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) {
    R.SaleSent = R.FinalAnswer = true;
    R.TextOutput = QStringLiteral("TRANZACTIE APROBATA\nSUMA: 1.00 RON\nCARD: 476173XXXXXX0010\nAUTH: 123456");
    return true;
  });
  ShootResult("bankpos-editor-refused-plain", [](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) {
    R.SaleSent = R.FinalAnswer = true;
    R.ErrorMessage = QStringLiteral("Tranzactie refuzata (05)");
    return false;
  });
  ShootResult("bankpos-editor-unknown", [](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) {
    R.SaleSent = true;
    R.ErrorMessage = U("Timeout la citirea răspunsului terminalului");
    R.TextOutput = QStringLiteral("IN CURS");
    return false;
  });

  // During a test payment.
  TScriptedClasses classes;
  TSaleGate gate;
  classes.Bodies[bppVerifonePrintec] = [&gate](TScriptedDevice&, std::int64_t AAmount, TBankPosSaleResult& R) {
    gate.Enter(AAmount);
    R.SaleSent = R.FinalAnswer = true;
    return true;
  };
  TBankPosTerminalConfig config;
  config.BankId = 1;
  config.Protocol = bppVerifonePrintec;
  config.SetParam(QStringLiteral("COM"), QStringLiteral("ttyS0"));
  TF_BankPos::EditTerminal(nullptr, config, Services([&](TF_BankPos& F) {
                             F.ButtonTest->click();
                             QTest::qWait(200);
                             SaveScreenshot(&F, "bankpos-editor-busy");
                             gate.Release();
                             WaitUntil([&] { return !F.IsBusy(); });
                             F.CloseApplicationButton->click();
                           }));
  gate.Release();
  QThreadPool::globalInstance()->waitForDone();
}

TEST_F(BankPosScreenshot, TerminalList) {
  WriteSettings(kTerminals);
  QWidget page;
  page.resize(775, 540);
  page.setObjectName(QStringLiteral("BankPosPage"));
  page.setAttribute(Qt::WA_StyledBackground);
  page.setStyleSheet(QStringLiteral("#BankPosPage { background: #FEFEFE; }"));
  TBankPosTabView view(&page, &page, Services());
  page.show();
  view.Refresh(3);
  QCoreApplication::processEvents();
  SaveScreenshot(&page, "bankpos-terminal-list");
}

using BankPosMainWindowScreenshot = MainWindowTest;

TEST_F(BankPosMainWindowScreenshot, TheCardTerminalPage) {
  const TProgramTerminals terminals(kTerminals);
  ConfigureConnection(true);
  auto form = CreateShownForm();
  ASSERT_FALSE(form->MVItemBankPos->isHidden());
  EXPECT_FALSE(form->MVItemBankPos->icon().isNull());
  form->MainMenuListBoxItemClick(form->MVItemBankPos);
  EXPECT_EQ(form->MainTabControl->currentWidget(), form->TabBankPos);
  ASSERT_NE(form->BankPosView(), nullptr);
  EXPECT_EQ(form->BankPosView()->FGrid->rowCount(), 4);
  QCoreApplication::processEvents();
  SaveScreenshot(form.get(), "bankpos-main-window");
  form->Button1Click();
  QTest::qWait(400);
  SaveScreenshot(form.get(), "bankpos-main-window-pane");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
