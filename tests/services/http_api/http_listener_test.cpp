// The listener under both HTTP interfaces, against clients that send slowly
// or too much: heads read apart from the route threads and under a
// deadline, bodies under a deadline, heads beyond the limit refused as soon
// as the limit is passed.
#include "tests/services/http_api/http_server_fixture.h"

#include "app/services/http_api/u_http_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace httptest;

// A size of /proc/self/status ("VmHWM", "VmRSS"), in KiB; -1 when absent.
long StatusKiB(const std::string& AField) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(AField + ":", 0) == 0) return std::stol(line.substr(AField.size() + 1));
  return -1;
}

// Makes the peak resident size (VmHWM) the current one.
bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

std::string Chunked(const std::string& ABody, std::size_t AChunk) {
  std::string text;
  for (std::size_t at = 0; at < ABody.size(); at += AChunk) {
    const std::string piece = ABody.substr(at, AChunk);
    std::ostringstream size;
    size << std::hex << piece.size();
    text += size.str() + "\r\n" + piece + "\r\n";
  }
  return text + "0\r\n\r\n";
}

class HttpListenerTest : public HttpServerFixture {
 protected:
  void SetUp() override {
    HttpServerFixture::SetUp();
    server->AddRoute(QStringLiteral("/api/v1/test/count"), [this](const TApiRequest& ARequest, TApiResponse& AResponse) {
      ++routeCalls;
      QByteArray body;
      if (ARequest.ReadBody(body) != TApiBodyRead::abrOk) {
        TVornakHttpServer::SendError(AResponse, 400, "REQUEST_BODY_ERROR", "Request body could not be read");
        return;
      }
      TVornakHttpServer::SendJson(AResponse, 200, TApiJson::object({{"ok", true}, {"size", body.size()}}));
    });
  }
  // The server again, with these deadlines for heads and bodies.
  void Restart(int AHeadMs, int ABodyMs) {
    server->Stop();
    server->SetRequestDeadlines(AHeadMs, ABodyMs);
    QString error;
    ASSERT_TRUE(server->Start(QStringLiteral("127.0.0.1"), port, error)) << error.toStdString();
  }

  std::atomic<int> routeCalls{0};
};

class HttpSlowClientsTest : public HttpListenerTest, public ::testing::WithParamInterface<int> {};

