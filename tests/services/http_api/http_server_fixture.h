#pragma once
// The world of a local-HTTP-API case: the server listening on a free
// loopback port, its settings in a map the case fills, a log sink that
// records each line with the thread it ran on, and the raw client.
#include "app/foundation/descriptor_limit.h"
#include "app/services/http_api/u_vornak_http_server.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/http_loopback_client.h"
#include "tests/support/qt_test_application.h"

#include <gtest/gtest.h>

#include <QString>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httptest {

using testsupport::HttpExchange;
using testsupport::HttpRequest;
using testsupport::THttpAnswer;

struct TLogLine {
  QString Text;
  TLogLevel Level;
  QString Attachment;
  bool OnMainThread;
};

class TRecordingLog {
 public:
  void Add(const QString& AText, TLogLevel ALevel, const QString& AAttachment) {
    std::lock_guard lock(FMutex);
    FLines.push_back({AText, ALevel, AAttachment, IsMainThreadNow()});
  }
  std::vector<TLogLine> Lines() const {
    std::lock_guard lock(FMutex);
    return FLines;
  }
  std::size_t Count() const {
    std::lock_guard lock(FMutex);
    return FLines.size();
  }

 private:
  static bool IsMainThreadNow() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
  }
  mutable std::mutex FMutex;
  std::vector<TLogLine> FLines;
};

class TSettingsMap {
 public:
  void Set(const QString& AKey, const QString& AValue) {
    std::lock_guard lock(FMutex);
    FValues[AKey] = AValue;
  }
  QString Get(const QString& AKey) const {
    std::lock_guard lock(FMutex);
    const auto found = FValues.find(AKey);
    return found == FValues.end() ? QString() : found->second;
  }

 private:
  mutable std::mutex FMutex;
  std::map<QString, QString> FValues;
};

// A raw client connection to 127.0.0.1.
class TRawClient {
 public:
  explicit TRawClient(std::uint16_t APort) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(APort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Connected = ::connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TRawClient() { ::close(FFd); }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  bool Send(const std::string& ABytes) {
    std::size_t offset = 0;
    while (offset < ABytes.size()) {
      const ssize_t sent = ::send(FFd, ABytes.data() + offset, ABytes.size() - offset, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      offset += static_cast<std::size_t>(sent);
    }
    return true;
  }
  // Whether something (bytes or the end) can be read within ATimeoutMs.
  bool Readable(int ATimeoutMs) {
    pollfd entry{FFd, POLLIN, 0};
    return ::poll(&entry, 1, ATimeoutMs) > 0;
  }
  // Everything until the server closes, or ATimeoutMs without a byte.
  std::string ReadToEnd(int ATimeoutMs = 15000) {
    std::string text;
    char chunk[4096];
    while (Readable(ATimeoutMs)) {
      const ssize_t got = ::recv(FFd, chunk, sizeof chunk, 0);
      if (got <= 0) {
        Closed = true;
        break;
      }
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
  }

  // Sends nothing more (the server reads the end).
  void EndSending() { ::shutdown(FFd, SHUT_WR); }
  // Whether the server reset the connection (a byte sent now fails): it
  // closed it while bytes were still coming.
  bool WasReset() {
    return ::send(FFd, "x", 1, MSG_NOSIGNAL) < 0 && (errno == EPIPE || errno == ECONNRESET);
  }

  bool Connected = false;
  bool Closed = false;

 private:
  int FFd = -1;
};

class HttpServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::TestApplication();
    // As the program does at its start: the listeners size their bounds
    // from the limit, and the cases' clients share it.
    RaiseDescriptorLimit();
    auto log = FLog;
    server = std::make_unique<TVornakHttpServer>(
        [log](const QString& AText, TLogLevel ALevel, const QString& AAttachment) {
          log->Add(AText, ALevel, AAttachment);
        });
    auto settings = FSettings;
    server->SetSettingReader([settings](const QString& AKey) { return settings->Get(AKey); });
    port = testsupport::FreeLoopbackPort();
    QString error;
    ASSERT_TRUE(server->Start(QStringLiteral("127.0.0.1"), port, error)) << error.toStdString();
  }
  void TearDown() override { server.reset(); }

  THttpAnswer Send(const std::string& ARequest) { return HttpExchange(port, ARequest); }
  THttpAnswer Get(const std::string& ATarget, const std::vector<std::string>& AHeaders = {}) {
    return Send(HttpRequest("GET", ATarget, AHeaders));
  }
  THttpAnswer Post(const std::string& ATarget, const std::string& ABody,
                   const std::vector<std::string>& AHeaders = {}) {
    return Send(HttpRequest("POST", ATarget, AHeaders, ABody));
  }
  void SetSetting(const QString& AKey, const QString& AValue) { FSettings->Set(AKey, AValue); }
  void SetReady(bool AReady, const QString& AError = QString()) {
    TVornakApiState state;
    state.DriverStarted = AReady;
    state.Connected = AReady;
    state.Error = AError;
    server->SetState(state, nullptr);
  }
  // Runs the main thread's queued calls until the log holds ACount lines.
  bool LogReaches(std::size_t ACount) {
    return testsupport::PumpUntil([&] { return FLog->Count() >= ACount; });
  }
  std::vector<TLogLine> LogLines() const { return FLog->Lines(); }

  std::shared_ptr<TRecordingLog> FLog = std::make_shared<TRecordingLog>();
  std::shared_ptr<TSettingsMap> FSettings = std::make_shared<TSettingsMap>();
  std::unique_ptr<TVornakHttpServer> server;
  std::uint16_t port = 0;
};

// The CORS headers of an answer to a request without "Origin".
inline void ExpectOpenCors(const THttpAnswer& AAnswer) {
  EXPECT_EQ(AAnswer.Header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(AAnswer.Header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  EXPECT_EQ(AAnswer.Header("Access-Control-Allow-Headers"),
            "Content-Type, Accept, Origin, X-Requested-With");
  EXPECT_EQ(AAnswer.Header("Access-Control-Max-Age"), "86400");
  EXPECT_EQ(AAnswer.Header("Access-Control-Allow-Private-Network"), "true");
  EXPECT_EQ(AAnswer.HeaderCount("Vary"), 0);
}

// The status and the body of an answer as received.
inline int StatusOf(const std::string& AAnswer) {
  if (AAnswer.rfind("HTTP/1.1 ", 0) != 0 || AAnswer.size() < 12) return 0;
  return std::stoi(AAnswer.substr(9, 3));
}

inline std::string BodyOf(const std::string& AAnswer) {
  const std::size_t end = AAnswer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : AAnswer.substr(end + 4);
}

// A chunk size as a chunked body writes it: lower-case hexadecimal digits.
inline std::string ChunkSize(std::size_t ASize) {
  char text[16];
  std::snprintf(text, sizeof text, "%zx", ASize);
  return std::string(text);
}

inline std::string ErrorBody(const std::string& ACode, const std::string& AMessage) {
  return R"({"ok":false,"error":{"code":")" + ACode + R"(","message":")" + AMessage + R"("}})";
}

}  // namespace httptest
