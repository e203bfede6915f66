// The Viva Wallet cloud API against a fake service on 127.0.0.1 over HTTPS
// (its certificate from a test CA trusted through "HttpsCaFile"): the
// requests sent, the session answers, the cancelled session, failures
// before and of the sale request, and no secret in the card-terminal log.
#include "app/bankpos/bankpos_viva.h"

#include "app/bankpos/bankpos_manager.h"
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "tests/bankpos/bankpos_test_doubles.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/qt_text.h"
#include "tests/support/fake_viva_ecr_terminal.h"
#include "tests/support/fake_viva_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using bankpostest::TLogLine;
using bankpostest::TLogRecord;
using testsupport::TFakeHttpAnswer;
using testsupport::TFakeHttpRequest;
using testsupport::TFakeVivaService;
using testsupport::TVivaRoute;
using Json = nlohmann::ordered_json;

using testsupport::U;

const std::string kId = "isv-client-id.apps.example";
const std::string kSecret = "S3cretOfTheIsv";
const std::string kDemoId = "demo-client-id.apps.example";
const std::string kDemoSecret = "DemoS3cretOfTheIsv";
const std::string kToken = "tok-7f3a9c21e8";
const std::string kGuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
const QString kUnknownText = U("Terminalul nu a dat un răspuns final.");

std::string Base64(const std::string& AText) {
  return QByteArray::fromStdString(AText).toBase64().toStdString();
}

std::string Session(const std::string& AMembers) {
  return R"({"sessionId":"{sessionId}",)" + AMembers + "}";
}

// ---------------------------------------------------------------------------
// Helpers without a service
// ---------------------------------------------------------------------------

