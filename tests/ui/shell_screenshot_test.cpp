// Pictures to look at, not compared: the main window with a toast card and
// history lines, a toast window and a question box. Under xvfb-run with
// QT_QPA_PLATFORM=xcb they show real windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/foundation/u_settings.h"
#include "app/widgets/u_question_form.h"
#include "app/ui/u_toast_notifier.h"
#include "app/ui/u_form_event_log.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using ShellScreenshot = MainWindowTest;

// The whole screen, as a person sees it (the toast window is a window of
// its own).
void SaveScreen(const std::string& AName) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap pixmap = screen->grabWindow(0);
  std::filesystem::create_directories(ScreenshotFolder());
  const auto file = ScreenshotFolder() /
                    (AName + "-" + QGuiApplication::platformName().toStdString() + ".png");
  EXPECT_TRUE(pixmap.save(QString::fromStdString(file.string()), "PNG"));
}

TEST_F(ShellScreenshot, MainWindowWithACardAndHistory) {
  ConfigureConnection(true);
  auto form = CreateShownForm();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->AddHistoryLine(QStringLiteral("API HTTP pornit pe 127.0.0.1:4040"), TLogLevel::llInfo);
  form->AddHistoryLine(QStringLiteral("Bonul bon_0001.txt a fost tipărit."), TLogLevel::llOK);
  form->AddHistoryLine(QStringLiteral("Conectarea la casa de marcat a eșuat: Casa de marcat nu "
                                      "răspunde (portul /dev/ttyUSB0 nu există). Verificați cablul "
                                      "și alimentarea casei de marcat."),
                       TLogLevel::llError);
  form->AddHistoryLine(QStringLiteral("Printare QR activată."), TLogLevel::llOK);
  TToastNotifier::Show(QStringLiteral("bon_0002.txt"), QStringLiteral("Bon refuzat"),
                       QStringLiteral("Casa de marcat a refuzat bonul: lipsă hârtie. Puneți o rolă "
                                      "nouă și bonul se tipărește din nou."),
                       2, 5000);
  TToastNotifier::Show(QStringLiteral("bon_0002.txt"), QStringLiteral("Bon refuzat"),
                       QStringLiteral("Casa de marcat a refuzat bonul: lipsă hârtie. Puneți o rolă "
                                      "nouă și bonul se tipărește din nou."),
                       2, 5000);
  ASSERT_EQ(TToastNotifier::Host()->Cards().size(), 1u);
  TToastNotifier::Host()->Cards()[0]->Anim->setCurrentTime(1200);
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "main-window-toast-history")));
}

