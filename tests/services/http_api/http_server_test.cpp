// The local HTTP API's server over loopback: routing, the answer envelope,
// methods, body rules, origins, the hand-off to the legacy card interface,
// the listener's lifecycle and its connection limit.
#include "tests/services/http_api/http_server_fixture.h"

#include "app/foundation/application_version.h"
#include "app/services/http_api/u_vornak_api_spec.h"

#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace {
namespace VORNAK_UNITY_ID {

using namespace httptest;

const std::string kNotFound = ErrorBody("NOT_FOUND", "Unknown endpoint");

// A route that reads the body as JSON and echoes it, with the "wait" it saw.
void AddEchoRoute(TVornakHttpServer& AServer) {
  AServer.AddRoute(QStringLiteral("/api/v1/test/echo"),
                   [](const TApiRequest& ARequest, TApiResponse& AResponse) {
                     TApiJson body;
                     if (!TVornakHttpServer::ReadJsonBody(ARequest, AResponse, body)) return;
                     TVornakHttpServer::SendJson(
                         AResponse, 200, TApiJson::object({{"ok", true}, {"got", body}}));
                   });
}

// ---------------------------------------------------------------------------
// Routing and the envelope
// ---------------------------------------------------------------------------

using HttpServerTest = HttpServerFixture;

TEST_F(HttpServerTest, HealthAnswersFromThePushedStateInPlainAscii) {
  SetReady(false, QString::fromUtf8("Casa de marcat nu răspunde"));
  THttpAnswer answer = Get("/api/v1/health");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body,
            R"({"ok":true,"service":"vornak-driver","server":"running","printer":{"ready":false,)"
            R"("status":"not_ready","error":"Casa de marcat nu r\u0103spunde"}})");
  EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(answer.Header("Connection"), "close");
  ExpectOpenCors(answer);

  SetReady(true);
  answer = Get("/API/V1/HEALTH");
  EXPECT_EQ(answer.Body,
            R"({"ok":true,"service":"vornak-driver","server":"running","printer":{"ready":true,)"
            R"("status":"ready","error":""}})");
}

TEST_F(HttpServerTest, UnknownPathsAreUnknownEndpoints) {
  for (const char* target : {"/api/v1/health/", "/api/v1/nothing", "/api/", "/index.html",
                             "/index.html?terminal=1", "/api/v1/devices"}) {
    SCOPED_TRACE(target);
    const THttpAnswer answer = Get(target);
    EXPECT_EQ(answer.Status, 404);
    EXPECT_EQ(answer.Body, kNotFound);
    ExpectOpenCors(answer);
  }
}

TEST_F(HttpServerTest, WrongAndUnsupportedMethods) {
  struct TCase {
    std::string Request;
    int Status;
    std::string Body;
  };
  const std::vector<TCase> cases = {
      {HttpRequest("POST", "/api/v1/health", {}, "{}"), 405,
       ErrorBody("METHOD_NOT_ALLOWED", "Use GET for /api/v1/health")},
      // HEAD goes where GET goes; the handler's check refuses it (no body).
      {HttpRequest("HEAD", "/api/v1/health"), 405, ""},
      {HttpRequest("POST", "/api/v1/version", {}, "{}"), 405,
       ErrorBody("METHOD_NOT_ALLOWED", "Use GET for /api/v1/version")},
      {HttpRequest("TRACE", "/api/v1/health"), 405,
       ErrorBody("METHOD_NOT_ALLOWED", "Unsupported HTTP method")},
      {HttpRequest("PUT", "/api/v1/print", {}, R"({"syntax":"fprint"})"), 405,
       ErrorBody("METHOD_NOT_ALLOWED", "Unsupported HTTP method")},
      {HttpRequest("DELETE", "/anything"), 405,
       ErrorBody("METHOD_NOT_ALLOWED", "Unsupported HTTP method")},
      {HttpRequest("PATCH", "/api/v1/health", {}, "x"), 405,
       ErrorBody("METHOD_NOT_ALLOWED", "Unsupported HTTP method")},
      // Methods the listener's parser does not know reach the server too.
      {HttpRequest("FOO", "/api/v1/health"), 405, ErrorBody("METHOD_NOT_ALLOWED", "Unsupported HTTP method")},
      {HttpRequest("FOO", "/api/v1/print", {}, R"({"syntax":"fprint"})"), 405,
       ErrorBody("METHOD_NOT_ALLOWED", "Unsupported HTTP method")},
      {HttpRequest("get", "/api/v1/health"), 405, ErrorBody("METHOD_NOT_ALLOWED", "Unsupported HTTP method")},
      {"FOO /api/v1/health HTTP/1.1\r\n\r\n", 405, ErrorBody("METHOD_NOT_ALLOWED", "Unsupported HTTP method")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Request.substr(0, c.Request.find('\r')));
    const THttpAnswer answer = Send(c.Request);
    EXPECT_EQ(answer.Status, c.Status);
    EXPECT_EQ(answer.Body, c.Body);
    ExpectOpenCors(answer);
  }
}