TEST(VivaJson, TheSaleBody) {
  EXPECT_EQ(BuildVivaSaleJson("0D1A9C62-5B8E-4F21-9E0A-0123456789AB", "16009999", "M1", 978, 12345),
            R"({"sessionId":"0D1A9C62-5B8E-4F21-9E0A-0123456789AB","terminalId":"16009999",)"
            R"("cashRegisterId":"POS-1","amount":12345,"currencyCode":978,"merchantReference":null,)"
            R"("preauth":false,"maxInstalments":0,"tipAmount":0,"isvDetails":{"amount":12,)"
            R"("terminalMerchantId":"M1","sourceCode":"","merchantId":"M1","merchantSourceCode":""}})");
  const QString escaped = BuildVivaSaleJson("S", U("T\n\t\"\\"), U("ș\x01\x7f"), 946, 1);
  EXPECT_TRUE(escaped.contains(R"("terminalId":"T\u000a\u0009\"\\")")) << escaped.toStdString();
  EXPECT_TRUE(escaped.contains(R"("merchantId":"\u0219\u0001)")) << escaped.toStdString();
  for (const QChar c : escaped) EXPECT_TRUE(c.unicode() >= 32 && c.unicode() <= 127);
}

TEST(VivaJson, IsvAmounts) {
  const std::pair<std::int64_t, std::int64_t> rows[] = {
      {499, 0}, {500, 1}, {12345, 12}, {1499, 1}, {1500, 2}, {1, 0}};
  for (const auto& [amount, isv] : rows) EXPECT_EQ(VivaIsvAmount(amount), isv) << amount;
}

TEST(VivaJson, MemberTexts) {
  const Json object = Json::parse(
      R"({"s":"text","n":12,"f":1.5,"t":true,"z":null,"o":{"a":1},"a":[1,"x"],"e":""})");
  const std::pair<const char*, const char*> rows[] = {
      {"s", "text"}, {"n", "12"}, {"f", "1.5"}, {"t", "true"}, {"z", ""},
      {"o", R"({"a":1})"}, {"a", R"([1,"x"])"}, {"e", ""}, {"missing", ""}};
  for (const auto& [name, text] : rows) EXPECT_EQ(VivaJsonMember(object, name), text) << name;
  EXPECT_EQ(VivaJsonMember(Json::parse("[1]"), "s"), "");
}

TEST(VivaJson, HttpErrorTexts) {
  const struct {
    long Status;
    const char* Body;
    const char* Text;
  } rows[] = {
      {401, R"({"error":"invalid_client"})", "HTTP 401: invalid_client"},
      {400, R"({"message":"x"})", "HTTP 400: x"},
      {409, R"({"error":"a","detail":"b","message":"c"})", "HTTP 409: a b c"},
      {404, "{}", "HTTP 404: "},
      {500, "<html>busy</html>", "HTTP 500"},
      {503, "", "HTTP 503"},
  };
  for (const auto& row : rows) EXPECT_EQ(VivaHttpErrorText(row.Status, row.Body), row.Text) << row.Body;
}

TEST(VivaJson, SessionText) {
  EXPECT_EQ(VivaSessionText(Json::parse(R"({"sessionId":"A","tipAmount":0,"success":false,"message":null})")),
            "sessionId: A\ntipAmount: 0\nsuccess: false\nmessage:");
}

TEST(VivaSettings, DefaultsAndMissingCredentials) {
  const std::pair<const char*, const char*> defaults[] = {
      {"VivaAccountsUrl", "https://accounts.vivapayments.com"},
      {"VivaApiUrl", "https://api.vivapayments.com"},
      {"VivaDemoAccountsUrl", "https://demo-accounts.vivapayments.com"},
      {"VivaDemoApiUrl", "https://demo-api.vivapayments.com"},
      {"VivaIsvClientId", ""}, {"VivaIsvClientSecret", ""},
      {"VivaDemoIsvClientId", ""}, {"VivaDemoIsvClientSecret", ""}, {"HttpsCaFile", ""}};
  for (const auto& [key, value] : defaults) EXPECT_EQ(DefaultSetting(key), value) << key;
  EXPECT_EQ(VivaIsvClientIdKey(false), "VivaIsvClientId");
  EXPECT_EQ(VivaIsvClientSecretKey(true), "VivaDemoIsvClientSecret");
}

// ---------------------------------------------------------------------------
// Against the fake service
// ---------------------------------------------------------------------------

class VivaApiTest : public testing::Test {
 protected:
  struct TSettings {
    std::string AccountsUrl;
    std::string ApiUrl;
    std::string DemoAccountsUrl;
    std::string DemoApiUrl;
    std::string Id = kId;
    std::string Secret = kSecret;
    std::string DemoId = kDemoId;
    std::string DemoSecret = kDemoSecret;
    bool TrustTestCa = true;
  };

  testsupport::ScopedProgramFolder program;
  testsupport::TTestCertificateAuthority ca;
  std::unique_ptr<TFakeVivaService> service;
  TLogRecord log;
  TBankPosSaleResult r;

  void SetUp() override {
    ResetEventStoreForTesting();
    ca.WriteCaFile(program.path() / "test-ca.pem");
    service = std::make_unique<TFakeVivaService>(ca);
    service->SetAnswers(TVivaRoute::Token,
                        {TFakeHttpAnswer::Json(200, R"({"access_token":")" + kToken + R"(","token_type":"Bearer"})")});
    Configure(Everywhere(service->Url()));
  }

  void TearDown() override {
    service.reset();
    ResetEventStoreForTesting();
    // Whatever happened, no credential reached the card-terminal log.
    const fs::path file = program.path() / "POSBancar.txt";
    const std::string text = fs::exists(file) ? testsupport::ReadFileBytes(file) : std::string();
    for (const std::string& secret : {kSecret, kDemoSecret, kToken, Base64(kId + ":" + kSecret),
                                      Base64(kDemoId + ":" + kDemoSecret), std::string("Basic")})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    for (const QString& text : {r.ErrorMessage, r.TextOutput}) {
      EXPECT_FALSE(text.contains(QString::fromStdString(kSecret)));
      EXPECT_FALSE(text.contains(QString::fromStdString(kToken)));
    }
  }

  static TSettings Everywhere(const std::string& AUrl) {
    TSettings s;
    s.AccountsUrl = s.ApiUrl = s.DemoAccountsUrl = s.DemoApiUrl = AUrl;
    return s;
  }
  static std::string ClosedUrl() {
    return "https://127.0.0.1:" + std::to_string(testsupport::TFakeVivaEcrTerminal::ClosedPort());
  }

  void Configure(const TSettings& ASettings) {
    std::string text = "\xEF\xBB\xBF[General]\r\n";
    text += "HttpsCaFile=" + (ASettings.TrustTestCa ? (program.path() / "test-ca.pem").string() : "") + "\r\n";
    text += "VivaAccountsUrl=" + ASettings.AccountsUrl + "\r\n";
    text += "VivaApiUrl=" + ASettings.ApiUrl + "\r\n";
    text += "VivaDemoAccountsUrl=" + ASettings.DemoAccountsUrl + "\r\n";
    text += "VivaDemoApiUrl=" + ASettings.DemoApiUrl + "\r\n";
    text += "VivaIsvClientId=" + ASettings.Id + "\r\n";
    text += "VivaIsvClientSecret=" + ASettings.Secret + "\r\n";
    text += "VivaDemoIsvClientId=" + ASettings.DemoId + "\r\n";
    text += "VivaDemoIsvClientSecret=" + ASettings.DemoSecret + "\r\n";
    text += "[BankPos_2]\r\nProtocol=2\r\nBank=2\r\nVivaPOSMerchantID=M1\r\nVivaTerminalID=16009999\r\n";
    testsupport::WriteFileBytes(program.path() / "settings.ini", text);
    LoadSettings(QString::fromStdString((program.path() / "settings.ini").string()));
  }

  static TBankPosTerminalConfig Terminal(const QString& ADemo = "0", const QString& ACurrency = "978",
                                         const QString& AMerchant = "M1") {
    TBankPosTerminalConfig config;
    config.Id = 2;
    config.BankId = 2;
    config.Protocol = bppVivaPosApi;
    config.SetParam("VivaPOSMerchantID", AMerchant);
    config.SetParam("VivaTerminalID", "16009999");
    config.SetParam("CurrencyCode", ACurrency);
    config.SetParam("Demo", ADemo);
    return config;
  }

  // How long a sale polls for its result, and again after the cancel. A case
  // whose service never gives a result shortens them; the others keep them
  // long, as no loaded machine's slowness may run out of them.
  std::uint32_t pollLimitMs = 60000;
  std::uint32_t abortPollLimitMs = 60000;

  // One sale with short pauses; the device's lines go to the log record and
  // to the card-terminal log. Returns the outcome.
  int Sale(std::int64_t AAmount = 12345, const TBankPosTerminalConfig& AConfig = Terminal(),
           long AConnectTimeoutMs = 5000, long AResponseTimeoutMs = 5000) {
    TVivaApiDevice device(AConfig, nullptr);
    device.SetOnLog([this](const QString& AText, int ALevel) {
      log.Proc()(AText, ALevel);
      TBankPosManager::Log("[2] " + AText, ALevel);
    });
    device.SetPollIntervalMs(5);
    device.SetPollLimitMs(pollLimitMs);
    device.SetAbortPollLimitMs(abortPollLimitMs);
    device.SetConnectTimeoutMs(AConnectTimeoutMs);
    device.SetResponseTimeoutMs(AResponseTimeoutMs);
    device.Sale(AAmount, r);
    return SaleResultOutcome(r);
  }

  std::vector<QString> Lines(int ALevel) const {
    std::vector<QString> lines;
    for (const TLogLine& line : log.Lines())
      if (line.Level == ALevel) lines.push_back(line.Text);
    return lines;
  }
  bool Logged(int ALevel, const QString& APrefix) const {
    for (const QString& line : Lines(ALevel))
      if (line.startsWith(APrefix)) return true;
    return false;
  }
  std::string SessionPath() const { return "/ecr/isv/v1/sessions/" + service->SessionId(); }
};

TEST_F(VivaApiTest, TheRequestsSent) {
  service->SetAnswers(TVivaRoute::Session, {TFakeHttpAnswer::Json(202), TFakeHttpAnswer::Json(200, TFakeVivaService::ApprovedSession())});
  EXPECT_EQ(Sale(12345), 1);

  const auto token = service->Requests(TVivaRoute::Token);
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].Target, "/connect/token");
  EXPECT_EQ(token[0].Body, "grant_type=client_credentials");
  EXPECT_EQ(token[0].Header("authorization"), "Basic " + Base64(kId + ":" + kSecret));
  EXPECT_EQ(token[0].Header("content-type"), "application/x-www-form-urlencoded");

  const auto sale = service->Requests(TVivaRoute::Sale);
  ASSERT_EQ(sale.size(), 1u);
  EXPECT_EQ(sale[0].Header("authorization"), "Bearer " + kToken);
  EXPECT_EQ(sale[0].Header("content-type"), "application/json");
  const QRegularExpression body(QString::fromStdString(
      R"(^\{"sessionId":")" + kGuid +
      R"(","terminalId":"16009999","cashRegisterId":"POS-1","amount":12345,"currencyCode":978,)"
      R"("merchantReference":null,"preauth":false,"maxInstalments":0,"tipAmount":0,"isvDetails":\{"amount":12,)"
      R"("terminalMerchantId":"M1","sourceCode":"","merchantId":"M1","merchantSourceCode":""\}\}$)"));
  EXPECT_TRUE(body.match(QString::fromStdString(sale[0].Body)).hasMatch()) << sale[0].Body;
  EXPECT_TRUE(Logged(0, ">> " + QString::fromStdString(sale[0].Body)));

  const auto polls = service->Requests(TVivaRoute::Session);
  ASSERT_EQ(polls.size(), 2u);
  for (const TFakeHttpRequest& poll : polls) {
    EXPECT_EQ(poll.Target, SessionPath());
    EXPECT_EQ(poll.Header("authorization"), "Bearer " + kToken);
  }
  EXPECT_TRUE(service->Requests(TVivaRoute::Abort).empty());
}

