// The listener against bodies that come too slowly, with short bounds: a
// body that stalls between bytes, or trickles under the lowest rate once the
// grace has passed, is cut and answered 408, and the route thread is free
// again; a body that comes at once, or fast enough, is read whole. A short
// body declared by its length is read before any route thread is taken;
// bodies read on the route threads never take the last of them.
#include "tests/services/http_api/http_server_fixture.h"

#include "app/services/http_api/u_http_listener.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using httptest::BodyOf;
using httptest::StatusOf;
using httptest::TRawClient;
using testsupport::HttpExchange;
using testsupport::HttpRequest;
using testsupport::THttpAnswer;

std::string ChunkOf(const std::string& ABytes) {
  std::ostringstream size;
  size << std::hex << ABytes.size();
  return size.str() + "\r\n" + ABytes + "\r\n";
}

// The head of a POST with that framing header.
std::string Head(const std::string& AFraming) {
  return "POST /pay HTTP/1.1\r\nHost: 127.0.0.1\r\n" + AFraming + "\r\n\r\n";
}

// Bounds that never cut anything in a case's time unless a case sets them.
THttpListener::TOptions Patient() {
  THttpListener::TOptions options;
  options.ThreadName = "PaceTest";
  options.BodyTimeoutMs = 120000;
  options.BodyGapMs = 120000;
  options.BodyGraceMs = 120000;
  options.MinBodyBytesPerSecond = 0;
  return options;
}

// A listener whose procedure answers a POST with the size of its body (200)
// or how reading it ended (408 timed out, 400 otherwise), and anything else
// with 200 "ok"; refusals carry their message.
class HttpBodyPaceTest : public ::testing::Test {
 protected:
  void Start(const THttpListener::TOptions& AOptions) {
    listener = std::make_unique<THttpListener>(
        AOptions,
        [this](const TApiRequest& ARequest, TApiResponse& AResponse) {
          ++calls;
          if (ARequest.Method() != "POST") {
            AResponse.Body = "ok";
            return;
          }
          QByteArray body;
          const TApiBodyRead outcome = ARequest.ReadBody(body);
          if (outcome == TApiBodyRead::abrOk) {
            AResponse.Body = "size " + QByteArray::number(body.size());
            if (body.size() > 0) AResponse.SetHeader("X-Last", body.right(1));
          } else {
            AResponse.Status = outcome == TApiBodyRead::abrTimedOut ? 408 : 400;
            AResponse.Body = "unread";
          }
        },
        [](const QString& AMessage, TApiResponse& AResponse) {
          AResponse.Status = 500;
          AResponse.Body = AMessage.toUtf8();
        },
        [](int AStatus, const QString& AMessage, TApiResponse& AResponse) {
          AResponse.Status = AStatus;
          AResponse.Body = AMessage.toUtf8();
        });
    port = testsupport::FreeLoopbackPort();
    QString reason;
    ASSERT_TRUE(listener->Start(QStringLiteral("127.0.0.1"), port, reason)) << reason.toStdString();
  }
  void TearDown() override { listener.reset(); }

  std::unique_ptr<THttpListener> listener;
  std::uint16_t port = 0;
  std::atomic<int> calls{0};
};

// How a body is framed: by its length (read before the route when short),
// or in chunks, or long (both read on the route thread).
struct TFraming {
  const char* Name;
  std::string Header;
  std::string First;    // the part sent with the head
  std::string Trickle;  // one more byte of the body, framed
  bool OnTheRoute;      // whether the procedure sees the request
};

const std::vector<TFraming>& SlowBodies() {
  static const std::vector<TFraming> cases = {
      {"declared length", "Content-Length: 1000", "abc", "b", false},
      {"chunked", "Transfer-Encoding: chunked", ChunkOf("abc"), ChunkOf("b"), true},
      {"declared length beyond the early read", "Content-Length: 200000", std::string(1000, 'a'), "b", true},
  };
  return cases;
}

