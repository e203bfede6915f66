// The local API's processing and card routes: starting and stopping
// receipt processing through a procedure run on the main thread (refusals,
// exceptions, a main thread that does not answer, the stop's wait read on
// the injected clock), the card terminals of "settings.ini", and card sales
// through a scripted sale function or the real terminal manager.
#include "app/bankpos/bankpos_manager.h"
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_main_thread.h"
#include "tests/services/http_api/http_server_fixture.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace {
namespace VORNAK_UNITY_ID {

using namespace httptest;
using testsupport::WriteFileBytes;

using testsupport::U;

// A request sent from another thread while the main thread runs its queued
// calls, as the main window's event loop would.
THttpAnswer WhilePumping(const std::function<THttpAnswer()>& ASend) {
  auto pending = std::async(std::launch::async, ASend);
  EXPECT_TRUE(testsupport::PumpUntil(
      [&] { return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 30000));
  return pending.get();
}

class HttpProcessingTest : public HttpServerFixture {
 protected:
  void SetUp() override {
    HttpServerFixture::SetUp();
    PushStarted(true);
  }
  void PushStarted(bool AStarted) {
    TVornakApiState state;
    state.DriverStarted = AStarted;
    state.Connected = true;
    server->SetState(state, nullptr);
  }
  THttpAnswer Act(const std::string& AAction, const std::string& AQuery = "") {
    return WhilePumping([=, this] { return Post("/api/v1/processing/" + AAction + AQuery, ""); });
  }
  std::string Processing(const std::string& AState) {
    return R"({"ok":true,"processing":")" + AState + "\"}";
  }

  struct TCall {
    bool Start;
    bool OnMainThread;
  };
  std::vector<TCall> calls;
};

TEST_F(HttpProcessingTest, WithoutAProcedureNothingCanChange) {
  const THttpAnswer answer = Post("/api/v1/processing/start", "");
  EXPECT_EQ(answer.Status, 501);
  EXPECT_EQ(answer.Body, ErrorBody("NOT_SUPPORTED", "Processing control is not available"));
  EXPECT_EQ(Get("/api/v1/processing").Body, Processing("started"));
  PushStarted(false);
  EXPECT_EQ(Get("/api/v1/processing").Body, Processing("stopped"));
}

TEST_F(HttpProcessingTest, StartAndStopRunOnTheMainThread) {
  // Starting pushes the new state at once; stopping waits for the receipt
  // in progress, so processing still runs when the procedure returns.
  server->SetProcessingControl([this](bool AStart, QString& ARefusal) {
    calls.push_back({AStart, IsMainThread()});
    ARefusal.clear();
    if (AStart) PushStarted(true);
  });
  PushStarted(false);
  THttpAnswer answer = Act("start");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, Processing("started"));

  answer = Act("stop");
  EXPECT_EQ(answer.Body, Processing("stopping"));
  EXPECT_TRUE(server->StopRequested());
  EXPECT_EQ(Get("/api/v1/processing").Body, Processing("stopping"));
  // The driver reports processing as stopped: the request is settled.
  PushStarted(false);
  EXPECT_FALSE(server->StopRequested());
  EXPECT_EQ(Get("/api/v1/processing").Body, Processing("stopped"));
  // A stop while nothing runs is no pending stop.
  EXPECT_EQ(Act("stop").Body, Processing("stopped"));
  EXPECT_FALSE(server->StopRequested());
  // A start clears a pending stop.
  PushStarted(true);
  EXPECT_EQ(Act("stop").Body, Processing("stopping"));
  EXPECT_EQ(Act("start").Body, Processing("started"));

  ASSERT_EQ(calls.size(), 5u);
  EXPECT_TRUE(calls[0].Start);
  EXPECT_FALSE(calls[1].Start);
  for (const TCall& call : calls) EXPECT_TRUE(call.OnMainThread);
  ASSERT_TRUE(LogReaches(5));
  EXPECT_EQ(LogLines()[0].Text, "API: procesarea bonurilor pornita");
  EXPECT_EQ(LogLines()[1].Text, "API: procesarea bonurilor oprita");
  EXPECT_EQ(LogLines()[1].Level, TLogLevel::llInfo);
}