TEST_F(VivaApiTest, SaleBodiesFollowTheTerminalsParameters) {
  const struct {
    std::int64_t Amount;
    QString Currency;
    QString Merchant;
    std::string Part;
  } rows[] = {
      {499, "978", "M1", R"("isvDetails":{"amount":0,)"},
      {500, "978", "M1", R"("isvDetails":{"amount":1,)"},
      {100, "abc", "M1", R"("currencyCode":978,)"},
      {100, "946", "M1", R"("currencyCode":946,)"},
      {100, "978", U("Magazinul ș"), R"("merchantId":"Magazinul \u0219")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Part);
    r = TBankPosSaleResult();
    EXPECT_EQ(Sale(row.Amount, Terminal("0", row.Currency, row.Merchant)), 1);
    const std::string sent = service->Requests(TVivaRoute::Sale).back().Body;
    EXPECT_NE(sent.find(row.Part), std::string::npos) << sent;
  }
}

TEST_F(VivaApiTest, DemoSelectsTheDemoEnvironment) {
  TSettings settings = Everywhere(ClosedUrl());
  settings.DemoAccountsUrl = settings.DemoApiUrl = service->Url();
  Configure(settings);
  EXPECT_EQ(Sale(12345, Terminal("1")), 1);
  const auto token = service->Requests(TVivaRoute::Token);
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].Header("authorization"), "Basic " + Base64(kDemoId + ":" + kDemoSecret));
  EXPECT_EQ(service->Requests(TVivaRoute::Sale).size(), 1u);
}

