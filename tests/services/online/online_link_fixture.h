#pragma once
// The online link against the fake online service: a fresh link state per
// test, configured with the fake's address and key, a clock for code
// expiry that only moves when told, and a listener that writes every event
// it receives as one line of text.
#include "app/foundation/u_event_store.h"
#include "app/services/online/u_thread_interogare_http.h"
#include "app/services/online/u_vornak_online_link.h"
#include "tests/support/fake_online_service.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <filesystem>
#include <string>
#include <vector>

namespace onlinetest {

inline const QString kKey =
    QStringLiteral("5f0c9a1e27b84d36a9e3c1f07d2b6e48a1c3e5f7092b4d6f8e0a2c4e6b8d0f1a");

inline const char* const kStart = "/api/v1/device-link/start";
inline const char* const kStatus = "/api/v1/device/status";
inline const char* const kUnlink = "/api/v1/device-link/unlink";
inline const char* const kUpload = "/api/v1/uploadDocument";
inline std::string Session(const std::string& AId) { return "/api/v1/device-link/sessions/" + AId; }

inline const char* StateName(TVornakOnlineLinkState AState) {
  static const char* const names[] = {"olIdle",    "olRequestingStart", "olAwaitingUser",
                                      "olPolling", "olLinked",          "olExpired",
                                      "olCancelled", "olError",         "olUnlinking"};
  return AState <= olUnlinking ? names[AState] : "?";
}

inline const char* UploadStateName(TVornakUploadState AState) {
  static const char* const names[] = {"usIdle", "usUploading", "usError"};
  return AState <= usError ? names[AState] : "?";
}

inline std::string Iso(const QDateTime& AValue) {
  return AValue.isValid() ? AValue.toUTC().toString(Qt::ISODate).toStdString() : "0";
}

inline std::string StatusText(const TVornakCloudStatus& s) {
  return "status link=" + std::to_string(s.Link) + " upload=" + std::to_string(s.UploadEnabled) +
         " reason=" + s.UploadDisabledReason.toStdString() +
         " last=" + std::to_string(s.LastDocSync) + " inError=" + std::to_string(s.WeAreInError) +
         " msg=" + s.ErrorMessage.toStdString();
}

// Writes every event as a line of text.
class TRecorder {
 public:
  std::vector<std::string> Lines;
  // Every text an event carried, to look for secrets in.
  std::string AllText;

  TVornakOnlineLinkListener Listener(const void* AOwner, const std::string& APrefix = "") {
    TVornakOnlineLinkListener l;
    l.Owner = AOwner;
    l.OnStateChanged = [this, APrefix](TVornakOnlineLinkState s) {
      Add(APrefix + "state " + StateName(s));
    };
    l.OnCodeChanged = [this, APrefix](const QString& c, const QDateTime& e) {
      Add(APrefix + "code " + c.toStdString() + " " + Iso(e));
    };
    l.OnLinked = [this, APrefix](const QString& m, const QDateTime& t) {
      Add(APrefix + "linked " + m.toStdString() + " " + Iso(t));
    };
    l.OnError = [this, APrefix](const TVornakOnlineLinkError& e) {
      Add(APrefix + "error " + std::to_string(e.ErrorCode) + " " + e.MessageText.toStdString());
    };
    l.OnStatusChanged = [this, APrefix](const TVornakCloudStatus& s) {
      Add(APrefix + StatusText(s));
    };
    l.OnUploadChanged = [this, APrefix](TVornakUploadState s, const QString& f, const QString& m,
                                        int sent, int total) {
      Add(APrefix + "upload " + UploadStateName(s) + " file=" + f.toStdString() +
          " msg=" + m.toStdString() + " " + std::to_string(sent) + "/" + std::to_string(total));
    };
    return l;
  }

  void Add(const std::string& ALine) {
    Lines.push_back(ALine);
    AllText += ALine + "\n";
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(Lines);
    return out;
  }
};

class OnlineLinkFixture : public ::testing::Test {
 public:
  testsupport::ScopedProgramFolder program;
  testsupport::TFakeOnlineService service{kKey.toStdString()};
  QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(10, 0, 0), Qt::UTC);
  TRecorder events;

  void SetUp() override {
    testsupport::TestApplication();
    ResetEventStoreForTesting();
    TVornakOnlineLink::ResetUnitState();
    TVornakOnlineLink::SetHooks({[this] { return now; }, nullptr, nullptr});
    TVornakOnlineLink::Configure(QString::fromStdString(service.BaseUrl()), kKey);
    TVornakOnlineLink::RegisterListener(events.Listener(this));
  }

  void TearDown() override {
    Settle();
    QThreadPool::globalInstance()->waitForDone();
    Settle();
    EXPECT_EQ(THttpQueryThread::Living(), 0);
    TVornakOnlineLink::ResetUnitState();
    ResetEventStoreForTesting();
  }

  // Runs the main thread until no request thread is left, so every answer
  // sent so far has been handled.
  static bool Settle() {
    return testsupport::PumpUntil([] { return THttpQueryThread::Living() == 0; }, 30000);
  }
  // Runs the main thread until the fake holds ACount requests of the path.
  bool WaitHeld(const std::string& APath, size_t ACount = 1) {
    return testsupport::PumpUntil([&] { return service.Waiting(APath) == ACount; }, 30000);
  }

  // The device set and its first status answered.
  void LinkedDevice(const QString& ASerial = "RO123", bool ALinked = true) {
    service.Script(kStatus, {200, ALinked ? R"({"link":true,"upload_enabled":true})"
                                          : R"({"link":false})"});
    TVornakOnlineLink::SetDevice(ASerial, TFiscalDeviceKind::fdkCeldra);
    ASSERT_TRUE(Settle());
  }

  // Waiting for the user's code: a start answered with a session.
  void AwaitingCode(const std::string& ASession = "S1") {
    service.Script(kStart, {200, R"({"linked":false,"link_session_id":")" + ASession +
                                     R"(","link_code":"K7Q2","expires_at":"2025-03-14T10:05:00Z"})"});
    TVornakOnlineLink::StartOrRefresh();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(TVornakOnlineLink::LinkState(), olPolling);
  }

  // The online log's entries (level | subject | message), oldest first.
  std::vector<std::string> LogEntries() {
    ShutdownEventStore();
    std::vector<TStoredEvent> stored;
    QString error;
    EXPECT_TRUE(QueryEvents({}, "online", {}, {}, 100000, stored, error)) << error.toStdString();
    ResetEventStoreForTesting();
    std::vector<std::string> out;
    for (auto it = stored.rbegin(); it != stored.rend(); ++it)
      out.push_back((it->Level + " | " + it->Subject + " | " + it->Msg).toStdString());
    return out;
  }

  // Every file under the program folder, concatenated (logs, event store).
  std::string EverythingWritten() const {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(program.path()))
      if (entry.is_regular_file()) all += testsupport::ReadFileBytes(entry.path());
    return all;
  }
};

}  // namespace onlinetest
