// With the window in the notification area, what a shop sees of a wait
// that lasts more than a minute (the register silent, out of paper, new
// receipts held), and of a receipt the program voided on the register to
// ready it: the notice (a toast window at the bottom right of the screen,
// its title and its text whole, with the way out the main page gives for
// the wait) and the notification-area icon, the warning one while the wait
// lasts. Pictures to look at, besides what is
// asserted: "hidden-wait-<cause>-screen-<platform>.png" and
// "readied-void-screen-<platform>.png". Xvfb has no notification area: the
// pictures show the icon and its tip as the desktop would, in a stand-in at
// the top right of the screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>

#include <filesystem>
#include <functional>

#include "app/foundation/u_settings.h"
#include "app/ui/tray_helper.h"
#include "app/ui/u_toast_notifier.h"
#include "app/widgets/elided_wrap_label.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;

const QString kWaitTitle = QStringLiteral("Vornak așteaptă de peste un minut");

QImage ImageOf(const QIcon& AIcon) { return AIcon.pixmap(16).toImage(); }

class HiddenWaitScreenshot : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ConfigureConnection(true);
    SetSetting(QStringLiteral("ScanFolder"), QString::fromStdString(Scan.path().string()));
    // The error page's help, in the program's words.
    Help = std::make_shared<TRecordingHelp>();
    // Each notice the window gives is also shown as the program shows it.
    Toasts->OnShown = ShowAsTheProgramDoes;
  }
  static void ShowAsTheProgramDoes(const scantest::TToast& AToast) {
    TToastNotifier::Show(AToast.FileName, AToast.Title, AToast.Text, AToast.Severity, 0);
  }
  void TearDown() override {
    for (TToastForm* toast : TToastNotifier::OpenToastWindows()) toast->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainWindowTest::TearDown();
  }

  void Read(TForm1& AForm, const TFiscalOperationResult& AResult, const TFiscalStatus& AStatus) {
    Devices.Last()->Change([&](TUiFakeDevice& d) {
      d.StatusResult = AResult;
      d.Status = AStatus;
    });
    AForm.RefreshAndPresentStatus();
    Tasks.RunAll();
  }
  // The window's watch of waits runs on the test's clock only (its own
  // ticks, on the real one, stopped before any wait).
  static void OnTheTestsClock(TForm1& AForm) { AForm.TimerScanFolderLook->stop(); }
  static TFiscalStatus GoodStatus() { return TUiFakeDevice(TFiscalDeviceKind::fdkCeldra).Status; }

  // The toast window titled ATitle, once shown; the others closed (null:
  // none).
  // A notice given on the scan thread reaches the window through the main
  // thread's queue, after the test's record of it: it is waited for.
  static TToastForm* ShownToast(const QString& ATitle) {
    TToastForm* found = nullptr;
    PumpUntil([&] {
      for (TToastForm* toast : TToastNotifier::OpenToastWindows())
        if (toast->Card()->TitleLabel->text() == ATitle) found = toast;
      return found != nullptr;
    });
    for (TToastForm* toast : TToastNotifier::OpenToastWindows())
      if (toast != found) toast->close();
    return found && QTest::qWaitForWindowExposed(found) ? found : nullptr;
  }
  // What the toast window shows reads whole: the title and the body are
  // not cut, and the body is AText.
  static void ExpectWhole(TToastForm* AToast, const QString& ATitle, const QString& AText) {
    TToastCard* card = AToast->Card();
    EXPECT_EQ(card->TitleLabel->text(), ATitle);
    EXPECT_FALSE(card->TitleLabel->IsElided());
    EXPECT_EQ(card->BodyLabel->text(), AText);
    EXPECT_FALSE(card->BodyLabel->IsElided()) << AText.toStdString();
    EXPECT_EQ(card->toolTip(), QString());
  }

  // The screen with a stand-in of the notification area at its top right:
  // the icon as the program set it, and its tip.
  void SaveScreenWithTray(TForm1& AForm, const std::string& AName) {
    QSystemTrayIcon* icon = AForm.Tray->Icon();
    ASSERT_NE(icon, nullptr);
    QWidget area(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    area.setStyleSheet(QStringLiteral("background: #2b2b2b; color: white;"));
    auto* row = new QHBoxLayout(&area);
    row->setContentsMargins(8, 4, 8, 4);
    auto* picture = new QLabel(&area);
    picture->setPixmap(icon->icon().pixmap(24));
    auto* tip = new QLabel(icon->toolTip(), &area);
    row->addWidget(picture);
    row->addWidget(tip, 1);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    area.setGeometry(screen.right() - 520, screen.top(), 520, 34);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QTest::qWait(100);
    const QPixmap pixmap = QGuiApplication::primaryScreen()->grabWindow(0);
    fs::create_directories(ScreenshotFolder());
    const fs::path file =
        ScreenshotFolder() / (AName + "-screen-" + QGuiApplication::platformName().toStdString() + ".png");
    EXPECT_TRUE(pixmap.save(QString::fromStdString(file.string()), "PNG")) << file;
  }

  // The window hidden for more than a minute of the wait: one notice with
  // AWait's words and the way out AWayOut, whole, and the warning icon,
  // each shown as the shop sees them.
  void ExpectToldWhileHidden(TForm1& AForm, const QString& AWait, const QString& AWayOut,
                             const std::string& APicture) {
    const auto warning = ImageOf(AForm.style()->standardIcon(QStyle::SP_MessageBoxWarning));
    ASSERT_EQ(ImageOf(AForm.Tray->Icon()->icon()), ImageOf(VornakProgramIcon()));
    Toasts->Toasts.clear();
    AForm.WatchWaitWhileHidden(1000);
    AForm.WatchWaitWhileHidden(30000);
    EXPECT_TRUE(Toasts->Toasts.empty());
    AForm.WatchWaitWhileHidden(62000);
    ASSERT_EQ(Toasts->Toasts.size(), 1u);
    EXPECT_EQ(Toasts->Toasts[0].Title, kWaitTitle);
    EXPECT_TRUE(Toasts->Toasts[0].Text.contains(AWait)) << Toasts->Toasts[0].Text.toStdString();
    EXPECT_TRUE(Toasts->Toasts[0].Text.endsWith(QStringLiteral("\nCe este de făcut: ") + AWayOut))
        << Toasts->Toasts[0].Text.toStdString();
    EXPECT_EQ(ImageOf(AForm.Tray->Icon()->icon()), warning);
    EXPECT_NE(warning, ImageOf(VornakProgramIcon()));
    EXPECT_EQ(AForm.Tray->Icon()->toolTip(), AForm.windowTitle() + QStringLiteral(": așteaptă"));
    TToastForm* toast = ShownToast(kWaitTitle);
    ASSERT_NE(toast, nullptr);
    ExpectWhole(toast, kWaitTitle, Toasts->Toasts[0].Text);
    SaveScreenWithTray(AForm, "hidden-wait-" + APicture);
  }

  testsupport::TempDir Scan;
};