TEST_F(VivaApiTest, AnApprovedSessionFillsTheResult) {
  service->SetAnswers(TVivaRoute::Session, {TFakeHttpAnswer::Json(202), TFakeHttpAnswer::Json(202),
                                            TFakeHttpAnswer::Json(200, TFakeVivaService::ApprovedSession())});
  EXPECT_EQ(Sale(), 1);
  EXPECT_EQ(service->Requests(TVivaRoute::Session).size(), 3u);
  EXPECT_TRUE(r.SaleSent);
  EXPECT_TRUE(r.FinalAnswer);
  EXPECT_EQ(r.TipAmount, 150);
  EXPECT_EQ(r.AuthCode, "A12345");
  EXPECT_EQ(r.RRN, "509912345678");
  EXPECT_EQ(r.CardNumber, "411111XXXXXX1111");
  EXPECT_EQ(r.TerminalId, "16009999");
  EXPECT_EQ(r.TextOutput.toStdString(),
            "sessionId: " + service->SessionId() +
                "\nterminalId: 16009999\ncashRegisterId: POS-1\namount: 12345\ncurrencyCode: 978\n"
                "merchantReference: \ntipAmount: 150\nauthorizationId: A12345\n"
                "retrievalReferenceNumber: 509912345678\nprimaryAccountNumberMasked: 411111XXXXXX1111\n"
                "transactionId: 6bd2-44cc\nsuccess: true\nmessage:");
}

