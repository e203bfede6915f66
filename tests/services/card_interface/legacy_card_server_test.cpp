// The legacy card-payment interface: its parameters in order, its two
// answers as exact bytes (folded, ISO-8859-1, status 200 always), the one
// sale at a time across its own listener and the local API's port, the
// refusal of requests from web pages, its listener, and its log lines.
#include "app/services/card_interface/bankpos_vornak_card_server.h"

#include "app/foundation/u_event_store.h"
#include "tests/services/http_api/http_server_fixture.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <future>
#include <stdexcept>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace httptest;
using testsupport::ReadFileBytes;

using testsupport::U;

// The sale the interface runs: records each call, then fills the result as
// the case says (or raises, or waits for the case to let it go on).
struct TScriptedSale {
  std::mutex Mutex;
  std::vector<std::pair<int, std::int64_t>> Calls;
  std::function<void(TBankPosSaleResult&)> Fill;

  bool operator()(int ATerminal, std::int64_t AAmount, TBankPosSaleResult& AResult) {
    std::function<void(TBankPosSaleResult&)> fill;
    {
      std::lock_guard lock(Mutex);
      Calls.emplace_back(ATerminal, AAmount);
      fill = Fill;
    }
    AResult.Amount = AAmount;
    if (fill) fill(AResult);
    return AResult.Approved;
  }
  std::size_t Count() {
    std::lock_guard lock(Mutex);
    return Calls.size();
  }
};

struct TCardLogLine {
  QString Text;
  bool IsError;
  bool operator==(const TCardLogLine&) const = default;
};
void PrintTo(const TCardLogLine& ALine, std::ostream* AOut) {
  *AOut << (ALine.IsError ? "error: " : "info: ") << ALine.Text.toStdString();
}

struct TCardLog {
  std::mutex Mutex;
  std::vector<TCardLogLine> Lines;
  std::vector<TCardLogLine> Copy() {
    std::lock_guard lock(Mutex);
    return Lines;
  }
};

TBankPosSaleResult Approved(std::int64_t ATip, const QString& AText) {
  TBankPosSaleResult result;
  result.Approved = result.SaleSent = result.FinalAnswer = true;
  result.TipAmount = ATip;
  result.TextOutput = AText;
  return result;
}

TBankPosSaleResult Refused(const QString& AMessage, const QString& AText = QString(), bool ASent = true,
                           bool AFinal = true, const QString& ACode = QString()) {
  TBankPosSaleResult result;
  result.SaleSent = ASent;
  result.FinalAnswer = AFinal;
  result.ErrorMessage = AMessage;
  result.TextOutput = AText;
  result.ErrorCode = ACode;
  return result;
}

// The request of a sales program: a GET with the query. It asks for the
// connection to be closed after the answer (the own listener keeps
// connections open otherwise), so the client reads to the end at once.
std::string Request(const std::string& AQuery, std::vector<std::string> AHeaders = {}) {
  AHeaders.push_back("Connection: close");
  return HttpRequest("GET", "/?" + AQuery, AHeaders);
}

const std::string kBusy =
    "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"There is a currently running transaction - please retry\" \n}";
const std::string kCrossSite = "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Cross-site request refused\" \n}";

class LegacyCardServerTest : public HttpServerFixture {
 protected:
  void SetUp() override {
    ResetEventStoreForTesting();
    // The local API first: its hosted interface is made with the default
    // sale; the interface made after it gives the callbacks of both.
    HttpServerFixture::SetUp();
    auto log = cardLog;
    auto sale = scripted;
    card = std::make_unique<TBankPosVornakCardServer>(
        [log](const QString& AText, bool AIsError) {
          std::lock_guard lock(log->Mutex);
          log->Lines.push_back({AText, AIsError});
        },
        [sale](int ATerminal, std::int64_t AAmount, TBankPosSaleResult& AResult) {
          return (*sale)(ATerminal, AAmount, AResult);
        });
    auto settings = FSettings;
    card->SetSettingReader([settings](const QString& AKey) { return settings->Get(AKey); });
    cardPort = testsupport::FreeLoopbackPort();
    QString error;
    ASSERT_TRUE(card->Start(QStringLiteral("127.0.0.1"), cardPort, error)) << error.toStdString();
  }
  void TearDown() override {
    card.reset();
    HttpServerFixture::TearDown();
    ResetEventStoreForTesting();
  }
  THttpAnswer CardSend(const std::string& ARequest) { return HttpExchange(cardPort, ARequest); }
  // The answer of the interface to these parameters, as sent on the wire.
  std::string Answer(const TApiParams& AParams) {
    return TBankPosVornakCardServer::AnswerBytes(TBankPosVornakCardServer::HandleParams(AParams)).toStdString();
  }

