// The main window's frame: structure, navigation, the pane, the close
// button, the resident start and the number format.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/widgets/main_form.h"
#include "app/ui/tray_helper.h"
#include "tests/ui/ui_child.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

const QString kNotConnected =
    QStringLiteral("Casa de marcat nu este conectată sau este în eroare de comunicare.");
const QString kNotFiscalized = QStringLiteral(
    "Casa de marcat nu este fiscalizată, rapoartele din memoria casei nu sunt disponibile.");

QStringList ChildNames(QStackedWidget* AControl) {
  QStringList names;
  for (int i = 0; i < AControl->count(); ++i) names << AControl->widget(i)->objectName();
  return names;
}

using FrameTest = MainWindowTest;

TEST_F(FrameTest, StructureTextsTimersAndInitialState) {
  ConfigureConnection(true);
  auto form = CreateShownForm();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Vornak - Driver Fiscal"));
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(form->size(), QSize(851, 600));
  EXPECT_EQ(form->objectName(), QStringLiteral("Form1"));
  EXPECT_EQ(ApplicationMainForm(), form.get());
  EXPECT_EQ(form->TitleLabel->text(), QStringLiteral("Driver Fiscal"));
  EXPECT_EQ(form->TitleRectangle->objectName(), QStringLiteral("TitleRectangle"));
  EXPECT_EQ(form->CloseApplicationButton->objectName(), QStringLiteral("CloseApplicationButton"));
  EXPECT_EQ(form->Button1->objectName(), QStringLiteral("Button1"));
  EXPECT_EQ(form->MainMultiView->width(), 60);

  EXPECT_EQ(ChildNames(form->MainTabControl),
            (QStringList{"TabMain", "TabConfigureConnection", "TabReports", "TabSettings",
                         "TabCashRegisterSettings", "TabEmail", "TabBankPos"}));
  EXPECT_EQ(ChildNames(form->TabStatus), (QStringList{"TabComActiva", "TabComEroare", "TabNothing"}));
  EXPECT_EQ(form->ActivePage(), form->TabMain);
  EXPECT_EQ(form->TabStatus->currentWidget(), form->TabNothing);

  struct TItem {
    const char* Name;
    const char* Text;
    bool Hidden;
  };
  const TItem items[] = {{"MVItemHome", "Acasă", false},
                         {"MVItemReports", "Rapoarte din casă", false},
                         {"MVItemEmail", "Rapoarte pe email", false},
                         {"MVItemSettings", "Setări Driver", false},
                         {"MVItemCashRegisterSettings", "Setări casa de marcat", false},
                         {"MVItemBankPos", "POS-uri bancare", false}};
  ASSERT_EQ(form->MainMenuListBox->count(), 6);
  for (int i = 0; i < 6; ++i) {
    QListWidgetItem* item = form->MainMenuListBox->item(i);
    SCOPED_TRACE(items[i].Name);
    EXPECT_EQ(item->data(Qt::UserRole).toString(), QLatin1String(items[i].Name));
    EXPECT_EQ(item->text(), QString::fromUtf8(items[i].Text));
    EXPECT_EQ(item->isHidden(), items[i].Hidden);
    EXPECT_EQ(item->sizeHint().height(), 60);
    EXPECT_EQ(form->NavigationItem(QLatin1String(items[i].Name)), item);
  }
  EXPECT_EQ(form->MainMenuListBox->currentRow(), 0);

  struct TTimer {
    QTimer* Timer;
    const char* Name;
    int Interval;
    bool Active;
  };
  for (const TTimer& t : {TTimer{form->TimerRefreshStatus, "TimerRefreshStatus", 1000, false},
                          TTimer{form->Timer_Check_Documents, "Timer_Check_Documents", 30000, false},
                          TTimer{form->TimerVornakOnline, "TimerVornakOnline", 5000, true}}) {
    SCOPED_TRACE(t.Name);
    EXPECT_EQ(t.Timer->objectName(), QLatin1String(t.Name));
    EXPECT_EQ(t.Timer->interval(), t.Interval);
    EXPECT_EQ(t.Timer->isActive(), t.Active);
  }

  EXPECT_FALSE(form->BusyRect->isVisible());
  EXPECT_EQ(form->BusyCancel->text(), QStringLiteral("Anulează"));
  EXPECT_TRUE(form->FWeAreInError);
  EXPECT_FALSE(form->FPrinterIsBusy);
  EXPECT_EQ(form->LastSeenZ(), -1);
  EXPECT_FALSE(form->ZSeenAt().isValid());
  EXPECT_EQ(form->ScanThread, nullptr);
  EXPECT_EQ(form->FToDoAfterDriverStop, ToDoNothing);
  EXPECT_FALSE(form->FExitRequested);
  EXPECT_FALSE(form->FExitReady);
  EXPECT_EQ(form->CheckStartWithWindows->text(),
            QStringLiteral("Start driver în mod rezident la deschiderea sesiunii"));
  // The notification-area icon carries the caption.
  ASSERT_NE(form->Tray, nullptr);
  EXPECT_TRUE(form->Tray->Installed());
  EXPECT_EQ(form->Tray->Icon()->toolTip(), QStringLiteral("Vornak - Driver Fiscal"));
  EXPECT_FALSE(form->Tray->Icon()->icon().isNull());

  form.reset();
  EXPECT_EQ(ApplicationMainForm(), nullptr);
}

