#pragma once
// The world of a mail sender case: a program folder with "settings.ini"
// (the account, the CA file, the plain-login switch), the outbox, a test CA
// and the SMTP test server on 127.0.0.2, and a clock the sender reads.
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "app/services/email/u_email_constants.h"
#include "app/services/email/u_email_generator.h"
#include "app/services/email/u_email_outbox_thread.h"
#include "app/services/email/u_email_report_settings.h"
#include "tests/support/smtp_test_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "tests/support/qt_text.h"

namespace mailtest {

namespace fs = std::filesystem;

inline const std::string kBom = "\xEF\xBB\xBF";
inline const std::string kUser = "rapoarte@magazin.ro";
inline const std::string kPassword = "Pa55-w0rd!x";

using testsupport::Q;

// What "settings.ini" holds for a case.
struct TMailConfig {
  bool OwnServer = true;
  std::uint16_t Port = 0;
  std::string User = kUser;
  std::string Password = kPassword;
  std::string BuiltInServer;  // "ReportMailServer"
  bool TrustTestCa = true;    // "HttpsCaFile" names the test CA's file
  bool AllowPlainLogin = false;
};

// The own server on 127.0.0.2 at APort, with the login.
inline TMailConfig OwnServer(std::uint16_t APort) {
  TMailConfig config;
  config.Port = APort;
  return config;
}
// The built-in account on AHost, with the login.
inline TMailConfig BuiltInAccount(const std::string& AHost) {
  TMailConfig config;
  config.OwnServer = false;
  config.BuiltInServer = AHost;
  return config;
}

class MailSenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventStoreForTesting();
    TEmailReportManager::FinalizeManager();
    ca.WriteCaFile(caFile);
    SetClock(QDateTime(QDate(2024, 4, 5), QTime(10, 30, 0, 123)));
  }
  void TearDown() override {
    sender.reset();
    TEmailReportManager::FinalizeManager();
    ResetEventStoreForTesting();
  }

  void Configure(const TMailConfig& AConfig) {
    std::string text = kBom + "[General]\r\n";
    text += "HttpsCaFile=" + (AConfig.TrustTestCa ? caFile.string() : std::string()) + "\r\n";
    text += "ReportMailServer=" + AConfig.BuiltInServer + "\r\n";
    text += "ReportMailUser=" + (AConfig.OwnServer ? std::string() : AConfig.User) + "\r\n";
    text += "ReportMailPassword=" + (AConfig.OwnServer ? std::string() : AConfig.Password) + "\r\n";
    text += std::string("SmtpAllowPlainLogin=") + (AConfig.AllowPlainLogin ? "1" : "0") + "\r\n";
    text += "[SMTP]\r\n";
    text += std::string("SMTP_USE_OWN_SERVER=") + (AConfig.OwnServer ? "1" : "0") + "\r\n";
    text += "SMTP_SERVER=127.0.0.2\r\n";
    text += "SMTP_PORT=" + std::to_string(AConfig.Port) + "\r\n";
    text += "SMTP_USER_NAME=" + (AConfig.OwnServer ? AConfig.User : std::string()) + "\r\n";
    text += "SMTP_PASSWORD=" + (AConfig.OwnServer ? AConfig.Password : std::string()) + "\r\n";
    testsupport::WriteFileBytes(settingsFile, text);
    LoadSettings(Q(settingsFile));
    TEmailReportManager::Reload();
  }

  // A server with STARTTLS and a certificate for 127.0.0.2.
  std::unique_ptr<testsupport::TSmtpTestServer> StartServer(
      testsupport::TSmtpServerOptions AOptions = StartTlsOptions()) {
    if (AOptions.Certificate.CertPem.empty())
      AOptions.Certificate = ca.IssueServerCertificate({"127.0.0.2", "localhost"});
    return std::make_unique<testsupport::TSmtpTestServer>(AOptions);
  }
  static testsupport::TSmtpServerOptions StartTlsOptions() {
    testsupport::TSmtpServerOptions options;
    options.OfferStartTls = true;
    return options;
  }
  static testsupport::TSmtpServerOptions PlainOptions() { return {}; }

  TEmailSenderThread& MakeSender() {
    TEmailSenderOptions options;
    options.Clock = [this] { return Clock(); };
    options.IntervalMs = 20;
    sender = std::make_unique<TEmailSenderThread>(options);
    return *sender;
  }

  void SetClock(const QDateTime& ATime) {
    std::lock_guard guard(clockLock);
    clock = ATime;
  }
  QDateTime Clock() {
    std::lock_guard guard(clockLock);
    return clock;
  }
  // The clock ASeconds after the real time now.
  void ClockInSeconds(int ASeconds) { SetClock(QDateTime::currentDateTime().addSecs(ASeconds)); }

  // A job written by the generator.
  fs::path WriteJob(const std::string& AName, const QStringList& ADestinations = {"a@x.ro"},
                    const QStringList& AAttachments = {}, const QString& ASubject = "Subiect",
                    const QString& ABody = "Corp") {
    QString error;
    EXPECT_TRUE(GenerateEmail(Q(AName), ASubject, ABody, ADestinations, AAttachments, error))
        << error.toStdString();
    return outbox / AName;
  }
  // Sets the modification time of the job folder and of everything in it
  // (one level, and "Attachments") to ASecondsAgo before the real time.
  static void Age(const fs::path& AJob, int ASecondsAgo) {
    const time_t when = ::time(nullptr) - ASecondsAgo;
    const utimbuf times{when, when};
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(AJob)) paths.push_back(entry.path());
    if (fs::is_directory(AJob / "Attachments"))
      for (const auto& entry : fs::directory_iterator(AJob / "Attachments"))
        paths.push_back(entry.path());
    paths.push_back(AJob / "Attachments");
    paths.push_back(AJob);
    for (const fs::path& path : paths) ::utime(path.c_str(), &times);
  }

  std::string EmailLog() const { return ReadIfAny(program.path() / "EmailLog.txt"); }
  static std::string ReadIfAny(const fs::path& AFile) {
    return fs::exists(AFile) ? testsupport::ReadFileBytes(AFile) : std::string();
  }
  static std::size_t Count(const std::string& AText, const std::string& APart) {
    std::size_t n = 0;
    for (auto pos = AText.find(APart); pos != std::string::npos; pos = AText.find(APart, pos + 1))
      ++n;
    return n;
  }
  static std::vector<std::string> Entries(const fs::path& AFolder) {
    std::vector<std::string> names;
    if (fs::exists(AFolder))
      for (const auto& entry : fs::directory_iterator(AFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::ScopedProgramFolder program;
  fs::path settingsFile = program.path() / "settings.ini";
  fs::path caFile = program.path() / "test-ca.pem";
  fs::path outbox = program.path() / "Mail" / "OutBox";
  fs::path sentbox = program.path() / "Mail" / "SentBox";
  testsupport::TTestCertificateAuthority ca;
  std::mutex clockLock;
  QDateTime clock;
  std::unique_ptr<TEmailSenderThread> sender;
};

}  // namespace mailtest
