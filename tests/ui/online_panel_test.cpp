// The online panel of the status column with a fake device and a fake
// online link: the device hand-over, the page chosen for each state of the
// link, the link's events and their status line, the journal preparation's
// progress from another thread, the online services window and the
// window's destruction.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <thread>

#include "app/widgets/vornak_palette.h"
#include "tests/ui/online_panel_fakes.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using OnlinePanelTest = OnlinePanelFixture;

QString PageName(const TForm1& AForm) { return AForm.TabOnlineStaus->currentWidget()->objectName(); }

// The colour the status line is drawn with.
QRgb StatusLineColor(const TForm1& AForm) {
  AForm.OnlineStatusText->ensurePolished();
  return AForm.OnlineStatusText->palette().color(QPalette::WindowText).rgba();
}

TEST_F(OnlinePanelTest, CreationLeavesTheStatusLineHiddenAndTheSyncButtonHidden) {
  auto form = CreateOnlineForm(QStringLiteral("Celdra"), false);
  EXPECT_FALSE(form->FOnlineHidden);
  EXPECT_FALSE(form->LayoutOnline->isHidden());
  EXPECT_TRUE(form->OnlineStatusText->isHidden());
  EXPECT_EQ(form->OnlineStatusText->text(), QStringLiteral("Se verifica..."));
  EXPECT_EQ(StatusLineColor(*form), TForm1::kOnlineNavy);
  EXPECT_TRUE(form->ButtonSyncLocalEJ->isHidden());
  EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("LabelOnlineTitle"))->text(),
            QStringLiteral("Rapoarte online"));
  // Nothing connected: the link never heard of a device.
  EXPECT_TRUE(Link->Devices.empty());
}

TEST_F(OnlinePanelTest, DaisyHidesThePanelAndNeverTellsTheLink) {
  auto form = CreateOnlineForm(QStringLiteral("Daisy"));
  ASSERT_FALSE(form->FWeAreInError);
  EXPECT_TRUE(form->LayoutOnline->isHidden());
  EXPECT_TRUE(Link->Devices.empty());
  EXPECT_EQ(Link->Registrations, 0);
  EXPECT_EQ(Device().SerialCalls, 0);
}