// Navigation with a configured connection: which page each item shows, or
// which toast refuses it.
TEST_F(FrameTest, NavigationRules) {
  ConfigureConnection(true);
  struct TCase {
    const char* Item;
    bool InError;
    bool Fiscalized;
    const char* Page;  // the page afterwards
    const char* ToastTitle;
    QString ToastText;
  };
  const TCase cases[] = {
      {"MVItemHome", true, false, "TabMain", nullptr, {}},
      {"MVItemEmail", true, false, "TabEmail", nullptr, {}},
      {"MVItemSettings", true, false, "TabSettings", nullptr, {}},
      {"MVItemReports", true, true, "TabMain", "Rapoarte", kNotConnected},
      {"MVItemReports", false, false, "TabMain", "Rapoarte", kNotFiscalized},
      {"MVItemReports", false, true, "TabReports", nullptr, {}},
      {"MVItemCashRegisterSettings", true, true, "TabMain", "Setări casa de marcat", kNotConnected},
      {"MVItemCashRegisterSettings", false, false, "TabCashRegisterSettings", nullptr, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Item) + (c.InError ? " in error" : "") +
                 (c.Fiscalized ? " fiscalized" : ""));
    Toasts->Toasts.clear();
    auto form = CreateShownForm();
    form->FWeAreInError = c.InError;
    form->FFiscalized = c.Fiscalized;
    QString reason;
    EXPECT_EQ(form->CanShowReports(reason), !c.InError && c.Fiscalized);
    ClickNavigationItem(*form, form->NavigationItem(QLatin1String(c.Item)));
    EXPECT_EQ(form->ActivePage()->objectName(), QLatin1String(c.Page));
    if (c.ToastTitle) {
      ASSERT_EQ(Toasts->Toasts.size(), 1u);
      EXPECT_EQ(Toasts->Toasts[0].Title, QString::fromUtf8(c.ToastTitle));
      EXPECT_EQ(Toasts->Toasts[0].Text, c.ToastText);
      EXPECT_EQ(Toasts->Toasts[0].Severity, 1);
      EXPECT_EQ(Toasts->Toasts[0].DisplayMs, 8000);
      EXPECT_EQ(Toasts->Toasts[0].FileName, QString());
      // The selection stays with the page shown.
      EXPECT_EQ(form->MainMenuListBox->currentItem(), form->MVItemHome);
    } else {
      EXPECT_TRUE(Toasts->Toasts.empty());
      EXPECT_EQ(form->MainMenuListBox->currentItem(), form->NavigationItem(QLatin1String(c.Item)));
    }
  }
}

TEST_F(FrameTest, WithoutConnectionEveryItemOpensTheConnectionEditor) {
  auto form = CreateShownForm();
  for (QListWidgetItem* item : {form->MVItemHome, form->MVItemReports, form->MVItemEmail,
                                form->MVItemSettings, form->MVItemCashRegisterSettings}) {
    SCOPED_TRACE(item->text().toStdString());
    form->MainTabControl->setCurrentWidget(form->TabMain);
    ClickNavigationItem(*form, item);
    EXPECT_EQ(form->ActivePage(), form->TabConfigureConnection);
  }
  EXPECT_TRUE(Toasts->Toasts.empty());
  form->ShowConnectionEditor();
  EXPECT_EQ(form->ActivePage(), form->TabConfigureConnection);
}

