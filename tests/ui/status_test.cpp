// The status column with a fake device: the status read and its three
// presentations, paper and alert texts, when a read is skipped, the
// navigation items, the quick operations, the fiscal-QR switch, the
// identity read and the serial number's copy.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QImage>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <thread>

#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "app/ui/tray_helper.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

class StatusTest : public MainWindowTest {
 protected:
  // One status read with the device answering AResult / AStatus.
  void Read(TForm1& AForm, const TFiscalOperationResult& AResult,
            const TFiscalStatus& AStatus = TUiFakeDevice(TFiscalDeviceKind::fdkCeldra).Status) {
    Devices.Last()->Change([&](TUiFakeDevice& d) {
      d.StatusResult = AResult;
      d.Status = AStatus;
    });
    AForm.RefreshAndPresentStatus();
    Tasks.RunAll();
    EXPECT_FALSE(AForm.StatusRefreshRunning());
  }
  static TFiscalOperationResult Failed(const QString& AMessage) {
    return TFiscalOperationResult::Fail(QStringLiteral("GetStatus"), QString(), AMessage);
  }
  static TFiscalOperationResult Read() { return TFiscalOperationResult::Ok(QStringLiteral("GetStatus")); }
};

TEST_F(StatusTest, BusyMessagesKeepTheGoodPageOthersShowTheError) {
  auto form = CreateConnectedForm();
  struct TCase {
    const char* Message;
    bool Good;
  };
  for (const TCase& c : {TCase{"FPR is busy", true}, TCase{"Casa este ocupata acum", true},
                         TCase{"fpr is busy", false}, TCase{"Casa ocupata: lipsa hartie", false},
                         TCase{"Casa OCUPATA", false}, TCase{"Nu raspunde", false}}) {
    SCOPED_TRACE(c.Message);
    Read(*form, Failed(QLatin1String(c.Message)));
    EXPECT_EQ(form->TabStatus->currentWidget() == form->TabComActiva, c.Good);
    EXPECT_EQ(form->PrinterIsBusy(), c.Good);
    EXPECT_EQ(form->FWeAreInError, !c.Good);
    if (!c.Good) {
      EXPECT_EQ(form->CommErrorMessageLabel->text(), QStringLiteral(" ") + QLatin1String(c.Message));
    }
    EXPECT_FALSE(form->LabelCommStatus->isVisible());
    // Back to good.
    Read(*form, Read());
    EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComActiva);
    EXPECT_FALSE(form->PrinterIsBusy());
  }
}

// A message longer than the label's lines ends in "…" on the last line
// that fits, none cut mid-height; the tooltip has the whole text.
TEST_F(StatusTest, ALongErrorEndsInAnEllipsisAndReadsWholeAsTheTooltip) {
  auto form = CreateConnectedForm();
  form->show();
  const QString longMessage =
      QStringLiteral("Nu se poate deschide portul /dev/ttyUSB0: Socket Error # 10061 Connection refused. "
                     "Verificati cablul, alimentarea casei de marcat si setarile conexiunii, apoi porniti "
                     "din nou procesarea bonurilor; daca eroarea persista contactati service-ul autorizat "
                     "al casei de marcat pentru verificarea interfetei de comunicare.");
  Read(*form, Failed(longMessage));
  ASSERT_EQ(form->TabStatus->currentWidget(), form->TabComEroare);
  TElidedWrapLabel* label = form->CommErrorMessageLabel;
  EXPECT_EQ(label->text(), QStringLiteral(" ") + longMessage);
  EXPECT_EQ(label->toolTip(), longMessage);
  EXPECT_TRUE(label->IsElided());
  const QStringList lines = label->ShownLines();
  const QFontMetrics metrics(label->font());
  // Every shown line lies wholly inside the label, and they fill it.
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_LE((lines.size() - 1) * metrics.lineSpacing() + metrics.height(), label->contentsRect().height());
  EXPECT_GT(lines.size() * metrics.lineSpacing() + metrics.height(), label->contentsRect().height());
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
  for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width());
  // What is shown is the start of the message, in order (lines may break
  // inside a path, so blanks are left out of the comparison).
  const auto compact = [](QString AText) { return AText.remove(QLatin1Char(' ')); };
  QString shown = lines.join(QString());
  shown.chop(1);
  EXPECT_TRUE(compact(longMessage).startsWith(compact(shown))) << shown.toStdString();

  // A short message is shown whole, on its lines, without the mark.
  Read(*form, Failed(QStringLiteral("Portul ttyUSB0 nu exista.")));
  EXPECT_FALSE(label->IsElided());
  EXPECT_EQ(label->ShownLines(), QStringList{QStringLiteral(" Portul ttyUSB0 nu exista.")});
  EXPECT_EQ(label->toolTip(), QStringLiteral("Portul ttyUSB0 nu exista."));
}

