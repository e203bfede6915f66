#include "app/foundation/u_settings.h"
#include "tests/services/online/online_link_fixture.h"
#include "tests/support/process_memory.h"
#include "tests/support/qt_text.h"

#include <nlohmann/json.hpp>

#include <QDir>

#include <chrono>
#include <ctime>

namespace {
namespace VORNAK_UNITY_ID {

using namespace onlinetest;
using testsupport::Q;
using testsupport::TScriptedAnswer;
using Strings = std::vector<std::string>;

class OnlineLinkTest : public OnlineLinkFixture {};

// ---------------------------------------------------------------------------
// Configuration and addresses
// ---------------------------------------------------------------------------

TEST_F(OnlineLinkTest, BaseAddressLosesItsTrailingSlashesAndPathsJoinWithOne) {
  TVornakOnlineLink::Configure("https://online.example//", kKey);
  EXPECT_EQ(TVornakOnlineLink::BaseUrl(), "https://online.example");
  const std::pair<QString, QString> cases[] = {
      {"/api/v1/device/status", "https://online.example/api/v1/device/status"},
      {"api/v1/device/status", "https://online.example/api/v1/device/status"},
      {"", "https://online.example"},
  };
  for (const auto& [path, url] : cases) EXPECT_EQ(TVornakOnlineLink::BuildUrl(path), url);
  TVornakOnlineLink::Configure("", kKey);
  EXPECT_EQ(TVornakOnlineLink::BuildUrl("/api/v1/x"), "/api/v1/x");
}

TEST_F(OnlineLinkTest, SettingsGiveTheProductionOrTheTestAddressAndTheKey) {
  for (const char* key : {"VornakOnlineUrl", "VornakOnlineTestUrl", "VornakOnlineKey"})
    EXPECT_EQ(DefaultSetting(key), "") << key;

  TSettingsStore store(Q(program.path().string()));
  store.SetSetting("VornakOnlineUrl", "https://online.example/");
  store.SetSetting("VornakOnlineTestUrl", "http://127.0.0.1:8080");
  store.SetSetting("VornakOnlineKey", kKey);
  TVornakOnlineLink::Configure("", "");

  TVornakOnlineLink::ConfigureFromSettings(store);  // no "online_testing.txt"
  EXPECT_EQ(TVornakOnlineLink::BaseUrl(), "https://online.example");
  EXPECT_TRUE(TVornakOnlineLink::HasSecretKey());
  EXPECT_TRUE(TVornakOnlineLink::IsConfigured());

  testsupport::WriteFileBytes(program.path() / "online_testing.txt", "");
  TVornakOnlineLink::ConfigureFromSettings(store);
  EXPECT_EQ(TVornakOnlineLink::BaseUrl(), "http://127.0.0.1:8080");

  // Without values the link asks to be configured.
  TSettingsStore empty(Q((program.path() / "other").string()));
  TVornakOnlineLink::ConfigureFromSettings(empty);
  EXPECT_FALSE(TVornakOnlineLink::HasSecretKey());
  EXPECT_FALSE(TVornakOnlineLink::IsConfigured());
  TVornakOnlineLink::StartOrRefresh();
  EXPECT_EQ(TVornakOnlineLink::LastLinkError(),
            (TVornakOnlineLinkError{2, "Vornak Online nu este configurat: completați „VornakOnlineUrl” și „VornakOnlineKey” în settings.ini (le primiți de la cine oferă serviciul). Fără ele programul funcționează, dar rapoartele nu ajung online."}));
}

TEST_F(OnlineLinkTest, WithoutConfigurationOrDeviceTheLinkingOperationsFail) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<void()> operation;
    const char* error;
  };
  const Case cases[] = {
      {"start, no address", [] { TVornakOnlineLink::Configure("", kKey); },
       TVornakOnlineLink::StartOrRefresh, "error 2 Vornak Online nu este configurat: completați „VornakOnlineUrl” și „VornakOnlineKey” în settings.ini (le primiți de la cine oferă serviciul). Fără ele programul funcționează, dar rapoartele nu ajung online."},
      {"start, no key", [this] { TVornakOnlineLink::Configure(Q(service.BaseUrl()), ""); },
       TVornakOnlineLink::StartOrRefresh, "error 2 Vornak Online nu este configurat: completați „VornakOnlineUrl” și „VornakOnlineKey” în settings.ini (le primiți de la cine oferă serviciul). Fără ele programul funcționează, dar rapoartele nu ajung online."},
      {"unlink, no key", [this] { TVornakOnlineLink::Configure(Q(service.BaseUrl()), ""); },
       TVornakOnlineLink::Unlink, "error 2 Vornak Online nu este configurat: completați „VornakOnlineUrl” și „VornakOnlineKey” în settings.ini (le primiți de la cine oferă serviciul). Fără ele programul funcționează, dar rapoartele nu ajung online."},
      {"start, no device", [] {}, TVornakOnlineLink::StartOrRefresh,
       "error 2 Casa de marcat nu este încă identificată (seria și producătorul lipsesc): conectați casa de marcat și încercați din nou."},
      {"unlink, no device", [] {}, TVornakOnlineLink::Unlink,
       "error 2 Casa de marcat nu este încă identificată (seria și producătorul lipsesc): conectați casa de marcat și încercați din nou."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVornakOnlineLink::ResetUnitState();
    TVornakOnlineLink::Configure(Q(service.BaseUrl()), kKey);
    TVornakOnlineLink::RegisterListener(events.Listener(this));
    c.prepare();
    TVornakOnlineLink::SetDevice(QString(), TFiscalDeviceKind::fdkCeldra);
    c.operation();
    EXPECT_EQ(events.Take(), (Strings{"state olError", c.error}));
    EXPECT_EQ(TVornakOnlineLink::LinkState(), olError);
  }
  TVornakOnlineLink::RefreshStatus();  // nothing to ask without a device
  EXPECT_FALSE(TVornakOnlineLink::StatusInFlight());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Requests().size(), 0u);
}

