// The online services window against the real online link and the fake
// online service: the pages it shows as the link moves, the countdown read
// from an injected clock, copy, the site, unlink, retry, and what leaving
// the window does to a linking in progress.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include "app/foundation/u_settings.h"
#include "app/services/online/ui/u_online_services_form.h"
#include "tests/services/online/online_link_fixture.h"
#include "tests/support/qt_text.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui/url_handler_recorder.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::TScriptedAnswer;
using onlinetest::kKey;
using onlinetest::kStart;
using onlinetest::kStatus;
using onlinetest::kUnlink;
using onlinetest::Session;
using testsupport::U;
using Strings = std::vector<std::string>;

const char kCodeAnswer[] =
    R"({"linked":false,"link_session_id":"S1","link_code":"K7Q2","expires_at":"2025-03-14T10:05:00Z"})";
const char kSecondCodeAnswer[] =
    R"({"linked":false,"link_session_id":"S2","link_code":"M3P9","expires_at":"2025-03-14T10:15:00Z"})";
const char kNotLinked[] = R"({"link":false})";
const char kLinked[] = R"({"link":true,"upload_enabled":true})";

// A device that knows its serial number.
class TSerialDevice final : public TUiFakeDevice {
 public:
  TSerialDevice() : TUiFakeDevice(TFiscalDeviceKind::fdkCeldra) {}
  QString Serial = QStringLiteral("RO123");
  TFiscalOperationResult GetSerialNumber(QString& ASerial) override {
    ASerial = Serial;
    return TFiscalOperationResult::Ok(QStringLiteral("GetSerialNumber"));
  }
};

class OnlineServicesFormTest : public ::testing::Test {
 protected:
  testsupport::TFakeOnlineService service{kKey.toStdString()};
  QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(10, 0, 0), Qt::UTC);
  // Stands for the main window's listener, registered before the window's.
  onlinetest::TRecorder events;
  std::shared_ptr<TSerialDevice> device = std::make_shared<TSerialDevice>();
  std::unique_ptr<TF_Online_Services> form;

  void SetUp() override {
    TVornakOnlineLink::ResetUnitState();
    TVornakOnlineLink::SetHooks({[this] { return now; }, nullptr, nullptr});
    TVornakOnlineLink::Configure(QString::fromStdString(service.BaseUrl()), kKey);
    // The link's own poll timer never fires by itself here: a test polls
    // with TimerTick.
    TVornakOnlineLink::SetPollIntervalMs(3600 * 1000);
    TVornakOnlineLink::RegisterListener(events.Listener(&events));
    service.SetAnswer(kStatus, {200, kNotLinked});
    SetSetting(QLatin1String(TF_Online_Services::SiteSettingKey), QString());
    NewForm();
  }

  void NewForm() {
    form.reset();
    form = std::make_unique<TF_Online_Services>();
    form->UtcNow = [this] { return now; };
  }

  void TearDown() override {
    form.reset();
    EXPECT_TRUE(Settle());
    EXPECT_EQ(THttpQueryThread::Living(), 0);
    TVornakOnlineLink::ResetUnitState();
    SetSetting(QLatin1String(TF_Online_Services::SiteSettingKey), QString());
  }

  static bool Settle() {
    return testsupport::PumpUntil([] { return THttpQueryThread::Living() == 0; }, 30000);
  }
  // Runs the main thread until the fake has received ACount requests of
  // the path.
  bool WaitCount(const std::string& APath, size_t ACount) {
    return testsupport::PumpUntil([&] { return service.Count(APath) >= ACount; }, 30000) &&
           service.Count(APath) == ACount;
  }
  bool WaitHeld(const std::string& APath, size_t ACount = 1) {
    return testsupport::PumpUntil([&] { return service.Waiting(APath) == ACount; }, 30000);
  }

  // The device handed to the link before the window opens, as the main
  // window does after a connection, with its first status answered.
  void KnownDevice(bool ALinked) {
    service.SetAnswer(kStatus, {200, ALinked ? kLinked : kNotLinked});
    TVornakOnlineLink::SetDevice(device->Serial, TFiscalDeviceKind::fdkCeldra);
    ASSERT_TRUE(Settle());
  }

  // Opens the window for the device and lets every answer come. Handing
  // the device over asks the status again; its answer comes before the
  // start answer, as a status answer after a failed start would move the
  // link from olError back to olIdle.
  void Open() {
    service.Hold(kStart);
    form->SetFiscalDevice(device);
    form->show();
    ASSERT_TRUE(testsupport::PumpUntil([] { return !TVornakOnlineLink::StatusInFlight(); }, 30000));
    service.Release(kStart);
    ASSERT_TRUE(Settle());
  }

  // The window open with the first code shown.
  void OpenWithCode() {
    service.Script(kStart, {200, kCodeAnswer});
    Open();
    ASSERT_EQ(form->lblCode->text(), "K7Q2");
    ASSERT_EQ(TVornakOnlineLink::LinkState(), olPolling);
  }

  QWidget* Page() const { return form->TabControl1->currentWidget(); }

  static void Click(QWidget* AWidget) { QTest::mouseClick(AWidget, Qt::LeftButton); }

  // The window as it is painted: the layouts its new texts asked for run
  // first.
  void Shot(const std::string& AName) {
    QCoreApplication::processEvents();
    SaveScreenshot(form.get(), AName);
  }
};