TEST_F(StatusTest, FailedReadShowsTheHelpPageOfItsKind) {
  auto form = CreateConnectedForm();
  struct TCase {
    TFiscalCommErrorKind Kind;
    const char* Page;
  };
  using K = TFiscalCommErrorKind;
  for (const TCase& c : {TCase{K::cekNoPaper, "TbErrPaper"}, TCase{K::cekNoConnection, "TbCable"},
                         TCase{K::cekPortBusy, "TbCable"}, TCase{K::cekPortMissing, "TbCable"},
                         TCase{K::cekOther, "TbErrRegOp"}, TCase{K::cekWrongMode, "TbErrRegOp"}}) {
    SCOPED_TRACE(c.Page);
    Devices.Last()->Change([&](TUiFakeDevice& d) { d.ErrorKind = c.Kind; });
    Read(*form, Failed(QStringLiteral("Eroare la citire: nimic")));
    EXPECT_EQ(form->TabErrorType->currentWidget()->objectName(), QLatin1String(c.Page));
    EXPECT_EQ(form->FLastCommErrorKind, c.Kind);
    // Out of paper the register answers: its banner never says it cannot be reached.
    if (c.Kind == K::cekNoPaper)
      EXPECT_EQ(form->LabelBadStatus->text(), QStringLiteral("Casa de marcat răspunde, dar nu are hârtie"));
    else
      EXPECT_EQ(form->LabelBadStatus->text(), QStringLiteral("Comunicarea cu casa de marcat nu se poate realiza"));
    EXPECT_FALSE(form->CommErrorMessageLabel->text().contains(QStringLiteral("Eroare la citire:")));
    EXPECT_EQ(form->CommErrorMessageLabel->text(), QStringLiteral("  nimic"));
  }
}

// The error message label has room for four lines: the refusal for lack of
// rights on the port fits whole, and any message reads whole as the label's
// tooltip.
TEST_F(StatusTest, TheErrorMessageFitsOrReadsWholeInItsTooltip) {
  auto form = CreateConnectedForm();
  const QString denied = QStringLiteral(
      "Fără drept de acces la portul ttyUSB0: adăugați utilizatorul în grupul dialout, apoi deschideți din nou "
      "sesiunea.");
  form->PresentCommError(denied, TFiscalCommErrorKind::cekNoConnection);
  QLabel* label = form->CommErrorMessageLabel;
  EXPECT_EQ(label->text(), denied);
  EXPECT_EQ(label->toolTip(), denied);
  EXPECT_LE(label->heightForWidth(label->width()), label->height());
  QString longer;
  while (longer.size() < 400) longer += QStringLiteral("Casa de marcat nu răspunde la comenzi. ");
  form->PresentCommError(longer, TFiscalCommErrorKind::cekWrongMode);
  EXPECT_EQ(label->toolTip(), longer.trimmed());
}