TEST_F(HttpProcessingTest, AStopWaitsForProcessingToEnd) {
  std::int64_t now = 0;
  int sleeps = 0;
  int stopAfterSleeps = -1;
  server->SetJobWaitClock([&] { return now; },
                          [&](int AMilliseconds) {
                            now += AMilliseconds;
                            if (++sleeps == stopAfterSleeps) PushStarted(false);
                          });
  server->SetProcessingControl([](bool, QString&) {});
  // Stopped after three polls.
  stopAfterSleeps = 3;
  EXPECT_EQ(Act("stop", "?wait=5").Body, Processing("stopped"));
  EXPECT_EQ(sleeps, 3);
  // Still printing after the whole wait: 5 s in polls of 250 ms.
  PushStarted(true);
  sleeps = 0;
  stopAfterSleeps = -1;
  EXPECT_EQ(Act("stop", "?wait=5").Body, Processing("stopping"));
  EXPECT_EQ(sleeps, 20);
  EXPECT_EQ(now, 750 + 5000);
  // A start never waits, and settles a pending stop.
  sleeps = 0;
  EXPECT_EQ(Act("start", "?wait=5").Body, Processing("started"));
  EXPECT_EQ(sleeps, 0);
}

// A stop's wait whose client has left ends: nobody reads its answer, and
// it would hold a route thread until processing stops.
TEST_F(HttpProcessingTest, AStopsWaitEndsOnceItsClientHasLeft) {
  std::atomic<int> sleeps{0};
  // The clock stands still: the wait would last for ever.
  server->SetJobWaitClock([] { return std::int64_t{0}; }, [&](int) {
    ++sleeps;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  server->SetProcessingControl([](bool, QString&) {});
  for (const bool halfClosed : {false, true}) {
    SCOPED_TRACE(halfClosed ? "sending ended" : "closed");
    const std::size_t lines = LogLines().size();
    sleeps = 0;
    auto client = std::make_unique<TRawClient>(port);
    ASSERT_TRUE(client->Connected);
    ASSERT_TRUE(client->Send(HttpRequest("POST", "/api/v1/processing/stop?wait=60")));
    // The procedure runs on the main thread, then the wait begins.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return sleeps > 0; }));
    if (halfClosed) {
      client->EndSending();
      // Answered still, with the state now.
      EXPECT_EQ(BodyOf(client->ReadToEnd()), Processing("stopping"));
    } else {
      client.reset();
    }
    ASSERT_TRUE(LogReaches(lines + 1));
    EXPECT_EQ(LogLines()[lines].Text, "API: procesarea bonurilor oprita");
  }
}

TEST_F(HttpProcessingTest, RefusalsAndExceptionsChangeNothing) {
  const std::vector<std::pair<TVornakProcessingControl, std::string>> cases = {
      {[](bool, QString& ARefusal) { ARefusal = U("Aplicația se închide"); },
       "Aplica\\u021bia se \\u00eenchide"},
      {[](bool, QString&) { throw std::runtime_error("Folderul de scanat nu exista"); },
       "Folderul de scanat nu exista"},
  };
  for (const auto& [control, message] : cases) {
    server->SetProcessingControl(control);
    const THttpAnswer answer = Act("stop");
    EXPECT_EQ(answer.Status, 409);
    EXPECT_EQ(answer.Body, ErrorBody("PROCESSING_NOT_CHANGED", message));
    EXPECT_FALSE(server->StopRequested());
    EXPECT_EQ(Get("/api/v1/processing").Body, Processing("started"));
  }
  EXPECT_EQ(LogLines().size(), 0u);
}

TEST_F(HttpProcessingTest, AMainThreadThatDoesNotAnswerIsBusyAndTheLateCallIsHarmless) {
  std::atomic<int> ran{0};
  server->SetProcessingControl([&](bool AStart, QString&) {
    ++ran;
    EXPECT_FALSE(AStart);
  });
  server->SetProcessingWait(50);
  // The main thread sends and does not run its queued calls meanwhile.
  const THttpAnswer answer = Post("/api/v1/processing/stop", "");
  EXPECT_EQ(answer.Status, 503);
  EXPECT_EQ(answer.Body, ErrorBody("APP_BUSY", "The driver window did not respond, try again"));
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(server->StopRequested());
  // The late call runs once its turn comes, after the request gave up, and
  // even after the server is gone.
  server.reset();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return ran == 1; }));
}