TEST_F(OnlineServicesFormTest, FrameControlsAndTexts) {
  EXPECT_EQ(form->size(), QSize(480, 416));
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form->TitleText->text(), "Vornak Online");
  const char* const names[] = {
      "TitleText",          "CloseApplicationButton", "TabControl1",      "TabNotConnected",
      "lblTitle",           "LabelLinkVornak",        "lblCode",          "Label1",
      "lblExpires",         "lblStatus",              "TabConnected",     "lblStatusConnected",
      "Label2",             "TabError",               "lblErrorTitle",    "lblErrorMessage",
      "LabelRetryOnline",   "LabelErrorClose",        "TimerCountdown"};
  for (const char* name : names)
    EXPECT_NE(form->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
  EXPECT_EQ(form->TabControl1->count(), 3);
  EXPECT_EQ(form->TabControl1->widget(0), form->TabNotConnected);
  EXPECT_EQ(form->TabControl1->widget(1), form->TabConnected);
  EXPECT_EQ(form->TabControl1->widget(2), form->TabError);
  EXPECT_EQ(form->Label1->text(), U("Copiază în clipboard"));
  EXPECT_EQ(form->Label2->text(), "Deconecteza casa de la Vornak Online");
  EXPECT_EQ(form->lblErrorTitle->text(), "Nu se poate conecta la Vornak Online");
  EXPECT_EQ(form->LabelRetryOnline->text(), "Incearca din nou");
  EXPECT_EQ(form->LabelErrorClose->text(), "Inchide");
  EXPECT_EQ(TF_Online_Services::ExplanationText(),
            U("Casa nu este conectată la un cont.\r\n\r\n"
              "Pentru a vedea live vânzările si rapoartele introdu codul de link pe"));
  EXPECT_EQ(form->TimerCountdown->interval(), 1000);
  EXPECT_FALSE(form->TimerCountdown->isActive());
  for (QLabel* label : {form->LabelLinkVornak, form->lblCode, form->Label1, form->Label2,
                        form->LabelRetryOnline, form->LabelErrorClose})
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor) << label->objectName().toStdString();
  // Nothing is asked of the link before the window is shown.
  EXPECT_FALSE(form->Listening());
  EXPECT_EQ(service.Requests().size(), 0u);

  KnownDevice(false);
  service.Script(kStart, {200, kCodeAnswer});
  Open();
  EXPECT_FALSE(form->TabControl1->tabBar()->isVisible());
  EXPECT_TRUE(form->Listening());
}

TEST_F(OnlineServicesFormTest, ADeviceTheServiceReportsLinkedOpensOnTheLinkedPageWithoutACode) {
  KnownDevice(true);
  ASSERT_EQ(TVornakOnlineLink::LinkState(), olLinked);
  Open();
  EXPECT_EQ(Page(), form->TabConnected);
  EXPECT_EQ(form->lblStatusConnected->text(), U("Conectată"));
  EXPECT_EQ(service.Count(kStart), 0u);
  EXPECT_FALSE(form->TimerCountdown->isActive());
}