// ---------------------------------------------------------------------------
// The device
// ---------------------------------------------------------------------------

TEST_F(OnlineLinkTest, TheDeviceBodyNamesSerialAndPlatformAndEveryRequestIsSigned) {
  const std::pair<TFiscalDeviceKind, const char*> kinds[] = {
      {TFiscalDeviceKind::fdkCeldra, "Celdra-Windows"},
      {TFiscalDeviceKind::fdkDatecs, "Datecs-Windows"},
      {TFiscalDeviceKind::fdkDaisy, "Daisy-Windows"},
  };
  service.SetAnswer(kStatus, {200, R"({"link":false})"});
  for (const auto& [kind, platform] : kinds) {
    TVornakOnlineLink::SetDevice(" RO123\t", kind);
    ASSERT_TRUE(Settle());
    const auto requests = service.Requests(kStatus);
    ASSERT_FALSE(requests.empty());
    const auto& last = requests.back();
    EXPECT_EQ(last.Raw.Body,
              std::string(R"({"serial_number":"RO123","manufacturer":")") + platform + "\"}");
    EXPECT_EQ(last.Raw.Method, "POST");
    EXPECT_EQ(last.Raw.Header("content-type").rfind("application/json", 0), 0u);
    EXPECT_TRUE(last.SignatureOk()) << last.SignatureProblem;
    EXPECT_EQ(TVornakOnlineLink::PlatformName(), platform);
  }
  EXPECT_EQ(service.Count(kStatus), 3u);
  EXPECT_EQ(TVornakOnlineLink::SerialNumber(), "RO123");
}

TEST_F(OnlineLinkTest, ASerialWithBackslashQuoteAndControlCharacterStaysValidJson) {
  const QString serial = QStringLiteral("RO\\12\"3\x01X");
  TVornakOnlineLink::SetDevice(serial, TFiscalDeviceKind::fdkDaisy);
  EXPECT_EQ(TVornakOnlineLink::DeviceBody(),
            R"({"serial_number":"RO\\12\"3\u0001X","manufacturer":"Daisy-Windows"})");
  ASSERT_TRUE(Settle());
  const auto requests = service.Requests(kStatus);
  ASSERT_EQ(requests.size(), 1u);
  const auto body = nlohmann::json::parse(requests[0].Raw.Body, nullptr, false);
  ASSERT_FALSE(body.is_discarded()) << requests[0].Raw.Body;
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(Q(body["serial_number"].get<std::string>()), serial);
  EXPECT_TRUE(requests[0].SignatureOk());
  // Ordinary serial numbers keep their bytes.
  EXPECT_EQ(TVornakOnlineLink::JsonStringContent("AB-12_ș"), "AB-12_ș");
}

TEST_F(OnlineLinkTest, SameDeviceInOtherCaseOnlyRefreshesAnotherDeviceStartsOver) {
  LinkedDevice("RO123", false);
  AwaitingCode();
  events.Take();

  service.SetAnswer(kStatus, {200, R"({"link":false})"});
  TVornakOnlineLink::SetDevice("ro123", TFiscalDeviceKind::fdkCeldra);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Count(kStatus), 2u);
  EXPECT_EQ(TVornakOnlineLink::LinkCode(), "K7Q2");
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olPolling);  // a linking in progress stays
  EXPECT_EQ(events.Take(), (Strings{"status link=0 upload=0 reason= last=0 inError=0 msg="}));

  TVornakOnlineLink::SetDevice("RO999", TFiscalDeviceKind::fdkCeldra);
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olIdle);
  EXPECT_FALSE(TVornakOnlineLink::PollTimerActive());
  EXPECT_EQ(TVornakOnlineLink::LinkCode(), "");
  EXPECT_EQ(TVornakOnlineLink::LinkSessionId(), "");
  EXPECT_FALSE(TVornakOnlineLink::CodeExpiresAtUtc().isValid());
  EXPECT_EQ(TVornakOnlineLink::GetCloudStatus(), TVornakCloudStatus::Empty());
  EXPECT_EQ(TVornakOnlineLink::LastLinkError(), TVornakOnlineLinkError::None());
  EXPECT_TRUE(TVornakOnlineLink::StatusInFlight());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Count(kStatus), 3u);
  EXPECT_EQ(service.Requests(kStatus).back().Raw.Body,
            R"({"serial_number":"RO999","manufacturer":"Celdra-Windows"})");
  // Another family with the same serial is another device too.
  TVornakOnlineLink::SetDevice("RO999", TFiscalDeviceKind::fdkDatecs);
  EXPECT_EQ(TVornakOnlineLink::PlatformName(), "Datecs-Windows");
}

TEST_F(OnlineLinkTest, AnAnswerForTheDeviceUsedBeforeChangesNothing) {
  LinkedDevice("RO123", false);
  service.Hold(kStatus);
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(WaitHeld(kStatus));
  // RO123 is linked, RO999 is not.
  service.SetHandler(kStatus, [](const testsupport::TOnlineRequest& ARequest) {
    return TScriptedAnswer(200, ARequest.Raw.Body.find("RO123") != std::string::npos
                                    ? R"({"link":true})"
                                    : R"({"link":false})");
  });
  TVornakOnlineLink::SetDevice("RO999", TFiscalDeviceKind::fdkCeldra);
  ASSERT_TRUE(WaitHeld(kStatus, 2));
  service.Release(kStatus);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olIdle);
  EXPECT_FALSE(TVornakOnlineLink::GetCloudStatus().Link);
  EXPECT_FALSE(TVornakOnlineLink::StatusInFlight());
}

// ---------------------------------------------------------------------------
// Starting a link
// ---------------------------------------------------------------------------

