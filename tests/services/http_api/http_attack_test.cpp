// Both HTTP interfaces against a hostile web page or a misbehaving client:
// a refused request never starts a card sale, not even through the bytes it
// carries; one request starts one sale however its bytes arrive; names that
// only look like this computer are refused; crowds of idle, cut-off or
// oversized connections leave no descriptor behind; and the job clean-up
// leaves alone what only looks like the API's own job files.
#include "app/services/card_interface/bankpos_vornak_card_server.h"
#include "app/services/http_api/u_http_listener.h"
#include "app/services/http_api/u_vornak_http_jobs.h"

#include "app/foundation/u_event_store.h"
#include "tests/services/http_api/http_server_fixture.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace httptest;
using testsupport::Q;

const std::string kSaleOk = "{\n\"Status\":\"OK\",\"TipValue\" :0,\"TextOutput\" :\"\"\n}";

// How many answers (status lines) the bytes hold.
int AnswerCount(const std::string& ARaw) {
  int count = 0;
  for (std::size_t at = ARaw.find("HTTP/1.1 "); at != std::string::npos; at = ARaw.find("HTTP/1.1 ", at + 1))
    ++count;
  return count;
}

// The descriptors this process holds now.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
  }
  return count;
}

// The local API and the card interface's own listener, with a sale that
// only counts and approves.
class HttpAttackTest : public HttpServerFixture {
 protected:
  void SetUp() override {
    ResetEventStoreForTesting();
    HttpServerFixture::SetUp();
    auto sales = FSales;
    card = std::make_unique<TBankPosVornakCardServer>(
        [](const QString&, bool) {},
        [sales](int, std::int64_t AAmount, TBankPosSaleResult& AResult) {
          sales->fetch_add(1);
          AResult.Amount = AAmount;
          AResult.Approved = AResult.SaleSent = AResult.FinalAnswer = true;
          return true;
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
  int Sales() const { return FSales->load(); }

  testsupport::ScopedProgramFolder program;
  std::shared_ptr<std::atomic<int>> FSales = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<TBankPosVornakCardServer> card;
  std::uint16_t cardPort = 0;
};

// A refused request on a connection kept open: the body it carries, unread,
// must never be taken for the next request. A web page can post any text
// ("text/plain" needs no preflight) and the browser sends it on a kept
// connection.
TEST_F(HttpAttackTest, TheUnreadBodyOfARefusedRequestIsNeverServedAsARequest) {
  const std::string inner =
      "GET /?operation=sale&value=100 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  struct TCase {
    const char* Name;
    std::string Method;
    std::vector<std::string> Headers;
  };
  const std::vector<TCase> cases = {
      {"cross-site post", "POST", {"Sec-Fetch-Site: cross-site", "Origin: https://evil.example"}},
      {"foreign origin post", "POST", {"Origin: https://evil.example"}},
      {"rebound host post", "POST", {"Host: rebound.example", "Sec-Fetch-Site: same-origin"}},
      {"rebound host get with a body", "GET", {"Host: rebound.example"}},
  };
  for (const std::uint16_t target : {cardPort, port}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (target == cardPort ? " (card port)" : " (API port)"));
      std::string request = c.Method + " /?x=1 HTTP/1.1\r\n";
      bool hostGiven = false;
      for (const std::string& header : c.Headers) {
        request += header + "\r\n";
        hostGiven = hostGiven || header.rfind("Host:", 0) == 0;
      }
      if (!hostGiven) request += "Host: 127.0.0.1\r\n";
      request += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner;
      const THttpAnswer answer = HttpExchange(target, request, 3000);
      EXPECT_TRUE(answer.Received);
      EXPECT_EQ(AnswerCount(answer.Raw), 1) << answer.Raw;
      EXPECT_EQ(answer.Header("Connection"), "close");
      EXPECT_EQ(Sales(), 0);
    }
  }
}