TEST_F(OnlineServicesFormTest, OpeningIdleAsksForACodeThenShowsItWithTheCountdown) {
  // The window hands the device to the link itself: its status and a code
  // are asked at once.
  service.Hold(kStart);
  form->SetFiscalDevice(device);
  form->show();
  ASSERT_TRUE(WaitHeld(kStart));
  EXPECT_EQ(TVornakOnlineLink::SerialNumber(), "RO123");
  EXPECT_EQ(Page(), form->TabNotConnected);
  EXPECT_EQ(form->lblStatus->text(), U("Se generează cod ..."));
  EXPECT_EQ(form->lblTitle->text(), QString());
  EXPECT_EQ(form->lblExpires->text(), QString());
  EXPECT_FALSE(form->TimerCountdown->isActive());

  service.Script(kStart, {200, kCodeAnswer});
  service.Release(kStart);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Count(kStart), 1u);
  EXPECT_EQ(Page(), form->TabNotConnected);
  EXPECT_EQ(form->lblCode->text(), "K7Q2");
  EXPECT_EQ(form->lblTitle->text(), TF_Online_Services::ExplanationText());
  EXPECT_EQ(form->lblStatus->text(), QString());
  EXPECT_TRUE(form->TimerCountdown->isActive());
  EXPECT_EQ(form->TimerCountdown->interval(), 1000);
  EXPECT_EQ(form->ExpiresAtUtc(), QDateTime(QDate(2025, 3, 14), QTime(10, 5, 0), Qt::UTC));

  // Ticks read the injected clock.
  struct Case {
    qint64 msLeft;
    const char* text;
  };
  const Case cases[] = {
      {300000, "Expiră în 5:00"}, {75000, "Expiră în 1:15"}, {5000, "Expiră în 0:05"},
      {61400, "Expiră în 1:01"},  {2500, "Expiră în 0:02"},  {1500, "Expiră în 0:02"},
      {3500, "Expiră în 0:04"},   {1000, "Expiră în 0:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    now = form->ExpiresAtUtc().addMSecs(-c.msLeft);
    form->TimerCountdownTimer();
    EXPECT_EQ(form->lblExpires->text(), U(c.text));
    EXPECT_TRUE(form->TimerCountdown->isActive());
  }
  EXPECT_EQ(service.Count(kStart), 1u);
}

TEST_F(OnlineServicesFormTest, SecondsLeftRoundHalvesToEven) {
  const QDateTime t0(QDate(2025, 3, 14), QTime(10, 0, 0), Qt::UTC);
  const std::pair<qint64, qint64> cases[] = {{0, 0},       {499, 0},    {500, 0},    {501, 1},
                                             {1500, 2},    {2500, 2},   {2501, 3},   {75000, 75},
                                             {-500, 0},    {-1500, -2}, {-1499, -1}, {-600000, -600}};
  for (const auto& [ms, seconds] : cases)
    EXPECT_EQ(TF_Online_Services::SecondsLeft(t0, t0.addMSecs(ms)), seconds) << ms;
  EXPECT_EQ(TF_Online_Services::CountdownText(75), U("Expiră în 1:15"));
  EXPECT_EQ(TF_Online_Services::CountdownText(605), U("Expiră în 10:05"));
}

TEST_F(OnlineServicesFormTest, TheCountdownReachingZeroAsksForOneNewCode) {
  KnownDevice(false);
  OpenWithCode();
  service.Hold(kStart);
  // Half a second left rounds to 0 (the even second).
  now = form->ExpiresAtUtc().addMSecs(-500);
  form->TimerCountdownTimer();
  ASSERT_TRUE(WaitHeld(kStart));
  EXPECT_EQ(form->lblExpires->text(), U("Expirat. Se regenerează..."));
  EXPECT_EQ(form->lblStatus->text(), U("Se generează cod ..."));
  EXPECT_FALSE(form->TimerCountdown->isActive());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olRequestingStart);
  EXPECT_EQ(service.Count(kStart), 2u);

  service.Script(kStart, {200, kSecondCodeAnswer});
  service.Release(kStart);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Count(kStart), 2u);
  EXPECT_EQ(form->lblCode->text(), "M3P9");
  EXPECT_EQ(form->lblExpires->text(), QString());
  EXPECT_TRUE(form->TimerCountdown->isActive());
  now = QDateTime(QDate(2025, 3, 14), QTime(10, 5, 1), Qt::UTC);
  form->TimerCountdownTimer();
  EXPECT_EQ(form->lblExpires->text(), U("Expiră în 9:59"));
}