// The way out is the error page's help for a connection that fails. A
// register's message too long for the notice beside it gives way to the
// page's title: the way out stays whole.
TEST_F(HiddenWaitScreenshot, TheRegisterSilent) {
  const QString wayOut = QStringLiteral(
      "Eroare conexiune fizică cu casa de marcat. 1. Asigurați-vă că ați pornit casa de marcat. 2. Verificați "
      "cablul de conexiune.");
  const QString longSaid =
      QStringLiteral("Casa de marcat nu raspunde la comanda de stare pe portul ttyUSB0 dupa trei incercari; ") +
      QStringLiteral("ultimul raspuns primit de la ea a fost gol, iar portul a fost redeschis de fiecare data. ")
          .repeated(3);
  struct Case {
    const char* picture;
    QString said;   // the register's message
    QString wait;   // what the notice gives of the wait
    bool whole;     // the message is in the notice
  };
  const Case cases[] = {
      {"register-silent", QStringLiteral("Casa de marcat nu raspunde"),
       QStringLiteral("Comunicarea cu casa de marcat nu se poate realiza: Casa de marcat nu raspunde"), true},
      {"register-silent-long", longSaid, QStringLiteral("Comunicarea cu casa de marcat nu se poate realiza\n"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    auto form = CreateConnectedForm();
    OnTheTestsClock(*form);
    form->hide();
    Devices.Last()->Change([&](TUiFakeDevice& d) { d.ErrorKind = TFiscalCommErrorKind::cekNoConnection; });
    Read(*form, TFiscalOperationResult::Fail(QStringLiteral("GetStatus"), QString(), c.said), GoodStatus());
    // The page's help is the connection's, for this register's family.
    EXPECT_EQ(form->TabErrorType->currentWidget(), form->TbCable);
    const auto shown = Help->Into(QStringLiteral("HelpNoConnectionBox"));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().Kind, TFiscalDeviceKind::fdkCeldra);
    EXPECT_EQ(shown.back().Topic, TFiscalHelpTopicId::htNoConnection);
    ExpectToldWhileHidden(*form, c.wait, wayOut, c.picture);
    EXPECT_EQ(Toasts->Toasts.at(0).Text.contains(c.said), c.whole) << Toasts->Toasts.at(0).Text.toStdString();
    for (TToastForm* open : TToastNotifier::OpenToastWindows()) open->close();
    if (HasFailure()) return;
  }
}

TEST_F(HiddenWaitScreenshot, PaperOut) {
  auto form = CreateConnectedForm();
  OnTheTestsClock(*form);
  form->hide();
  TFiscalStatus status = GoodStatus();
  status.PaperOk = false;
  Read(*form, TFiscalOperationResult::Ok(QStringLiteral("GetStatus")), status);
  EXPECT_EQ(form->TabErrorType->currentWidget(), form->TbErrPaper);
  ExpectToldWhileHidden(
      *form, QStringLiteral("nu are hârtie"),
      QStringLiteral("Casa de marcat nu mai are hârtie. Înlocuiți rola, închideți capacul și apăsați tasta CL."),
      "paper-out");
}

// The register does not answer the scan thread's reads before a receipt:
// the new receipts are held (the scan thread says so), while the status
// column has nothing to say.
TEST_F(HiddenWaitScreenshot, NewReceiptsHeld) {
  Devices.Prepare = [](TUiFakeDevice& ADevice) {
    ADevice.CountersOffered = true;
    ADevice.CounterReads = std::deque<bool>(100000, false);
  };
  testsupport::WriteFileBytes(Scan.path() / "a.txt", "S^Paine^100^1\r\n");
  testsupport::WriteFileBytes(Scan.path() / "b.txt", "S^Apa^100^1\r\n");
  auto form = CreateShownForm();
  OnTheTestsClock(*form);
  Tasks.RunAll();
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(form->GetDriverStarted());
  form->hide();
  ASSERT_TRUE(PumpUntil([&] {
    return !form->RectIntakeState->isHidden() &&
           form->LabelIntakeStateTitle->text() == QStringLiteral("Bonurile noi așteaptă");
  }));
  // The way out the page's box gives.
  const QString wayOut = QStringLiteral(
      "Verificați că aparatul de marcat este pornit și conectat (cablul sau rețeaua); bonurile se trimit singure "
      "când răspunde.");
  EXPECT_EQ(form->LabelIntakeToDo->text(), QStringLiteral("Ce este de făcut: ") + wayOut);
  ExpectToldWhileHidden(*form, QStringLiteral("Casa de marcat nu răspunde: bonul a.txt și cele de după el așteaptă."),
                        wayOut, "new-receipts-held");
  Toasts->OnShown = nullptr;
  TFolderScanThread* thread = form->ScanThread;
  form->show();
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return form->ScanThread != thread; }));
}

