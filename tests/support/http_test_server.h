#pragma once
// Loopback HTTP and HTTPS servers for the request tests.
//
// THttpTestServer (cpp-httplib on 127.0.0.1, a port of its own) answers
// each request as the test scripts it and records what it received: method,
// path, headers, body, and the parts of a multipart form in the order they
// came. TRawHttpCapture keeps the exact bytes of each request (header order,
// part headers) and answers every request with one fixed answer.
#include "tests/support/test_certificates.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Response;
}

namespace testsupport {

struct TRecordedPart {
  std::string Name;
  std::string FileName;
  std::string ContentType;
  std::string Content;
};

struct TRecordedRequest {
  std::string Method;
  std::string Path;   // without the query
  std::string Query;  // after "?", as sent
  // Header names in lower case; a name sent twice has two entries.
  std::multimap<std::string, std::string> Headers;
  std::string Body;                  // empty for a multipart form
  std::vector<TRecordedPart> Parts;  // a multipart form, in order
  bool Tls = false;

  // The first value of the header (any letter case), empty when missing.
  std::string Header(const std::string& AName) const;
  size_t HeaderCount(const std::string& AName) const;
  // The form fields of an url-encoded body, decoded, in order.
  std::vector<std::pair<std::string, std::string>> FormFields() const;
};

struct TScriptedAnswer {
  TScriptedAnswer() = default;
  TScriptedAnswer(int AStatus, std::string ABody, std::string AContentType = "application/json",
                  std::vector<std::pair<std::string, std::string>> AHeaders = {},
                  bool AChunked = false)
      : Status(AStatus),
        Body(std::move(ABody)),
        ContentType(std::move(AContentType)),
        Headers(std::move(AHeaders)),
        Chunked(AChunked) {}

  int Status = 200;
  std::string Body;
  std::string ContentType = "application/json";
  std::vector<std::pair<std::string, std::string>> Headers;
  // Sent in chunks without a length (a size the client cannot know).
  bool Chunked = false;
  // Above 0: the whole Body's length is announced, but the connection is
  // dropped after this many bytes of it (a download cut short).
  size_t CutAfter = 0;
  // Above 0: instead of Body, this many bytes of StreamFill, made as they
  // go (the server never holds the whole answer), in pieces of StreamPiece
  // bytes with a pause of StreamPauseMs before each (a service that drips
  // a few bytes now and then); the length is announced unless Chunked. The
  // answer ends early when the client has gone.
  size_t StreamBytes = 0;
  char StreamFill = 'x';
  size_t StreamPiece = 65536;
  int StreamPauseMs = 0;
};

// An answer of ABytes bytes made as it goes (see StreamBytes).
TScriptedAnswer StreamedAnswer(size_t ABytes, bool AChunked = false, size_t APiece = 65536,
                               int APauseMs = 0);

// Puts the answer into a cpp-httplib response (servers of other tests
// answer with scripted answers too).
void WriteScriptedAnswer(const TScriptedAnswer& AAnswer, httplib::Response& AResponse);

class THttpTestServer {
 public:
  using THandler = std::function<TScriptedAnswer(const TRecordedRequest&)>;
  enum class TTls { Off, Any, Only13 };

  // Plain HTTP.
  THttpTestServer();
  // HTTPS with that certificate (TLS 1.2 or 1.3, or only 1.3).
  THttpTestServer(const TPemCertificate& ACertificate, TTls AVersions = TTls::Any);
  ~THttpTestServer();
  THttpTestServer(const THttpTestServer&) = delete;
  THttpTestServer& operator=(const THttpTestServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string BaseUrl() const;

  // Answers requests of that method to that path (without query); the last
  // registration wins. Anything else gets 404 with the body "no route".
  void On(const std::string& AMethod, const std::string& APath, THandler AHandler);
  // A fixed answer.
  void On(const std::string& AMethod, const std::string& APath, TScriptedAnswer AAnswer);
  // Answers every request that no route takes (instead of 404 "no route").
  void OnOther(THandler AHandler);

  std::vector<TRecordedRequest> Requests() const;
  size_t RequestCount() const;

 private:
  void Install();
  void Answer(const TRecordedRequest& ARequest, void* AResponse);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, THandler> routes_;
  THandler other_;
  std::vector<TRecordedRequest> requests_;
};

class TRawHttpCapture {
 public:
  TRawHttpCapture();
  ~TRawHttpCapture();
  TRawHttpCapture(const TRawHttpCapture&) = delete;
  TRawHttpCapture& operator=(const TRawHttpCapture&) = delete;

  int Port() const { return port_; }
  std::string BaseUrl() const;
  // Each request as received: header block, blank line, body (a body with a
  // Content-Length only).
  std::vector<std::string> Requests() const;

 private:
  void Serve();

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// The header lines of a raw request, in order, without the request line.
std::vector<std::string> RawHeaderLines(const std::string& ARequest);

}  // namespace testsupport