TEST_F(OnlineServicesFormTest, ACodeTheLinkFindsExpiredIsReplacedWithoutTheUser) {
  KnownDevice(false);
  OpenWithCode();
  service.Script(Session("S1"), {200, R"({"status":"expired"})"});
  service.Script(kStart, {200, kSecondCodeAnswer});
  TVornakOnlineLink::TimerTick();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Count(Session("S1")), 1u);
  EXPECT_EQ(service.Count(kStart), 2u);
  EXPECT_EQ(Page(), form->TabNotConnected);
  EXPECT_EQ(form->lblCode->text(), "M3P9");
  EXPECT_EQ(form->ExpiresAtUtc(), QDateTime(QDate(2025, 3, 14), QTime(10, 15, 0), Qt::UTC));
  EXPECT_TRUE(form->TimerCountdown->isActive());
}

TEST_F(OnlineServicesFormTest, ACodeWithoutAnExpiryShowsNoCountdownAndIsNotRenewedEverySecond) {
  KnownDevice(false);
  service.Script(kStart, {200, R"({"linked":false,"link_session_id":"S1","link_code":"K7Q2"})"});
  Open();
  ASSERT_EQ(form->lblCode->text(), "K7Q2");
  for (int i = 0; i < 3; ++i) {
    now = now.addSecs(1);
    form->TimerCountdownTimer();
  }
  EXPECT_EQ(form->lblExpires->text(), QString());
  EXPECT_EQ(service.Count(kStart), 1u);
}

TEST_F(OnlineServicesFormTest, TheLinkedPageShowsTheAccountOrJustThatItIsLinked) {
  struct Case {
    const char* what;
    std::string pollAnswer;
    const char* shown;
  };
  const Case cases[] = {
      {"with an e-mail",
       R"({"status":"completed","linked":true,"account":{"email_masked":"i***@firma.ro"}})",
       "Conectată la: i***@firma.ro"},
      {"without one", R"({"status":"completed","linked":true})", "Conectată"},
  };
  KnownDevice(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service.SetAnswer(kStatus, {200, kNotLinked});
    service.Script(kStart, {200, kCodeAnswer});
    Open();
    ASSERT_EQ(form->lblCode->text(), "K7Q2");
    service.SetAnswer(kStatus, {200, kLinked});
    service.Script(Session("S1"), {200, c.pollAnswer});
    TVornakOnlineLink::TimerTick();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TVornakOnlineLink::LinkState(), olLinked);
    EXPECT_EQ(Page(), form->TabConnected);
    EXPECT_EQ(form->lblStatusConnected->text(), U(c.shown));
    EXPECT_EQ(form->lblCode->text(), QString());
    EXPECT_EQ(form->lblExpires->text(), QString());
    EXPECT_FALSE(form->TimerCountdown->isActive());
    // Closing while linked leaves the link as it is.
    Click(form->CloseApplicationButton);
    EXPECT_EQ(form->result(), TVornakDialog::CloseResult);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Listening());
    EXPECT_EQ(TVornakOnlineLink::LinkState(), olLinked);
    // Unlinked again for the next case.
    service.Script(kUnlink, {200, R"({"unlinked":true})"});
    service.SetAnswer(kStatus, {200, kNotLinked});
    TVornakOnlineLink::Unlink();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(TVornakOnlineLink::LinkState(), olIdle);
  }
}

TEST_F(OnlineServicesFormTest, AServiceErrorShowsTheErrorPageAndRetryAsksForANewCode) {
  struct Case {
    const char* what;
    TScriptedAnswer answer;
    const char* shown;
  };
  const Case cases[] = {
      {"HTTP 500", {500, "down"}, "Eroare 1: Response CODE: 500\r\nResponse->Text: POST: down"},
      {"refused", {200, R"({"ErrorCode":"5","message":"Device unknown"})"}, "Eroare 5: Device unknown"},
  };
  KnownDevice(false);
  size_t starts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service.Script(kStart, c.answer);
    Open();
    starts += 1;
    EXPECT_EQ(TVornakOnlineLink::LinkState(), olError);
    EXPECT_EQ(Page(), form->TabError);
    EXPECT_EQ(form->lblErrorTitle->text(), "Nu se poate conecta la Vornak Online");
    EXPECT_EQ(form->lblErrorMessage->text(), U(c.shown));
    EXPECT_FALSE(form->TimerCountdown->isActive());

    service.Hold(kStart);
    Click(form->LabelRetryOnline);
    ASSERT_TRUE(WaitHeld(kStart));
    starts += 1;
    EXPECT_EQ(service.Count(kStart), starts);
    EXPECT_EQ(form->lblErrorMessage->text(), QString());
    EXPECT_EQ(Page(), form->TabNotConnected);
    EXPECT_EQ(form->lblStatus->text(), U("Se generează cod ..."));
    service.Script(kStart, {200, kCodeAnswer});
    service.Release(kStart);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Page(), form->TabNotConnected);
    EXPECT_EQ(form->lblCode->text(), "K7Q2");
    EXPECT_TRUE(form->TimerCountdown->isActive());
    // A window of its own for the next case; its going cancels the
    // linking.
    NewForm();
    ASSERT_EQ(TVornakOnlineLink::LinkState(), olCancelled);
  }
}