TEST_F(StatusTest, PaperAndAlertTexts) {
  auto form = CreateConnectedForm();
  TFiscalStatus status = TUiFakeDevice(TFiscalDeviceKind::fdkCeldra).Status;
  struct TCase {
    const char* LastError;
    const char* Shown;
  };
  status.PaperOk = false;
  for (const TCase& c : {TCase{"", "Lipsa hartie"}, TCase{"Capac deschis", "Lipsa hartie. Capac deschis"},
                         TCase{"Nu mai este HARTIE in casa", "Nu mai este HARTIE in casa"}}) {
    SCOPED_TRACE(c.LastError);
    status.LastError = QLatin1String(c.LastError);
    Read(*form, Read(), status);
    EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComEroare);
    EXPECT_EQ(form->TabErrorType->currentWidget(), form->TbErrPaper);
    EXPECT_FALSE(form->LabelBadStatus->text().contains(QStringLiteral("Comunicarea")));
    SaveScreenshot(form.get(), "status-paper-out");
    EXPECT_EQ(form->CommErrorMessageLabel->text(), QLatin1String(c.Shown));
    EXPECT_FALSE(form->PrinterIsBusy());
  }
  // A status with paper and a message: the alert box.
  status.PaperOk = true;
  status.LastError = QStringLiteral("Raport Z necesar in curand. Memoria fiscala aproape plina.");
  Read(*form, Read(), status);
  EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComActiva);
  EXPECT_FALSE(form->RectangleAlert->isHidden());
  EXPECT_EQ(form->LabelStatusErrors->text(), status.LastError);
  EXPECT_TRUE(form->LabelStatusErrors->wordWrap());
  EXPECT_EQ(form->RectangleAlert->height(),
            form->LabelStatusErrors->y() + form->LabelStatusErrors->heightForWidth(form->LabelStatusErrors->width()) + 16);
  EXPECT_EQ(form->LabelAlertTitle->text(), QStringLiteral("⚠ Atenție"));
  status.LastError.clear();
  Read(*form, Read(), status);
  EXPECT_TRUE(form->RectangleAlert->isHidden());
  EXPECT_TRUE(form->FLastStatusRead);
}

// With the window in the notification area, a register that stays silent
// for more than a minute is told by one notice and by the icon, which comes
// back once the register answers; a shown window tells nothing more.
TEST_F(StatusTest, AWaitOfMoreThanAMinuteWhileHiddenIsToldByANoticeAndTheIcon) {
  auto form = CreateConnectedForm();
  form->hide();
  ASSERT_NE(form->Tray->Icon(), nullptr);
  const auto showsProgramIcon = [&] {
    return form->Tray->Icon()->icon().pixmap(16).toImage() == VornakProgramIcon().pixmap(16).toImage();
  };
  ASSERT_TRUE(showsProgramIcon());
  Devices.Last()->Change([&](TUiFakeDevice& d) { d.ErrorKind = TFiscalCommErrorKind::cekNoConnection; });
  Read(*form, Failed(QStringLiteral("Casa de marcat nu raspunde")));
  Toasts->Toasts.clear();
  form->WatchWaitWhileHidden(1000);
  form->WatchWaitWhileHidden(59000);
  EXPECT_TRUE(Toasts->Toasts.empty());
  EXPECT_TRUE(showsProgramIcon());
  form->WatchWaitWhileHidden(62000);
  form->WatchWaitWhileHidden(200000);
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_TRUE(Toasts->Toasts[0].Text.contains(QStringLiteral("Casa de marcat nu raspunde")));
  EXPECT_TRUE(Toasts->Toasts[0].Text.contains(QStringLiteral("Comunicarea cu casa de marcat nu se poate realiza")));
  EXPECT_FALSE(showsProgramIcon());
  // The register answers again: the icon is the program's.
  Read(*form, Read());
  form->WatchWaitWhileHidden(201000);
  EXPECT_TRUE(showsProgramIcon());
  // Paper out, with the window shown: no notice however long it lasts.
  form->show();
  TFiscalStatus status = TUiFakeDevice(TFiscalDeviceKind::fdkCeldra).Status;
  status.PaperOk = false;
  Read(*form, Read(), status);
  Toasts->Toasts.clear();
  form->WatchWaitWhileHidden(300000);
  form->WatchWaitWhileHidden(500000);
  EXPECT_TRUE(Toasts->Toasts.empty());
  // Hidden again while it lasts: told, as paper out.
  form->hide();
  form->WatchWaitWhileHidden(500500);
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_TRUE(Toasts->Toasts[0].Text.contains(QStringLiteral("nu are hârtie")));
}

