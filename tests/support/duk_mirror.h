#pragma once
// The validator mirror for tests: an HTTPS server (cpp-httplib) on
// 127.0.0.1 with a certificate from the test CA, serving what the test
// puts under each path (the version index "/services/DUK/DUK.versions" and
// the package archives). A path can be held: its requests wait until the
// test releases it. Unknown paths answer 404.
//
// An answer may also be any scripted answer of the loopback test servers:
// one made as it goes, far longer than anything kept, or cut short.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace httplib {
class SSLServer;
}

namespace testsupport {

class TDukMirror {
 public:
  explicit TDukMirror(const TPemCertificate& ACertificate);
  ~TDukMirror();
  TDukMirror(const TDukMirror&) = delete;
  TDukMirror& operator=(const TDukMirror&) = delete;

  int Port() const { return FPort; }
  // "https://127.0.0.1:<port>"
  std::string BaseUrl() const;

  // GET APath answers AStatus with ABody.
  void Serve(const std::string& APath, std::string ABody, int AStatus = 200);
  // GET APath answers that.
  void Serve(const std::string& APath, TScriptedAnswer AAnswer);
  // GET APath answers 302 with that Location.
  void Redirect(const std::string& APath, const std::string& ALocation);
  // Requests for APath wait until Release(APath) (or the mirror stops).
  void Hold(const std::string& APath);
  void Release(const std::string& APath);
  // Waits until APath has been requested, at most 30 s.
  bool WaitForRequest(const std::string& APath);

  // The paths requested, in order.
  std::vector<std::string> Requests() const;

 private:
  TempDir FFiles;
  std::unique_ptr<httplib::SSLServer> FServer;
  std::thread FThread;
  int FPort = 0;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::map<std::string, TScriptedAnswer> FAnswers;
  std::set<std::string> FHeld;
  std::vector<std::string> FRequests;
  bool FStopping = false;
};

}  // namespace testsupport