TEST_F(VivaApiTest, FinalSessionAnswers) {
  const struct {
    const char* Name;
    std::string Body;
    int Outcome;
    QString Message;
  } rows[] = {
      {"success as the string TRUE", Session(R"("success":"TRUE")"), 1, ""},
      {"success as a boolean", Session(R"("success":true)"), 1, ""},
      {"refused with a message", Session(R"("success":false,"message":"Card declined")"), 0, "Card declined"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    r = TBankPosSaleResult();
    service->SetAnswers(TVivaRoute::Session, {TFakeHttpAnswer::Json(200, row.Body)});
    EXPECT_EQ(Sale(), row.Outcome);
    EXPECT_TRUE(r.FinalAnswer);
    EXPECT_EQ(r.ErrorMessage, row.Message);
  }
  EXPECT_TRUE(service->Requests(TVivaRoute::Abort).empty());
}

TEST_F(VivaApiTest, SessionsWithoutAFinalAnswerAreCancelledAndLeftUnknown) {
  pollLimitMs = 300;
  abortPollLimitMs = 300;
  const struct {
    const char* Name;
    std::vector<TFakeHttpAnswer> Answers;
    QString Message;
  } rows[] = {
      {"no success member", {TFakeHttpAnswer::Json(200, Session(R"("message":"")"))}, kUnknownText},
      // Neither true nor false: the service did not say the payment failed.
      {"success neither true nor false",
       {TFakeHttpAnswer::Json(200, Session(R"("success":"pending","message":"Declined")"))},
       U("Răspuns Viva fără rezultat clar (success: pending)")},
      {"success as a number", {TFakeHttpAnswer::Json(200, Session(R"("success":1)"))},
       U("Răspuns Viva fără rezultat clar (success: 1)")},
      {"another session id",
       {TFakeHttpAnswer::Json(200, R"({"sessionId":"0000","success":true})")},
       "Received sessionID: 0000 <> sent sessionId: {sent}"},
      {"not JSON", {TFakeHttpAnswer::Json(200, "<html>ok</html>")}, U("Răspuns Viva invalid")},
      {"nested 200,000 levels deep",
       {TFakeHttpAnswer::Json(200, R"({"sessionId":)" + std::string(200000, '[') +
                                       std::string(200000, ']') + "}")},
       U("Răspuns Viva invalid")},
      {"202 until the limit", {TFakeHttpAnswer::Json(202)}, "Timout, we waited 0 seconds"},
      {"404", {TFakeHttpAnswer::Json(404, R"({"message":"Session not found"})")},
       U("Verificare tranzacție Viva: HTTP 404: Session not found")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    r = TBankPosSaleResult();
    service = std::make_unique<TFakeVivaService>(ca);
    service->SetAnswers(TVivaRoute::Token, {TFakeHttpAnswer::Json(200, R"({"access_token":")" + kToken + "\"}")});
    Configure(Everywhere(service->Url()));
    service->SetAnswers(TVivaRoute::Session, row.Answers);
    EXPECT_EQ(Sale(), -1);
    EXPECT_TRUE(r.SaleSent);
    EXPECT_FALSE(r.FinalAnswer);
    QString message = row.Message;
    message.replace("{sent}", QString::fromStdString(service->SessionId()));
    EXPECT_EQ(r.ErrorMessage, message);
    const auto aborts = service->Requests(TVivaRoute::Abort);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0].Target, SessionPath() + "?cashRegisterId=POS-1");
    EXPECT_EQ(aborts[0].Header("authorization"), "Bearer " + kToken);
    EXPECT_TRUE(Logged(0, ">> DELETE " + QString::fromStdString(service->Url() + SessionPath()) +
                              "?cashRegisterId=POS-1"));
    EXPECT_TRUE(Logged(0, "<< 200"));
  }
}