TEST_F(HttpServerTest, OptionsOnAnyPathGetsTheCorsHeadersAndAnEmptyBody) {
  for (const char* target : {"/api/v1/print", "/whatever"}) {
    const THttpAnswer answer = Send(HttpRequest("OPTIONS", target));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, "");
    EXPECT_EQ(answer.Header("Content-Type"), "text/plain");
    EXPECT_EQ(answer.Header("Connection"), "close");
    ExpectOpenCors(answer);
  }
  // The method's name in any case.
  const THttpAnswer lower = Send(HttpRequest("options", "/api/v1/print"));
  EXPECT_EQ(lower.Status, 200);
  EXPECT_EQ(lower.Body, "");
  ExpectOpenCors(lower);
}

TEST_F(HttpServerTest, RequestLinesTheListenerCannotReadGetItsOwn400) {
  for (const char* request : {"GET\r\n\r\n", "FOO\r\nHost: 127.0.0.1\r\n\r\n",
                              "F(O /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}) {
    const THttpAnswer answer = Send(request);
    EXPECT_EQ(answer.Status, 400) << request;
  }
  EXPECT_EQ(Get("/api/v1/health").Status, 200);
}

TEST_F(HttpServerTest, ARouteThatThrowsGets500AndTheServerGoesOn) {
  server->AddRoute(QStringLiteral("/api/v1/test/throw"), [](const TApiRequest&, TApiResponse& AResponse) {
    TVornakHttpServer::SendJson(AResponse, 200, TApiJson::object({{"ok", true}}));
    throw std::runtime_error("broken route: \xc8\x9b");
  });
  const THttpAnswer answer = Get("/api/v1/test/throw");
  EXPECT_EQ(answer.Status, 500);
  EXPECT_EQ(answer.Body, ErrorBody("INTERNAL_ERROR", "broken route: \\u021b"));
  ExpectOpenCors(answer);
  EXPECT_EQ(Get("/api/v1/health").Status, 200);
}

TEST_F(HttpServerTest, VersionNamesTheApiAndTheCompiledProgramVersion) {
  std::string expected = VORNAK_TEST_PROJECT_VERSION;
  while (std::count(expected.begin(), expected.end(), '.') < 3) expected += ".0";
  ASSERT_EQ(CurrentExeVersion().toStdString(), expected);
  const THttpAnswer answer = Get("/api/v1/version");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, R"({"ok":true,"service":"vornak-driver","api_version":"1.2","driver_version":")" +
                             expected + R"("})");
}

TEST_F(HttpServerTest, TheDescriptionIsServedAsItStands) {
  const THttpAnswer answer = Get("/api/v1/openapi.json");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8");
  ExpectOpenCors(answer);
  EXPECT_EQ(answer.Body, ApiSpecText(QStringLiteral("1.2")).toStdString());
  EXPECT_EQ(answer.Body.find("@VERSION@"), std::string::npos);
}