TEST_F(OnlineServicesFormTest, InchideOnTheErrorPageClosesWithTheCancelResult) {
  KnownDevice(false);
  service.Script(kStart, {500, "down"});
  Open();
  ASSERT_EQ(Page(), form->TabError);
  events.Take();
  Click(form->LabelErrorClose);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), TVornakDialog::CloseResult);
  EXPECT_FALSE(form->Listening());
  // Leaving while not linked cancels; the window's own handling of the
  // cancel asks for a fresh code before its listener goes.
  EXPECT_EQ(events.Take(), (Strings{"status link=0 upload=0 reason= last=0 inError=0 msg=",
                                    "state olCancelled", "state olRequestingStart"}));
  EXPECT_TRUE(WaitCount(kStart, 2));
  TVornakOnlineLink::Cancel();
}

TEST_F(OnlineServicesFormTest, ClosingWhileACodeIsShownCancelsAndTheLateAnswerIsIgnored) {
  KnownDevice(false);
  OpenWithCode();
  events.Take();
  service.Hold(kStart);
  Click(form->CloseApplicationButton);
  ASSERT_TRUE(WaitHeld(kStart));
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), TVornakDialog::CloseResult);
  EXPECT_FALSE(form->Listening());
  EXPECT_FALSE(form->TimerCountdown->isActive());
  // One new start request, sent while the window still listened.
  EXPECT_EQ(service.Count(kStart), 2u);
  EXPECT_EQ(events.Take(), (Strings{"status link=0 upload=0 reason= last=0 inError=0 msg=",
                                    "state olCancelled", "state olRequestingStart"}));
  EXPECT_EQ(form->lblCode->text(), QString());

  // The main window cancels again once the dialog has closed.
  const TVornakOnlineLinkState state = TVornakOnlineLink::LinkState();
  ASSERT_EQ(state, olRequestingStart);
  TVornakOnlineLink::Cancel();
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olCancelled);

  service.Script(kStart, {200, kSecondCodeAnswer});
  service.Release(kStart);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olCancelled);
  EXPECT_EQ(TVornakOnlineLink::LinkCode(), QString());
  EXPECT_EQ(events.Take(), (Strings{"status link=0 upload=0 reason= last=0 inError=0 msg=",
                                    "state olCancelled"}));
  EXPECT_EQ(form->lblCode->text(), QString());
  EXPECT_EQ(service.Count(kStart), 2u);
}

TEST_F(OnlineServicesFormTest, EscapeLeavesLikeTheCloseButton) {
  KnownDevice(false);
  OpenWithCode();
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), TVornakDialog::CloseResult);
  EXPECT_FALSE(form->Listening());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olRequestingStart);
  EXPECT_TRUE(WaitCount(kStart, 2));
  TVornakOnlineLink::Cancel();
}

TEST_F(OnlineServicesFormTest, UnlinkShowsUnlinkingThenTheLinkingPageWithANewCode) {
  KnownDevice(true);
  Open();
  ASSERT_EQ(Page(), form->TabConnected);
  service.Hold(kUnlink);
  Click(form->Label2);
  ASSERT_TRUE(WaitHeld(kUnlink));
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olUnlinking);
  EXPECT_EQ(Page(), form->TabConnected);
  EXPECT_EQ(form->lblStatusConnected->text(), U("Se deconectează..."));

  service.SetAnswer(kStatus, {200, kNotLinked});
  service.Script(kUnlink, {200, R"({"unlinked":true})"});
  service.Script(kStart, {200, kCodeAnswer});
  service.Release(kUnlink);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Count(kStart), 1u);
  EXPECT_EQ(Page(), form->TabNotConnected);
  EXPECT_EQ(form->lblStatusConnected->text(), QString());
  EXPECT_EQ(form->lblCode->text(), "K7Q2");
  EXPECT_EQ(form->lblTitle->text(), TF_Online_Services::ExplanationText());
  EXPECT_TRUE(form->TimerCountdown->isActive());
}