TEST_F(OnlineLinkTest, StartAnswerAlreadyLinkedGivesLinkedAndAsksTheStatus) {
  LinkedDevice("RO123", false);
  events.Take();
  service.Script(kStart, {200, R"({"linked":true,"account":{"email_masked":"i***@firma.ro"},)"
                               R"("linked_at":"2025-03-01T08:30:00+02:00"})"});
  service.Script(kStatus, {200, R"({"link":true,"upload_enabled":true,"last_doc_sync":812})"});
  TVornakOnlineLink::StartOrRefresh();
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olRequestingStart);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(events.Take(),
            (Strings{"state olRequestingStart", "state olLinked",
                     "linked i***@firma.ro 2025-03-01T06:30:00Z",
                     "status link=1 upload=1 reason= last=812 inError=0 msg="}));
  EXPECT_EQ(TVornakOnlineLink::LinkedEmailMasked(), "i***@firma.ro");
  EXPECT_EQ(service.Count(kStatus), 2u);
  EXPECT_TRUE(service.Requests(kStart)[0].SignatureOk());
  EXPECT_EQ(service.Requests(kStart)[0].Raw.Body,
            R"({"serial_number":"RO123","manufacturer":"Celdra-Windows"})");
}

TEST_F(OnlineLinkTest, StartAnswerWithACodeAwaitsTheUserThenPolls) {
  LinkedDevice("RO123", false);
  events.Take();
  TVornakOnlineLink::SetPollIntervalMs(1500);
  AwaitingCode("sess-42");
  EXPECT_EQ(events.Take(), (Strings{"state olRequestingStart", "state olAwaitingUser",
                                    "code K7Q2 2025-03-14T10:05:00Z", "state olPolling"}));
  EXPECT_EQ(TVornakOnlineLink::LinkSessionId(), "sess-42");
  EXPECT_TRUE(TVornakOnlineLink::PollTimerActive());
  EXPECT_EQ(TVornakOnlineLink::PollTimerInterval(), 1500);

  TVornakOnlineLink::SetPollIntervalMs(0);  // 0 or less: 2000
  AwaitingCode("sess-43");
  EXPECT_EQ(TVornakOnlineLink::PollTimerInterval(), 2000);
}

TEST_F(OnlineLinkTest, StartAnswersThatFailOrAreRefused) {
  struct Case {
    const char* what;
    TScriptedAnswer answer;
    std::string error;
  };
  const Case cases[] = {
      {"HTTP 500", {500, "down"},
       "error 1 Response CODE: 500\r\nResponse->Text: POST: down"},
      {"not JSON", {200, "<html>"}, "error 2 Invalid JSON in response."},
      {"array", {200, "[1]"}, "error 2 Invalid JSON (root is not object)."},
      {"code 0 alone", {200, R"({"code":0})"}, "error 0 Unknown error"},
      {"service error", {200, R"({"ErrorCode":" 5 ","message":"Device unknown"})"},
       "error 5 Device unknown"},
      {"session without code",
       {200, R"({"linked":false,"link_session_id":"S1","link_code":""})"},
       "error 2 Missing link_session_id or link_code in response."},
      {"linked not a Boolean",
       {200, R"({"linked":"true","link_code":"K"})"},
       "error 2 Missing link_session_id or link_code in response."},
  };
  LinkedDevice("RO123", false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events.Take();
    service.Script(kStart, c.answer);
    TVornakOnlineLink::StartOrRefresh();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(events.Take(), (Strings{"state olRequestingStart", "state olError", c.error}));
    EXPECT_FALSE(TVornakOnlineLink::PollTimerActive());
  }
}

// Errors nested far deeper than any answer of the service: an error shown,
// the program goes on and the next request is handled.
TEST_F(OnlineLinkTest, AnAnswerNestedTooDeeplyIsAnErrorAndTheLinkGoesOn) {
  const std::string deep = std::string(200000, '[') + "\"x\"" + std::string(200000, ']');
  LinkedDevice("RO123", false);
  events.Take();
  service.Script(kStart, {200, R"({"code":4,"errors":)" + deep + "}"});
  TVornakOnlineLink::StartOrRefresh();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(events.Take(), (Strings{"state olRequestingStart", "state olError",
                                    "error 2 Invalid JSON in response (nested too deeply)."}));
  service.Script(kStatus, {200, R"({"errors":)" + deep + "}"});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(events.Take(), (Strings{"status link=0 upload=0 reason= last=0 inError=1 msg=Error 2: "
                                    "Invalid JSON in response (nested too deeply)."}));
  service.Script(kStatus, {200, R"({"link":true,"upload_enabled":true})"});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(TVornakOnlineLink::GetCloudStatus().Link);
}

// A service that takes the requests and never answers: each request fails
// within its time-out with the transport's text, and the next one goes.
TEST_F(OnlineLinkTest, AServiceThatNeverAnswersFailsEachRequestWithinItsTimeOut) {
  TVornakOnlineLink::SetRequestTimeouts({1000, 1000, 1000});
  LinkedDevice("RO123", false);
  events.Take();
  service.Hold(kStatus);
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(TVornakOnlineLink::StatusInFlight());
  const TVornakCloudStatus status = TVornakOnlineLink::GetCloudStatus();
  EXPECT_TRUE(status.WeAreInError);
  EXPECT_TRUE(status.ErrorMessage.startsWith("Response CODE: 0\r\n")) << status.ErrorMessage.toStdString();
  EXPECT_TRUE(status.ErrorMessage.contains("Read time-out: nothing came from the server for 1 s.")) << status.ErrorMessage.toStdString();

  service.Hold(kStart);
  TVornakOnlineLink::StartOrRefresh();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olError);
  EXPECT_EQ(TVornakOnlineLink::LastLinkError().ErrorCode, 1);
  EXPECT_TRUE(TVornakOnlineLink::LastLinkError().MessageText.contains(
      "Read time-out: nothing came from the server for 1 s."));

  // The held request, answered at last, comes too late for anyone.
  service.SetAnswer(kStatus, {200, R"({"link":true,"upload_enabled":true})"});
  service.Release(kStatus);
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(TVornakOnlineLink::GetCloudStatus().Link);
  EXPECT_FALSE(TVornakOnlineLink::GetCloudStatus().WeAreInError);
}