TEST(CommErrorKindApiTextTest, EveryKindHasItsText) {
  const std::vector<std::pair<TFiscalCommErrorKind, QString>> cases = {
      {TFiscalCommErrorKind::cekWrongMode, "wrong_mode"},
      {TFiscalCommErrorKind::cekNoPaper, "no_paper"},
      {TFiscalCommErrorKind::cekNoConnection, "no_connection"},
      {TFiscalCommErrorKind::cekPortBusy, "port_busy"},
      {TFiscalCommErrorKind::cekPortMissing, "port_missing"},
      {TFiscalCommErrorKind::cekOther, "other"},
      {static_cast<TFiscalCommErrorKind>(42), "other"},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(CommErrorKindApiText(kind), text);
}

// ---------------------------------------------------------------------------
// Request bodies
// ---------------------------------------------------------------------------

TEST_F(HttpServerTest, JsonBodies) {
  AddEchoRoute(*server);
  const std::string echo = "/api/v1/test/echo";
  struct TCase {
    const char* Name;
    std::string Body;
    std::vector<std::string> Headers;
    int Status;
    std::string Answer;
  };
  const std::vector<TCase> cases = {
      {"object", R"( {"a":1} )", {}, 200, R"({"ok":true,"got":{"a":1}})"},
      {"array", "[1,2]", {}, 400, ErrorBody("INVALID_JSON", "Body is not a JSON object")},
      {"not json", "hello", {}, 400, ErrorBody("INVALID_JSON", "Body is not a JSON object")},
      {"nested 200,000 levels deep",
       "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}", {}, 400,
       ErrorBody("INVALID_JSON", "Body is nested too deeply")},
      {"nested 100 levels deep", "{\"a\":" + std::string(99, '[') + std::string(99, ']') + "}",
       {}, 200,
       R"({"ok":true,"got":{"a":)" + std::string(99, '[') + std::string(99, ']') + "}}"},
      {"blanks", " \r\n\t ", {}, 400, ErrorBody("EMPTY_BODY", "Request body is empty")},
      {"none", "", {}, 400, ErrorBody("EMPTY_BODY", "Request body is empty")},
      {"utf-16 with a byte-order mark",
       std::string("\xFF\xFE{\0\"\0a\0\"\0:\0\"\0\x03\x01\"\0}\0", 20), {}, 200,
       R"({"ok":true,"got":{"a":"\u0103"}})"},
      {"windows-1250", "{\"a\":\"\xE3\xBA\"}", {}, 200, R"({"ok":true,"got":{"a":"\u0103\u015f"}})"},
      {"multipart form",
       "--xx\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n{}\r\n--xx--\r\n",
       {"Content-Type: multipart/form-data; boundary=xx"}, 400,
       ErrorBody("INVALID_JSON", "Body is not a JSON object")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const THttpAnswer answer = Post(echo, c.Body, c.Headers);
    EXPECT_EQ(answer.Status, c.Status);
    EXPECT_EQ(answer.Body, c.Answer);
  }
}

TEST_F(HttpServerTest, BodiesBeyondTheLimitGetThe413Envelope) {
  AddEchoRoute(*server);
  const std::size_t limit = TVornakHttpServer::kMaxBodyBytes;
  const auto objectOfSize = [](std::size_t ASize) {
    return "{\"a\":\"" + std::string(ASize - 8, 'x') + "\"}";
  };
  const std::string tooLarge = ErrorBody("REQUEST_BODY_ERROR", "Request body too large");

  THttpAnswer answer = Post("/api/v1/test/echo", objectOfSize(limit));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body.size(), limit + 18);

  answer = Post("/api/v1/test/echo", objectOfSize(limit + 1));
  EXPECT_EQ(answer.Status, 413);
  EXPECT_EQ(answer.Body, tooLarge);
  ExpectOpenCors(answer);

  // A declared length beyond the limit is refused without waiting for it.
  answer = Send("POST /api/v1/test/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000000\r\n\r\n{}");
  EXPECT_EQ(answer.Status, 413);
  EXPECT_EQ(answer.Body, tooLarge);
  ExpectOpenCors(answer);

  // Chunks: counted as they come; one byte past the limit is refused.
  const auto chunked = [](std::size_t ATotal) {
    std::string request =
        "POST /api/v1/test/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string body = "{\"a\":\"" + std::string(ATotal - 8, 'y') + "\"}";
    for (std::size_t at = 0; at < body.size(); at += 100000) {
      const std::string piece = body.substr(at, 100000);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      request += size + piece + "\r\n";
    }
    return request + "0\r\n\r\n";
  };
  answer = Send(chunked(limit));
  EXPECT_EQ(answer.Status, 200);
  answer = Send(chunked(limit + 1));
  EXPECT_EQ(answer.Status, 413);
  EXPECT_EQ(answer.Body, tooLarge);
  ExpectOpenCors(answer);
  EXPECT_EQ(Get("/api/v1/health").Status, 200);
}

TEST_F(HttpServerTest, WaitSecondsIsAWholeNumberFrom0To60) {
  server->AddRoute(QStringLiteral("/api/v1/test/wait"), [](const TApiRequest& ARequest, TApiResponse& AResponse) {
    TVornakHttpServer::SendJson(AResponse, 200,
                                TApiJson::object({{"wait", TVornakHttpServer::WaitSeconds(ARequest)}}));
  });
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"({"wait":0})"},          {"?wait=abc", R"({"wait":0})"},
      {"?wait=%205%20", R"({"wait":5})"}, {"?WAIT=7", R"({"wait":7})"},
      {"?wait=100", R"({"wait":60})"}, {"?wait=-5", R"({"wait":0})"},
      {"?wait=60", R"({"wait":60})"},  {"?wait=99999999999", R"({"wait":0})"},
  };
  for (const auto& [query, body] : cases) EXPECT_EQ(Get("/api/v1/test/wait" + query).Body, body) << query;
}