TEST_F(StatusTest, ReadsAreSkippedAndNeverOverlap) {
  auto form = CreateConnectedForm();
  const auto device = Devices.Last();
  const int before = device->CallCount("GetStatus");

  // At most one in flight.
  form->RefreshAndPresentStatus();
  form->RefreshAndPresentStatus();
  EXPECT_EQ(Tasks.Pending(), 1u);
  Tasks.RunAll();
  EXPECT_EQ(device->CallCount("GetStatus"), before + 1);

  // The lock taken by other work: nothing read, the presentation stays.
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  std::thread holder([&] {
    Lock.Acquire();
    {
      std::lock_guard g(m);
      held = true;
    }
    cv.notify_all();
    std::unique_lock u(m);
    cv.wait(u, [&] { return release; });
    Lock.Release();
  });
  {
    std::unique_lock u(m);
    cv.wait(u, [&] { return held; });
  }
  form->RefreshAndPresentStatus();
  Tasks.RunAll();
  {
    std::lock_guard g(m);
    release = true;
  }
  cv.notify_all();
  holder.join();
  EXPECT_EQ(device->CallCount("GetStatus"), before + 1);
  EXPECT_FALSE(form->StatusRefreshRunning());
  EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComActiva);

  // The timer reads only on the main page and while access is free.
  SuspendDeviceAccess();
  form->TimerRefreshStatusTimer();
  EXPECT_EQ(Tasks.Pending(), 0u);
  ResumeDeviceAccess();
  form->ShowConnectionEditor();
  form->TimerRefreshStatusTimer();
  EXPECT_EQ(Tasks.Pending(), 0u);
  ClickNavigationItem(*form, form->MVItemHome);
  form->TimerRefreshStatusTimer();
  EXPECT_EQ(Tasks.Pending(), 1u);
  Tasks.RunAll();
  EXPECT_EQ(device->CallCount("GetStatus"), before + 2);
}

TEST_F(StatusTest, ErrorThenGoodReadsTheIdentityAgain) {
  auto form = CreateConnectedForm();
  const auto device = Devices.Last();
  const int atConnection = device->CallCount("RefreshBasicInfo");
  EXPECT_GE(atConnection, 1);
  Read(*form, Read());
  EXPECT_EQ(device->CallCount("RefreshBasicInfo"), atConnection);  // no error in between
  Read(*form, Failed(QStringLiteral("Nu raspunde")));
  Read(*form, Read());
  EXPECT_EQ(device->CallCount("RefreshBasicInfo"), atConnection + 1);
  EXPECT_TRUE(form->Timer_Check_Documents->isActive());

  // An identity that cannot be read keeps its error page.
  Read(*form, Failed(QStringLiteral("Nu raspunde")));
  device->Change([](TUiFakeDevice& d) {
    d.InfoResult = TFiscalOperationResult::Fail(QStringLiteral("RefreshBasicInfo"), QString(),
                                                QStringLiteral("Identitate necitita"));
  });
  Read(*form, Read());
  EXPECT_TRUE(form->FWeAreInError);
  EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComEroare);
  EXPECT_EQ(form->CommErrorMessageLabel->text(), QStringLiteral("Identitate necitita"));
}

