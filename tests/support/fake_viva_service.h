#pragma once
// A fake Viva Wallet cloud service on 127.0.0.1 over HTTPS, for the card
// tests: the token endpoint ("/connect/token"), the sale
// ("/ecr/isv/v1/transactions:sale"), the session poll and the session
// abort ("/ecr/isv/v1/sessions/<id>", GET and DELETE). Each route plays a
// list of scripted answers in order, the last one repeating: a status and
// a body, a connection dropped without an answer, or an answer held back
// until the client gives up. Session answers can change once an abort came.
// Bodies may hold "{sessionId}", replaced by the id of the session asked
// for (or of the last sale). Every request is recorded: method, target,
// headers and body.
//
// Each connection is served on a thread of its own and answered with
// "Connection: close".
#include "tests/support/test_certificates.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct TFakeHttpAnswer {
  enum class TAction { Answer, Drop, Hold };
  TAction Action = TAction::Answer;
  int Status = 200;
  std::string Body;

  static TFakeHttpAnswer Json(int AStatus, std::string ABody = std::string()) {
    return {TAction::Answer, AStatus, std::move(ABody)};
  }
  // The connection closes without an answer.
  static TFakeHttpAnswer Dropped() { return {TAction::Drop, 0, {}}; }
  // No answer until the client closes the connection.
  static TFakeHttpAnswer Held() { return {TAction::Hold, 0, {}}; }
};

struct TFakeHttpRequest {
  std::string Method;
  std::string Target;  // the path with its query, as sent
  std::map<std::string, std::string> Headers;  // names in lower case
  std::string Body;

  // The header's value; empty when it was not sent.
  std::string Header(const std::string& ALowerName) const {
    const auto it = Headers.find(ALowerName);
    return it == Headers.end() ? std::string() : it->second;
  }
};

enum class TVivaRoute { Token, Sale, Session, Abort, Unknown };

class TFakeVivaService {
 public:
  // Serves with a certificate for 127.0.0.1 and localhost signed by ACa.
  explicit TFakeVivaService(const TTestCertificateAuthority& ACa);
  // Serves with the given certificate.
  explicit TFakeVivaService(const TPemCertificate& ACertificate);
  ~TFakeVivaService();
  TFakeVivaService(const TFakeVivaService&) = delete;
  TFakeVivaService& operator=(const TFakeVivaService&) = delete;

  std::uint16_t Port() const { return FPort; }
  // "https://127.0.0.1:<port>".
  std::string Url() const;

  // The answers of a route, in order; the last one repeats. By default the
  // token is "tok-1", the sale is accepted with 200, the session is
  // approved and the abort answered 200.
  void SetAnswers(TVivaRoute ARoute, std::vector<TFakeHttpAnswer> AAnswers);
  // The session answers once an abort has come.
  void SetSessionAnswersAfterAbort(std::vector<TFakeHttpAnswer> AAnswers);

  std::vector<TFakeHttpRequest> Requests() const;
  std::vector<TFakeHttpRequest> Requests(TVivaRoute ARoute) const;
  // The sessionId of the last sale body; empty before one.
  std::string SessionId() const;

  static TVivaRoute RouteOf(const TFakeHttpRequest& ARequest);
  // An approved session answer for the id: success true, card, codes.
  static std::string ApprovedSession(const std::string& ASessionId = "{sessionId}");

 private:
  void Start(const TPemCertificate& ACertificate);
  void Run();
  void Serve(int AFd);
  TFakeHttpAnswer Pick(const TFakeHttpRequest& ARequest, std::string& ASessionId);

  void* FSslContext = nullptr;
  int FListenFd = -1;
  int FStopPipe[2] = {-1, -1};
  std::uint16_t FPort = 0;
  std::thread FAcceptor;

  mutable std::mutex FLock;
  std::vector<std::thread> FWorkers;
  std::set<int> FOpenFds;
  std::map<TVivaRoute, std::vector<TFakeHttpAnswer>> FAnswers;
  std::map<TVivaRoute, std::size_t> FPlayed;
  std::vector<TFakeHttpAnswer> FAfterAbort;
  std::size_t FPlayedAfterAbort = 0;
  std::vector<TFakeHttpRequest> FRequests;
  std::string FSessionId;
};

}  // namespace testsupport