// Sends a head and the first part of its body, then, with ATrickle, one
// more byte of the body every 50 ms (never a pause near a case's gap, and
// with its framing far below its lowest rate); the answer, which must be
// the cut's.
void ExpectCut(TRawClient& AClient, const TFraming& AFraming, bool ATrickle) {
  ASSERT_TRUE(AClient.Connected);
  ASSERT_TRUE(AClient.Send(Head(AFraming.Header) + AFraming.First));
  std::atomic<bool> answered{false};
  std::thread trickle([&] {
    for (int i = 0; i < 400 && ATrickle && !answered && AClient.Send(AFraming.Trickle); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  const bool readable = AClient.Readable(20000);
  answered = true;
  trickle.join();
  ASSERT_TRUE(readable);
  const std::string answer = AClient.ReadToEnd(5000);
  EXPECT_EQ(StatusOf(answer), 408) << answer;
  EXPECT_EQ(BodyOf(answer), AFraming.OnTheRoute ? "unread" : "Request body timed out");
}

TEST_F(HttpBodyPaceTest, ABodyThatStallsBetweenBytesIsCutAndItsThreadFreed) {
  THttpListener::TOptions options = Patient();
  options.Workers = 1;
  options.BodyGapMs = 300;
  Start(options);
  for (const TFraming& framing : SlowBodies()) {
    SCOPED_TRACE(framing.Name);
    const int before = calls;
    TRawClient client(port);
    // Nothing more: cut by the pause, long before the body's deadline.
    ExpectCut(client, framing, false);
    EXPECT_TRUE(client.Closed);
    EXPECT_EQ(calls - before, framing.OnTheRoute ? 1 : 0);
    // The client may go on sending for a while: the connection is not reset
    // under it (a reset may cost a client the answer it has not read yet).
    EXPECT_TRUE(client.Send("more"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(client.WasReset());
    // The only route thread serves again while that client still holds its
    // connection.
    EXPECT_EQ(HttpExchange(port, HttpRequest("GET", "/health"), 20000).Body, "ok");
  }
}

TEST_F(HttpBodyPaceTest, ABodyTricklingUnderTheLowestRateIsCutOnceTheGraceHasPassed) {
  THttpListener::TOptions options = Patient();
  options.Workers = 1;
  options.BodyGapMs = 5000;
  options.BodyGraceMs = 500;
  options.MinBodyBytesPerSecond = 1000;
  Start(options);
  for (const TFraming& framing : SlowBodies()) {
    SCOPED_TRACE(framing.Name);
    TRawClient client(port);
    ExpectCut(client, framing, true);
    EXPECT_EQ(HttpExchange(port, HttpRequest("GET", "/health"), 20000).Body, "ok");
  }
}

TEST_F(HttpBodyPaceTest, BodiesThatComeFastEnoughAreReadWhole) {
  THttpListener::TOptions options = Patient();
  options.BodyGapMs = 1000;
  options.BodyGraceMs = 2000;
  // Far above anything sent in pieces below: a body whole within the grace
  // is never measured.
  options.MinBodyBytesPerSecond = 100000000;
  Start(options);
  struct TCase {
    const char* Name;
    std::string Framing;
    std::vector<std::string> Pieces;  // sent 100 ms apart
    std::string Expected;
  };
  const std::string early(THttpListener::kMaxEarlyBodyBytes, 'e');
  const std::string late(300000, 'l');
  const std::vector<TCase> cases = {
      {"the longest early body at once", "Content-Length: " + std::to_string(early.size()), {early},
       "size " + std::to_string(early.size())},
      {"a long body at once", "Content-Length: " + std::to_string(late.size()), {late},
       "size " + std::to_string(late.size())},
      {"chunks at once", "Transfer-Encoding: chunked", {ChunkOf("abc") + ChunkOf("de") + "0\r\n\r\n"}, "size 5"},
      {"a short body in pieces", "Content-Length: 9", {"abc", "def", "ghi"}, "size 9"},
      {"chunks in pieces", "Transfer-Encoding: chunked", {ChunkOf("abc"), ChunkOf("def"), "0\r\n\r\n"}, "size 6"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRawClient client(port);
    ASSERT_TRUE(client.Connected);
    ASSERT_TRUE(client.Send(Head(c.Framing)));
    for (const std::string& piece : c.Pieces) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_TRUE(client.Send(piece));
    }
    const std::string answer = client.ReadToEnd(20000);
    EXPECT_EQ(StatusOf(answer), 200) << answer.substr(0, 200);
    EXPECT_EQ(BodyOf(answer), c.Expected);
  }
  EXPECT_EQ(calls, static_cast<int>(cases.size()));
}

// A client that ends its part before its body is whole gets the answer
// any body that ends early gets.
TEST_F(HttpBodyPaceTest, ABodyTheClientEndsShortIsAnswered) {
  Start(Patient());
  for (const TFraming& framing : SlowBodies()) {
    SCOPED_TRACE(framing.Name);
    TRawClient client(port);
    ASSERT_TRUE(client.Connected);
    ASSERT_TRUE(client.Send(Head(framing.Header) + framing.First));
    client.EndSending();
    const std::string answer = client.ReadToEnd(20000);
    EXPECT_EQ(StatusOf(answer), 400) << answer;
    EXPECT_EQ(BodyOf(answer), "unread");
  }
  EXPECT_EQ(calls, static_cast<int>(SlowBodies().size()));
}

// Clients that send a whole head and then a byte of a short body now and
// then: no route thread is taken until a body is whole, and requests
// without a body or with a whole one are served meanwhile.
TEST_F(HttpBodyPaceTest, SlowShortBodiesTakeNoRouteThread) {
  THttpListener::TOptions options = Patient();
  options.Workers = 2;
  Start(options);
  std::vector<std::unique_ptr<TRawClient>> slow;
  for (int i = 0; i < 10; ++i) {
    slow.push_back(std::make_unique<TRawClient>(port));
    ASSERT_TRUE(slow.back()->Connected);
    ASSERT_TRUE(slow.back()->Send(Head("Content-Length: 5") + "a"));
  }
  // Head and body in two writes, as many clients send them.
  TRawClient split(port);
  ASSERT_TRUE(split.Connected);
  ASSERT_TRUE(split.Send(Head("Content-Length: 5")));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(split.Send("abcde"));
  EXPECT_EQ(BodyOf(split.ReadToEnd(20000)), "size 5");
  EXPECT_EQ(HttpExchange(port, HttpRequest("GET", "/health"), 20000).Body, "ok");
  EXPECT_EQ(HttpExchange(port, HttpRequest("POST", "/pay", {}, "12345"), 20000).Body, "size 5");
  EXPECT_EQ(calls, 3);
  // The slow bodies, once whole, are served in turn.
  for (auto& client : slow) ASSERT_TRUE(client->Send("bcde"));
  for (auto& client : slow) EXPECT_EQ(BodyOf(client->ReadToEnd(20000)), "size 5");
  EXPECT_EQ(calls, 13);
}

// Chunked bodies that stall hold the route threads that read them, but
// never the last ones: a request without a body, and one whose short body
// came whole, are served beside them.
TEST_F(HttpBodyPaceTest, BodiesReadOnTheRouteLeaveThreadsForTheRest) {
  Start(Patient());
  std::vector<std::unique_ptr<TRawClient>> slow;
  for (int i = 0; i < TVornakHttpServer::kMaxConnections; ++i) {
    slow.push_back(std::make_unique<TRawClient>(port));
    ASSERT_TRUE(slow.back()->Connected);
    ASSERT_TRUE(slow.back()->Send(Head("Transfer-Encoding: chunked") + "3\r\nab"));
  }
  const int readers = TVornakHttpServer::kMaxConnections - THttpListener::kReservedRouteThreads;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (calls < readers && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(calls, readers);
  EXPECT_EQ(HttpExchange(port, HttpRequest("GET", "/health"), 20000).Body, "ok");
  EXPECT_EQ(HttpExchange(port, HttpRequest("POST", "/pay", {}, "12345"), 20000).Body, "size 5");
  // The two stalled bodies beyond the readers wait for them.
  EXPECT_EQ(calls, readers + 2);
  // The stalled bodies end and are read, each in its turn.
  for (auto& client : slow) ASSERT_TRUE(client->Send("c\r\n0\r\n\r\n"));
  for (auto& client : slow) EXPECT_EQ(BodyOf(client->ReadToEnd(20000)), "size 3");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