// A status answer of 64 MiB, its length announced or not (the real ones
// are a few hundred bytes): the request fails with the limit in its text,
// the program's memory at its peak stays far below the answer, and the
// next request goes.
TEST_F(OnlineLinkTest, AnAnswerPastTheLimitFailsTheRequestWithoutBeingKept) {
  LinkedDevice("RO123", false);
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "no length" : "length announced");
    service.Script(kStatus, testsupport::StreamedAnswer(64u << 20, chunked));
    ASSERT_TRUE(testsupport::ResetPeakResident());
    const long before = testsupport::ResidentKiB();
    TVornakOnlineLink::RefreshStatus();
    ASSERT_TRUE(Settle());
    const long peakRise = testsupport::PeakResidentKiB() - before;
    // Kept whole, the 64 MiB answer raises the peak by 300 MiB and more; the
    // sanitizers' own bookkeeping adds some tens of MiB to a bounded read.
    EXPECT_LT(peakRise, 64 * 1024) << "KiB";
    const TVornakCloudStatus status = TVornakOnlineLink::GetCloudStatus();
    EXPECT_TRUE(status.WeAreInError);
    EXPECT_EQ(status.ErrorMessage.toStdString(),
              "HTTP 200: Response CODE: 200\r\nResponse->Text: The answer is larger than 4194304 bytes.");
  }
  service.Script(kStatus, {200, R"({"link":true,"upload_enabled":true})"});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(TVornakOnlineLink::GetCloudStatus().Link);
  EXPECT_FALSE(TVornakOnlineLink::GetCloudStatus().WeAreInError);
}

// A service that answers 16 bytes at a time, never idle long enough for
// the read time-out (its pauses here are a quarter of a second, the read
// time-out two seconds: the production's few seconds against 15 s, made
// short), never done: the request ends at its total time-out, and the next
// one goes.
TEST_F(OnlineLinkTest, AServiceThatDripsItsAnswerFailsTheRequestWithinItsTotalTimeOut) {
  TVornakRequestTimeouts timeouts;
  timeouts.ConnectMs = 1000;
  timeouts.ShortReadMs = 2000;
  timeouts.ShortTotalMs = 1200;
  TVornakOnlineLink::SetRequestTimeouts(timeouts);
  LinkedDevice("RO123", false);
  service.Script(kStatus, testsupport::StreamedAnswer(16 * 40, false, 16, 250));
  const auto start = std::chrono::steady_clock::now();
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(tookMs, 1200);
  EXPECT_LT(tookMs, 1200 + 1500);
  const TVornakCloudStatus status = TVornakOnlineLink::GetCloudStatus();
  EXPECT_TRUE(status.WeAreInError);
  EXPECT_EQ(status.ErrorMessage.toStdString(),
            "HTTP 200: Response CODE: 200\r\nResponse->Text: Total time-out: the request did not end within "
            "1200 ms.");
  EXPECT_FALSE(TVornakOnlineLink::StatusInFlight());

  service.Script(kStatus, {200, R"({"link":true,"upload_enabled":true})"});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Count(kStatus), 3u);
  EXPECT_TRUE(TVornakOnlineLink::GetCloudStatus().Link);
  EXPECT_FALSE(TVornakOnlineLink::GetCloudStatus().WeAreInError);
}

TEST_F(OnlineLinkTest, TheServiceRefusesAWrongKeyAndAStaleTimestamp) {
  LinkedDevice("RO123", false);
  TVornakOnlineLink::Configure(Q(service.BaseUrl()), QString(kKey).replace(0, 1, 'e'));
  TVornakOnlineLink::StartOrRefresh();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LastLinkError(),
            (TVornakOnlineLinkError{1, "Response CODE: 401\r\nResponse->Text: POST: "
                                       R"({"ok":false,"error":"Invalid signature: verification mismatch"})"}));
  EXPECT_EQ(service.Requests(kStart).back().SignatureProblem, "verification mismatch");

  TVornakOnlineLink::Configure(Q(service.BaseUrl()), kKey);
  const qint64 stale = static_cast<qint64>(std::time(nullptr)) - 301;
  TVornakOnlineLink::SetHooks({[this] { return now; }, [stale] { return stale; }, nullptr});
  TVornakOnlineLink::StartOrRefresh();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LastLinkError().ErrorCode, 1);
  EXPECT_EQ(service.Requests(kStart).back().SignatureProblem, "timestamp outside the window");
}

// ---------------------------------------------------------------------------
// Polling
// ---------------------------------------------------------------------------

TEST_F(OnlineLinkTest, OnePollAtATimeUntilTheUserCompletesTheLink) {
  LinkedDevice("RO123", false);
  AwaitingCode("S1");
  events.Take();
  service.Hold(Session("S1"));
  service.Script(Session("S1"), {200, R"({"status":"pending","expires_at":"2025-03-14T10:06:00Z"})"});
  TVornakOnlineLink::TimerTick();
  ASSERT_TRUE(WaitHeld(Session("S1")));
  TVornakOnlineLink::TimerTick();  // one in flight: nothing more
  EXPECT_TRUE(TVornakOnlineLink::PollInFlight());
  service.Release(Session("S1"));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Count(Session("S1")), 1u);
  EXPECT_EQ(service.Requests(Session("S1"))[0].Raw.Body, "{}");
  EXPECT_TRUE(service.Requests(Session("S1"))[0].SignatureOk());
  EXPECT_EQ(Iso(TVornakOnlineLink::CodeExpiresAtUtc()), "2025-03-14T10:06:00Z");
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olPolling);
  EXPECT_TRUE(TVornakOnlineLink::PollTimerActive());
  EXPECT_TRUE(events.Take().empty());

  // "linked" not a Boolean: "link" decides.
  service.Script(Session("S1"), {200, R"({"status":"Completed","linked":"yes","link":true,)"
                                      R"("account":{"email_masked":"a***@b.ro"},"linked_at":"2025-03-14T10:01:00Z"})"});
  service.Script(kStatus, {200, R"({"link":true})"});
  TVornakOnlineLink::TimerTick();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(events.Take(), (Strings{"state olLinked", "linked a***@b.ro 2025-03-14T10:01:00Z",
                                    "status link=1 upload=0 reason= last=0 inError=0 msg="}));
  EXPECT_FALSE(TVornakOnlineLink::PollTimerActive());
  EXPECT_EQ(service.Count(kStatus), 2u);
}