  testsupport::ScopedProgramFolder program;
  std::shared_ptr<TScriptedSale> scripted = std::make_shared<TScriptedSale>();
  std::shared_ptr<TCardLog> cardLog = std::make_shared<TCardLog>();
  std::unique_ptr<TBankPosVornakCardServer> card;
  std::uint16_t cardPort = 0;
};

// ---------------------------------------------------------------------------
// Parameters and answers
// ---------------------------------------------------------------------------

TEST_F(LegacyCardServerTest, ParametersAreCheckedInOrder) {
  scripted->Fill = [](TBankPosSaleResult& R) { R = Approved(0, QString()); };
  const auto error = [](const std::string& AMessage) {
    return "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"" + AMessage + "\" \n}";
  };
  const std::string ok = "{\n\"Status\":\"OK\",\"TipValue\" :0,\"TextOutput\" :\"\"\n}";
  struct TCase {
    TApiParams Params;
    std::string Answer;
    int Terminal;  // of the sale run, 0: none
    std::int64_t Amount;
  };
  const std::vector<TCase> cases = {
      {{}, error("No parameters"), 0, 0},
      {{{"terminal", "abc"}, {"operation", "SALE"}}, error("Invalid Terminal ID"), 0, 0},
      {{{"terminal", "99999999999"}, {"operation", "sale"}, {"value", "1"}}, error("Invalid Terminal ID"), 0, 0},
      {{{"note", "x"}}, error("Missing operation parameter value"), 0, 0},
      {{{"operation", " \t"}}, error("Missing operation parameter value"), 0, 0},
      {{{"operation", "SALE"}, {"value", "1050"}}, error("Operation SALE not supported"), 0, 0},
      {{{"operation", "refund"}}, error("Operation refund not supported"), 0, 0},
      {{{"operation", "sale"}, {"value", "1050"}, {"Amount", "1050"}},
       error("Parameter amount is not supported, use value (integer, bani: 1050 = 10.50 lei)"), 0, 0},
      {{{"operation", "sale"}}, error("Missing Value parameter"), 0, 0},
      {{{"operation", "sale"}, {"value", ""}}, error("Missing Value parameter"), 0, 0},
      {{{"operation", "sale"}, {"value", "10.50"}}, error("Operation Value: 10.50 is invalid"), 0, 0},
      {{{"operation", "sale"}, {"value", "0"}}, error("Operation Value: 0 is invalid"), 0, 0},
      {{{"operation", "sale"}, {"value", "-5"}}, error("Operation Value: -5 is invalid"), 0, 0},
      {{{"operation", "sale"}, {"value", "9223372036854775808"}},
       error("Operation Value: 9223372036854775808 is invalid"), 0, 0},
      {{{"operation", "sale"}, {"value", "1e3"}}, error("Operation Value: 1e3 is invalid"), 0, 0},
      // Sound requests: terminal 1 by default, names in any case, values
      // trimmed, the first of two parameters of one name.
      {{{"operation", "sale"}, {"value", "1050"}}, ok, 1, 1050},
      {{{"Operation", " sale "}, {"VALUE", "\t9223372036854775807\r\n"}, {"Terminal", "3"}}, ok, 3,
       9223372036854775807},
      {{{"terminal", ""}, {"operation", "sale"}, {"value", "7"}, {"value", "8"}}, ok, 1, 7},
      {{{"terminal", "-2"}, {"operation", "sale"}, {"value", "+15"}}, ok, -2, 15},
  };
  std::vector<std::pair<int, std::int64_t>> sales;
  for (const TCase& c : cases) {
    EXPECT_EQ(Answer(c.Params), c.Answer) << (c.Params.empty() ? "" : c.Params.front().second.toStdString());
    if (c.Terminal != 0) sales.emplace_back(c.Terminal, c.Amount);
  }
  EXPECT_EQ(scripted->Calls, sales);
}

