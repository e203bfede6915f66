#pragma once
// A fake of the maker's online service on 127.0.0.1, plain HTTP like the
// test server the program reaches while "online_testing.txt" exists.
//
// Every request is recorded and its four signature headers are checked the
// way the service does, with OpenSSL rather than the program's helpers:
// "x-timestamp" within 300 s of the fake's clock, "x-nonce" 32 and
// "x-body-hash" 64 upper-case hexadecimal digits, the body hash equal to the
// SHA-256 of the signed body (the JSON body, or the "x-body" field of an
// upload), and "x-verification" the Base64 HMAC-SHA256, keyed with the
// fake's key, of "timestamp|nonce|METHOD|path|hash" (the path without its
// leading "/"). A request that fails the check is answered 401 with
// {"ok":false,"error":"Invalid signature: <why>"}.
//
// Answers per path: the scripted answers first, one per request in order,
// then the path's standing answer; a path without either gets 404. Uploads
// ("/api/v1/uploadDocument") are parsed (the fields "serial_number",
// "best_effort", "x-body" and the file part "documents"), kept, and
// answered per file name: the answers scripted for that file first, then
// the standing upload answer ({"ok":true} unless set).
//
// A held path keeps each of its requests waiting, after it was recorded,
// until the path is released (or the fake goes away): a request in flight
// for as long as a test needs, without timing.
#include "tests/support/http_test_server.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct TOnlineRequest {
  TRecordedRequest Raw;
  std::string Path;
  // The text whose hash was signed.
  std::string SignedBody;
  // Empty when the signature holds; otherwise why not.
  std::string SignatureProblem;
  bool SignatureOk() const { return SignatureProblem.empty(); }
};

struct TOnlineUpload {
  std::string SerialNumber;
  std::string BestEffort;
  std::string XBody;
  bool HasFile = false;
  std::string FileName;
  std::string FileContentType;
  std::string FileContent;
  // The other parts' names, in order.
  std::vector<std::string> PartNames;
};

class TFakeOnlineService {
 public:
  static constexpr const char* kUploadPath = "/api/v1/uploadDocument";
  static constexpr std::int64_t kMaxSkewSeconds = 300;

  explicit TFakeOnlineService(std::string AKey);
  // Releases every held request first.
  ~TFakeOnlineService();
  TFakeOnlineService(const TFakeOnlineService&) = delete;
  TFakeOnlineService& operator=(const TFakeOnlineService&) = delete;

  std::string BaseUrl() const { return server_.BaseUrl(); }
  // Seconds since 1970 for the timestamp check; unset: the real clock.
  void SetClock(std::function<std::int64_t()> AClock);

  void Script(const std::string& APath, TScriptedAnswer AAnswer);
  void SetAnswer(const std::string& APath, TScriptedAnswer AAnswer);
  // The path's standing answer chosen per request (after the scripted ones).
  void SetHandler(const std::string& APath,
                  std::function<TScriptedAnswer(const TOnlineRequest&)> AHandler);
  void ScriptUpload(const std::string& AFileName, TScriptedAnswer AAnswer);
  void SetUploadAnswer(TScriptedAnswer AAnswer);
  // Runs for every upload that passed the signature check, before its
  // answer is chosen (the test looks at the disk at that moment).
  void OnUpload(std::function<void(const TOnlineUpload&)> AHook);

  void Hold(const std::string& APath);
  void Release(const std::string& APath);
  // Requests of the path waiting now.
  size_t Waiting(const std::string& APath) const;

  std::vector<TOnlineRequest> Requests() const;
  std::vector<TOnlineRequest> Requests(const std::string& APath) const;
  size_t Count(const std::string& APath) const;
  std::vector<TOnlineUpload> Uploads() const;

  // The service's side of the signature, for tests that build their own.
  static std::string Signature(const std::string& AKey, const std::string& ACanonical);
  static std::string BodyHash(const std::string& ABody);

 private:
  TScriptedAnswer Answer(const TRecordedRequest& ARequest);
  std::string CheckSignature(const TRecordedRequest& ARequest, const std::string& ASignedBody) const;

  std::string key_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::function<std::int64_t()> clock_;
  std::map<std::string, std::deque<TScriptedAnswer>> scripted_;
  std::map<std::string, TScriptedAnswer> standing_;
  std::map<std::string, std::function<TScriptedAnswer(const TOnlineRequest&)>> handlers_;
  std::map<std::string, std::deque<TScriptedAnswer>> scriptedUploads_;
  TScriptedAnswer uploadAnswer_{200, "{\"ok\":true}"};
  std::function<void(const TOnlineUpload&)> onUpload_;
  std::set<std::string> held_;
  std::map<std::string, size_t> waiting_;
  bool closing_ = false;
  std::vector<TOnlineRequest> requests_;
  std::vector<TOnlineUpload> uploads_;
  // Last: it stops (and waits for its handlers) before the rest goes.
  THttpTestServer server_;
};

}  // namespace testsupport