TEST_F(HttpServerTest, HostileRequestsGetAnAnswerAndLoseNothing) {
  // A path as long as the listener takes, GET and POST.
  const std::string longPath = "/api/" + std::string(8000, 'a');
  THttpAnswer answer = Get(longPath);
  EXPECT_EQ(answer.Status, 404);
  EXPECT_EQ(answer.Body, kNotFound);
  answer = Post(longPath, "{}");
  EXPECT_EQ(answer.Status, 404);
  EXPECT_EQ(answer.Body, kNotFound);
  // A path with an encoded line break and NUL.
  answer = Get("/api/v1/health%0A%00");
  EXPECT_EQ(answer.Status, 404);
  // A range list as long as a header may be.
  std::string range = "Range: bytes=0-";
  while (range.size() < 8000) range += ",0-";
  answer = Get("/api/v1/health", {range});
  EXPECT_TRUE(answer.Received);
  // A body that never comes in full: the reading gives up and says so.
  answer = Send("POST /api/v1/test/none HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
  EXPECT_EQ(answer.Status, 404);
  AddEchoRoute(*server);
  answer = Send("POST /api/v1/test/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
  EXPECT_EQ(answer.Status, 400);
  EXPECT_EQ(answer.Body, ErrorBody("REQUEST_BODY_ERROR",
                                   "Chunk-size lines must be a hexadecimal size, optionally followed by extensions"));
  // Deeply nested JSON is refused with a clear error, without harm.
  server->AddRoute(QStringLiteral("/api/v1/test/read"), [](const TApiRequest& ARequest, TApiResponse& AResponse) {
    TApiJson body;
    if (TVornakHttpServer::ReadJsonBody(ARequest, AResponse, body))
      TVornakHttpServer::SendJson(AResponse, 200, TApiJson::object({{"ok", body.contains("a")}}));
  });
  answer = Post("/api/v1/test/read", "{\"a\":" + std::string(500000, '[') + std::string(500000, ']') + "}");
  EXPECT_EQ(answer.Status, 400);
  EXPECT_EQ(answer.Body, ErrorBody("INVALID_JSON", "Body is nested too deeply"));
  EXPECT_EQ(Get("/api/v1/health").Status, 200);
}

// ---------------------------------------------------------------------------
// Origins
// ---------------------------------------------------------------------------

class TRecordingCardHandler final : public IVornakLegacyCardHandler {
 public:
  void HandleRequest(const TApiParams& AParams, const TApiHeaders&, TLegacyCardAnswer& AAnswer) override {
    std::lock_guard lock(FMutex);
    Calls.push_back(AParams);
    AAnswer.ContentType = "text/html";
    AAnswer.Charset = "ISO-8859-1";
    AAnswer.Body = "{\n\"Status\":\"OK\",\"TipValue\" :0,\"TextOutput\" :\"\"\n}";
  }
  std::vector<TApiParams> Calls;

 private:
  std::mutex FMutex;
};

TEST_F(HttpServerTest, OriginsNotListedAreRefusedBeforeAnythingRuns) {
  SetSetting("HttpApiAllowedOrigins", " https://shop.example ; HTTP://LOCALHOST:8080 ;");
  std::atomic<int> routeCalls{0};
  server->AddRoute(QStringLiteral("/api/v1/test/count"), [&](const TApiRequest& ARequest, TApiResponse& AResponse) {
    ++routeCalls;
    TApiJson body;
    if (TVornakHttpServer::ReadJsonBody(ARequest, AResponse, body))
      TVornakHttpServer::SendJson(AResponse, 200, TApiJson::object({{"ok", true}}));
  });
  auto card = std::make_shared<TRecordingCardHandler>();
  server->SetLegacyCardHandler(card);

  const std::string evil = "Origin: https://evil.example";
  const std::string refused = ErrorBody("ORIGIN_NOT_ALLOWED", "Origin not allowed: https://evil.example");
  for (const std::string& request :
       {HttpRequest("GET", "/api/v1/health", {evil}),
        HttpRequest("POST", "/api/v1/test/count", {evil}, "{}"),
        HttpRequest("OPTIONS", "/api/v1/test/count", {evil}),
        HttpRequest("GET", "/?operation=sale&value=100", {evil}),
        HttpRequest("GET", "/api/v1/health", {"Origin: https://shop.example", evil})}) {
    const THttpAnswer answer = Send(request);
    EXPECT_EQ(answer.Status, 403);
    EXPECT_EQ(answer.Body, refused);
    EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_FALSE(answer.HasCorsHeaders());
  }
  EXPECT_EQ(routeCalls, 0);
  EXPECT_TRUE(card->Calls.empty());

  // A listed origin, in another case: its own origin and "Vary: Origin".
  THttpAnswer answer = Post("/api/v1/test/count", "{}", {"Origin: http://localhost:8080"});
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), "http://localhost:8080");
  EXPECT_EQ(answer.Header("Vary"), "Origin");
  EXPECT_EQ(answer.Header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  answer = Send(HttpRequest("OPTIONS", "/x", {"Origin: https://shop.example"}));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), "https://shop.example");
  EXPECT_EQ(answer.Header("Vary"), "Origin");
  EXPECT_EQ(routeCalls, 1);

  // Without "Origin": "*" and no "Vary".
  answer = Get("/api/v1/health");
  ExpectOpenCors(answer);
}