TEST_F(LegacyCardServerTest, AnswersByTheSaleResultAsExactBytes) {
  const TApiParams sale = {{"operation", "sale"}, {"terminal", "2"}, {"value", "1050"}};
  const std::vector<std::pair<TBankPosSaleResult, std::string>> cases = {
      {Approved(150, U("Bon: \"CARD\"\nMulțumim € 😀")),
       "{\n\"Status\":\"OK\",\"TipValue\" :150,\"TextOutput\" :\"Bon: \\\"CARD\\\"\nMultumim ? ?\"\n}"},
      {Approved(0, QString()), "{\n\"Status\":\"OK\",\"TipValue\" :0,\"TextOutput\" :\"\"\n}"},
      // A refusal with a text output: five lines, the text as it stands.
      {Refused(U("Tranzacție refuzată \"51\""), U(" REFUZAT\\ 51 ")),
       "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Tranzactie refuzata \\\"51\\\"\" ,\n"
       "\"TextOutput\" :\" REFUZAT\\ 51 \"\n\n}"},
      // A text output of blanks only: four lines.
      {Refused(U("Card expirat"), U(" \r\n\t")), "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Card expirat\" \n}"},
      // Never sent: a plain refusal.
      {Refused(U("Portul ttyUSB0 nu există."), QString(), false, false),
       "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Portul ttyUSB0 nu exista.\" \n}"},
      // Sent without a final answer: unknown, never a plain refusal.
      {Refused(U("Timeout la citirea răspunsului"), U("?"), true, false),
       "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"REZULTAT NECUNOSCUT (suma a ajuns la terminal, fara "
       "raspuns final - verificati POS-ul): Timeout la citirea raspunsului\" ,\n\"TextOutput\" :\"?\"\n\n}"},
      {Refused(U("Nu există POS bancar cu numărul 7."), QString(), false, false, "TERMINAL_NOT_FOUND"),
       "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Cannot find terminal with ID:2\" \n}"},
      {Refused(U("Pe acest POS bancar este o tranzacție în curs."), QString(), false, false, "TERMINAL_BUSY"),
       kBusy},
  };
  for (const auto& [result, bytes] : cases) {
    scripted->Fill = [result](TBankPosSaleResult& R) { R = result; };
    // Through the own listener, the bytes as they travel.
    const THttpAnswer answer = CardSend(Request("operation=sale&terminal=2&value=1050"));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, bytes);
    EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=ISO-8859-1");
    EXPECT_FALSE(answer.HasCorsHeaders());
  }
  EXPECT_EQ(scripted->Count(), cases.size());
  EXPECT_EQ(TBankPosVornakCardServer::AnswerBytes(U("ăâîșşțţĂÂÎȘŞȚŢ éü€")), QByteArray("aaissttAAISSTT \xE9\xFC?"));
}

TEST_F(LegacyCardServerTest, ASaleThatRaisesIsAnErrorAndFreesTheFlag) {
  scripted->Fill = [](TBankPosSaleResult&) { throw std::runtime_error("Conexiune pierdută"); };
  THttpAnswer answer = CardSend(Request("operation=sale&value=100"));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Conexiune pierduta\" \n}");
  scripted->Fill = [](TBankPosSaleResult& R) { R = Approved(0, QString()); };
  answer = CardSend(Request("operation=sale&value=100"));
  EXPECT_EQ(answer.Body, "{\n\"Status\":\"OK\",\"TipValue\" :0,\"TextOutput\" :\"\"\n}");
  EXPECT_EQ(scripted->Count(), 2u);
}