TEST_F(StatusTest, IdentityAdoptsTheDevicesOperatorPasswordAndStampsEvents) {
  ClearEventStore();
  Devices.Prepare = [](TUiFakeDevice& d) { d.Info.LastUsedOperatorPassword = QStringLiteral(" 0042 "); };
  auto form = CreateConnectedForm();
  EXPECT_EQ(GetSetting(QStringLiteral("OperatorPassword")), QStringLiteral("0042"));
  EXPECT_EQ(form->FDeviceBasicInfo.SerialNumber, QStringLiteral("AB123456"));
  form->AddHistoryLine(QStringLiteral("după identitate"), TLogLevel::llOK);
  ShutdownEventStore();
  std::vector<TStoredEvent> events;
  QString error;
  ASSERT_TRUE(QueryEvents({}, QStringLiteral("istoric"), QStringLiteral("după identitate"), {}, 10, events, error));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].DeviceSerial, QStringLiteral("AB123456"));
  EXPECT_EQ(events[0].DeviceModel, QStringLiteral("Model X"));
  ResetEventStoreForTesting();

  // A blank password is ignored.
  Devices.Last()->Change([](TUiFakeDevice& d) { d.Info.LastUsedOperatorPassword = QStringLiteral("   "); });
  form->RefreshDeviceIdentity();
  EXPECT_EQ(GetSetting(QStringLiteral("OperatorPassword")), QStringLiteral("0042"));
}

TEST_F(StatusTest, NavigationItemsFollowTheState) {
  Devices.Prepare = [](TUiFakeDevice& d) { d.Status.Fiscalized = false; };
  auto form = CreateConnectedForm();
  Read(*form, Read(), Devices.Last()->Status);
  EXPECT_FALSE(TForm1::NavigationItemEnabled(form->MVItemReports));
  EXPECT_DOUBLE_EQ(form->MVItemReports->data(TForm1::NavigationOpacityRole).toDouble(), 0.4);
  EXPECT_TRUE(TForm1::NavigationItemEnabled(form->MVItemCashRegisterSettings));
  EXPECT_DOUBLE_EQ(form->MVItemCashRegisterSettings->data(TForm1::NavigationOpacityRole).toDouble(), 1.0);
  // Not selectable: a click shows the reason and leaves the page.
  ClickNavigationItem(*form, form->MVItemReports);
  EXPECT_EQ(form->ActivePage(), form->TabMain);
  EXPECT_EQ(Toasts->Toasts.back().Text, QStringLiteral(
      "Casa de marcat nu este fiscalizată, rapoartele din memoria casei nu sunt disponibile."));

  TFiscalStatus fiscal = Devices.Last()->Status;
  fiscal.Fiscalized = true;
  Read(*form, Read(), fiscal);
  EXPECT_TRUE(TForm1::NavigationItemEnabled(form->MVItemReports));
  Read(*form, Failed(QStringLiteral("Nu raspunde")));
  EXPECT_FALSE(TForm1::NavigationItemEnabled(form->MVItemReports));
  EXPECT_FALSE(TForm1::NavigationItemEnabled(form->MVItemCashRegisterSettings));
}

TEST_F(StatusTest, QuickOperationsAndTheQrBoxByKind) {
  struct TCase {
    const char* Kind;
    bool QrBox;
    int Step;
    int Width;
  };
  for (const TCase& c : {TCase{"Celdra", false, 99, 80}, TCase{"Datecs", true, 80, 72},
                         TCase{"Daisy", true, 80, 72}}) {
    SCOPED_TRACE(c.Kind);
    ConfigureConnection(true);
    SetSetting(QStringLiteral("CashRegisterType"), QLatin1String(c.Kind));
    auto form = CreateShownForm();
    Tasks.RunAll();
    EXPECT_EQ(form->RectPrintQR->isVisible(), c.QrBox);
    QPushButton* const buttons[] = {form->Button3, form->Button7, form->Button9, form->Button10, form->Button8};
    const char* texts[] = {"Raport X", "Raport Z", "Depunere numerar", "Retragere numerar", "Export XML"};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(buttons[i]->x(), 16 + i * c.Step);
      EXPECT_EQ(buttons[i]->width(), c.Width);
      EXPECT_EQ(buttons[i]->text(), QLatin1String(texts[i]));
      // "Export XML" waits for the export window, which these windows lack.
      EXPECT_EQ(buttons[i]->isEnabled(), i != 4);
    }
  }
}

