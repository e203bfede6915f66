// Pictures to look at, not compared: the windows whose texts were too long
// for their places, each with the longest texts it meets (the Datecs
// work-mode button, a history that scrolls, a device error of two lines in
// the cash line, a long device name in the event log), and the hints of the
// services that are not configured. Under xvfb-run with QT_QPA_PLATFORM=xcb
// and QT_SCALE_FACTOR=1.25 they show the windows at 125 %.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/foundation/u_settings.h"
#include "app/ui/device_help_view.h"
#include "app/ui/u_form_event_log.h"
#include "app/ui/u_numeric_vizual_input_form.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using FittingTextsScreenshot = MainWindowTest;

TEST_F(FittingTextsScreenshot, DatecsErrorPageWithTheWorkModeButton) {
  ConfigureConnection(true);
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Datecs"));
  TMainWindowServices services = Services();
  services.Help = std::make_shared<TFiscalDeviceHelpView>();
  auto form = std::make_unique<TForm1>(std::move(services));
  form->show();
  Tasks.RunAll();
  form->PresentCommError(QStringLiteral("Casa de marcat nu răspunde. Verificați dacă este în modul CONEXIUNE PC "
                                        "și dacă cablul USB este conectat."),
                         TFiscalCommErrorKind::cekWrongMode);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(form->ButonHelpRegOper->text(), QStringLiteral("Cum setez casa în mod CONEXIUNE PC?"));
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "fit-datecs-work-mode-button")));
}

TEST_F(FittingTextsScreenshot, HistoryThatScrolls) {
  auto form = CreateConnectedForm();
  const QString longLine = QStringLiteral(
      "Conectarea la casa de marcat a eșuat: Portul ttyUSB0 este folosit de alt program (de exemplu alt program "
      "care lucrează cu casa de marcat). Închideți celălalt program și încercați din nou; bonurile rămân în "
      "folderul de scanat până atunci.");
  for (int i = 1; i <= 14; ++i) {
    if (i % 3 == 0)
      form->AddHistoryLine(longLine, TLogLevel::llError);
    else
      form->AddHistoryLine(QStringLiteral("Bonul bon_%1.inp a fost tipărit; răspunsul a fost scris în "
                                          "BonANSWER și fișierul a fost mutat în BonOK.")
                               .arg(i, 4, 10, QLatin1Char('0')),
                           TLogLevel::llOK);
  }
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // Halfway up, so that the older lines show beside the bar.
  form->ListBoxMainLog->scrollToItem(form->ListBoxMainLog->item(5));
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "fit-history-scrolled")));
}

TEST_F(FittingTextsScreenshot, CashDialogWithALongDeviceError) {
  TCashRegisterLock lock;
  TCashDialogServices services;
  services.DeviceLock = &lock;
  services.RunThread = [](std::function<void()>) {};
  TF_Numeric_input_form dialog(services);
  dialog.SetOperationKind(coDeposit);
  dialog.show();
  const QString error = QStringLiteral(
      "Portul ttyUSB0 este folosit de alt program (de exemplu alt program care lucrează cu casa de marcat)."
      "\r\nÎnchideți celălalt program și încercați din nou.");
  dialog.LabelCashInFiscalDevice->setText(error);
  dialog.LabelCashInFiscalDevice->setToolTip(error);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(&dialog, "fit-cash-dialog-error")));
}

TEST_F(FittingTextsScreenshot, EventLogWithALongDeviceName) {
  TEventLogServices services;
  services.Query = [](const QStringList&, const QString&, const QString&, const QDateTime&, int,
                      std::vector<TStoredEvent>& AEvents, QString&) {
    const struct {
      const char *Model, *Serial, *Msg;
    } rows[] = {
        {"Datecs FP-700MX (fiscal printer)", "DT517985", "Bonul bon_0007.inp a fost tipărit."},
        {"Celdra C1 Plus ECR Mobil", "CE0012345678", "Casa de marcat nu răspunde; bonul rămâne în coadă."},
        {"Daisy Compact S", "DY412345", "Raport Z tipărit."},
    };
    for (const auto& r : rows) {
      TStoredEvent e;
      e.Ts = QStringLiteral("2026-03-10 09:12:05.412");
      e.Level = QStringLiteral("info");
      e.Source = QStringLiteral("istoric");
      e.Msg = QString::fromUtf8(r.Msg);
      e.DeviceModel = QString::fromUtf8(r.Model);
      e.DeviceSerial = QString::fromUtf8(r.Serial);
      AEvents.push_back(e);
    }
    return true;
  };
  auto form = CreateShownForm();
  TF_EventLog log(services, form.get());
  log.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
  log.FGrid->selectRow(1);
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(&log, "fit-event-log-device")));
}

// The hints of the services without settings: the online panel on the main
// page and the e-mail page.
TEST_F(FittingTextsScreenshot, ServicesNotConfigured) {
  SetSetting(QStringLiteral("ReportMailServer"), QString());
  SetSetting(QStringLiteral("LastKnownSerialNumber"), QStringLiteral("AB123456"));
  auto form = CreateConnectedForm();
  form->RefreshOnlinePanel();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "fit-online-not-configured")));
  ClickNavigationItem(*form, form->MVItemEmail);
  ASSERT_EQ(form->ActivePage(), form->TabEmail);
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "fit-mail-not-configured")));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