TEST_F(OnlineLinkTest, TheCodeExpiresByAnswerOrByTheClock) {
  LinkedDevice("RO123", false);
  // "completed" without being linked, then "EXPIRED" in capitals.
  AwaitingCode("S1");
  events.Take();
  service.Script(Session("S1"), {200, R"({"status":"completed","linked":false})"});
  service.Script(Session("S1"), {200, R"({"status":"EXPIRED"})"});
  TVornakOnlineLink::TimerTick();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olPolling);
  TVornakOnlineLink::TimerTick();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(events.Take(), (Strings{"state olExpired"}));
  EXPECT_FALSE(TVornakOnlineLink::PollTimerActive());

  // The clock past "expires_at": no request.
  AwaitingCode("S2");
  events.Take();
  now = now.addSecs(5 * 60 + 1);
  TVornakOnlineLink::TimerTick();
  EXPECT_EQ(events.Take(), (Strings{"state olExpired"}));
  EXPECT_FALSE(TVornakOnlineLink::PollTimerActive());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Count(Session("S2")), 0u);

  // A pending answer that comes after the expiry by the clock.
  now = now.addSecs(-(5 * 60 + 1));
  AwaitingCode("S3");
  service.Hold(Session("S3"));
  service.Script(Session("S3"), {200, R"({"status":"pending"})"});
  TVornakOnlineLink::TimerTick();
  ASSERT_TRUE(WaitHeld(Session("S3")));
  now = now.addSecs(5 * 60 + 1);
  service.Release(Session("S3"));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olExpired);
}

TEST_F(OnlineLinkTest, AFailedOrRefusedPollStopsTheTimer) {
  LinkedDevice("RO123", false);
  const std::pair<TScriptedAnswer, std::string> cases[] = {
      {{502, "bad gateway"}, "error 1 Response CODE: 502\r\nResponse->Text: POST: bad gateway"},
      {{200, R"({"error":"session unknown"})"}, "error 1 session unknown"},
  };
  for (const auto& [answer, error] : cases) {
    AwaitingCode("S1");
    events.Take();
    service.Script(Session("S1"), answer);
    TVornakOnlineLink::TimerTick();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(events.Take(), (Strings{"state olError", error}));
    EXPECT_FALSE(TVornakOnlineLink::PollTimerActive());
    EXPECT_FALSE(TVornakOnlineLink::PollInFlight());
  }
}

// ---------------------------------------------------------------------------
// Cancelling
// ---------------------------------------------------------------------------

TEST_F(OnlineLinkTest, CancelForgetsTheCodeAndLateAnswersChangeNothing) {
  LinkedDevice("RO123", false);
  AwaitingCode("S1");
  service.Hold(Session("S1"));
  service.Script(Session("S1"), {200, R"({"status":"completed","linked":true})"});
  TVornakOnlineLink::TimerTick();
  ASSERT_TRUE(WaitHeld(Session("S1")));
  events.Take();

  TVornakOnlineLink::Cancel();
  EXPECT_EQ(events.Take(), (Strings{"status link=0 upload=0 reason= last=0 inError=0 msg=",
                                    "state olCancelled"}));
  EXPECT_TRUE(TVornakOnlineLink::LinkCancelled());
  EXPECT_EQ(TVornakOnlineLink::LinkCode(), "");
  EXPECT_FALSE(TVornakOnlineLink::PollTimerActive());
  EXPECT_FALSE(TVornakOnlineLink::AutoContinue());
  EXPECT_EQ(TVornakOnlineLink::UploadQueue(), nullptr);
  service.Release(Session("S1"));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olCancelled);

  // A late start answer too.
  service.Hold(kStart);
  service.Script(kStart, {200, R"({"linked":true})"});
  TVornakOnlineLink::StartOrRefresh();
  ASSERT_TRUE(WaitHeld(kStart));
  TVornakOnlineLink::Cancel();
  service.Release(kStart);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olCancelled);
  EXPECT_EQ(service.Count(kStatus), 1u);
  events.Take();

  // A linked device keeps its cloud status.
  TVornakOnlineLink::ResetUnitState();
  TVornakOnlineLink::Configure(Q(service.BaseUrl()), kKey);
  TVornakOnlineLink::RegisterListener(events.Listener(this));
  LinkedDevice("RO123", true);
  events.Take();
  TVornakOnlineLink::Cancel();
  EXPECT_EQ(events.Take(), (Strings{"state olCancelled"}));
  EXPECT_TRUE(TVornakOnlineLink::GetCloudStatus().Link);
}

// ---------------------------------------------------------------------------
// Unlinking
// ---------------------------------------------------------------------------