TEST_F(VivaApiTest, TheAnswerAfterTheCancelIsTheResult) {
  const struct {
    const char* Name;
    std::vector<TFakeHttpAnswer> AfterAbort;
    int Outcome;
    QString Message;
  } rows[] = {
      {"refused after the cancel", {TFakeHttpAnswer::Json(200, Session(R"("success":false,"message":"Cancelled")"))},
       0, "Cancelled"},
      {"paid just before the cancel", {TFakeHttpAnswer::Json(202), TFakeHttpAnswer::Json(200, Session(R"("success":true)"))},
       1, ""},
      {"still no result", {TFakeHttpAnswer::Json(202)}, -1, "Timout, we waited 0 seconds"},
  };
  // The service never answers before the cancel.
  pollLimitMs = 300;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    abortPollLimitMs = row.Outcome == -1 ? 300 : 60000;
    r = TBankPosSaleResult();
    service = std::make_unique<TFakeVivaService>(ca);
    service->SetAnswers(TVivaRoute::Token, {TFakeHttpAnswer::Json(200, R"({"access_token":")" + kToken + "\"}")});
    Configure(Everywhere(service->Url()));
    service->SetAnswers(TVivaRoute::Session, {TFakeHttpAnswer::Json(202)});
    service->SetSessionAnswersAfterAbort(row.AfterAbort);
    EXPECT_EQ(Sale(), row.Outcome);
    EXPECT_EQ(r.FinalAnswer, row.Outcome != -1);
    EXPECT_EQ(r.ErrorMessage, row.Outcome == 1 ? QString() : row.Message);
    EXPECT_EQ(service->Requests(TVivaRoute::Abort).size(), 1u);
  }
}

TEST_F(VivaApiTest, AFailedCancelIsOnlyLogged) {
  // The service never answers before the cancel.
  pollLimitMs = 300;
  const struct {
    const char* Name;
    TFakeHttpAnswer Abort;
    QString Logged;
  } rows[] = {
      {"answered 500", TFakeHttpAnswer::Json(500, R"({"message":"later"})"), "<< HTTP 500: later"},
      {"dropped", TFakeHttpAnswer::Dropped(), "<< "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    r = TBankPosSaleResult();
    service = std::make_unique<TFakeVivaService>(ca);
    service->SetAnswers(TVivaRoute::Token, {TFakeHttpAnswer::Json(200, R"({"access_token":")" + kToken + "\"}")});
    Configure(Everywhere(service->Url()));
    service->SetAnswers(TVivaRoute::Session, {TFakeHttpAnswer::Json(202)});
    service->SetAnswers(TVivaRoute::Abort, {row.Abort});
    service->SetSessionAnswersAfterAbort({TFakeHttpAnswer::Json(200, Session(R"("success":false,"message":"Expired")"))});
    EXPECT_EQ(Sale(), 0);
    EXPECT_EQ(r.ErrorMessage, "Expired");
    EXPECT_TRUE(Logged(1, row.Logged));
  }
}