// Requests on one connection in one packet each start their own sale, once;
// a request cut at any byte starts one sale.
TEST_F(HttpAttackTest, EachRequestStartsOneSaleHoweverItsBytesArrive) {
  const std::string keep = "GET /?operation=sale&value=100 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string last =
      "GET /?operation=sale&value=200 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  THttpAnswer answer = HttpExchange(cardPort, keep + keep + last, 5000);
  EXPECT_EQ(AnswerCount(answer.Raw), 3) << answer.Raw;
  EXPECT_EQ(Sales(), 3);

  for (std::size_t cut = 1; cut < last.size(); ++cut) {
    SCOPED_TRACE(cut);
    TRawClient client(cardPort);
    ASSERT_TRUE(client.Connected);
    ASSERT_TRUE(client.Send(last.substr(0, cut)));
    // The first part on its own on the wire where the system allows it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(client.Send(last.substr(cut)));
    const std::string raw = client.ReadToEnd(10000);
    EXPECT_EQ(AnswerCount(raw), 1) << raw;
    EXPECT_TRUE(raw.ends_with(kSaleOk)) << raw;
    ASSERT_EQ(Sales(), static_cast<int>(3 + cut));
  }
}

// A head whose last byte comes about when its deadline passes is either
// served, once, or closed unanswered with no sale: never both, never twice.
TEST_F(HttpAttackTest, AHeadThatEndsAtItsDeadlineIsServedOnceOrNotAtAll) {
  server->Stop();
  server->SetRequestDeadlines(300, 1000);
  QString error;
  ASSERT_TRUE(server->Start(QStringLiteral("127.0.0.1"), port, error)) << error.toStdString();
  const std::string request = "GET /?operation=sale&value=100 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  int answered = 0;
  for (int waitMs = 240; waitMs <= 360; waitMs += 10) {
    SCOPED_TRACE(waitMs);
    TRawClient client(port);
    ASSERT_TRUE(client.Connected);
    ASSERT_TRUE(client.Send(request.substr(0, request.size() - 1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    client.Send(request.substr(request.size() - 1));
    const std::string raw = client.ReadToEnd(5000);
    EXPECT_TRUE(client.Closed);
    EXPECT_LE(AnswerCount(raw), 1) << raw;
    if (AnswerCount(raw) == 1) {
      EXPECT_TRUE(raw.ends_with(kSaleOk)) << raw;
      ++answered;
    }
    EXPECT_EQ(Sales(), answered);
  }
}

// Names that only look like this computer, on both listeners: refused, no
// sale. The forms a local program or the user's own browser sends pass.
TEST_F(HttpAttackTest, NamesThatOnlyLookLikeThisComputerStartNoSale) {
  const std::string query = "/?operation=sale&value=100";
  const auto request = [&](const std::vector<std::string>& AHostLines, const std::string& ATarget) {
    std::string text = "GET " + ATarget + " HTTP/1.1\r\n";
    for (const std::string& line : AHostLines) text += line + "\r\n";
    return text + "Connection: close\r\n\r\n";
  };
  const std::vector<std::vector<std::string>> refused = {
      {"Host: localhost.evil.example"}, {"Host: LOCALHOST.EVIL.EXAMPLE:80"}, {"Host: 127.0.0.1.evil.example"},
      {"Host: a@localhost"},            {"Host: 0x7f000001"},                {"Host: evil.example."},
      {"Host: localhost", "Host: evil.example"}, {"Host: evil.example", "Host: localhost"},
      {"Host: localhost:80:80"},        {"Host: [::1].evil.example"},        {"Host: 127.0.0.1:80@evil.example"},
  };
  for (const std::uint16_t target : {cardPort, port}) {
    for (const auto& lines : refused) {
      SCOPED_TRACE(lines.back() + (target == cardPort ? " (card port)" : " (API port)"));
      const THttpAnswer answer = HttpExchange(target, request(lines, query), 5000);
      EXPECT_EQ(answer.Status, 403) << answer.Raw;
    }
    // The request target in absolute form names the host in place of "Host".
    SCOPED_TRACE(target == cardPort ? "absolute form (card port)" : "absolute form (API port)");
    EXPECT_EQ(HttpExchange(target, request({"Host: localhost"}, "http://evil.example" + query), 5000).Status, 403);
  }
  EXPECT_EQ(Sales(), 0);

  const std::vector<std::string> allowed = {"Host: LOCALHOST", "Host: localhost.", "Host: 127.0.0.1.",
                                            "Host: [::1]:" + std::to_string(cardPort)};
  for (const std::string& line : allowed) EXPECT_EQ(HttpExchange(cardPort, request({line}, query)).Body, kSaleOk) << line;
  EXPECT_EQ(HttpExchange(cardPort, request({"Host: localhost"}, "http://localhost" + query)).Body, kSaleOk);
  EXPECT_EQ(Sales(), static_cast<int>(allowed.size()) + 1);
}

// Crowds of connections that never finish their head, that leave in the
// middle of it, that keep sending after their 431, or that never read
// their answer: the head stage keeps serving, and once they are gone no
// descriptor of theirs is left.
TEST_F(HttpAttackTest, IdleCutOffAndOversizedConnectionsLeaveNothingBehind) {
  ASSERT_EQ(Get("/api/v1/health").Status, 200);
  const int before = OpenDescriptors();
  {
    std::vector<std::unique_ptr<TRawClient>> idle;
    for (int i = 0; i < THttpListener::kMaxPendingHeads + 100; ++i) {
      idle.push_back(std::make_unique<TRawClient>(i % 2 ? port : cardPort));
      ASSERT_TRUE(idle.back()->Connected);
      idle.back()->Send("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
    // Half leave in the middle of their head.
    for (std::size_t i = 0; i < idle.size(); i += 2) idle[i].reset();
    // Clients that never read their answer.
    std::vector<std::unique_ptr<TRawClient>> deaf;
    for (int i = 0; i < 20; ++i) {
      deaf.push_back(std::make_unique<TRawClient>(port));
      deaf.back()->Send("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // A head beyond the limit whose client goes on sending.
    {
      TRawClient big(cardPort);
      ASSERT_TRUE(big.Connected);
      std::string fill = "GET /?operation=sale&value=100 HTTP/1.1\r\nX-Fill: ";
      fill += std::string(THttpListener::kMaxHeadBytes, 'a');
      big.Send(fill);
      const std::string more(65536, 'b');
      for (int i = 0; i < 64 && big.Send(more); ++i) {
      }
      EXPECT_NE(big.ReadToEnd(5000).find(" 431 "), std::string::npos);
    }
    EXPECT_EQ(Sales(), 0);
  }
  // Everything closed by the clients: the servers' ends go too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (OpenDescriptors() > before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LE(OpenDescriptors(), before);
  EXPECT_EQ(Get("/api/v1/health").Status, 200);
}

// While the listener's room for unfinished heads is taken by idle
// connections, a client that sends its head at once is still served.
TEST_F(HttpAttackTest, AFullHeadStageStillServesAClientThatSendsItsHeadAtOnce) {
  std::vector<std::unique_ptr<TRawClient>> idle;
  for (int i = 0; i < THttpListener::kMaxPendingHeads + 50; ++i) {
    idle.push_back(std::make_unique<TRawClient>(port));
    ASSERT_TRUE(idle.back()->Connected);
    idle.back()->Send("GET /api/v1/health HTTP/1.1\r\n");
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get("/api/v1/health").Status, 200) << i;
}

// While every route thread is held, whole heads wait for one only up to a
// bound: beyond it their connections are closed unanswered, so a crowd of
// them cannot take every descriptor of the process. Those that waited are
// served once the route threads are free.
TEST_F(HttpAttackTest, RequestsWaitingForARouteThreadAreBounded) {
  // Held by the route until released (at the latest when the case ends).
  struct THold {
    std::mutex Lock;
    std::condition_variable Signal;
    int Held = 0;
    bool Release = false;
    void ReleaseAll() {
      std::lock_guard guard(Lock);
      Release = true;
      Signal.notify_all();
    }
  };
  const auto hold = std::make_shared<THold>();
  const std::unique_ptr<THold, void (*)(THold*)> releaseAtEnd(hold.get(), [](THold* AHold) { AHold->ReleaseAll(); });
  server->AddRoute(QStringLiteral("/api/v1/test/hold"), [hold](const TApiRequest&, TApiResponse& AResponse) {
    std::unique_lock guard(hold->Lock);
    ++hold->Held;
    hold->Signal.notify_all();
    hold->Signal.wait_for(guard, std::chrono::seconds(60), [&] { return hold->Release; });
    TVornakHttpServer::SendJson(AResponse, 200, TApiJson::object({{"ok", true}}));
  });
  std::vector<std::unique_ptr<TRawClient>> holders;
  for (int i = 0; i < TVornakHttpServer::kMaxConnections; ++i) {
    holders.push_back(std::make_unique<TRawClient>(port));
    ASSERT_TRUE(holders.back()->Send("GET /api/v1/test/hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  {
    std::unique_lock guard(hold->Lock);
    ASSERT_TRUE(hold->Signal.wait_for(guard, std::chrono::seconds(20),
                                      [&] { return hold->Held == TVornakHttpServer::kMaxConnections; }));
  }
  const int extra = 40;
  std::vector<std::unique_ptr<TRawClient>> waiting;
  for (int i = 0; i < THttpListener::kMaxWaitingRequests + extra; ++i) {
    waiting.push_back(std::make_unique<TRawClient>(port));
    if (!waiting.back()->Send("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) break;
  }
  // The ones beyond the bound are closed while the route threads are held.
  int closed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (closed < extra && std::chrono::steady_clock::now() < deadline) {
    closed = 0;
    for (const auto& client : waiting)
      if (client->Readable(0)) ++closed;
    if (closed < extra) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(closed, extra);
  hold->ReleaseAll();
  int served = 0;
  for (const auto& client : waiting)
    if (client->ReadToEnd(10000).find("HTTP/1.1 200") == 0) ++served;
  EXPECT_EQ(served, THttpListener::kMaxWaitingRequests);
  for (const auto& client : holders) EXPECT_EQ(client->ReadToEnd(10000).find("HTTP/1.1 200"), 0u);
}

// ---------------------------------------------------------------------------
// Small request edges
// ---------------------------------------------------------------------------

// A NUL byte (sent as it is, or as "%00", which the parser decodes) or any
// other control character after an allowed name: refused with 403 on both
// listeners, and nothing runs.
TEST_F(HttpAttackTest, AControlByteAfterAnAllowedHostIsRefused) {
  SetReady(true);
  const std::vector<std::string> hosts = {
      std::string("127.0.0.1\0.evil.example", 23), std::string("localhost\0", 10), "localhost%00evil.example",
      "127.0.0.1%00", "localhost\x01", "local host", "127.0.0.1\x7f",
  };
  for (const std::uint16_t target : {cardPort, port}) {
    for (const std::string& host : hosts) {
      SCOPED_TRACE(testing::PrintToString(host) + (target == cardPort ? " (card port)" : " (API port)"));
      const std::string sale =
          "GET /?operation=sale&value=100 HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
      EXPECT_EQ(HttpExchange(target, sale, 5000).Status, 403);
    }
  }
  for (const std::string& host : hosts) {
    const std::string body = R"({"syntax":"fprint","commands":["S,1,______,_,__;1;1.00;1;1;1;1;0;0;"]})";
    const std::string print = "POST /api/v1/print HTTP/1.1\r\nHost: " + host +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    const THttpAnswer answer = HttpExchange(port, print, 5000);
    EXPECT_EQ(answer.Status, 403) << testing::PrintToString(host);
    EXPECT_NE(answer.Body.find("HOST_NOT_ALLOWED"), std::string::npos) << answer.Raw;
  }
  EXPECT_EQ(Sales(), 0);
}

// An "Origin" header sent empty (or blank) is an origin that is not
// allowed, not the absence of one: refused as a wrong origin is, on both
// listeners.
TEST_F(HttpAttackTest, AnEmptyOriginIsRefusedAsAWrongOriginIs) {
  SetSetting(QStringLiteral("HttpApiAllowedOrigins"), QStringLiteral("https://shop.example"));
  for (const std::string& line : {std::string("Origin:"), std::string("Origin: "), std::string("Origin: \t ")}) {
    SCOPED_TRACE(testing::PrintToString(line));
    const std::string health = "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n" + line + "\r\n\r\n";
    const THttpAnswer api = HttpExchange(port, health, 5000);
    EXPECT_EQ(api.Status, 403);
    EXPECT_EQ(api.Body, ErrorBody("ORIGIN_NOT_ALLOWED", "Origin not allowed: "));
    EXPECT_FALSE(api.HasCorsHeaders());
    const std::string sale =
        "GET /?operation=sale&value=100 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + line + "\r\n\r\n";
    EXPECT_EQ(HttpExchange(port, sale, 5000).Status, 403);
    const THttpAnswer card = HttpExchange(cardPort, sale, 5000);
    EXPECT_EQ(card.Body, "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"Origin not allowed: \" \n}");
  }
  EXPECT_EQ(Sales(), 0);
  // The allowed origin, and no origin at all, still pass.
  EXPECT_EQ(Get("/api/v1/health", {"Origin: https://shop.example"}).Status, 200);
  EXPECT_EQ(HttpExchange(cardPort, "GET /?operation=sale&value=100 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                .Body,
            kSaleOk);
  EXPECT_EQ(Sales(), 1);
}

// A "Content-Length" that is not one decimal number for the body is
// refused with 400 before anything runs, on both listeners: a negative or
// overflowing one (once read as "no body"), and two different ones (once
// served by the first).
TEST_F(HttpAttackTest, ABodyLengthThatIsNotOneNumberIsRefused) {
  const std::string form = "operation=sale&value=100";
  const std::string size = std::to_string(form.size());
  const std::vector<std::vector<std::string>> refused = {
      {"-1"},
      {"-24"},
      {"18446744073709551616"},
      {"99999999999999999999999999"},
      {"9223372036854775808"},
      {"+24"},
      {"0x18"},
      {"24 24"},
      {size + ", " + size},
      {size, "5"},
      {"5", size},
      {size, ""},
  };
  for (const std::uint16_t target : {cardPort, port}) {
    for (const auto& lengths : refused) {
      SCOPED_TRACE(testing::PrintToString(lengths) + (target == cardPort ? " (card port)" : " (API port)"));
      std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
      for (const std::string& length : lengths) request += "Content-Length: " + length + "\r\n";
      const THttpAnswer answer = HttpExchange(target, request + "\r\n" + form, 5000);
      EXPECT_EQ(answer.Status, 400) << answer.Raw;
      EXPECT_EQ(answer.Header("Connection"), "close");
      if (target == port) {
        EXPECT_EQ(answer.Body, ErrorBody("REQUEST_BODY_ERROR", "Invalid Content-Length"));
      }
    }
  }
  EXPECT_EQ(Sales(), 0);
  // The same length twice is one length.
  for (const std::uint16_t target : {cardPort, port}) {
    const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: " + size + "\r\ncontent-length: " + size + "\r\n\r\n" + form;
    EXPECT_EQ(HttpExchange(target, request, 5000).Body, kSaleOk);
  }
  EXPECT_EQ(Sales(), 2);
}

// A head whose lines end in a bare line feed (a hand-made client's) never
// ends as the protocol wants: it is refused with its reason at once, on
// both ports, instead of being closed unanswered at its deadline; nothing
// of it is served.
TEST_F(HttpAttackTest, AHeadWithBareLineFeedsIsRefusedAtOnce) {
  const std::vector<std::string> heads = {
      "GET /api/v1/health HTTP/1.1\nHost: 127.0.0.1\n\n",
      "GET /?operation=sale&value=100 HTTP/1.1\r\nHost: 127.0.0.1\n\n",
      "GET /?operation=sale&value=100 HTTP/1.1\nHost: 127.0.0.1\n\nGET /?operation=sale&value=100 HTTP/1.1\r\n\r\n",
  };
  for (const std::uint16_t target : {cardPort, port}) {
    for (const std::string& head : heads) {
      SCOPED_TRACE(head + (target == cardPort ? " (card port)" : " (API port)"));
      const THttpAnswer answer = HttpExchange(target, head, 5000);
      EXPECT_EQ(answer.Status, 400) << answer.Raw;
      EXPECT_EQ(answer.Header("Connection"), "close");
      if (target == port) {
        EXPECT_EQ(answer.Body, ErrorBody("INVALID_REQUEST", "Request line and headers must end with CR LF"));
      }
    }
  }
  EXPECT_EQ(Sales(), 0);
}

// Requests framed so that their parser and a proxy in front of it might
// read them differently, which the protocol allows a server to refuse: a
// head only some of whose lines end in a bare line feed, a chunked body
// whose chunk-size line or chunk end does (also where "chunked" is written
// with the percent escapes the parser decodes in header values), a chunk
// whose data is followed by anything but CR LF, a chunk-size line that is
// not hexadecimal digits and extensions (the parser passes over a sign,
// "0x", blanks and other bytes after the digits), a head giving
// "Content-Length" together with "Transfer-Encoding". Each is refused with 400 and its
// reason on both ports and starts no sale; the same sale framed plainly,
// by its length or in chunks, is served.
TEST_F(HttpAttackTest, AmbiguouslyFramedRequestsAreRefusedAndPlainOnesServed) {
  const std::string form = "operation=sale&terminal=1&value=100";
  const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  const std::string length = "Content-Length: " + std::to_string(form.size()) + "\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  // The form in two chunks: "operation=sale&" and the rest.
  const std::string first = form.substr(0, 15);
  const std::string rest = form.substr(15);
  const auto hex = ChunkSize;
  const std::string chunks = hex(first.size()) + "\r\n" + first + "\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\n\r\n";
  const std::string headLines = "Request line and headers must end with CR LF";
  const std::string chunkLines = "Chunk-size lines and chunk ends must end with CR LF";
  const std::string both = "Content-Length and Transfer-Encoding must not be sent together";
  const std::string sizeLine = "Chunk-size lines must be a hexadecimal size, optionally followed by extensions";
  // The form in one chunk whose size line reads ASizeLine (its CR LF after it).
  const auto oneChunk = [&](const std::string& ASizeLine) {
    return head + chunked + "\r\n" + ASizeLine + "\r\n" + form + "\r\n0\r\n\r\n";
  };
  struct TCase {
    const char* Name;
    std::string Request;
    // 200: served (the sale's answer); else refused with this reason.
    int Status;
    std::string Reason;
    const char* ApiCode;
  };
  const std::vector<TCase> cases = {
      {"a header line ends in a bare LF",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1\nContent-Type: application/x-www-form-urlencoded\r\n" + length + "\r\n" + form,
       400, headLines, "INVALID_REQUEST"},
      {"the request line ends in a bare LF",
       "GET /?" + form + " HTTP/1.1\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 400, headLines, "INVALID_REQUEST"},
      {"the blank line is a bare LF after CR LF lines", "GET /?" + form + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\n\r\n\r\n",
       400, headLines, "INVALID_REQUEST"},
      {"a chunk-size line ends in a bare LF",
       head + chunked + "\r\n" + hex(first.size()) + "\n" + first + "\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\n\r\n",
       400, chunkLines, "REQUEST_BODY_ERROR"},
      {"a later chunk-size line ends in a bare LF",
       head + chunked + "\r\n" + hex(first.size()) + "\r\n" + first + "\r\n" + hex(rest.size()) + "\n" + rest + "\r\n0\r\n\r\n",
       400, chunkLines, "REQUEST_BODY_ERROR"},
      {"the last chunk's size line ends in a bare LF",
       head + chunked + "\r\n" + hex(form.size()) + "\r\n" + form + "\r\n0\n\r\n", 400, chunkLines, "REQUEST_BODY_ERROR"},
      {"a chunk's data ends in a bare LF",
       head + chunked + "\r\n" + hex(form.size()) + "\r\n" + form + "\n0\r\n\r\n", 400, chunkLines, "REQUEST_BODY_ERROR"},
      {"a chunk's data is followed by other bytes than CR LF",
       head + chunked + "\r\n" + hex(form.size()) + "\r\n" + form + "XX\r\n0\r\n\r\n", 400, chunkLines,
       "REQUEST_BODY_ERROR"},
      {"a chunk's data is followed by CR and another byte",
       head + chunked + "\r\n" + hex(form.size()) + "\r\n" + form + "\rX\n0\r\n\r\n", 400, chunkLines,
       "REQUEST_BODY_ERROR"},
      {"chunked written with percent escapes, a chunk-size line ends in a bare LF",
       head + "Transfer-Encoding: %63hunked\r\n\r\n" + hex(form.size()) + "\n" + form + "\r\n0\r\n\r\n", 400,
       chunkLines, "REQUEST_BODY_ERROR"},
      {"a chunk size followed by other bytes", oneChunk(hex(form.size()) + "zz"), 400, sizeLine, "REQUEST_BODY_ERROR"},
      {"a chunk size with a sign", oneChunk("+" + hex(form.size())), 400, sizeLine, "REQUEST_BODY_ERROR"},
      {"a chunk size written with 0x", oneChunk("0x" + hex(form.size())), 400, sizeLine, "REQUEST_BODY_ERROR"},
      {"a chunk size after a blank", oneChunk(" " + hex(form.size())), 400, sizeLine, "REQUEST_BODY_ERROR"},
      {"a chunk size followed by a blank", oneChunk(hex(form.size()) + " "), 400, sizeLine, "REQUEST_BODY_ERROR"},
      {"a chunk-size line with a CR inside", oneChunk(hex(form.size()) + "\r;x"), 400, sizeLine, "REQUEST_BODY_ERROR"},
      {"the last chunk's size followed by other bytes",
       head + chunked + "\r\n" + hex(form.size()) + "\r\n" + form + "\r\n0zz\r\n\r\n", 400, sizeLine,
       "REQUEST_BODY_ERROR"},
      {"Content-Length before chunked", head + length + chunked + "\r\n" + chunks, 400, both, "REQUEST_BODY_ERROR"},
      {"chunked before Content-Length", head + chunked + length + "\r\n" + chunks, 400, both, "REQUEST_BODY_ERROR"},
      {"Content-Length with another coding", head + length + "Transfer-Encoding: identity\r\n\r\n" + form, 400, both,
       "REQUEST_BODY_ERROR"},
      {"CR LF lines with a length", head + length + "\r\n" + form, 200, "", ""},
      {"CR LF lines in chunks", head + chunked + "\r\n" + chunks, 200, "", ""},
      {"CR LF lines in chunks, chunked written with percent escapes",
       head + "Transfer-Encoding: %63hunked\r\n\r\n" + chunks, 200, "", ""},
      {"a chunk size with blanks and an extension after it", oneChunk(hex(form.size()) + " \t; name=\"a b\""), 200,
       "", ""},
      {"CR LF lines in chunks with an extension and line feeds in the data",
       head + chunked + "\r\n8;x=1\r\npad=a\nb&\r\n" + hex(form.size()) + "\r\n" + form + "\r\n0\r\n\r\n", 200, "", ""},
  };
  int served = 0;
  for (const std::uint16_t target : {cardPort, port}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (target == cardPort ? " (card port)" : " (API port)"));
      const int salesBefore = Sales();
      const THttpAnswer answer = HttpExchange(target, c.Request, 5000);
      EXPECT_EQ(AnswerCount(answer.Raw), 1) << answer.Raw;
      EXPECT_EQ(answer.Status, c.Status) << answer.Raw;
      if (c.Status == 200) {
        EXPECT_EQ(answer.Body, kSaleOk);
        EXPECT_EQ(Sales(), salesBefore + 1);
        ++served;
        continue;
      }
      EXPECT_EQ(answer.Header("Connection"), "close");
      EXPECT_EQ(Sales(), salesBefore);
      if (target == port)
        EXPECT_EQ(answer.Body, ErrorBody(c.ApiCode, c.Reason));
      else
        EXPECT_EQ(answer.Body, "{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"" + c.Reason + "\" \n}");
    }
  }
  EXPECT_EQ(Sales(), served);
}

// ---------------------------------------------------------------------------
// Job clean-up
// ---------------------------------------------------------------------------

void PutOld(const fs::path& APath, std::int64_t ASeconds) {
  fs::create_directories(APath.parent_path());
  testsupport::WriteFileBytes(APath, "x");
  const timespec times[2] = {{ASeconds, 0}, {ASeconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, APath.c_str(), times, 0), 0);
}

// The entry's own times set: a link's own, never its target's.
void MakeOld(const fs::path& APath, std::int64_t ASeconds) {
  const timespec times[2] = {{ASeconds, 0}, {ASeconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, APath.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Links and folders that bear a job's name: a link goes, never what it
// points at; a folder stays with what it holds. A link is as old as
// itself: what it points at is never looked up (it may lie on a mount that
// never answers).
TEST(JobCleanupAttack, LinksAndFoldersNamedLikeJobsLoseNothingElse) {
  testsupport::TempDir root;
  const fs::path scan = root.path() / "scan";
  const fs::path sales = root.path() / "sales";
  const QDateTime now(QDate(2026, 9, 1), QTime(12, 0));
  const std::int64_t old = now.toSecsSinceEpoch() - 90 * 86400;
  PutOld(sales / "bon_1.txt", old);
  PutOld(sales / "bon_2.txt", old);
  PutOld(sales / "keep" / "bon_3.txt", old);
  const timespec times[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (sales / "keep").c_str(), times, 0), 0);
  const std::string linked = "http_20260601_100000_000_00001.bon";
  const std::string withFolder = "http_20260601_100000_000_00002.bon";
  const std::string folderJob = "http_20260601_100000_000_00003.bon";
  fs::create_directories(scan / "BonOK");
  fs::create_directories(scan / "BonANSWER");
  fs::create_symlink(sales / "bon_1.txt", scan / "BonOK" / linked);
  fs::create_symlink(sales / "bon_2.txt", scan / "BonANSWER" / linked);
  PutOld(scan / "BonOK" / withFolder, old);
  fs::create_directory_symlink(sales / "keep", scan / "BonANSWER" / withFolder);
  PutOld(scan / "BonOK" / folderJob / "inner.txt", old);
  for (const fs::path& link : {scan / "BonOK" / linked, scan / "BonANSWER" / linked, scan / "BonANSWER" / withFolder})
    MakeOld(link, old);

  RemoveOldJobs(Q(scan), {}, now, 30);
  EXPECT_FALSE(fs::is_symlink(scan / "BonOK" / linked));
  EXPECT_FALSE(fs::is_symlink(scan / "BonANSWER" / linked));
  EXPECT_TRUE(fs::exists(sales / "bon_1.txt"));
  EXPECT_TRUE(fs::exists(sales / "bon_2.txt"));
  EXPECT_FALSE(fs::exists(scan / "BonOK" / withFolder));
  EXPECT_FALSE(fs::is_symlink(scan / "BonANSWER" / withFolder));
  EXPECT_TRUE(fs::exists(sales / "keep" / "bon_3.txt"));
  EXPECT_TRUE(fs::exists(scan / "BonOK" / folderJob / "inner.txt"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