TEST_F(OnlineLinkTest, UnlinkedClearsTheLinkAndAsksTheStatusAgain) {
  service.Script(kStart, {200, R"({"linked":true,"account":{"email_masked":"x***@y.ro"}})"});
  LinkedDevice("RO123", true);
  TVornakOnlineLink::StartOrRefresh();
  ASSERT_TRUE(Settle());
  events.Take();
  const size_t statusBefore = service.Count(kStatus);

  service.Script(kUnlink, {200, R"({"unlinked":true})"});
  service.Script(kStatus, {200, R"({"link":false})"});
  TVornakOnlineLink::Unlink();
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olUnlinking);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(events.Take(), (Strings{"state olUnlinking",
                                    "status link=0 upload=0 reason= last=0 inError=0 msg=",
                                    "state olIdle",
                                    "status link=0 upload=0 reason= last=0 inError=0 msg="}));
  EXPECT_EQ(TVornakOnlineLink::LinkedEmailMasked(), "");
  EXPECT_EQ(service.Count(kStatus), statusBefore + 1);
  EXPECT_TRUE(service.Requests(kUnlink)[0].SignatureOk());
  EXPECT_EQ(service.Requests(kUnlink)[0].Raw.Body,
            R"({"serial_number":"RO123","manufacturer":"Celdra-Windows"})");
}

TEST_F(OnlineLinkTest, UnlinkAnswersThatDoNotUnlink) {
  const std::pair<const char*, std::string> cases[] = {
      {R"({"unlinked":false,"linked":false})", "error 2 Unlink failed (unlinked=false)."},
      {R"({"linked":true})", "error 2 Unlink failed (still linked)."},
      {R"({"unlinked":"yes","link":true})", "error 2 Unlink failed (still linked)."},
      {R"({"done":true})", "error 2 Unlink response missing expected fields (unlinked/linked)."},
      {R"({"success":"0","message":"not yours"})", "error 1 not yours"},
  };
  LinkedDevice("RO123", true);
  for (const auto& [answer, error] : cases) {
    SCOPED_TRACE(answer);
    events.Take();
    service.Script(kUnlink, {200, answer});
    TVornakOnlineLink::Unlink();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(events.Take(), (Strings{"state olUnlinking", "state olError", error}));
  }
  // "linked" false alone is success.
  service.Script(kUnlink, {200, R"({"linked":false})"});
  TVornakOnlineLink::Unlink();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olIdle);
}

// ---------------------------------------------------------------------------
// Status
// ---------------------------------------------------------------------------

TEST_F(OnlineLinkTest, AStatusAnswerSetsTheLinkStateOnlyOutsideALinking) {
  struct Case {
    const char* what;
    std::function<void()> reach;
    TVornakOnlineLinkState before;
    bool link;
    TVornakOnlineLinkState after;
  };
  const auto expire = [this] {
    AwaitingCode();
    now = now.addSecs(400);
    TVornakOnlineLink::TimerTick();
    now = now.addSecs(-400);
  };
  const auto fail = [this] {
    service.Script(kStart, {500, "x"});
    TVornakOnlineLink::StartOrRefresh();
    Settle();
  };
  const Case cases[] = {
      {"idle, linked", [] {}, olIdle, true, olLinked},
      {"idle, not linked", [] {}, olIdle, false, olIdle},
      {"expired, linked", expire, olExpired, true, olLinked},
      {"error, not linked", fail, olError, false, olIdle},
      {"cancelled, linked", TVornakOnlineLink::Cancel, olCancelled, true, olLinked},
      {"polling, linked", [this] { AwaitingCode(); }, olPolling, true, olPolling},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVornakOnlineLink::ResetUnitState();
    TVornakOnlineLink::SetHooks({[this] { return now; }, nullptr, nullptr});
    TVornakOnlineLink::Configure(Q(service.BaseUrl()), kKey);
    LinkedDevice("RO123", false);
    c.reach();
    ASSERT_EQ(TVornakOnlineLink::LinkState(), c.before);
    service.Script(kStatus, {200, c.link ? R"({"link":true,"upload_enabled":false,)"
                                           R"("upload_disabled_reason":"plan","last_doc_sync":"77"})"
                                         : R"({"linked":false})"});
    TVornakOnlineLink::RefreshStatus();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TVornakOnlineLink::LinkState(), c.after);
    EXPECT_EQ(TVornakOnlineLink::GetCloudStatus().Link, c.link);
    if (c.link) {
      EXPECT_EQ(TVornakOnlineLink::GetCloudStatus().UploadDisabledReason, "plan");
      EXPECT_EQ(TVornakOnlineLink::GetCloudStatus().LastDocSync, 77);
    }
  }
}

TEST_F(OnlineLinkTest, AFailedStatusMarksTheCloudStatusAndLeavesTheState) {
  LinkedDevice("RO123", true);
  const std::pair<TScriptedAnswer, std::string> cases[] = {
      {{200, R"({"ErrorCode":7,"message":"msg"})"}, "Error 7: msg"},
      {{200, R"({"code":"0","message":"only the message"})"}, "only the message"},
      {{200, R"({"success":false})"}, "Error 1: Backend returned failure."},
      {{502, "gateway"}, "HTTP 502: Response CODE: 502\r\nResponse->Text: POST: gateway"},
  };
  for (const auto& [answer, text] : cases) {
    SCOPED_TRACE(text);
    events.Take();
    service.Script(kStatus, answer);
    TVornakOnlineLink::RefreshStatus();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(events.Take(),
              (Strings{"status link=1 upload=1 reason= last=0 inError=1 msg=" + text}));
    EXPECT_EQ(TVornakOnlineLink::LinkState(), olLinked);
  }
  // No answer at all: code 0, the thread's text.
  TVornakOnlineLink::Configure("http://127.0.0.1:1", kKey);
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(TVornakOnlineLink::GetCloudStatus().ErrorMessage.startsWith("Response CODE: 0\r\n"));
}