TEST_F(VivaApiTest, BrokenPollsAreRetried) {
  service->SetAnswers(TVivaRoute::Session,
                      {TFakeHttpAnswer::Dropped(), TFakeHttpAnswer::Json(503, R"({"message":"busy"})"),
                       TFakeHttpAnswer::Json(200, TFakeVivaService::ApprovedSession())});
  EXPECT_EQ(Sale(), 1);
  EXPECT_EQ(service->Requests(TVivaRoute::Session).size(), 3u);
  EXPECT_TRUE(Logged(1, U("Verificare tranzacție Viva: HTTP 503: busy")));
  EXPECT_EQ(Lines(1).size(), 2u);  // the dropped poll and the 503
  EXPECT_TRUE(service->Requests(TVivaRoute::Abort).empty());
}

TEST_F(VivaApiTest, FailuresBeforeTheSaleRequest) {
  const struct {
    const char* Name;
    TVivaRoute Route;
    TFakeHttpAnswer Answer;
    QString Message;
  } rows[] = {
      {"token refused", TVivaRoute::Token, TFakeHttpAnswer::Json(401, R"({"error":"invalid_client"})"),
       "Token Viva: HTTP 401: invalid_client"},
      {"token failed", TVivaRoute::Token, TFakeHttpAnswer::Json(500, "oops"), "Token Viva: HTTP 500"},
      {"a secret echoed", TVivaRoute::Token,
       TFakeHttpAnswer::Json(401, R"({"error":"bad secret )" + kSecret + R"("})"),
       "Token Viva: HTTP 401: bad secret ***"},
      {"no token", TVivaRoute::Token, TFakeHttpAnswer::Json(200, R"({"token_type":"Bearer"})"),
       "BearerToken not received"},
      {"sale refused", TVivaRoute::Sale, TFakeHttpAnswer::Json(400, R"({"message":"x"})"),
       U("Vânzare Viva: HTTP 400: x")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    r = TBankPosSaleResult();
    service->SetAnswers(TVivaRoute::Token, {TFakeHttpAnswer::Json(200, R"({"access_token":")" + kToken + "\"}")});
    service->SetAnswers(TVivaRoute::Sale, {TFakeHttpAnswer::Json(200)});
    service->SetAnswers(row.Route, {row.Answer});
    const std::size_t before = service->Requests().size();
    EXPECT_EQ(Sale(), 0);
    EXPECT_FALSE(r.SaleSent);
    EXPECT_EQ(r.ErrorMessage, row.Message);
    const auto requests = service->Requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      EXPECT_NE(TFakeVivaService::RouteOf(requests[i]), TVivaRoute::Session);
      if (row.Route == TVivaRoute::Token) {
        EXPECT_EQ(TFakeVivaService::RouteOf(requests[i]), TVivaRoute::Token);
      }
    }
  }
}