// ---------------------------------------------------------------------------
// Card terminals and card sales
// ---------------------------------------------------------------------------

class HttpCardRoutesTest : public HttpServerFixture {
 protected:
  void SetUp() override {
    ResetEventStoreForTesting();
    HttpServerFixture::SetUp();
  }
  void TearDown() override {
    HttpServerFixture::TearDown();
    ResetEventStoreForTesting();
  }
  void WriteSettings(const std::string& AText) {
    WriteFileBytes(program.path() / "settings.ini", "\xEF\xBB\xBF" + AText);
  }
  // Sales answer AResult; each records its terminal and amount.
  void Script(const TBankPosSaleResult& AResult) {
    server->SetCardSale([this, AResult](int ATerminal, std::int64_t AAmount, TBankPosSaleResult& AOut) {
      std::lock_guard lock(mutex);
      sales.emplace_back(ATerminal, AAmount);
      AOut = AResult;
      AOut.Amount = AAmount;
      return AOut.Approved;
    });
  }

  testsupport::ScopedProgramFolder program;
  std::mutex mutex;
  std::vector<std::pair<int, std::int64_t>> sales;
};

TEST_F(HttpCardRoutesTest, TerminalsInTheManagersOrder) {
  EXPECT_EQ(Get("/api/v1/card/terminals").Body, R"({"ok":true,"terminals":[]})");
  WriteSettings(
      "[General]\r\nHttpApiPort=4040\r\n"
      "[BankPos_5]\r\nProtocol=3\r\nBank=2\r\nName=\r\n"
      "[BankPos_2]\r\nProtocol=4\r\nBank=1\r\nName=Casa 1\r\nCOM=ttyUSB0\r\n");
  const THttpAnswer answer = Get("/api/v1/card/terminals");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body,
            R"({"ok":true,"terminals":[{"id":2,"name":"Casa 1","bank":"Banca Transilvania",)"
            R"x("protocol":"Verifone - Printec"},{"id":5,"name":"Viva wallet Viva wallet - ECR POS (PAX)",)x"
            R"x("bank":"Viva wallet","protocol":"Viva wallet - ECR POS (PAX)"}]})x");
}

TEST_F(HttpCardRoutesTest, RefusedSaleRequests) {
  Script({});
  const std::string terminal = ErrorBody("CONVERSION_ERROR", "terminal must be the id of a configured card terminal");
  const std::string amount = ErrorBody("CONVERSION_ERROR", "amount must be an integer > 0, in bani (1050 = 10.50 lei)");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"terminal":"abc","amount":100})", terminal},
      {R"({"terminal":0,"amount":100})", terminal},
      {R"({"terminal":-3,"amount":100})", terminal},
      {R"({"terminal":2.5,"amount":100})", terminal},
      {R"({"terminal":null,"amount":100})", terminal},
      {R"({"terminal":"99999999999","amount":100})", terminal},
      // The terminal is checked before the amount.
      {R"({"terminal":"x","amount":0})", terminal},
      {R"({"terminal":1,"amount":1000000000000})", amount},
      {R"({"amount":10.5})", amount},
      {R"({"amount":0})", amount},
      {R"({"amount":-100})", amount},
      {R"({"amount":"abc"})", amount},
      {R"({"terminal":1})", amount},
  };
  for (const auto& [body, answer] : cases) {
    const THttpAnswer got = Post("/api/v1/card/sale", body);
    EXPECT_EQ(got.Status, 400) << body;
    EXPECT_EQ(got.Body, answer) << body;
  }
  EXPECT_TRUE(sales.empty());
  EXPECT_EQ(LogLines().size(), 0u);
}