TEST_F(HttpServerTest, AnEmptyListRefusesEveryOrigin) {
  const THttpAnswer answer = Get("/api/v1/health", {"Origin: null"});
  EXPECT_EQ(answer.Status, 403);
  EXPECT_EQ(answer.Body, ErrorBody("ORIGIN_NOT_ALLOWED", "Origin not allowed: null"));
}

// ---------------------------------------------------------------------------
// Host names and requests of other sites
// ---------------------------------------------------------------------------

// A GET with exactly the given "Host" line (none when empty).
std::string WithHost(const std::string& ATarget, const std::string& AHostLine,
                     const std::vector<std::string>& AHeaders = {}) {
  std::string request = "GET " + ATarget + " HTTP/1.1\r\n";
  if (!AHostLine.empty()) request += AHostLine + "\r\n";
  for (const std::string& header : AHeaders) request += header + "\r\n";
  return request + "Connection: close\r\n\r\n";
}

std::string ThisHostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

TEST(HostAllowedTest, OnlyNamesOfThisComputer) {
  const QString listed = QStringLiteral(" Casa1.Shop.Lan ; till ;");
  const std::string host = ThisHostName();
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"localhost", true},
      {"LocalHost:4040", true},
      {"localhost.", true},
      {"127.0.0.1", true},
      {"127.0.0.1:4040", true},
      {"192.168.1.20:40123", true},
      {"[::1]", true},
      {"[::1]:4040", true},
      {"[fe80::1]:80", true},
      {host, true},
      {host + ":4040", true},
      {"casa1.shop.lan", true},
      {"CASA1.SHOP.LAN:4040", true},
      {"till", true},
      {"attacker.example", false},
      {"attacker.example:4040", false},
      {"localhost.attacker.example", false},
      {"127.0.0.1.attacker.example", false},
      {"shop.lan", false},
      {"localhost:port", false},
      {"localhost:4040:1", false},
      {"[::1", false},
      {"[localhost]:4040", false},
      {"[::1]x", false},
      {":4040", false},
  };
  for (const auto& [value, allowed] : cases)
    EXPECT_EQ(HostAllowed(QByteArray::fromStdString(value), listed), allowed) << value;
  EXPECT_FALSE(HostAllowed("casa1.shop.lan", QString()));
}