TEST_F(OnlinePanelTest, TheDeviceHandOverFollowsTheSerialNumberAnswer) {
  struct TCase {
    const char* Name;
    bool Success;
    QString Serial;
    QString Error;
    QString Shown;  // the error page's text; empty: the link is told
  };
  const TCase cases[] = {
      {"good", true, QStringLiteral("DT000123"), QString(), QString()},
      {"blank", true, QStringLiteral("   "), QString(), QStringLiteral("Casa nedetectata")},
      {"empty", true, QString(), QString(), QStringLiteral("Casa nedetectata")},
      {"failed", false, QString(), QStringLiteral("Casa nu raspunde la citirea seriei"),
       QStringLiteral("Casa nu raspunde la citirea seriei")},
      {"failed without text", false, QString(), QString(), QStringLiteral("Eroare Vornak Online.")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Link = std::make_shared<TFakeOnlineLink>();
    Prepare = [&c](TOnlineFakeDevice& ADevice) {
      ADevice.Serial = c.Serial;
      ADevice.SerialResult = c.Success ? TFiscalOperationResult::Ok(QStringLiteral("GetSerialNumber"))
                                       : TFiscalOperationResult::Fail(QStringLiteral("GetSerialNumber"),
                                                                      QStringLiteral("E1"), c.Error);
    };
    auto form = CreateOnlineForm(QStringLiteral("Datecs"));
    ASSERT_FALSE(form->FWeAreInError);
    EXPECT_FALSE(form->LayoutOnline->isHidden());
    EXPECT_GE(Link->Registrations, 1);
    EXPECT_EQ(Link->Listener.Owner, form.get());
    if (c.Shown.isEmpty()) {
      ASSERT_FALSE(Link->Devices.empty());
      EXPECT_EQ(Link->Devices.back(), std::make_pair(c.Serial, TFiscalDeviceKind::fdkDatecs));
      EXPECT_EQ(form->OnlineStatusText->text(), QStringLiteral("Se verifica..."));
      EXPECT_EQ(StatusLineColor(*form), TForm1::kOnlineNavy);
    } else {
      EXPECT_TRUE(Link->Devices.empty());
      EXPECT_EQ(PageName(*form), QStringLiteral("TErrorLink"));
      EXPECT_EQ(form->LabelEroareLink->text(), c.Shown);
      EXPECT_EQ(form->OnlineStatusText->text(), c.Shown);
      EXPECT_EQ(StatusLineColor(*form), TForm1::kOnlineRed);
    }
  }
}

TEST_F(OnlinePanelTest, TheLinkIsToldAgainOnlyWhenIdleOrTheSerialChanged) {
  auto form = CreateOnlineForm(QStringLiteral("Celdra"));
  ASSERT_FALSE(Link->Devices.empty());
  Link->State = olLinked;
  Link->Devices.clear();
  // Same device, link busy with it: nothing new.
  form->RefreshDeviceIdentity();
  EXPECT_TRUE(Link->Devices.empty());
  // Another device answers on the same connection.
  Device().Change([](TUiFakeDevice& d) { d.Info.SerialNumber = QStringLiteral("CE999"); });
  Device().Serial = QStringLiteral("CE999");
  form->RefreshDeviceIdentity();
  ASSERT_EQ(Link->Devices.size(), 1u);
  EXPECT_EQ(Link->Devices[0].first, QStringLiteral("CE999"));
  EXPECT_EQ(GetSetting(QStringLiteral("LastKnownSerialNumber")), QStringLiteral("CE999"));
  // A report being read into the window: no hand-over.
  Link->State = olIdle;
  Link->Devices.clear();
  form->FInterfaceReportRunning = true;
  form->UpdateOnlineDevice();
  EXPECT_TRUE(Link->Devices.empty());
  form->FInterfaceReportRunning = false;
}

// A fresh install has no address or key for the online service: the
// activation button is not offered, and the page says in Romanian which
// settings to fill in (the tooltip carries the whole hint).
TEST_F(OnlinePanelTest, WithoutAddressOrKeyTheActivationSaysWhatToFillIn) {
  Link->Configured = false;
  auto form = CreateOnlineForm(QStringLiteral("Celdra"));
  // From the start, before the link has told anything: the hint above the
  // disabled button at the bottom of the panel.
  EXPECT_FALSE(form->ButtonActivateVornakOnline->isEnabled());
  EXPECT_FALSE(form->ButtonActivateVornakOnline->toolTip().isEmpty());
  EXPECT_GE(form->ButtonActivateVornakOnline->geometry().top(), form->LabelNoLink->geometry().bottom());
  EXPECT_LE(form->LabelNoLink->heightForWidth(form->LabelNoLink->width()), form->LabelNoLink->height());
  form->RefreshOnlinePanel();
  ASSERT_EQ(PageName(*form), QLatin1String("TNoLink"));
  EXPECT_FALSE(form->ButtonActivateVornakOnline->isEnabled());
  EXPECT_EQ(form->ButtonActivateVornakOnline->toolTip(),
            QStringLiteral("Vornak Online nu este configurat: completați „VornakOnlineUrl” și „VornakOnlineKey” "
                           "în settings.ini (le primiți de la cine oferă serviciul). Fără ele programul "
                           "funcționează, dar rapoartele nu ajung online."));
  EXPECT_TRUE(form->LabelNoLink->isVisible());
  EXPECT_EQ(form->LabelNoLink->text(),
            QStringLiteral("Vornak Online nu este configurat: completați VornakOnlineUrl și VornakOnlineKey în "
                           "settings.ini."));
  EXPECT_FALSE(form->LabelAflaMaiMulte->isVisible());
  // The hint and the button fit in the page, one above the other, and the
  // hint's wrapped text fits in its label.
  const QRect page = form->TNoLink->rect();
  EXPECT_TRUE(page.contains(form->LabelNoLink->geometry()));
  EXPECT_TRUE(page.contains(form->ButtonActivateVornakOnline->geometry()));
  EXPECT_LE(form->LabelNoLink->geometry().bottom(), form->ButtonActivateVornakOnline->geometry().top());
  EXPECT_LE(form->LabelNoLink->heightForWidth(form->LabelNoLink->width()), form->LabelNoLink->height());
  // A click on the disabled button opens nothing.
  QTest::mouseClick(form->ButtonActivateVornakOnline, Qt::LeftButton);
  EXPECT_EQ(Window.Shows, 0);

  // Configured (the settings filled in and the program started again): the
  // page is the usual one.
  Link->Configured = true;
  form->RefreshOnlinePanel();
  EXPECT_TRUE(form->ButtonActivateVornakOnline->isEnabled());
  EXPECT_EQ(form->ButtonActivateVornakOnline->toolTip(), QString());
  EXPECT_EQ(form->LabelNoLink->text(), QStringLiteral("Vezi live vânzările și rapoarte de oriunde prin Vornak Online"));
  EXPECT_TRUE(form->LabelAflaMaiMulte->isVisible());
  QTest::mouseClick(form->ButtonActivateVornakOnline, Qt::LeftButton);
  EXPECT_EQ(Window.Shows, 1);
}

TEST_F(OnlinePanelTest, ThePageFollowsTheFirstMatchingStateOfTheLink) {
  auto form = CreateOnlineForm(QStringLiteral("Celdra"));
  struct TCase {
    const char* Name;
    std::function<void(TFakeOnlineLink&)> Set;
    const char* Before;  // the page shown before the choice
    const char* Page;
    QString ErrorText;
  };
  const auto linked = [](TFakeOnlineLink& L) { L.Status.Link = true; };
  const TCase cases[] = {
      {"status in error wins over everything",
       [](TFakeOnlineLink& L) {
         L.Status.WeAreInError = true;
         L.Status.ErrorMessage = QStringLiteral("Serverul nu raspunde");
         L.State = olError;
         L.Error.MessageText = QStringLiteral("altceva");
         L.Upload = usError;
       },
       "TNoLink", "TErrorLink", QStringLiteral("Serverul nu raspunde")},
      {"link error with its message",
       [](TFakeOnlineLink& L) {
         L.State = olError;
         L.Error.MessageText = QStringLiteral("Cod expirat");
         L.Upload = usError;
       },
       "TNoLink", "TErrorLink", QStringLiteral("Cod expirat")},
      {"link error without a message", [](TFakeOnlineLink& L) { L.State = olError; }, "TNoLink", "TErrorLink",
       QStringLiteral("Eroare Vornak Online.")},
      {"upload error with its message",
       [](TFakeOnlineLink& L) {
         L.Status.Link = true;
         L.Upload = usError;
         L.UploadText = QStringLiteral("Raspuns invalid");
       },
       "TNoLink", "TErrorLink", QStringLiteral("Raspuns invalid")},
      {"upload error without a message",
       [](TFakeOnlineLink& L) {
         L.Upload = usError;
         L.UploadText = QStringLiteral("  ");
       },
       "TNoLink", "TErrorLink", QStringLiteral("Eroare sincronizare Vornak Online.")},
      {"not linked", [](TFakeOnlineLink& L) { L.AllSynced = true; }, "TSynced", "TNoLink", QString()},
      {"all synced",
       [&](TFakeOnlineLink& L) {
         linked(L);
         L.AllSynced = true;
         L.ActivityRunning = true;
       },
       "TNoLink", "TSynced", QString()},
      {"no activity", linked, "TSyncing", "TChecking", QString()},
      {"activity with a count",
       [&](TFakeOnlineLink& L) {
         linked(L);
         L.ActivityRunning = true;
         L.TotalCount = 4;
       },
       "TChecking", "TSyncing", QString()},
      {"activity without a count, not yet syncing",
       [&](TFakeOnlineLink& L) {
         linked(L);
         L.ActivityRunning = true;
       },
       "TChecking", "TChecking", QString()},
      {"activity without a count keeps the syncing page",
       [&](TFakeOnlineLink& L) {
         linked(L);
         L.ActivityRunning = true;
       },
       "TSyncing", "TSyncing", QString()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    *Link = TFakeOnlineLink();
    c.Set(*Link);
    form->LabelEroareLink->clear();
    form->ShowOnlinePage(form->TabOnlineStaus->findChild<QWidget*>(QLatin1String(c.Before)));
    ASSERT_EQ(PageName(*form), QLatin1String(c.Before));
    form->RefreshOnlinePanel();
    EXPECT_EQ(PageName(*form), QLatin1String(c.Page));
    EXPECT_EQ(form->LabelEroareLink->text(), c.ErrorText);
  }
}

TEST_F(OnlinePanelTest, UploadEventsSetTheCountTheBarThePageAndTheStatusLine) {
  auto form = CreateOnlineForm(QStringLiteral("Celdra"));
  Link->Status.Link = true;
  Link->ActivityRunning = true;

  // More sent than announced: the total is raised to it and the bar is full.
  Link->RaiseUpload(usUploading, QStringLiteral("ej_0001.txt"), QString(), 7, 5);
  EXPECT_EQ(form->LabelUploadProgress->text(), QStringLiteral("7 din 7 documente trimise"));
  EXPECT_EQ(form->ProgressBarVornakOnline->maximum(), 7);
  EXPECT_EQ(form->ProgressBarVornakOnline->value(), 7);
  EXPECT_EQ(PageName(*form), QStringLiteral("TSyncing"));
  EXPECT_EQ(form->OnlineStatusText->text(), QStringLiteral("Se trimit documentele..."));
  EXPECT_EQ(StatusLineColor(*form), TForm1::kOnlineNavy);
  EXPECT_FALSE(form->ButtonSyncLocalEJ->isEnabled());

  // Negative counts count as none.
  Link->RaiseUpload(usUploading, QString(), QString(), -3, -1);
  EXPECT_EQ(form->LabelUploadProgress->text(), QStringLiteral("0 din 0 documente trimise"));
  EXPECT_EQ(form->ProgressBarVornakOnline->maximum(), 0);

  // Uploading with neither a file nor a count: checking, unless syncing
  // was shown already.
  form->ShowOnlinePage(form->TChecking);
  Link->RaiseUpload(usUploading, QString(), QString(), 0, 0);
  EXPECT_EQ(PageName(*form), QStringLiteral("TChecking"));
  EXPECT_EQ(form->OnlineStatusText->text(), QStringLiteral("Se verifica documentele..."));
  EXPECT_EQ(StatusLineColor(*form), TForm1::kOnlineNavy);
  form->ShowOnlinePage(form->TSyncing);
  Link->RaiseUpload(usUploading, QString(), QString(), 0, 0);
  EXPECT_EQ(PageName(*form), QStringLiteral("TSyncing"));

  // Idle and synchronised.
  Link->ActivityRunning = false;
  Link->AllSynced = true;
  Link->RaiseUpload(usIdle, QString(), QString(), 12, 12);
  EXPECT_EQ(PageName(*form), QStringLiteral("TSynced"));
  EXPECT_EQ(form->OnlineStatusText->text(), QStringLiteral("Sincronizat cu Vornak Online"));
  EXPECT_EQ(StatusLineColor(*form), TForm1::kOnlineGreen);
  EXPECT_TRUE(form->ButtonSyncLocalEJ->isEnabled());

  // Idle while a batch is still being read: the button stays disabled.
  form->ButtonSyncLocalEJ->setEnabled(false);
  Link->ActivityRunning = true;
  Link->AllSynced = false;
  Link->RaiseUpload(usIdle, QString(), QString(), 2, 9);
  EXPECT_FALSE(form->ButtonSyncLocalEJ->isEnabled());

  // An upload error shows its message.
  Link->RaiseUpload(usError, QString(), QStringLiteral("Serverul a refuzat fisierul"), 2, 9);
  EXPECT_EQ(PageName(*form), QStringLiteral("TErrorLink"));
  EXPECT_EQ(form->LabelEroareLink->text(), QStringLiteral("Serverul a refuzat fisierul"));
  EXPECT_EQ(StatusLineColor(*form), TForm1::kOnlineRed);
  EXPECT_TRUE(form->ButtonSyncLocalEJ->isEnabled());
}

TEST_F(OnlinePanelTest, StateStatusAndErrorEventsWriteTheStatusLine) {
  auto form = CreateOnlineForm(QStringLiteral("Celdra"));
  struct TCase {
    const char* Name;
    std::function<void(TFakeOnlineLink&)> Raise;
    QString Text;
    QRgb Color;
    const char* Page;
  };
  const TCase cases[] = {
      {"linked",
       [](TFakeOnlineLink& L) {
         L.State = olLinked;
         L.Status.Link = true;
         L.RaiseState(olLinked);
       },
       QStringLiteral("Conectata la Vornak Online"), TForm1::kOnlineGreen, "TChecking"},
      {"not activated",
       [](TFakeOnlineLink& L) {
         L.Status.Link = false;
         L.RaiseStatus();
       },
       QStringLiteral("Neactivata"), TForm1::kOnlineRed, "TNoLink"},
      {"status in error",
       [](TFakeOnlineLink& L) {
         L.Status.WeAreInError = true;
         L.Status.ErrorMessage = QStringLiteral("Fara internet");
         L.RaiseStatus();
       },
       QStringLiteral("Fara internet"), TForm1::kOnlineRed, "TErrorLink"},
      {"activation under way",
       [](TFakeOnlineLink& L) {
         L.State = olAwaitingUser;
         L.RaiseState(olAwaitingUser);
       },
       QStringLiteral("Activare in curs..."), TForm1::kOnlineNavy, "TNoLink"},
      {"unlinking",
       [](TFakeOnlineLink& L) {
         L.State = olUnlinking;
         L.Status.Link = true;
         L.RaiseState(olUnlinking);
       },
       QStringLiteral("Se deconecteaza..."), TForm1::kOnlineNavy, "TChecking"},
      {"link error state without a message",
       [](TFakeOnlineLink& L) {
         L.State = olError;
         L.RaiseState(olError);
       },
       QStringLiteral("Eroare Vornak Online."), TForm1::kOnlineRed, "TErrorLink"},
      {"error event",
       [](TFakeOnlineLink& L) { L.RaiseError({401, QStringLiteral("Semnatura invalida")}); },
       QStringLiteral("Eroare 401: Semnatura invalida"), TForm1::kOnlineRed, "TErrorLink"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    *Link = TFakeOnlineLink();
    form->RegisterOnlineListener();
    c.Raise(*Link);
    EXPECT_EQ(form->OnlineStatusText->text(), c.Text);
    EXPECT_EQ(StatusLineColor(*form), c.Color);
    EXPECT_EQ(PageName(*form), QLatin1String(c.Page));
  }
  // The activation button has the accent colour once the status was shown.
  EXPECT_EQ(ButtonColor(form->ButtonActivateVornakOnline), kColorGreen);
}

TEST_F(OnlinePanelTest, AStateEventForAStateAlreadyLeftIsIgnored) {
  auto form = CreateOnlineForm(QStringLiteral("Celdra"));
  Link->Status.Link = true;
  Link->State = olLinked;
  Link->RaiseState(olLinked);
  ASSERT_EQ(form->OnlineStatusText->text(), QStringLiteral("Conectata la Vornak Online"));
  // The link moved on before this listener heard of the earlier state.
  Link->RaiseState(olPolling);
  Link->RaiseState(olError);
  EXPECT_EQ(form->OnlineStatusText->text(), QStringLiteral("Conectata la Vornak Online"));
  EXPECT_EQ(PageName(*form), QStringLiteral("TChecking"));
}

TEST_F(OnlinePanelTest, PreparationProgressFromAWorkerThreadArrivesOnTheMainThread) {
  auto form = CreateOnlineForm(QStringLiteral("Celdra"));
  form->ShowOnlinePage(form->TChecking);
  const QString before = form->LabelUploadProgress->text();
  std::thread worker([&] { form->HandleLocalEJSyncProgress(nullptr, 3, 10, QString()); });
  worker.join();
  // Nothing changed on the worker's thread.
  EXPECT_EQ(form->LabelUploadProgress->text(), before);
  EXPECT_EQ(PageName(*form), QStringLiteral("TChecking"));
  QCoreApplication::processEvents();
  EXPECT_EQ(form->LabelUploadProgress->text(), QStringLiteral("3 din 10 documente pregatite"));
  EXPECT_EQ(PageName(*form), QStringLiteral("TSyncing"));
  EXPECT_EQ(form->ProgressBarVornakOnline->maximum(), 10);
  EXPECT_EQ(form->ProgressBarVornakOnline->value(), 3);
  EXPECT_EQ(form->OnlineStatusText->text(), QStringLiteral("Se pregatesc documentele..."));
  EXPECT_EQ(StatusLineColor(*form), TForm1::kOnlineNavy);

  // No count (or a broken one): "0 din 0" and the queue's own message.
  for (const auto& [current, total] : {std::pair{0, 0}, std::pair{-2, -7}}) {
    std::thread another([&, current = current, total = total] {
      form->HandleLocalEJSyncProgress(nullptr, current, total, QStringLiteral("Citire jurnal Z 12"));
    });
    another.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->LabelUploadProgress->text(), QStringLiteral("0 din 0 documente pregatite"));
    EXPECT_EQ(form->ProgressBarVornakOnline->maximum(), 0);
    EXPECT_EQ(form->OnlineStatusText->text(), QStringLiteral("Citire jurnal Z 12"));
  }
  // More prepared than announced: the total follows.
  form->HandleLocalEJSyncProgress(nullptr, 8, 5, QString());
  EXPECT_EQ(form->LabelUploadProgress->text(), QStringLiteral("8 din 8 documente pregatite"));

  form->ResetOnlineProgress();
  EXPECT_EQ(form->ProgressBarVornakOnline->minimum(), 0);
  EXPECT_EQ(form->ProgressBarVornakOnline->maximum(), 1);
  EXPECT_EQ(form->ProgressBarVornakOnline->value(), 0);
}

TEST_F(OnlinePanelTest, TheServicesWindowClosedDuringActivationCancelsIt) {
  struct TCase {
    TVornakOnlineLinkState State;
    bool Linked;
    bool Cancels;
  };
  const TCase cases[] = {{olAwaitingUser, false, true}, {olRequestingStart, false, true},
                         {olPolling, false, true},      {olExpired, false, true},
                         {olCancelled, false, true},    {olAwaitingUser, true, false},
                         {olIdle, false, false},        {olError, false, false}};
  auto form = CreateOnlineForm(QStringLiteral("Celdra"));
  form->ShowOnlinePage(form->TNoLink);
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.State));
    Link->Calls.clear();
    Window.DevicesGiven.clear();
    const int registrations = Link->Registrations;
    Window.WhileShown = [&] {
      // The user leaves the window in this state.
      Link->State = c.State;
      Link->Status.Link = c.Linked;
      Link->Error = TVornakOnlineLinkError();
    };
    form->ShowOnlinePage(form->TNoLink);
    QTest::mouseClick(form->ButtonActivateVornakOnline, Qt::LeftButton);
    ASSERT_EQ(Window.DevicesGiven.size(), 1u);
    EXPECT_EQ(Window.DevicesGiven[0], Made.back());
    EXPECT_EQ(Link->Registrations, registrations + 1);
    const QStringList expected = c.Cancels ? QStringList{QStringLiteral("Cancel"), QStringLiteral("RefreshStatus")}
                                           : QStringList{QStringLiteral("RefreshStatus")};
    EXPECT_EQ(Link->Calls, expected);
    EXPECT_EQ(form->OnlineStatusText->text(),
              c.State == olError ? QStringLiteral("Eroare Vornak Online.")
                                 : (c.Linked ? QStringLiteral("Conectata la Vornak Online")
                                             : QStringLiteral("Neactivata")));
  }
  // The settings links open it too.
  Link->Status.Link = true;
  Link->State = olLinked;
  form->ShowOnlinePage(form->TSynced);
  const int shows = Window.Shows;
  QTest::mouseClick(form->TSynced->findChild<QPushButton*>(QStringLiteral("LinkSetariSynced")), Qt::LeftButton);
  EXPECT_EQ(Window.Shows, shows + 1);
}

TEST_F(OnlinePanelTest, TheDestroyedWindowLeavesTheLinkAndHearsNothingMore) {
  auto form = CreateOnlineForm(QStringLiteral("Celdra"));
  const TVornakOnlineLinkListener listener = Link->Listener;
  ASSERT_EQ(listener.Owner, form.get());
  const void* owner = form.get();
  form.reset();
  ASSERT_EQ(Link->Unregistered.size(), 1u);
  EXPECT_EQ(Link->Unregistered[0], owner);
  // A late event through handlers someone kept does nothing.
  listener.OnStateChanged(olIdle);
  listener.OnUploadChanged(usUploading, QStringLiteral("x"), QString(), 1, 2);
  SUCCEED();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