TEST_F(LegacyCardServerTest, OneSaleAtATimeAcrossBothListeners) {
  std::promise<void> entered;
  std::future<void> inSale = entered.get_future();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  scripted->Fill = [&entered, released](TBankPosSaleResult& R) {
    entered.set_value();
    released.wait();
    R = Approved(0, U("OK"));
  };
  auto first = std::async(std::launch::async, [this] { return CardSend(Request("operation=sale&terminal=1&value=100")); });
  if (inSale.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    release.set_value();
    FAIL() << "the first sale never started";
  }
  scripted->Fill = [](TBankPosSaleResult& R) { R = Approved(0, QString()); };
  // The local API's port, another terminal, another listener: refused at
  // once, never queued; and on the own listener too.
  THttpAnswer second = Get("/pay?operation=sale&terminal=2&value=200");
  EXPECT_EQ(second.Status, 200);
  EXPECT_EQ(second.Body, kBusy);
  EXPECT_EQ(second.Header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_EQ(CardSend(Request("operation=sale&terminal=3&value=300")).Body, kBusy);
  release.set_value();
  EXPECT_EQ(first.get().Body, "{\n\"Status\":\"OK\",\"TipValue\" :0,\"TextOutput\" :\"OK\"\n}");
  EXPECT_EQ(scripted->Count(), 1u);
  // Free again, on the local API's port as well.
  EXPECT_EQ(Send(HttpRequest("POST", "/", {"Content-Type: application/x-www-form-urlencoded"},
                             "operation=sale&value=250"))
                .Body,
            "{\n\"Status\":\"OK\",\"TipValue\" :0,\"TextOutput\" :\"\"\n}");
  EXPECT_EQ(scripted->Calls, (std::vector<std::pair<int, std::int64_t>>{{1, 100}, {1, 250}}));

  const std::vector<TCardLogLine> expected = {
      {U("Plată card 1,00 lei pe POS-ul bancar 1"), false},
      {U("Cerere refuzată: o tranzacție este deja în curs"), true},
      {U("Cerere refuzată: o tranzacție este deja în curs"), true},
      {U("Plată card 1,00 lei aprobată"), false},
      {U("Plată card 2,50 lei pe POS-ul bancar 1"), false},
      {U("Plată card 2,50 lei aprobată"), false},
  };
  EXPECT_EQ(cardLog->Copy(), expected);
}

TEST_F(LegacyCardServerTest, RequestsFromWebPagesStartNoSale) {
  scripted->Fill = [](TBankPosSaleResult& R) { R = Approved(0, QString()); };
  SetSetting("HttpApiAllowedOrigins", "https://casa.example");
  const std::string query = "operation=sale&value=100";
  for (const char* site : {"Sec-Fetch-Site: cross-site", "sec-fetch-site:  Same-Site "}) {
    SCOPED_TRACE(site);
    THttpAnswer answer = CardSend(Request(query, {site}));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, kCrossSite);
    // The local API's port: an image of a page carries no "Origin".
    answer = Get("/?" + query, {site});
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, kCrossSite);
    EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=ISO-8859-1");
    // A form posted by a page.
    answer = CardSend(HttpRequest(
        "POST", "/", {site, "Content-Type: application/x-www-form-urlencoded", "Connection: close"}, query));
    EXPECT_EQ(answer.Body, kCrossSite);
  }
  THttpAnswer answer = CardSend(Request(query, {"Origin: https://evil.example"}));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Origin not allowed: https://evil.example\" \n}");
  EXPECT_EQ(CardSend(Request(query, {"Origin: https://casa.example", "Origin: null"})).Body,
            "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Origin not allowed: null\" \n}");
  EXPECT_EQ(scripted->Count(), 0u);

  // A listed origin, and the headers a browser sends for the user's own
  // navigation, pass.
  const std::string ok = "{\n\"Status\":\"OK\",\"TipValue\" :0,\"TextOutput\" :\"\"\n}";
  EXPECT_EQ(CardSend(Request(query, {"Origin: HTTPS://CASA.EXAMPLE", "Sec-Fetch-Site: same-origin"})).Body, ok);
  EXPECT_EQ(CardSend(Request(query, {"Sec-Fetch-Site: none"})).Body, ok);
  EXPECT_EQ(scripted->Count(), 2u);
}