TEST_F(OnlineServicesFormTest, StatusChangesWhileACodeIsShownMoveThePage) {
  KnownDevice(false);
  OpenWithCode();
  // The status request fails: the error page with its text.
  service.SetAnswer(kStatus, {200, R"({"ErrorCode":"9","message":"Maintenance"})"});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Page(), form->TabError);
  EXPECT_EQ(form->lblErrorMessage->text(), "Error 9: Maintenance");
  EXPECT_FALSE(form->TimerCountdown->isActive());

  // The service reports the device linked: the linked page.
  service.SetAnswer(kStatus, {200, kLinked});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Page(), form->TabConnected);
  EXPECT_EQ(form->lblStatusConnected->text(), U("Conectată"));

  // And not linked again while the linked page shows: the view follows the
  // link, which is still waiting for the user; no new code is asked.
  service.SetAnswer(kStatus, {200, kNotLinked});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olPolling);
  EXPECT_EQ(Page(), form->TabNotConnected);
  EXPECT_EQ(form->lblTitle->text(), TF_Online_Services::ExplanationText());
  EXPECT_EQ(service.Count(kStart), 1u);

  // While another page shows, a status without a link changes nothing.
  ASSERT_EQ(Page(), form->TabNotConnected);
  form->HandleStatusChanged(TVornakCloudStatus::Empty());
  EXPECT_EQ(Page(), form->TabNotConnected);
  EXPECT_EQ(service.Count(kStart), 1u);
}

TEST_F(OnlineServicesFormTest, ADeviceUnlinkedElsewhereGetsANewCode) {
  KnownDevice(true);
  Open();
  ASSERT_EQ(Page(), form->TabConnected);
  service.SetAnswer(kStatus, {200, kNotLinked});
  service.Script(kStart, {200, kCodeAnswer});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Count(kStart), 1u);
  EXPECT_EQ(Page(), form->TabNotConnected);
  EXPECT_EQ(form->lblCode->text(), "K7Q2");
  EXPECT_TRUE(form->TimerCountdown->isActive());
}

TEST_F(OnlineServicesFormTest, TheAccountShownIsTheLinksAtEachOpening) {
  // Linked with an account while the window was open.
  KnownDevice(false);
  OpenWithCode();
  service.SetAnswer(kStatus, {200, kLinked});
  service.Script(Session("S1"),
                 {200, R"({"status":"completed","linked":true,"account":{"email_masked":"i***@firma.ro"}})"});
  TVornakOnlineLink::TimerTick();
  ASSERT_TRUE(Settle());
  ASSERT_EQ(form->lblStatusConnected->text(), U("Conectată la: i***@firma.ro"));
  Click(form->CloseApplicationButton);
  ASSERT_EQ(TVornakOnlineLink::LinkState(), olLinked);
  // Another device, linked to an account the service does not name here.
  device->Serial = QStringLiteral("RO999");
  KnownDevice(true);
  ASSERT_EQ(TVornakOnlineLink::LinkState(), olLinked);
  form->show();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Page(), form->TabConnected);
  EXPECT_EQ(form->lblStatusConnected->text(), U("Conectată"));
}

TEST_F(OnlineServicesFormTest, StaleOrUnknownStatesAreIgnored) {
  KnownDevice(false);
  OpenWithCode();
  ASSERT_EQ(TVornakOnlineLink::LinkState(), olPolling);
  for (const int state : {int(olError), int(olUnlinking), int(olIdle), int(olExpired), 9, 200}) {
    SCOPED_TRACE(state);
    form->HandleStateChanged(static_cast<TVornakOnlineLinkState>(state));
    EXPECT_EQ(Page(), form->TabNotConnected);
    EXPECT_EQ(form->lblCode->text(), "K7Q2");
    EXPECT_TRUE(form->TimerCountdown->isActive());
  }
  EXPECT_EQ(service.Count(kStart), 1u);
}