TEST_F(ShellScreenshot, ToastWindowAndQuestionBox) {
  auto form = CreateForm();  // hidden: a toast window
  TToastNotifier::Show(QStringLiteral("bon_0003.txt"), QStringLiteral("Printare oprita"),
                       QStringLiteral("Folderul de scanat nu exista"), 2, 0);
  ASSERT_EQ(TToastNotifier::OpenToastWindows().size(), 1u);
  TToastForm* toast = TToastNotifier::OpenToastWindows()[0];
  ASSERT_TRUE(QTest::qWaitForWindowExposed(toast));
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(toast, "toast-window")));
  SaveScreen("toast-window-screen");
  toast->close();
  form.reset();

  // The question over the dimmed main window.
  auto shown = CreateShownForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
  WhenModal([](QWidget* AModal) {
    auto* question = qobject_cast<TFQuestionForm*>(AModal);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
    QTest::qWait(50);
    EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(question, "question-box")));
    SaveScreen("question-box-screen");
    question->done(TFQuestionForm::ResultNo);
  });
  TFQuestionForm::Ask(QStringLiteral("Cod QR"),
                      QStringLiteral("Generarea codului QR în Vornak este o funcție suplimentară și nu "
                                     "înlocuiește codul QR prevăzut de lege.\r\n\r\nAți înțeles și "
                                     "doriți să activați această funcție?"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A toast window over the hidden main window (the program in the
// notification area, as it runs in a shop) is never the active window; the
// pointer resting on it still shows its whole body as a tooltip. Under
// xvfb-run with QT_QPA_PLATFORM=xcb the X pointer moves over the window and
// the picture shows the tooltip over the toast.
TEST_F(ShellScreenshot, AToastWindowShowsItsWholeBodyWhenThePointerRestsOnIt) {
  auto form = CreateForm();  // hidden: a toast window
  const QString body = QStringLiteral(
      "Casa de marcat nu raspunde pe portul /dev/ttyUSB0. Bonul asteapta in folder si se tipareste "
      "singur cand casa raspunde din nou. Verificati cablul, alimentarea si daca o alta aplicatie "
      "foloseste portul. Daca problema ramane, reporniti casa de marcat si apoi programul; bonurile "
      "din folder nu se pierd si nu se tiparesc de doua ori.");
  TToastNotifier::Show(QStringLiteral("bon_0004.txt"), QStringLiteral("Casa de marcat nu raspunde"), body, 2, 0);
  ASSERT_EQ(TToastNotifier::OpenToastWindows().size(), 1u);
  TToastForm* toast = TToastNotifier::OpenToastWindows()[0];
  ASSERT_TRUE(QTest::qWaitForWindowExposed(toast));
  ASSERT_TRUE(toast->Card()->BodyLabel->IsElided());
  TToastCard* card = toast->Card();
  QCursor::setPos(card->mapToGlobal(card->BodyLabel->geometry().center()));
  EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
  EXPECT_EQ(QToolTip::text(), body);
  QTest::qWait(100);
  SaveScreen("toast-window-hover-screen");
  QToolTip::hideText();
  toast->close();
}

// Help that shows which topic would stand in a box.
class TSampleHelp : public TRecordingHelp {
 public:
  void RenderHelpTopic(QScrollArea* ABox, TFiscalDeviceKind AKind, TFiscalHelpTopicId ATopic) override {
    static const char* const names[] = {"Conectare", "Mod de lucru", "Lipsă hârtie", "Fără conexiune",
                                        "Port ocupat"};
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* title = new QLabel(QStringLiteral("%1 – %2").arg(QString::fromUtf8(names[static_cast<int>(ATopic)]),
                                                           TFiscalDeviceProfile::ForKind(AKind).Manufacturer));
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* steps = new QLabel(QStringLiteral("1. Verificați cablul.\n2. Porniți casa de marcat.\n3. Apăsați din nou."));
    steps->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(steps);
    layout->addStretch();
    ABox->setWidget(content);
  }
  QString WorkModeHelpButton(TFiscalDeviceKind) override { return QStringLiteral("Cum pun casa în modul de lucru?"); }
};

TEST_F(ShellScreenshot, ConnectionEditorAndStatusPages) {
  Help = std::make_shared<TSampleHelp>();
  Detection = std::make_shared<TRecordingDetection>();
  auto form = CreateConnectedForm();
  form->ShowConnectionEditor();
  form->ComboCashRegisterType->setCurrentIndex(1);
  form->ComboCashRegisterType->setCurrentIndex(0);
  form->ComboBox1->setCurrentIndex(0);
  form->ComboComPorts->setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  SaveScreenshot(form.get(), "connection-editor-serial");
  form->ComboBox1->setCurrentIndex(1);
  form->IpEdit->setText(QStringLiteral("192.168.1.50"));
  SaveScreenshot(form.get(), "connection-editor-tcp");

  ClickNavigationItem(*form, form->MVItemHome);
  TFiscalStatus status = Devices.Last()->Status;
  status.LastError = QStringLiteral("Memoria fiscală este aproape plină.");
  Devices.Last()->Change([&](TUiFakeDevice& d) { d.Status = status; });
  form->RefreshAndPresentStatus();
  Tasks.RunAll();
  form->AddHistoryLine(QStringLiteral("Conectat la casa de marcat."), TLogLevel::llOK);
  SaveScreenshot(form.get(), "status-good");

  struct TPage {
    TFiscalCommErrorKind Kind;
    const char* Message;
    const char* Name;
  };
  for (const TPage& p : {TPage{TFiscalCommErrorKind::cekWrongMode,
                               "Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!",
                               "status-error-work-mode"},
                         TPage{TFiscalCommErrorKind::cekNoPaper, "Lipsa hartie", "status-error-paper"},
                         TPage{TFiscalCommErrorKind::cekPortBusy, "Portul serial este ocupat cu alta conexiune",
                               "status-error-cable"}}) {
    form->PresentCommError(QString::fromUtf8(p.Message), p.Kind);
    SaveScreenshot(form.get(), p.Name);
  }
}

TEST_F(ShellScreenshot, MainPageWithProcessingOnAndOff) {
  testsupport::TempDir scan;
  SetSetting(QStringLiteral("ScanFolder"), QString::fromStdString(scan.path().string()));
  ConfigureConnection(true);
  auto form = CreateShownForm();
  Tasks.RunAll();
  form->AddHistoryLine(QStringLiteral("Conectat la casa de marcat."), TLogLevel::llOK);
  SaveScreenshot(form.get(), "main-processing-off");
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(form->GetDriverStarted());
  form->AddHistoryLine(QStringLiteral("Bonul bon_0001.inp a fost tipărit."), TLogLevel::llOK);
  SaveScreenshot(form.get(), "main-processing-on");
}

TEST_F(ShellScreenshot, EventLogWindow) {
  TEventLogServices services;
  services.Query = [](const QStringList&, const QString&, const QString&, const QDateTime&, int,
                      std::vector<TStoredEvent>& AEvents, QString&) {
    const struct {
      const char *Ts, *Level, *Source, *Subject, *Msg, *Attachment;
    } rows[] = {
        {"2026-03-10 09:12:05.412", "info", "istoric", "", "Bonul bon_0007.inp a fost tipărit.", "S^PAINE^2.50^1"},
        {"2026-03-10 09:10:44.020", "error", "istoric", "",
         "Casa de marcat a refuzat bonul: lipsă hârtie. Puneți o rolă nouă.", ""},
        {"2026-03-10 08:55:00.001", "warning", "email", "Raport Z", "Serverul de e-mail nu răspunde.", ""},
        {"2026-03-10 08:30:12.500", "info", "online", "", "Jurnalul electronic a fost trimis.", ""},
        {"2026-03-10 08:01:00.000", "info", "bankpos", "", "POS conectat pe 192.168.1.20.", ""},
        {"2026-03-09 18:00:00.000", "info", "general", "Conectare casa de marcat", "Conectat.", ""},
    };
    for (const auto& r : rows) {
      TStoredEvent e;
      e.Ts = QString::fromUtf8(r.Ts);
      e.Level = QString::fromUtf8(r.Level);
      e.Source = QString::fromUtf8(r.Source);
      e.Subject = QString::fromUtf8(r.Subject);
      e.Msg = QString::fromUtf8(r.Msg);
      e.Attachment = QString::fromUtf8(r.Attachment);
      e.DeviceModel = QStringLiteral("Celdra C1");
      e.DeviceSerial = QStringLiteral("CD0012345");
      AEvents.push_back(e);
    }
    return true;
  };
  auto form = CreateShownForm();
  TF_EventLog log(services, form.get());
  log.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(&log, "event-log")));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