TEST_F(LegacyCardServerTest, AForeignHostNameStartsNoSale) {
  scripted->Fill = [](TBankPosSaleResult& R) { R = Approved(0, QString()); };
  const auto request = [](const std::string& AHostLine, const std::string& ATarget) {
    std::string text = "GET " + ATarget + " HTTP/1.1\r\n";
    if (!AHostLine.empty()) text += AHostLine + "\r\n";
    return text + "Sec-Fetch-Site: same-origin\r\nConnection: close\r\n\r\n";
  };
  // A page whose own name now points at 127.0.0.1.
  const std::string foreign = "rebound.example:" + std::to_string(cardPort);
  THttpAnswer answer = CardSend(request("Host: " + foreign, "/pay?operation=sale&value=98765"));
  EXPECT_EQ(answer.Status, 403);
  EXPECT_EQ(answer.Body, "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Host not allowed: " + foreign + "\" \n}");
  EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=ISO-8859-1");
  // The same request on the local API's port.
  answer = Send(request("Host: rebound.example", "/pay?operation=sale&value=98765"));
  EXPECT_EQ(answer.Status, 403);
  EXPECT_EQ(answer.Body, ErrorBody("HOST_NOT_ALLOWED", "Host not allowed: rebound.example"));
  EXPECT_EQ(scripted->Count(), 0u);

  // This computer's names, a listed name, and no "Host" at all.
  SetSetting("HttpApiAllowedHosts", "casa.shop.lan");
  const std::string ok = "{\n\"Status\":\"OK\",\"TipValue\" :0,\"TextOutput\" :\"\"\n}";
  const std::string portText = std::to_string(cardPort);
  for (const std::string& hostLine : std::vector<std::string>{std::string(), "Host: localhost", "Host: localhost:" + portText,
                                      "Host: 127.0.0.1:" + portText, "Host: [::1]", "Host: casa.shop.lan:" + portText}) {
    EXPECT_EQ(CardSend(request(hostLine, "/pay?operation=sale&value=100")).Body, ok) << hostLine;
  }
  EXPECT_EQ(scripted->Count(), 6u);
}

TEST_F(LegacyCardServerTest, AHeadBeyondTheListenersLimitGets431InTheCardAnswer) {
  std::string request = "GET /?operation=sale&value=100 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; i < 40; ++i) request += "X-Fill: " + std::string(1000, 'a') + "\r\n";
  const THttpAnswer answer = CardSend(request + "\r\n");
  EXPECT_EQ(answer.Status, 431);
  EXPECT_EQ(answer.Body, "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Request line and headers too large\" \n}");
  EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_EQ(scripted->Count(), 0u);
}

TEST_F(LegacyCardServerTest, ABodyNotWholeByItsDeadlineStartsNoSaleAndGetsTheCardAnswer) {
  card->Stop();
  card->SetRequestDeadlines(10000, 500);
  QString error;
  ASSERT_TRUE(card->Start(QStringLiteral("127.0.0.1"), cardPort, error)) << error.toStdString();
  const std::string timedOut = "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Request body timed out\" \n}";
  const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  struct TCase {
    const char* Name;
    std::string Request;
    int Status;  // read before the route: the listener's refusal
  };
  const std::vector<TCase> cases = {
      {"declared length", head + "Content-Length: 40\r\n\r\noperation=sale&val", 408},
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n12\r\noperation=sale&val", 200},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const THttpAnswer answer = CardSend(c.Request);
    EXPECT_EQ(answer.Status, c.Status);
    EXPECT_EQ(answer.Body, timedOut);
    EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=ISO-8859-1");
  }
  EXPECT_EQ(scripted->Count(), 0u);
}

TEST_F(LegacyCardServerTest, LogLinesGoToTheCardLogAndTheCallback) {
  TBankPosVornakCardServer::CardServerLog(U("Pornit pe 127.0.0.1:40123"), false);
  TBankPosVornakCardServer::CardServerLog(U("Plată card 1,00 lei: Card expirat"), true);
  EXPECT_EQ(cardLog->Copy(), (std::vector<TCardLogLine>{{U("Pornit pe 127.0.0.1:40123"), false},
                                                        {U("Plată card 1,00 lei: Card expirat"), true}}));
  ShutdownEventStore();
  const std::string file = ReadFileBytes(program.path() / "POSBancar.txt");
  EXPECT_NE(file.find(" - POS bancar\r\nVornakCard API: Pornit pe 127.0.0.1:40123\r\n"), std::string::npos);
  EXPECT_NE(file.find(" - POS bancar\r\nVornakCard API: Plat\xC4\x83 card 1,00 lei: Card expirat\r\n"),
            std::string::npos);
  std::vector<TStoredEvent> events;
  QString error;
  ASSERT_TRUE(QueryEvents({}, QStringLiteral("bankpos"), {}, {}, 10, events, error)) << error.toStdString();
  ASSERT_EQ(events.size(), 2u);
  // Newest first.
  EXPECT_EQ(events[0].Level, "error");
  EXPECT_EQ(events[1].Level, "info");

  // A callback that raises changes nothing.
  TBankPosVornakCardServer thrower([](const QString&, bool) { throw std::runtime_error("x"); });
  EXPECT_NO_THROW(TBankPosVornakCardServer::CardServerLog(U("y"), true));
}