TEST_F(OnlineServicesFormTest, CopyPutsTheCodeOnTheClipboard) {
  KnownDevice(false);
  OpenWithCode();
  for (QLabel* label : {form->Label1, form->lblCode}) {
    SCOPED_TRACE(label->objectName().toStdString());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Click(label);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "K7Q2");
  }
  EXPECT_TRUE(form->Label1->isVisible());
  // No code shown: no copy link, and the clipboard keeps what it holds.
  // (A cancel resets the view, and a new code is asked.)
  service.Hold(kStart);
  TVornakOnlineLink::Cancel();
  ASSERT_TRUE(WaitHeld(kStart));
  ASSERT_EQ(TVornakOnlineLink::LinkState(), olRequestingStart);
  ASSERT_EQ(form->lblCode->text(), QString());
  EXPECT_FALSE(form->Label1->isVisible());
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  form->Label1Click();
  form->lblCodeClick();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  service.Release(kStart);
}

TEST_F(OnlineServicesFormTest, TheSiteLabelShowsTheSettingAndOpensItOverHttps) {
  TUrlHandlerRecorder https(QStringLiteral("https"));
  TUrlHandlerRecorder http(QStringLiteral("http"));
  TUrlHandlerRecorder file(QStringLiteral("file"));
  struct Case {
    const char* setting;
    const char* shown;
    const char* opened;  // empty: nothing opened
  };
  const Case cases[] = {
      {"", "", ""},
      {"vornak.example.ro", "vornak.example.ro", "https://vornak.example.ro"},
      {"  https://vornak.example.ro/ ", "https://vornak.example.ro/", "https://vornak.example.ro/"},
      {"http://vornak.example.ro", "", ""},
      {"file:///etc/passwd", "", ""},
  };
  KnownDevice(false);
  OpenWithCode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    SetSetting(QLatin1String(TF_Online_Services::SiteSettingKey), QLatin1String(c.setting));
    // Read at each opening.
    form->hide();
    form->show();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(form->LabelLinkVornak->text(), QLatin1String(c.shown));
    https.Opened.clear();
    if (*c.shown)
      Click(form->LabelLinkVornak);
    else
      form->LabelLinkVornakClick();
    if (*c.opened)
      EXPECT_EQ(https.Opened, QList<QUrl>{QUrl(QLatin1String(c.opened))});
    else
      EXPECT_TRUE(https.Opened.isEmpty());
    EXPECT_TRUE(http.Opened.isEmpty());
    EXPECT_TRUE(file.Opened.isEmpty());
  }
  // Opening again asked for no new code.
  EXPECT_EQ(service.Count(kStart), 1u);
}

TEST_F(OnlineServicesFormTest, DestroyingTheWindowCancelsWithoutAskingForANewCode) {
  KnownDevice(false);
  OpenWithCode();
  events.Take();
  form.reset();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olCancelled);
  EXPECT_EQ(service.Count(kStart), 1u);
  EXPECT_EQ(events.Take(),
            (Strings{"status link=0 upload=0 reason= last=0 inError=0 msg=", "state olCancelled"}));
  // The window's listener is gone: later events reach only the others.
  service.Script(kStart, {200, kCodeAnswer});
  TVornakOnlineLink::StartOrRefresh();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olPolling);
  TVornakOnlineLink::Cancel();
}

TEST_F(OnlineServicesFormTest, ScreenshotsOfEachPage) {
  SetSetting(QLatin1String(TF_Online_Services::SiteSettingKey), QStringLiteral("online.vornak.ro"));
  KnownDevice(false);
  service.Hold(kStart);
  form->SetFiscalDevice(device);
  form->show();
  ASSERT_TRUE(WaitHeld(kStart));
  Shot("online-services-generating");
  service.Script(kStart, {200, kCodeAnswer});
  service.Release(kStart);
  ASSERT_TRUE(Settle());
  now = form->ExpiresAtUtc().addSecs(-75);
  form->TimerCountdownTimer();
  ASSERT_EQ(form->lblExpires->text(), U("Expiră în 1:15"));
  Shot("online-services-code");

  service.SetAnswer(kStatus, {200, kLinked});
  service.Script(Session("S1"), {200, R"({"status":"completed","linked":true,"account":{"email_masked":"i***@firma.ro"}})"});
  TVornakOnlineLink::TimerTick();
  ASSERT_TRUE(Settle());
  ASSERT_EQ(Page(), form->TabConnected);
  Shot("online-services-linked");

  service.Hold(kUnlink);
  Click(form->Label2);
  ASSERT_TRUE(WaitHeld(kUnlink));
  Shot("online-services-unlinking");
  service.Script(kUnlink, {500, "down"});
  service.Release(kUnlink);
  ASSERT_TRUE(Settle());
  ASSERT_EQ(Page(), form->TabError);
  Shot("online-services-error");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