TEST_F(OnlineLinkTest, ASecondStatusRequestWaitsForTheFirst) {
  LinkedDevice("RO123", true);
  service.Hold(kStatus);
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(WaitHeld(kStatus));
  TVornakOnlineLink::RefreshStatus();
  TVornakOnlineLink::SetDevice("RO123", TFiscalDeviceKind::fdkCeldra);  // refreshes too
  service.Release(kStatus);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Count(kStatus), 2u);  // the first one of LinkedDevice, and this one
  EXPECT_FALSE(TVornakOnlineLink::StatusInFlight());
}

// ---------------------------------------------------------------------------
// Signing failures
// ---------------------------------------------------------------------------

TEST_F(OnlineLinkTest, ASigningFailureSetsTheErrorAndSendsNothing) {
  LinkedDevice("RO123", false);
  AwaitingCode("S1");
  service.Hold(kStatus);
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(WaitHeld(kStatus));
  ASSERT_TRUE(TVornakOnlineLink::StatusInFlight());
  events.Take();
  const size_t before = service.Requests().size();

  TVornakOnlineLink::SetHooks({[this] { return now; }, [] { return qint64(-1); }, nullptr});
  TVornakOnlineLink::TimerTick();
  const std::string text = "Signing error: ESigningClockError: The clock gives a time before 1970.";
  EXPECT_EQ(events.Take(),
            (Strings{"status link=0 upload=0 reason= last=0 inError=1 msg=" + text,
                     "state olError", "error 2 " + text}));
  EXPECT_FALSE(TVornakOnlineLink::PollInFlight());
  EXPECT_FALSE(TVornakOnlineLink::StatusInFlight());
  EXPECT_FALSE(TVornakOnlineLink::PollTimerActive());
  EXPECT_EQ(service.Requests().size(), before);

  // The other requests the same way; a bad nonce fails its own step.
  TVornakOnlineLink::SetHooks({[this] { return now; }, nullptr, [] { return QString("xyz"); }});
  for (auto operation : {TVornakOnlineLink::StartOrRefresh, TVornakOnlineLink::Unlink,
                         TVornakOnlineLink::RefreshStatus}) {
    operation();
    EXPECT_EQ(TVornakOnlineLink::LastLinkError(),
              (TVornakOnlineLinkError{
                  2, "Signing error: ESigningNonceError: The nonce is not 32 hexadecimal digits."}));
    EXPECT_FALSE(TVornakOnlineLink::StatusInFlight());
  }
  service.Release(kStatus);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.Requests().size(), before);
}

// ---------------------------------------------------------------------------
// Listeners
// ---------------------------------------------------------------------------

TEST_F(OnlineLinkTest, ListenerCallsFollowTheRegistrationOrder) {
  TRecorder order;
  int a = 0, b = 0, c = 0;
  TVornakOnlineLink::UnregisterListener(this);
  TVornakOnlineLink::RegisterListener(order.Listener(&a, "a "));
  TVornakOnlineLink::RegisterListener(order.Listener(&b, "b "));
  TVornakOnlineLink::RegisterListener(order.Listener(&c, "c "));
  TVornakOnlineLink::RegisterListener(order.Listener(nullptr, "none "));
  // Registered again: the same place, the new handlers; an unset handler
  // is skipped; an owner unregistered hears nothing more.
  TVornakOnlineLinkListener again = order.Listener(&a, "A ");
  again.OnError = nullptr;
  TVornakOnlineLink::RegisterListener(again);
  TVornakOnlineLink::UnregisterListener(&b);
  TVornakOnlineLink::UnregisterListener(&b);

  TVornakOnlineLink::StartOrRefresh();  // no device
  EXPECT_EQ(order.Take(),
            (Strings{"A state olError", "c state olError",
                     "c error 2 Casa de marcat nu este încă identificată (seria și producătorul lipsesc): conectați casa de marcat și încercați din nou."}));
}

TEST_F(OnlineLinkTest, AHandlerThatCallsTheLinkLetsALaterListenerSeeAStaleState) {
  TRecorder later;
  int first = 0, second = 0;
  TVornakOnlineLink::UnregisterListener(this);
  TVornakOnlineLinkListener reacting;
  reacting.Owner = &first;
  reacting.OnStateChanged = [](TVornakOnlineLinkState s) {
    if (s == olError) TVornakOnlineLink::SetDevice("RO999", TFiscalDeviceKind::fdkCeldra);
  };
  TVornakOnlineLink::RegisterListener(reacting);
  TVornakOnlineLink::RegisterListener(later.Listener(&second, ""));
  TVornakOnlineLink::Configure(QString(), QString());
  TVornakOnlineLink::StartOrRefresh();
  // The second listener hears olIdle (raised inside the first handler)
  // before the olError that is no longer current.
  EXPECT_EQ(later.Take(), (Strings{"state olIdle", "state olError",
                                   "error 2 Vornak Online nu este configurat: completați „VornakOnlineUrl” și „VornakOnlineKey” în settings.ini (le primiți de la cine oferă serviciul). Fără ele programul funcționează, dar rapoartele nu ajung online."}));
  EXPECT_EQ(TVornakOnlineLink::LinkState(), olIdle);
}

// ---------------------------------------------------------------------------
// Reading answers
// ---------------------------------------------------------------------------