TEST_F(HttpServerTest, AForeignHostNameIsRefusedBeforeAnythingRuns) {
  std::atomic<int> routeCalls{0};
  server->AddRoute(QStringLiteral("/api/v1/test/count"), [&](const TApiRequest&, TApiResponse& AResponse) {
    ++routeCalls;
    TVornakHttpServer::SendJson(AResponse, 200, TApiJson::object({{"ok", true}}));
  });
  auto card = std::make_shared<TRecordingCardHandler>();
  server->SetLegacyCardHandler(card);
  const std::string foreign = "rebound.example:" + std::to_string(port);
  // What a page whose own name now points at 127.0.0.1 sends: its name, no
  // "Origin", "Sec-Fetch-Site: same-origin".
  for (const char* target : {"/api/v1/test/count", "/api/v1/health", "/pay?operation=sale&value=98765"}) {
    const THttpAnswer answer = Send(WithHost(target, "Host: " + foreign, {"Sec-Fetch-Site: same-origin"}));
    EXPECT_EQ(answer.Status, 403) << target;
    EXPECT_EQ(answer.Body, ErrorBody("HOST_NOT_ALLOWED", "Host not allowed: " + foreign)) << target;
    EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_FALSE(answer.HasCorsHeaders());
  }
  // A second "Host" line does not hide a foreign one.
  EXPECT_EQ(Send(WithHost("/api/v1/test/count", "Host: localhost", {"Host: rebound.example"})).Status, 403);
  EXPECT_EQ(routeCalls, 0);
  EXPECT_TRUE(card->Calls.empty());

  SetSetting("HttpApiAllowedHosts", "casa.shop.lan");
  const std::string portText = std::to_string(port);
  for (const std::string& hostLine : std::vector<std::string>{
           std::string(), "Host: localhost", "Host: localhost:" + portText, "Host: 127.0.0.1",
        "Host: 127.0.0.1:" + portText, "Host: [::1]:" + portText, "Host: " + ThisHostName(),
        "Host: " + ThisHostName() + ":" + portText, "Host: casa.shop.lan", "Host: CASA.shop.lan:" + portText}) {
    EXPECT_EQ(Send(WithHost("/api/v1/test/count", hostLine)).Status, 200) << hostLine;
  }
  EXPECT_EQ(routeCalls, 10);
  EXPECT_EQ(Send(WithHost("/pay?operation=sale&value=98765", "Host: localhost")).Status, 200);
  EXPECT_EQ(card->Calls.size(), 1u);
}

TEST_F(HttpServerTest, ARequestOfAnotherSiteWithoutAnAllowedOriginIsRefused) {
  SetSetting("HttpApiAllowedOrigins", "https://shop.example");
  std::atomic<int> routeCalls{0};
  server->AddRoute(QStringLiteral("/api/v1/test/count"), [&](const TApiRequest&, TApiResponse& AResponse) {
    ++routeCalls;
    TVornakHttpServer::SendJson(AResponse, 200, TApiJson::object({{"ok", true}}));
  });
  const std::string refused = ErrorBody("ORIGIN_NOT_ALLOWED", "Cross-site request refused");
  for (const char* site : {"Sec-Fetch-Site: cross-site", "sec-fetch-site:  Same-Site "}) {
    const THttpAnswer answer = Get("/api/v1/test/count", {site});
    EXPECT_EQ(answer.Status, 403) << site;
    EXPECT_EQ(answer.Body, refused) << site;
    EXPECT_FALSE(answer.HasCorsHeaders());
    EXPECT_EQ(Get("/api/v1/test/count", {site, "Origin: https://evil.example"}).Status, 403) << site;
  }
  EXPECT_EQ(routeCalls, 0);
  // From an allowed origin, from the user's own navigation, and without
  // the header: served.
  EXPECT_EQ(Get("/api/v1/test/count", {"Sec-Fetch-Site: cross-site", "Origin: https://shop.example"}).Status, 200);
  EXPECT_EQ(Get("/api/v1/test/count", {"Sec-Fetch-Site: same-origin"}).Status, 200);
  EXPECT_EQ(Get("/api/v1/test/count", {"Sec-Fetch-Site: none"}).Status, 200);
  EXPECT_EQ(Get("/api/v1/test/count").Status, 200);
  EXPECT_EQ(routeCalls, 4);
}