TEST_F(FrameTest, NavigationPaneOpensClosesAndClosesAfterAChoice) {
  ConfigureConnection(true);
  auto form = CreateShownForm();
  EXPECT_FALSE(form->NavigationPaneOpen());
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  EXPECT_TRUE(form->NavigationPaneOpen());
  EXPECT_EQ(form->MainMultiView->width(), 220);
  EXPECT_TRUE(form->MultiViewBackground->property("opened").toBool());
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  EXPECT_FALSE(form->NavigationPaneOpen());
  EXPECT_EQ(form->MainMultiView->width(), 60);
  EXPECT_FALSE(form->MultiViewBackground->property("opened").toBool());

  QTest::mouseClick(form->Button1, Qt::LeftButton);
  ClickNavigationItem(*form, form->MVItemSettings);
  EXPECT_EQ(form->ActivePage(), form->TabSettings);
  EXPECT_FALSE(form->NavigationPaneOpen());
  EXPECT_EQ(form->MainMultiView->width(), 60);
}

TEST_F(FrameTest, CloseButtonHidesToTheNotificationAreaOrMinimises) {
  for (const bool available : {true, false}) {
    SCOPED_TRACE(available ? "notification area" : "none");
    TrayAvailable = available;
    auto form = CreateShownForm();
    QTest::mouseClick(form->CloseApplicationButton, Qt::LeftButton);
    EXPECT_EQ(form->isVisible(), !available);
    EXPECT_EQ(form->isMinimized(), !available);
    EXPECT_TRUE(form->Tray->Icon()->isVisible());
    EXPECT_FALSE(form->FExitRequested);
    form->Tray->FromTray();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
  }
}

TEST_F(FrameTest, ResidentStartStaysInTheNotificationAreaUntilRestored) {
  ConfigureConnection(true);
  auto form = CreateShownForm({QStringLiteral("auto_start_rezident")});
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->ShouldBeShown);  // the refusal is used up
  EXPECT_TRUE(form->Tray->Icon()->isVisible());
  form->Tray->FromTray();
  EXPECT_TRUE(form->isVisible());
  form->hide();
  form->show();
  EXPECT_TRUE(form->isVisible());
}

// The "×" pressed while there is no notification area minimises; when one
// appears the minimised window goes there; when it goes away again a window
// hidden there comes back minimised.
TEST_F(FrameTest, CloseButtonWithoutANotificationAreaThenOneAppearsAndGoes) {
  TrayAvailable = false;
  auto form = CreateShownForm();
  QTest::mouseClick(form->CloseApplicationButton, Qt::LeftButton);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->isMinimized());
  TrayAvailable = true;
  form->Tray->CheckTrayAvailability();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->WindowMenuButton->isVisibleTo(form.get()));
  TrayAvailable = false;
  form->Tray->CheckTrayAvailability();
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->isMinimized());
  EXPECT_TRUE(form->WindowMenuButton->isVisibleTo(form.get()));
  EXPECT_FALSE(form->FExitRequested);
}

TEST_F(FrameTest, ResidentStartWithoutConnectionShowsTheWindow) {
  auto form = CreateShownForm({QStringLiteral("AUTO_START_REZIDENT")});
  EXPECT_TRUE(form->isVisible());
  auto other = CreateShownForm({QStringLiteral("AUTO_START_REZIDENTX")});
  EXPECT_TRUE(other->isVisible());
}

// The C library's and Qt's number formats under a Romanian environment,
// in a process of their own started with LC_ALL=ro_RO.UTF-8.
TEST(DateFormat, DecimalPointUnderARomanianLocale) {
  QProcess child;
  QProcessEnvironment environment = ChildEnvironment("locale");
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ro_RO.UTF-8"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(environment);
  child.start(TestExecutablePath(), {});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("after: snprintf 12.50, QLocale 12.5")) << output.toStdString();
}

// Not compared: a picture to look at, from the platform the test runs on
// (xvfb-run with QT_QPA_PLATFORM=xcb gives a real window).
TEST_F(FrameTest, Screenshot) {
  ConfigureConnection(true);
  auto form = CreateShownForm();
  form->FWeAreInError = false;
  form->FFiscalized = true;
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const auto opened = SaveScreenshot(form.get(), "main-window-pane-open");
  EXPECT_TRUE(std::filesystem::exists(opened));
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  const auto closed = SaveScreenshot(form.get(), "main-window");
  EXPECT_TRUE(std::filesystem::exists(closed));
  ClickNavigationItem(*form, form->MVItemSettings);
  const auto settings = SaveScreenshot(form.get(), "main-window-settings");
  EXPECT_TRUE(std::filesystem::exists(settings));
  form->ShowBusyRectangle(QStringLiteral("Se finalizeaza operatiile cu casa de marcat..."), true);
  const auto busy = SaveScreenshot(form.get(), "main-window-busy");
  EXPECT_TRUE(std::filesystem::exists(busy));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