TEST(OnlineLinkAnswers, ParseBackendResponse) {
  struct Case {
    const char* text;
    bool accepted;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"  {\"ok\":true}\r\n", true, 0, ""},
      {"not json", false, 2, "Invalid JSON in response."},
      {"", false, 2, "Invalid JSON in response."},
      {"[{\"ok\":true}]", false, 2, "Invalid JSON (root is not object)."},
      {"\"text\"", false, 2, "Invalid JSON (root is not object)."},
      {R"({"ErrorCode":" 5 ","message":"m"})", false, 5, "m"},
      {R"({"ErrorCode":"x","error_code":12,"Errors":["a","b"]})", false, 12, "a; b"},
      {R"({"ErrorCode":1.5,"code":-3})", false, -3, "Unknown error"},
      {R"({"code":99999999999,"error":"e"})", false, 1, "e"},
      {R"({"code":0})", false, 0, "Unknown error"},
      {R"({"code":null,"message":"fine"})", true, 0, ""},
      {R"({"errors":{"serial_number":["is taken"]}})", false, 1, "serial_number: is taken"},
      {R"({"error":""})", false, 1, "Unknown error"},
      {R"({"Errors":null})", false, 1, "null"},
      {R"({"success":"false"})", false, 1, "Backend returned failure."},
      {R"({"success":"0","message":"why"})", false, 1, "why"},
      {R"({"success":" FALSE "})", false, 1, "Backend returned failure."},
      {R"({"success":"1"})", true, 0, ""},
      {R"({"success":"maybe"})", true, 0, ""},
      {R"({"ok":false,"message":{"a":1}})", false, 1, "a: 1"},
      {R"({"ok":true,"uploaded":0})", false, 1, "Backend returned failure."},
      {R"({"uploaded":false,"ok":true})", false, 1, "Backend returned failure."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TVornakBackendResponse r = TVornakOnlineLink::ParseBackendResponse(c.text);
    EXPECT_EQ(r.Accepted, c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(r.Object.is_object());
    } else {
      EXPECT_EQ(r.Error, (TVornakOnlineLinkError{c.code, c.message}));
    }
  }
}

TEST(OnlineLinkAnswers, FlattenJsonText) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("plain")", "plain"},
      {R"(12)", "12"},
      {R"(-1.5)", "-1.5"},
      {R"(true)", "true"},
      {R"(null)", "null"},
      {R"([])", ""},
      {R"(["a", "", ["b", ["c"]], 3])", "a; b; c; 3"},
      {R"({"serial_number":["is taken","too long"],"empty":"","n":null})",
       "serial_number: is taken; too long; n: null"},
      {R"({"outer":{"inner":"x","list":[1,{"deep":false}]}})",
       "outer: inner: x; list: 1; deep: false"},
  };
  for (const auto& [text, flat] : cases)
    EXPECT_EQ(TVornakOnlineLink::FlattenJsonText(nlohmann::ordered_json::parse(text)), flat) << text;
}

TEST(OnlineLinkAnswers, NestingIsReadUpToALimitAndFlattenedWithoutRecursion) {
  // Deep but allowed: read and flattened to its one text.
  const std::string allowed = std::string(99, '[') + "\"a\"" + std::string(99, ']');
  EXPECT_EQ(TVornakOnlineLink::ParseBackendResponse(Q("{\"errors\":" + allowed + "}")).Error,
            (TVornakOnlineLinkError{1, "a"}));
  // Brackets inside strings do not count.
  const std::string quoted = "\"" + std::string(500, '[') + "\\\"{\"";
  EXPECT_EQ(TVornakOnlineLink::ParseBackendResponse(Q("{\"error\":" + quoted + "}")).Error.ErrorCode,
            1);
  // A value built far deeper than any parse allows flattens too.
  nlohmann::ordered_json value = "x";
  for (int i = 0; i < 200000; ++i) {
    nlohmann::ordered_json outer = i % 2 ? nlohmann::ordered_json::array()
                                         : nlohmann::ordered_json::object();
    if (i % 2)
      outer.push_back(std::move(value));
    else
      outer["k"] = std::move(value);
    value = std::move(outer);
  }
  const QString flat = TVornakOnlineLink::FlattenJsonText(value);
  EXPECT_EQ(flat.size(), 100000 * 3 + 1);
  EXPECT_TRUE(flat.startsWith("k: k: ")) << flat.left(20).toStdString();
  EXPECT_TRUE(flat.endsWith("k: x"));
}

TEST(OnlineLinkAnswers, DatesAreReadAsUtc) {
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-14T10:05:00Z", "2025-03-14T10:05:00Z"},
      {"2025-03-14T12:05:00+02:00", "2025-03-14T10:05:00Z"},
      {"2025-03-14T10:05:00.250Z", "2025-03-14T10:05:00Z"},
      {" 2025-03-14T10:05:00Z ", "2025-03-14T10:05:00Z"},
      {"", "0"},
      {"tomorrow", "0"},
      {"2025-13-40T99:00:00Z", "0"},
  };
  for (const auto& [text, utc] : cases)
    EXPECT_EQ(Iso(TVornakOnlineLink::ParseUtcDateTime(text)), utc) << text;
  EXPECT_EQ(TVornakOnlineLink::ParseUtcDateTime("2025-03-14T10:05:00Z").timeSpec(), Qt::UTC);
}

// ---------------------------------------------------------------------------
// The key
// ---------------------------------------------------------------------------

TEST_F(OnlineLinkTest, TheKeyReachesNoLogNoEventAndNoFailureText) {
  LinkedDevice("RO123", false);
  service.Script(kStart, {500, "failure"});
  TVornakOnlineLink::StartOrRefresh();
  ASSERT_TRUE(Settle());
  AwaitingCode("S1");
  TVornakOnlineLink::SetHooks({[this] { return now; }, [] { return qint64(-5); }, nullptr});
  TVornakOnlineLink::TimerTick();
  TVornakOnlineLink::Unlink();
  ASSERT_TRUE(Settle());
  ShutdownEventStore();
  const std::string key = kKey.toStdString();
  EXPECT_EQ(events.AllText.find(key), std::string::npos);
  EXPECT_EQ(EverythingWritten().find(key), std::string::npos);
  EXPECT_FALSE(TVornakOnlineLink::LastLinkError().MessageText.contains(kKey));
  EXPECT_FALSE(TVornakOnlineLink::GetCloudStatus().ErrorMessage.contains(kKey));
  for (const auto& r : service.Requests()) {
    EXPECT_EQ(r.Raw.Body.find(key), std::string::npos);
    for (const auto& [name, value] : r.Raw.Headers) EXPECT_EQ(value.find(key), std::string::npos);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