// ---------------------------------------------------------------------------
// The legacy card interface's hand-off
// ---------------------------------------------------------------------------

TEST_F(HttpServerTest, RequestsWithAnOperationOutsideTheApiGoToTheCardInterface) {
  auto card = std::make_shared<TRecordingCardHandler>();
  server->SetLegacyCardHandler(card);

  THttpAnswer answer = Get("/index.html?operation=sale&terminal=1&value=100");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "{\n\"Status\":\"OK\",\"TipValue\" :0,\"TextOutput\" :\"\"\n}");
  EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_FALSE(answer.HasCorsHeaders());
  EXPECT_EQ(answer.Header("Connection"), "close");

  answer = Post("/pay", "Operation=sale&value=10%2C50&note=a+b",
                {"Content-Type: application/x-www-form-urlencoded"});
  EXPECT_EQ(answer.Status, 200);
  EXPECT_FALSE(answer.HasCorsHeaders());

  ASSERT_EQ(card->Calls.size(), 2u);
  EXPECT_EQ(card->Calls[0], (TApiParams{{"operation", "sale"}, {"terminal", "1"}, {"value", "100"}}));
  EXPECT_EQ(card->Calls[1], (TApiParams{{"Operation", "sale"}, {"value", "10,50"}, {"note", "a b"}}));

  // Not for the card interface: no operation, or a path under "/api/".
  for (const char* target : {"/index.html", "/index.html?value=1", "/api/x?operation=sale"})
    EXPECT_EQ(Get(target).Body, kNotFound) << target;
  EXPECT_EQ(card->Calls.size(), 2u);
}

TEST_F(HttpServerTest, WithoutACardInterfaceItsRequestsAreUnknown) {
  server->SetLegacyCardHandler(nullptr);
  const THttpAnswer answer = Get("/index.html?operation=sale&terminal=1&value=100");
  EXPECT_EQ(answer.Status, 404);
  EXPECT_EQ(answer.Body, kNotFound);
}

// ---------------------------------------------------------------------------
// Log lines
// ---------------------------------------------------------------------------

TEST_F(HttpServerTest, LogLinesRunOnTheMainThread) {
  std::thread([this] {
    server->Log(QStringLiteral("API: x"), TLogLevel::llInfo);
    const TLegacyCardLogProc card = server->LegacyCardLogProc();
    card(QStringLiteral("x"), true);
    card(QStringLiteral("y"), false);
  }).join();
  ASSERT_TRUE(LogReaches(3));
  const std::vector<TLogLine> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Text, "API: x");
  EXPECT_EQ(lines[0].Level, TLogLevel::llInfo);
  EXPECT_EQ(lines[1].Text, "POS bancar (4040): x");
  EXPECT_EQ(lines[1].Level, TLogLevel::llError);
  EXPECT_EQ(lines[2].Text, "POS bancar (4040): y");
  EXPECT_EQ(lines[2].Level, TLogLevel::llInfo);
  for (const TLogLine& line : lines) {
    EXPECT_TRUE(line.OnMainThread);
    EXPECT_TRUE(line.Attachment.isEmpty());
  }
  // From the main thread itself the line is written at once.
  server->Log(QStringLiteral("now"), TLogLevel::llOK);
  EXPECT_EQ(LogLines().size(), 4u);
}

// ---------------------------------------------------------------------------
// Lifecycle and the connection limit
// ---------------------------------------------------------------------------

TEST(HttpServerLifecycleTest, BindingDefaults) {
  EXPECT_EQ(TVornakHttpServer::ResolveBinding(QStringLiteral("  "), 0),
            std::make_pair(QStringLiteral("127.0.0.1"), 4040));
  EXPECT_EQ(TVornakHttpServer::ResolveBinding(QStringLiteral(" 0.0.0.0 "), -1),
            std::make_pair(QStringLiteral("0.0.0.0"), 4040));
  EXPECT_EQ(TVornakHttpServer::ResolveBinding(QStringLiteral("::1"), 8080),
            std::make_pair(QStringLiteral("::1"), 8080));
  TVornakHttpServer server(nullptr);
  EXPECT_EQ(server.Host(), "127.0.0.1");
  EXPECT_EQ(server.Port(), 4040);
  EXPECT_FALSE(server.IsActive());
}

