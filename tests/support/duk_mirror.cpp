#include "tests/support/duk_mirror.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace testsupport {

TDukMirror::TDukMirror(const TPemCertificate& ACertificate) {
  WriteFileBytes(FFiles / "cert.pem", ACertificate.CertPem);
  WriteFileBytes(FFiles / "key.pem", ACertificate.KeyPem);
  FServer = std::make_unique<httplib::SSLServer>((FFiles / "cert.pem").c_str(),
                                                  (FFiles / "key.pem").c_str());
  if (!FServer->is_valid()) throw std::runtime_error("the test mirror has no usable certificate");
  FServer->Get(".*", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
    std::unique_lock lock(FMutex);
    FRequests.push_back(ARequest.path);
    FChanged.notify_all();
    FChanged.wait(lock, [&] { return FStopping || FHeld.count(ARequest.path) == 0; });
    const auto it = FAnswers.find(ARequest.path);
    WriteScriptedAnswer(it != FAnswers.end() ? it->second : TScriptedAnswer(404, "not here", "text/plain"),
                        AResponse);
  });
  FPort = FServer->bind_to_any_port("127.0.0.1");
  if (FPort <= 0) throw std::runtime_error("the test mirror cannot listen");
  FThread = std::thread([this] { FServer->listen_after_bind(); });
}

TDukMirror::~TDukMirror() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
    FChanged.notify_all();
  }
  FServer->stop();
  if (FThread.joinable()) FThread.join();
}

std::string TDukMirror::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(FPort); }

void TDukMirror::Serve(const std::string& APath, std::string ABody, int AStatus) {
  Serve(APath, TScriptedAnswer(AStatus, std::move(ABody), "application/octet-stream"));
}

void TDukMirror::Serve(const std::string& APath, TScriptedAnswer AAnswer) {
  std::lock_guard lock(FMutex);
  FAnswers[APath] = std::move(AAnswer);
}

void TDukMirror::Redirect(const std::string& APath, const std::string& ALocation) {
  Serve(APath, TScriptedAnswer(302, std::string(), "application/octet-stream", {{"Location", ALocation}}));
}

void TDukMirror::Hold(const std::string& APath) {
  std::lock_guard lock(FMutex);
  FHeld.insert(APath);
}

void TDukMirror::Release(const std::string& APath) {
  std::lock_guard lock(FMutex);
  FHeld.erase(APath);
  FChanged.notify_all();
}

bool TDukMirror::WaitForRequest(const std::string& APath) {
  std::unique_lock lock(FMutex);
  return FChanged.wait_for(lock, std::chrono::seconds(30), [&] {
    for (const std::string& path : FRequests)
      if (path == APath) return true;
    return false;
  });
}

std::vector<std::string> TDukMirror::Requests() const {
  std::lock_guard lock(FMutex);
  return FRequests;
}

}  // namespace testsupport