// The cashier left a receipt open at the till; the program voided it (or,
// a non-fiscal one, closed it) to print the file: the toast names the file
// and what the register showed, whole.
TEST_F(HiddenWaitScreenshot, AReceiptVoidedByTheProgram) {
  struct Case {
    const char* picture;
    TReadiedReceipt readied;
    QString title;
    QString shown;  // what the body gives of the receipt
  };
  TReadiedReceipt fiscal;
  fiscal.Sales = 2;
  fiscal.Amount = TCurrency::FromUnits(125000);
  TReadiedReceipt nonFiscal;
  nonFiscal.NonFiscal = true;
  const Case cases[] = {
      {"readied-void", fiscal, QStringLiteral("Bon anulat de program pe casa de marcat"),
       QStringLiteral("(2 articole, 12.50 lei)")},
      {"readied-nonfiscal", nonFiscal, QStringLiteral("Bon nefiscal închis de program"),
       QStringLiteral("Bonul nefiscal deschis pe casă a fost închis de program")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    Devices.Prepare = [&c](TUiFakeDevice& ADevice) {
      ADevice.Scripts.push_back([&c](const QString&, TFiscalReceiptProcessInfo& AInfo) {
        AInfo.Ok = true;
        AInfo.FiscalPrinted = true;
        AInfo.AfterLastBillNumber = 101;
        AInfo.AfterBillCount = 1101;
        AInfo.ZNumber = 7;
        AInfo.ReadiedVoid = c.readied;
        return TFiscalOperationResult::Ok(QStringLiteral("ProcessReceiptFile"));
      });
    };
    testsupport::WriteFileBytes(Scan.path() / "a.txt", "S^Paine^100^1\r\n");
    auto form = CreateShownForm();
    OnTheTestsClock(*form);
    Tasks.RunAll();
    form->hide();
    QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
    ASSERT_TRUE(form->GetDriverStarted());
    ASSERT_TRUE(PumpUntil([&] { return Toasts->WithTitle(c.title) != nullptr; }));
    TToastForm* toast = ShownToast(c.title);
    ASSERT_NE(toast, nullptr);
    TToastCard* card = toast->Card();
    ASSERT_NE(card->FileLabel, nullptr);
    EXPECT_EQ(card->FileLabel->text(), QStringLiteral("a.txt"));
    const QString body = card->BodyLabel->text();
    EXPECT_TRUE(body.contains(c.shown)) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("a.txt"))) << body.toStdString();
    ExpectWhole(toast, c.title, body);
    EXPECT_FALSE(card->FileLabel->IsElided());
    SaveScreenWithTray(*form, c.picture);
    Toasts->OnShown = nullptr;
    TFolderScanThread* thread = form->ScanThread;
    form->show();
    QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return form->ScanThread != thread; }));
    for (TToastForm* open : TToastNotifier::OpenToastWindows()) open->close();
    Toasts->OnShown = ShowAsTheProgramDoes;
    if (HasFailure()) return;
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