TEST(HttpServerLifecycleTest, StartStopAndAPortInUse) {
  testsupport::TestApplication();
  // Another program listens on the port.
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  ::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length);
  const int busy = ntohs(address.sin_port);

  TVornakHttpServer server(nullptr);
  QString error;
  EXPECT_FALSE(server.Start(QStringLiteral(" 127.0.0.1 "), busy, error));
  EXPECT_EQ(error, QStringLiteral("Serverul HTTP nu a pornit pe 127.0.0.1:%1: Address already in use").arg(busy));
  EXPECT_FALSE(server.IsActive());
  ::close(other);

  error.clear();
  EXPECT_FALSE(server.Start(QStringLiteral("no-such-host.invalid"), busy, error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Serverul HTTP nu a pornit pe no-such-host.invalid:%1: ").arg(busy)))
      << error.toStdString();

  const std::uint16_t port = testsupport::FreeLoopbackPort();
  error.clear();
  ASSERT_TRUE(server.Start(QStringLiteral("127.0.0.1"), port, error)) << error.toStdString();
  EXPECT_TRUE(server.IsActive());
  EXPECT_EQ(server.Host(), "127.0.0.1");
  EXPECT_EQ(server.Port(), port);
  // Already listening: true without binding again.
  EXPECT_TRUE(server.Start(QStringLiteral("127.0.0.1"), port + 1, error));
  EXPECT_EQ(server.Port(), port);
  EXPECT_EQ(testsupport::HttpExchange(port, HttpRequest("GET", "/api/v1/health")).Status, 200);

  server.Stop();
  EXPECT_FALSE(server.IsActive());
  EXPECT_FALSE(testsupport::HttpExchange(port, HttpRequest("GET", "/api/v1/health")).Received);
  server.Stop();

  ASSERT_TRUE(server.Start(QStringLiteral("127.0.0.1"), port, error)) << error.toStdString();
  EXPECT_EQ(testsupport::HttpExchange(port, HttpRequest("GET", "/api/v1/health")).Status, 200);
}

TEST_F(HttpServerTest, AnEleventhConnectionWaitsForAWorker) {
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  int permits = 0;
  server->AddRoute(QStringLiteral("/api/v1/test/slow"), [&](const TApiRequest&, TApiResponse& AResponse) {
    {
      std::unique_lock lock(mutex);
      ++inside;
      changed.notify_all();
      changed.wait(lock, [&] { return permits > 0; });
      --permits;
    }
    TVornakHttpServer::SendJson(AResponse, 200, TApiJson::object({{"ok", true}}));
  });
  std::vector<std::thread> held;
  std::atomic<int> heldDone{0};
  for (int i = 0; i < TVornakHttpServer::kMaxConnections; ++i)
    held.emplace_back([&] {
      if (Get("/api/v1/test/slow").Status == 200) ++heldDone;
    });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return inside == TVornakHttpServer::kMaxConnections; }));
  }
  std::atomic<int> eleventh{0};
  std::thread late([&] { eleventh = Get("/api/v1/health").Status; });
  // Every worker is held: the eleventh is not answered.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(eleventh, 0);
  {
    std::lock_guard lock(mutex);
    permits = 1;
    changed.notify_all();
  }
  late.join();
  EXPECT_EQ(eleventh, 200);
  // The released request's client may read its answer after the eleventh's;
  // the others stay held.
  EXPECT_TRUE(testsupport::PumpUntil([&] { return heldDone >= 1; }));
  EXPECT_EQ(heldDone, 1);
  {
    std::lock_guard lock(mutex);
    permits += TVornakHttpServer::kMaxConnections - 1;
    changed.notify_all();
  }
  for (std::thread& t : held) t.join();
  EXPECT_EQ(heldDone, TVornakHttpServer::kMaxConnections);
  EXPECT_EQ(inside, TVornakHttpServer::kMaxConnections);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