TEST_F(HttpCardRoutesTest, TheSaleAndItsThreeOutcomes) {
  TBankPosSaleResult approved;
  approved.Approved = approved.SaleSent = approved.FinalAnswer = true;
  approved.TipAmount = 150;
  approved.AuthCode = "A1B2C3";
  approved.RRN = "123456789012";
  approved.CardNumber = "411111XXXXXX1111";
  approved.TerminalId = "T0001";
  approved.ResponseCode = "00";
  approved.TextOutput = U("APROBAT\nMulțumim");
  Script(approved);
  THttpAnswer answer = Post("/api/v1/card/sale", R"({"amount":"1050"})");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body,
            R"({"ok":true,"approved":true,"terminal":1,"amount":1050,"tip_amount":150,"auth_code":"A1B2C3",)"
            R"("rrn":"123456789012","card_number":"411111XXXXXX1111","terminal_id":"T0001",)"
            R"("response_code":"00","text":"APROBAT\u000aMul\u021bumim","outcome":1})");
  ExpectOpenCors(answer);

  TBankPosSaleResult declined;
  declined.SaleSent = declined.FinalAnswer = true;
  declined.ResponseCode = "51";
  declined.ErrorMessage = U("Fonduri insuficiente");
  Script(declined);
  answer = Post("/api/v1/card/sale", R"({"terminal":" 2 ","amount":999999999999})");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body,
            R"({"ok":true,"approved":false,"terminal":2,"amount":999999999999,"tip_amount":0,"auth_code":"",)"
            R"("rrn":"","card_number":"","terminal_id":"","response_code":"51","text":"",)"
            R"("message":"Fonduri insuficiente","outcome":0})");

  // Sent, no final answer: never a refusal.
  TBankPosSaleResult unknown;
  unknown.SaleSent = true;
  unknown.ErrorMessage = U("Timeout la citirea răspunsului");
  Script(unknown);
  answer = Post("/api/v1/card/sale", R"({"terminal":3,"amount":700})");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body,
            R"({"ok":true,"approved":false,"terminal":3,"amount":700,"tip_amount":0,"auth_code":"","rrn":"",)"
            R"("card_number":"","terminal_id":"","response_code":"","text":"","message":"REZULTAT NECUNOSCUT )"
            R"((suma a ajuns la terminal, f\u0103r\u0103 r\u0103spuns final - verifica\u021bi POS-ul): )"
            R"(Timeout la citirea r\u0103spunsului","outcome":-1})");

  EXPECT_EQ(sales, (std::vector<std::pair<int, std::int64_t>>{{1, 1050}, {2, 999999999999}, {3, 700}}));
  ASSERT_TRUE(LogReaches(6));
  const std::vector<TLogLine> lines = LogLines();
  const std::vector<std::pair<QString, TLogLevel>> expected = {
      {U("API: plată card 10,50 lei pe POS-ul bancar 1"), TLogLevel::llInfo},
      {U("API: plată card 10,50 lei aprobată"), TLogLevel::llInfo},
      {U("API: plată card 9999999999,99 lei pe POS-ul bancar 2"), TLogLevel::llInfo},
      {U("API: plată card 9999999999,99 lei: Fonduri insuficiente"), TLogLevel::llError},
      {U("API: plată card 7,00 lei pe POS-ul bancar 3"), TLogLevel::llInfo},
      {U("API: plată card 7,00 lei: REZULTAT NECUNOSCUT (suma a ajuns la terminal, fără răspuns final - "
         "verificați POS-ul): Timeout la citirea răspunsului"),
       TLogLevel::llError},
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].Text, expected[i].first);
    EXPECT_EQ(lines[i].Level, expected[i].second);
  }
}