TEST_F(VivaApiTest, AFailedSaleRequestThatMayHaveReachedTheServiceIsPolled) {
  const struct {
    const char* Name;
    TFakeHttpAnswer Sale;
    QString Logged;
  } rows[] = {
      {"held past the response time-out", TFakeHttpAnswer::Held(), U("Vânzare Viva: ")},
      {"answered 503", TFakeHttpAnswer::Json(503, R"({"message":"later"})"), U("Vânzare Viva: HTTP 503: later")},
      {"connection dropped", TFakeHttpAnswer::Dropped(), U("Vânzare Viva: ")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    r = TBankPosSaleResult();
    service->SetAnswers(TVivaRoute::Sale, {row.Sale});
    service->SetAnswers(TVivaRoute::Session, {TFakeHttpAnswer::Json(200, TFakeVivaService::ApprovedSession())});
    EXPECT_EQ(Sale(12345, Terminal(), 1000, 200), 1);
    EXPECT_TRUE(r.SaleSent);
    EXPECT_TRUE(Logged(1, row.Logged));
  }
}

TEST_F(VivaApiTest, NothingSentMeansRefused) {
  // The API address on a closed port: no byte of the sale left.
  TSettings settings = Everywhere(service->Url());
  settings.ApiUrl = ClosedUrl();
  Configure(settings);
  EXPECT_EQ(Sale(), 0);
  EXPECT_FALSE(r.SaleSent);
  EXPECT_TRUE(r.ErrorMessage.startsWith(U("Vânzare Viva: "))) << r.ErrorMessage.toStdString();
  EXPECT_EQ(service->Requests().size(), 1u);  // the token only
  EXPECT_TRUE(service->Requests(TVivaRoute::Session).empty());
}

TEST_F(VivaApiTest, AServerCertificateNotFromTheTrustedCaIsRefused) {
  testsupport::TTestCertificateAuthority other;
  TFakeVivaService impostor(other.IssueServerCertificate({"127.0.0.1", "localhost"}));
  Configure(Everywhere(impostor.Url()));
  EXPECT_EQ(Sale(), 0);
  EXPECT_TRUE(r.ErrorMessage.startsWith("Token Viva: ")) << r.ErrorMessage.toStdString();
  EXPECT_TRUE(impostor.Requests().empty());
  // Nor is the test CA trusted when "HttpsCaFile" does not name it.
  TSettings untrusted = Everywhere(service->Url());
  untrusted.TrustTestCa = false;
  Configure(untrusted);
  r = TBankPosSaleResult();
  EXPECT_EQ(Sale(), 0);
  EXPECT_TRUE(service->Requests().empty());
}

TEST_F(VivaApiTest, MissingCredentialsSendNothing) {
  const struct {
    const char* Name;
    QString Demo;
    bool DropId;
    QString Message;
  } rows[] = {
      {"production secret", "0", false,
       U("Lipsesc datele de integrare Viva: completați „VivaIsvClientId” și „VivaIsvClientSecret” în settings.ini.")},
      {"demo id", "1", true,
       U("Lipsesc datele de integrare Viva: completați „VivaDemoIsvClientId” și „VivaDemoIsvClientSecret” în "
         "settings.ini.")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TSettings settings = Everywhere(service->Url());
    if (row.DropId)
      settings.DemoId.clear();
    else
      settings.Secret.clear();
    Configure(settings);
    r = TBankPosSaleResult();
    EXPECT_EQ(Sale(12345, Terminal(row.Demo)), 0);
    EXPECT_EQ(r.ErrorMessage, row.Message);
  }
  EXPECT_TRUE(service->Requests().empty());
}

TEST_F(VivaApiTest, ASaleThroughTheManagerLogsNoCredential) {
  service->SetAnswers(TVivaRoute::Session,
                      {TFakeHttpAnswer::Json(200, Session(R"("success":false,"message":"Declined")"))});
  TBankPosManager::SetDeviceClassLookup(nullptr);
  TBankPosSaleResult result;
  EXPECT_FALSE(TBankPosManager::Sale(2, 12345, result));
  EXPECT_EQ(SaleResultOutcome(result), 0);
  EXPECT_EQ(result.ErrorMessage, "Declined");
  ResetEventStoreForTesting();
  const std::string text = testsupport::ReadFileBytes(program.path() / "POSBancar.txt");
  EXPECT_NE(text.find("[2] >> {\"sessionId\""), std::string::npos) << text;
  // TearDown checks that no secret, token or authorization header is there.
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