TEST_F(StatusTest, QrSwitchAsksBeforeSwitchingOn) {
  const QString common = QStringLiteral(
      "Generarea codului QR în Vornak este o funcție suplimentară și nu înlocuiește codul QR prevăzut "
      "de lege.\r\n\r\nCodul QR prevăzut de lege trebuie generat de casa de marcat, independent de "
      "aplicația Vornak.\r\n\r\nContactați furnizorul casei de marcat pentru a afla când va fi "
      "disponibilă actualizarea firmware-ului.\r\n\r\n");
  const QString daisy = QStringLiteral(
      "Casa Daisy nu poate tipări coduri QR: Vornak tipărește codul ca logo, pe un bon nefiscal "
      "imediat după bonul fiscal. Codul QR înlocuiește logo-ul încărcat în casă; după oprirea "
      "funcției, logo-ul trebuie încărcat din nou.\r\n\r\n");
  const QString question = QStringLiteral("Ați înțeles și doriți să activați această funcție?");
  for (const char* kind : {"Datecs", "Daisy"}) {
    SCOPED_TRACE(kind);
    ConfigureConnection(true);
    SetSetting(QStringLiteral("CashRegisterType"), QLatin1String(kind));
    auto form = CreateShownForm();
    Tasks.RunAll();
    Questions.clear();
    EXPECT_EQ(form->RectPrintQR->toolTip(), QStringLiteral("Printare QR dezactivată"));

    Answer = 7;
    form->SwitchPrintQR->click();
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].first, QStringLiteral("Cod QR"));
    EXPECT_EQ(Questions[0].second, common + (std::string(kind) == "Daisy" ? daisy : QString()) + question);
    EXPECT_FALSE(form->SwitchPrintQR->isChecked());
    EXPECT_EQ(GetSetting(QStringLiteral("PrintQr")), QStringLiteral("0"));

    Answer = 6;
    form->SwitchPrintQR->click();
    EXPECT_TRUE(form->SwitchPrintQR->isChecked());
    EXPECT_EQ(GetSetting(QStringLiteral("PrintQr")), QStringLiteral("1"));
    EXPECT_EQ(form->RectPrintQR->toolTip(), QStringLiteral("Printare QR activată"));
    const int rows = form->ListBoxMainLog->count();
    auto message = [&](int row) {
      return form->ListBoxMainLog->itemWidget(form->ListBoxMainLog->item(row))
          ->findChild<QLabel*>(QStringLiteral("HistoryMessage"))->text();
    };
    EXPECT_EQ(message(rows - 1), QStringLiteral("Printare QR activată."));

    // Switching off asks nothing.
    form->SwitchPrintQR->click();
    EXPECT_EQ(Questions.size(), 2u);
    EXPECT_FALSE(form->SwitchPrintQR->isChecked());
    EXPECT_EQ(GetSetting(QStringLiteral("PrintQr")), QStringLiteral("0"));
    EXPECT_EQ(message(form->ListBoxMainLog->count() - 1), QStringLiteral("Printare QR dezactivată."));
  }
}

TEST_F(StatusTest, DoubleClickCopiesTheSerialNumber) {
  auto form = CreateConnectedForm();
  QGuiApplication::clipboard()->setText(QStringLiteral("altceva"));
  QTest::mouseDClick(form->LabelSerialNumber, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("AB123456"));
}

TEST_F(StatusTest, TheStatusTimerTicksThroughItsHandler) {
  auto form = CreateConnectedForm();
  EXPECT_TRUE(form->TimerRefreshStatus->isActive());
  const int before = Devices.Last()->CallCount("GetStatus");
  // A tick at once instead of waiting a second.
  form->TimerRefreshStatus->setInterval(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Tasks.Pending() > 0; }, 20000));
  form->TimerRefreshStatus->stop();
  Tasks.RunAll();
  EXPECT_EQ(Devices.Last()->CallCount("GetStatus"), before + 1);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