// ---------------------------------------------------------------------------
// The own listener
// ---------------------------------------------------------------------------

TEST(LegacyCardListener, BindingDefaults) {
  EXPECT_EQ(TBankPosVornakCardServer::ResolveBinding(QString(), 0),
            std::make_pair(QStringLiteral("127.0.0.1"), 40123));
  EXPECT_EQ(TBankPosVornakCardServer::ResolveBinding(QStringLiteral(" \t"), -1),
            std::make_pair(QStringLiteral("127.0.0.1"), 40123));
  EXPECT_EQ(TBankPosVornakCardServer::ResolveBinding(QStringLiteral(" 0.0.0.0 "), 4123),
            std::make_pair(QStringLiteral("0.0.0.0"), 4123));
}

TEST_F(LegacyCardServerTest, WithoutHostAndPortItListensOnThisComputerOnly) {
  // 40123 may be taken on this machine; either way the address is the one
  // tried.
  TBankPosVornakCardServer listener([](const QString&, bool) {});
  QString error;
  if (listener.Start(QString(), 0, error)) {
    EXPECT_TRUE(listener.IsActive());
    EXPECT_EQ(listener.Host(), "127.0.0.1");
    EXPECT_EQ(listener.Port(), 40123);
    listener.Stop();
  } else {
    EXPECT_TRUE(error.startsWith(U("API-ul VornakCard (POS bancar) nu a pornit pe 127.0.0.1:40123: "))) << error.toStdString();
  }
  EXPECT_FALSE(listener.IsActive());
}

TEST_F(LegacyCardServerTest, StartStopAndAPortInUse) {
  EXPECT_TRUE(card->IsActive());
  EXPECT_EQ(card->Host(), "127.0.0.1");
  EXPECT_EQ(card->Port(), cardPort);
  // Running: true at once, nothing rebound.
  QString error;
  EXPECT_TRUE(card->Start(QStringLiteral("127.0.0.1"), port, error));
  EXPECT_EQ(card->Port(), cardPort);

  TBankPosVornakCardServer other([](const QString&, bool) {});
  EXPECT_EQ(other.Host(), "");
  EXPECT_EQ(other.Port(), 40123);
  EXPECT_FALSE(other.IsActive());
  // The local API's port is taken.
  EXPECT_FALSE(other.Start(QStringLiteral(" 127.0.0.1 "), port, error));
  EXPECT_EQ(error, U("API-ul VornakCard (POS bancar) nu a pornit pe 127.0.0.1:%1: Address already in use "
                     "(rulează VornakCard vechi?)")
                       .arg(port));
  EXPECT_FALSE(other.IsActive());

  card->Stop();
  EXPECT_FALSE(card->IsActive());
  EXPECT_FALSE(CardSend(Request("operation=sale&value=1")).Received);
  ASSERT_TRUE(card->Start(QStringLiteral("127.0.0.1"), cardPort, error)) << error.toStdString();
  EXPECT_TRUE(card->IsActive());
  // Any path is the interface, and a connection stays open for the next
  // request.
  const std::string noParameters = "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"No parameters\" \n}";
  const std::vector<THttpAnswer> answers = testsupport::HttpExchanges(
      cardPort, {HttpRequest("GET", "/x/y"), HttpRequest("GET", "/index.html?", {"Connection: close"})});
  ASSERT_EQ(answers.size(), 2u);
  for (const THttpAnswer& answer : answers) {
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, noParameters);
  }
  EXPECT_NE(answers[0].Header("Connection"), "close");
  EXPECT_EQ(answers[1].Header("Connection"), "close");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