TEST_P(HttpSlowClientsTest, ClientsThatSendTheirHeadSlowlyNeverHoldTheRoutes) {
  SetReady(true);
  const int slow = GetParam();
  std::vector<std::unique_ptr<TRawClient>> clients;
  for (int i = 0; i < slow; ++i) {
    clients.push_back(std::make_unique<TRawClient>(port));
    ASSERT_TRUE(clients.back()->Connected);
    ASSERT_TRUE(clients.back()->Send("GET /api/v1/test/count HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  }
  // One more header byte from each, again and again, never the end of the
  // head: a reading that waits only between bytes would wait for ever.
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (auto& client : clients) client->Send("a");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  for (int i = 0; i < 6; ++i) {
    const THttpAnswer health = Get("/api/v1/health");
    EXPECT_EQ(health.Status, 200) << "health request " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  done = true;
  trickle.join();
  EXPECT_EQ(routeCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(TenAndFifty, HttpSlowClientsTest, ::testing::Values(10, 50));

// Procedures that wait take long turns: bodies still to come and waits
// together never hold the last route threads, a wait asked beyond them gets
// no turn, and a wait whose client has left ends and gives its turn back.
TEST_F(HttpListenerTest, WaitsTakeTurnsBesideBodiesAndEndOnceTheirClientLeaves) {
  SetReady(true);
  std::atomic<int> waiting{0};
  std::atomic<int> ended{0};
  std::atomic<bool> release{false};
  server->AddRoute(QStringLiteral("/api/v1/test/wait"), [&](const TApiRequest& ARequest, TApiResponse& AResponse) {
    const THttpListener::TLongTurn turn;
    if (!turn) {
      TVornakHttpServer::SendJson(AResponse, 200, TApiJson::object({{"waited", false}}));
      return;
    }
    ++waiting;
    while (!release && !ARequest.ClientGone()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --waiting;
    ++ended;
    TVornakHttpServer::SendJson(AResponse, 200, TApiJson::object({{"waited", true}}));
  });
  const int turns = TVornakHttpServer::kMaxConnections - THttpListener::kReservedRouteThreads;
  const int bodies = 3;
  const auto reaches = [](const std::atomic<int>& ACount, int AValue) {
    return testsupport::PumpUntil([&] { return ACount == AValue; }, 20000);
  };
  std::vector<std::unique_ptr<TRawClient>> slow;
  for (int i = 0; i < bodies; ++i) {
    slow.push_back(std::make_unique<TRawClient>(port));
    ASSERT_TRUE(slow.back()->Connected);
    ASSERT_TRUE(slow.back()->Send("POST /api/v1/test/count HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  "Transfer-Encoding: chunked\r\n\r\n3\r\nab"));
  }
  ASSERT_TRUE(reaches(routeCalls, bodies));
  const std::string wait = HttpRequest("GET", "/api/v1/test/wait");
  std::vector<std::unique_ptr<TRawClient>> waiters;
  for (int i = 0; i < turns - bodies; ++i) {
    waiters.push_back(std::make_unique<TRawClient>(port));
    ASSERT_TRUE(waiters.back()->Connected);
    ASSERT_TRUE(waiters.back()->Send(wait));
    ASSERT_TRUE(reaches(waiting, i + 1));
  }
  EXPECT_EQ(Send(wait).Body, R"({"waited":false})");
  EXPECT_EQ(Get("/api/v1/health").Status, 200);

  // Clients that leave, whether they close or only end their sending.
  for (std::size_t i = 0; i < waiters.size(); ++i) {
    if (i % 2 == 0)
      waiters[i].reset();
    else
      waiters[i]->EndSending();
  }
  ASSERT_TRUE(reaches(ended, turns - bodies));
  for (auto& client : waiters) {
    if (client) {
      EXPECT_EQ(BodyOf(client->ReadToEnd()), R"({"waited":true})");
    }
  }
  // Their turns are free again.
  TRawClient again(port);
  ASSERT_TRUE(again.Send(wait));
  ASSERT_TRUE(reaches(waiting, 1));
  release = true;
  EXPECT_EQ(BodyOf(again.ReadToEnd()), R"({"waited":true})");
  for (auto& client : slow) ASSERT_TRUE(client->Send("c\r\n0\r\n\r\n"));
  for (auto& client : slow) EXPECT_EQ(BodyOf(client->ReadToEnd()), R"({"ok":true,"size":3})");
}

TEST_F(HttpListenerTest, AHeadNotWholeByItsDeadlineIsClosedUnanswered) {
  Restart(1000, 30000);
  TRawClient client(port);
  ASSERT_TRUE(client.Connected);
  ASSERT_TRUE(client.Send("GET /api/v1/test/count HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done && client.Send("X-Slow: a\r\n")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  const std::string answer = client.ReadToEnd();
  done = true;
  trickle.join();
  EXPECT_TRUE(client.Closed);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(routeCalls, 0);
  EXPECT_EQ(Get("/api/v1/health").Status, 200);
}

TEST_F(HttpListenerTest, ABodyNotWholeByItsDeadlineIsAnsweredAndFreesTheRoute) {
  Restart(10000, 1000);
  struct TCase {
    const char* Name;
    const char* Path;
    const char* Framing;  // the header and the part of the body sent
    int Status;
    std::string Body;
    int RouteCalls;  // of the counting route, when it is the one asked
  };
  const std::vector<TCase> cases = {
      // A short body is read before the route, and answered by the listener.
      {"declared length", "/api/v1/print", "Content-Length: 100\r\n\r\n{\"a\":", 408,
       ErrorBody("REQUEST_BODY_ERROR", "Request body timed out"), 0},
      {"declared length", "/api/v1/test/count", "Content-Length: 100\r\n\r\n{\"a\":", 408,
       ErrorBody("REQUEST_BODY_ERROR", "Request body timed out"), 0},
      // A chunked body is read by the route, which answers.
      {"chunked", "/api/v1/print", "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":", 408,
       ErrorBody("REQUEST_BODY_ERROR", "Request body timed out"), 0},
      {"chunked", "/api/v1/test/count", "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":", 400,
       ErrorBody("REQUEST_BODY_ERROR", "Request body could not be read"), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Path);
    routeCalls = 0;
    TRawClient client(port);
    ASSERT_TRUE(client.Connected);
    ASSERT_TRUE(client.Send(std::string("POST ") + c.Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.Framing));
    const std::string answer = client.ReadToEnd();
    EXPECT_EQ(StatusOf(answer), c.Status);
    EXPECT_EQ(BodyOf(answer), c.Body);
    EXPECT_EQ(routeCalls, c.RouteCalls);
  }
  // A whole body in time is read.
  const THttpAnswer whole = Post("/api/v1/test/count", "{\"a\":1}");
  EXPECT_EQ(whole.Body, R"({"ok":true,"size":7})");
}

TEST_F(HttpListenerTest, AHeadBeyondTheLimitGets431BeforeItIsAllSent) {
  // A megabyte of header lines, sent a piece at a time.
  std::string block = "GET /api/v1/test/count HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; block.size() < 1048576; ++i) block += "X-Fill-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
  block += "\r\n";
  TRawClient client(port);
  ASSERT_TRUE(client.Connected);
  constexpr std::size_t kPiece = 16384;
  std::size_t sent = 0;
  bool answered = false;
  while (sent < block.size() && !answered) {
    const std::size_t piece = std::min(kPiece, block.size() - sent);
    if (!client.Send(block.substr(sent, piece))) break;
    sent += piece;
    // Past twice the limit the answer must come without more bytes.
    answered = client.Readable(sent > 2 * THttpListener::kMaxHeadBytes ? 10000 : 0);
  }
  EXPECT_TRUE(answered);
  EXPECT_LT(sent, block.size());
  const std::string answer = client.ReadToEnd();
  EXPECT_EQ(StatusOf(answer), 431);
  EXPECT_EQ(BodyOf(answer), ErrorBody("REQUEST_HEADER_TOO_LARGE", "Request line and headers too large"));
  EXPECT_NE(answer.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos);
  EXPECT_EQ(routeCalls, 0);
  EXPECT_EQ(Get("/api/v1/health").Status, 200);
}

TEST_F(HttpListenerTest, AHeadJustWithinTheLimitIsServed) {
  // Header lines of a thousand bytes (the parser takes lines up to 8 KiB).
  std::string head = "GET /api/v1/test/count HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  while (head.size() + 1000 + 2 < static_cast<std::size_t>(THttpListener::kMaxHeadBytes))
    head += "X-Fill: " + std::string(990, 'a') + "\r\n";
  const std::size_t room = THttpListener::kMaxHeadBytes - head.size() - 12;
  head += "X-Last: " + std::string(room, 'a') + "\r\n\r\n";
  ASSERT_EQ(head.size(), static_cast<std::size_t>(THttpListener::kMaxHeadBytes));
  EXPECT_EQ(Send(head).Status, 200);
  head.insert(head.size() - 4, "a");
  EXPECT_EQ(Send(head).Status, 431);
  EXPECT_EQ(routeCalls, 1);
}

// A chunked body whose chunk-size line, chunk extension or trailer line
// never ends: reading stops at the body's bound and the request is
// answered 413, and the peak memory of the process stays within a few MiB
// however much the client sends.
TEST_F(HttpListenerTest, AChunkedBodyThatNeverEndsIsCutAtTheBodyBound) {
  Restart(10000, 5000);
  struct TCase {
    const char* Name;
    std::string Start;
    char Fill;
  };
  const std::vector<TCase> cases = {
      {"chunk-size line", "", '1'},
      {"chunk extension", "5;", 'a'},
      {"trailer line", "5\r\nabcde\r\n0\r\nX-Trailer: ", 'a'},
  };
  const std::string block(65536, 'x');
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(ResetPeakMemory());
    const long before = StatusKiB("VmHWM");
    ASSERT_GT(before, 0);
    TRawClient client(port);
    ASSERT_TRUE(client.Connected);
    ASSERT_TRUE(client.Send("POST /api/v1/print HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n" + c.Start));
    const std::string fill(block.size(), c.Fill);
    std::size_t sent = 0;
    while (sent < 48u * 1048576 && client.Send(fill)) sent += fill.size();
    const std::string answer = client.ReadToEnd(10000);
    const long grown = StatusKiB("VmHWM") - before;
    EXPECT_LT(sent, 8u * 1048576) << "the listener read on";
    EXPECT_LT(grown, 8 * 1024) << "peak grew by " << grown << " KiB";
    EXPECT_EQ(StatusOf(answer), 413) << answer.substr(0, 200);
    EXPECT_EQ(BodyOf(answer), ErrorBody("REQUEST_BODY_ERROR", "Request body too large"));
  }
  // A body of the largest size in small chunks is read whole.
  const std::string json = "{\"a\":\"" + std::string(TVornakHttpServer::kMaxBodyBytes - 8, 'b') + "\"}";
  ASSERT_EQ(json.size(), static_cast<std::size_t>(TVornakHttpServer::kMaxBodyBytes));
  const THttpAnswer whole = Send("POST /api/v1/test/count HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                 Chunked(json, 1024));
  EXPECT_EQ(whole.Body, R"({"ok":true,"size":1048576})");
  // One byte more is too large.
  const THttpAnswer over = Send("POST /api/v1/print HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                Chunked(json + " ", 1024));
  EXPECT_EQ(over.Status, 413);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