// A card sale in progress when the API stops (the program's end) is waited
// for however long the customer takes, past the few seconds a request in
// no such work gets: its answer reaches the sales program.
TEST_F(HttpCardRoutesTest, AStopWaitsForACardSaleInProgress) {
  std::atomic<bool> selling{false};
  server->SetCardSale([&selling](int, std::int64_t AAmount, TBankPosSaleResult& AResult) -> bool {
    selling = true;
    // Twice the bound of a request in no such work.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * TVornakHttpServer::kStopWaitMs));
    AResult.Approved = true;
    AResult.SaleSent = true;
    AResult.Amount = AAmount;
    return true;
  });
  std::future<THttpAnswer> sale = std::async(std::launch::async, [&] {
    return HttpExchange(port, HttpRequest("POST", "/api/v1/card/sale", {}, R"({"terminal":4,"amount":250})"), 60000);
  });
  ASSERT_TRUE(testsupport::PumpUntil([&] { return selling.load(); }));
  server->Stop();
  EXPECT_FALSE(server->LeftBusy());
  const THttpAnswer answer = sale.get();
  EXPECT_EQ(answer.Status, 200);
  EXPECT_NE(answer.Body.find(R"("ok":true,"approved":true,"terminal":4,"amount":250)"), std::string::npos)
      << answer.Body;
}

TEST_F(HttpCardRoutesTest, ASaleThatRaisesIsAnUnknownOutcomeNeverARefusal) {
  int calls = 0;
  server->SetCardSale([&calls](int, std::int64_t, TBankPosSaleResult& AResult) -> bool {
    ++calls;
    AResult.SaleSent = true;
    throw std::runtime_error("Conexiune pierdut\xC4\x83");
  });
  const THttpAnswer answer = Post("/api/v1/card/sale", R"({"terminal":4,"amount":250})");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body,
            R"({"ok":true,"approved":false,"terminal":4,"amount":250,"tip_amount":0,"auth_code":"","rrn":"",)"
            R"("card_number":"","terminal_id":"","response_code":"","text":"","message":"REZULTAT NECUNOSCUT )"
            R"((suma a ajuns la terminal, f\u0103r\u0103 r\u0103spuns final - verifica\u021bi POS-ul): )"
            R"(Conexiune pierdut\u0103","outcome":-1})");
  EXPECT_EQ(calls, 1);
}

TEST_F(HttpCardRoutesTest, MissingAndBusyTerminals) {
  // Through the real manager: no terminal 7 in "settings.ini".
  WriteSettings("[BankPos_1]\r\nProtocol=4\r\nBank=1\r\nCOM=ttyUSB0\r\n");
  THttpAnswer answer = Post("/api/v1/card/sale", R"({"terminal":7,"amount":100})");
  EXPECT_EQ(answer.Status, 404);
  EXPECT_EQ(answer.Body, ErrorBody("TERMINAL_NOT_FOUND", "No card terminal with id 7"));

  TBankPosSaleResult busy;
  busy.ErrorCode = "TERMINAL_BUSY";
  busy.ErrorMessage = U("Pe acest POS bancar este o tranzacție în curs.");
  Script(busy);
  answer = Post("/api/v1/card/sale", R"({"terminal":1,"amount":100})");
  EXPECT_EQ(answer.Status, 409);
  EXPECT_EQ(answer.Body, ErrorBody("TERMINAL_BUSY", "A card transaction is already running on this terminal"));
  // Only the request's line is logged for these two.
  ASSERT_TRUE(LogReaches(2));
  EXPECT_EQ(LogLines().size(), 2u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
