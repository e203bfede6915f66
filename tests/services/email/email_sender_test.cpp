#include "tests/services/email/email_sender_fixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace mailtest {
namespace {
namespace VORNAK_UNITY_ID {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::DecodeMailHeaderWords;
using testsupport::MailHeader;
using testsupport::MailParts;
using testsupport::ReadFileBytes;
using testsupport::TSmtpStep;
using testsupport::WriteFileBytes;

using MailSenderTest = MailSenderFixture;

std::string PartHeader(const testsupport::TMailPart& APart, const std::string& AName) {
  return MailHeader(APart.Headers + "\r\n", AName);
}

// ---------------------------------------------------------------------------
// The message
// ---------------------------------------------------------------------------

TEST_F(MailSenderTest, SendsTheJobAsOneMessageAndMovesItToTheSentFolder) {
  auto server = StartServer();
  Configure(OwnServer(server->Port()));
  const fs::path in = program.path() / "in";
  fs::create_directories(in);
  const std::string archive("PK\x03\x04\0\x01\xFF\r\n.\r\nend", 16);
  WriteFileBytes(in / "Arhiva XML 2024 Luna 03.zip", archive);
  WriteFileBytes(in / "A4200.pdf", "%PDF-1.4\n");
  WriteJob("Export XML 2024 Luna 03 RO123", {"a@x.ro", "", " b@x.ro "},
           {Q(in / "Arhiva XML 2024 Luna 03.zip"), Q(in / "A4200.pdf")},
           " Export XML 2024 Luna 03 RO123 - nu există rapoarte Z \r\n",
           "\r\n Luna 03.2024: nu există rapoarte Z\r\n.\r\nlinia 3 \r\n");

  MakeSender().RunPass();

  const auto sessions = server->Sessions();
  ASSERT_EQ(sessions.size(), 1u) << EmailLog();
  const auto& session = sessions[0];
  EXPECT_TRUE(session.StartedTls);
  EXPECT_EQ(session.AuthUser, kUser);
  EXPECT_EQ(session.AuthPassword, kPassword);
  EXPECT_TRUE(session.AuthOverTls);
  EXPECT_EQ(session.MailFrom, kUser);
  EXPECT_EQ(session.RcptTo, (std::vector<std::string>{"a@x.ro", "b@x.ro"}));
  ASSERT_EQ(session.Messages.size(), 1u);
  const std::string& message = session.Messages[0];

  EXPECT_EQ(MailHeader(message, "From"), "\"Raporte Vornak\" <" + kUser + ">");
  EXPECT_EQ(MailHeader(message, "Reply-To"), "\"Raporte Vornak\" <" + kUser + ">");
  EXPECT_EQ(MailHeader(message, "To"), "a@x.ro, b@x.ro");
  const std::string subject = MailHeader(message, "Subject");
  EXPECT_EQ(subject.rfind("=?UTF-8?B?", 0), 0u) << subject;
  EXPECT_EQ(DecodeMailHeaderWords(subject),
            "Export XML 2024 Luna 03 RO123 - nu exist\xC4\x83 rapoarte Z");
  EXPECT_EQ(MailHeader(message, "Message-ID"), "<050420241030123@magazin.ro>");
  EXPECT_EQ(MailHeader(message, "Date").rfind("Fri, 05 Apr 2024 10:30:00 ", 0), 0u);
  EXPECT_EQ(MailHeader(message, "MIME-Version"), "1.0");

  const auto parts = MailParts(message);
  ASSERT_EQ(parts.size(), 3u) << message;
  EXPECT_THAT(PartHeader(parts[0], "Content-Type"), HasSubstr("text/plain; charset=utf-8"));
  EXPECT_EQ(parts[0].Body, "Luna 03.2024: nu exist\xC4\x83 rapoarte Z\r\n.\r\nlinia 3");
  EXPECT_THAT(PartHeader(parts[1], "Content-Disposition"), HasSubstr("filename=\"A4200.pdf\""));
  EXPECT_EQ(parts[1].Body, "%PDF-1.4\n");
  EXPECT_THAT(PartHeader(parts[2], "Content-Disposition"),
              HasSubstr("filename=\"Arhiva XML 2024 Luna 03.zip\""));
  EXPECT_EQ(parts[2].Body, archive);

  EXPECT_FALSE(fs::exists(outbox / "Export XML 2024 Luna 03 RO123"));
  const fs::path sent = sentbox / "Export XML 2024 Luna 03 RO123";
  EXPECT_EQ(ReadFileBytes(sent / "sent.txt"), kBom + "Sent ok");
  EXPECT_THAT(EmailLog(), HasSubstr(" - SendMailFolder\r\nSENT: Export XML 2024 Luna 03 RO123 to "
                                    "a@x.ro; b@x.ro\r\n"));
}

TEST_F(MailSenderTest, AJobChangedLessThanFiveSecondsAgoWaits) {
  auto server = StartServer();
  Configure(OwnServer(server->Port()));
  const fs::path in = program.path() / "in";
  fs::create_directories(in);
  WriteFileBytes(in / "a.bin", "a");
  // A file rewritten inside the job, or inside its attachments, is a
  // change although the folders' own times stay old.
  for (const char* changed : {"body.txt", "Attachments/a.bin"}) {
    SCOPED_TRACE(changed);
    const std::string name = std::string("Job ") + (changed[0] == 'b' ? "1" : "2");
    const fs::path job = WriteJob(name, {"a@x.ro"}, {Q(in / "a.bin")});
    Age(job, 100);
    WriteFileBytes(job / changed, kBom + "rescris");
    ClockInSeconds(3);
    MakeSender().RunPass();
    EXPECT_TRUE(fs::exists(job));
    ClockInSeconds(6);
    MakeSender().RunPass();
    EXPECT_FALSE(fs::exists(job));
    EXPECT_TRUE(fs::exists(sentbox / name / "sent.txt"));
  }
  EXPECT_EQ(server->MessageCount(), 2u);
}

struct LeftCase {
  const char* file;
  const char* content;
};

TEST_F(MailSenderTest, GuardedAndInvalidJobsAreLeftAlone) {
  auto server = StartServer();
  Configure(OwnServer(server->Port()));
  for (const LeftCase c : {LeftCase{"not_ready_to_send_yet.txt", "Not all components ready"},
                           LeftCase{"invalid.txt", "SKIP (no destinations) in x"}}) {
    SCOPED_TRACE(c.file);
    const fs::path job = WriteJob("Job");
    WriteFileBytes(job / c.file, kBom + c.content);
    MakeSender().RunPass();
    EXPECT_EQ(Entries(job), (std::vector<std::string>{"body.txt", "destination.txt", c.file,
                                                      "subject.txt"}));
    fs::remove_all(job);
  }
  EXPECT_TRUE(server->Sessions().empty());
  EXPECT_EQ(EmailLog(), "");
}

TEST_F(MailSenderTest, AJobAlreadySentIsOnlyMovedReplacingTheOldCopy) {
  auto server = StartServer();
  Configure(OwnServer(server->Port()));
  const fs::path job = WriteJob("Z_RO123_7");
  WriteFileBytes(job / "sent.txt", kBom + "Sent ok");
  fs::create_directories(sentbox / "Z_RO123_7" / "old");
  WriteFileBytes(sentbox / "Z_RO123_7" / "stale.txt", "old");
  MakeSender().RunPass();
  EXPECT_FALSE(fs::exists(job));
  EXPECT_EQ(Entries(sentbox / "Z_RO123_7"),
            (std::vector<std::string>{"body.txt", "destination.txt", "sent.txt", "subject.txt"}));
  EXPECT_TRUE(server->Sessions().empty());
}

struct InvalidCase {
  const char* removed;   // file taken out of the job, or nullptr
  const char* destinations;  // new "destination.txt", or nullptr
  const char* reason;
};

TEST_F(MailSenderTest, AJobThatCanNeverBeSentIsMarkedInvalidOnce) {
  auto server = StartServer();
  Configure(OwnServer(server->Port()));
  const InvalidCase cases[] = {
      {"subject.txt", nullptr, "SKIP (missing subject.txt) in "},
      {"destination.txt", nullptr, "SKIP (missing destination.txt) in "},
      {nullptr, "\r\n  \r\n\t\r\n", "SKIP (no destinations) in "},
  };
  int n = 0;
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string name = "Job" + std::to_string(++n);
    const fs::path job = WriteJob(name);
    if (c.removed) fs::remove(job / c.removed);
    if (c.destinations) WriteFileBytes(job / "destination.txt", kBom + c.destinations);
    MakeSender().RunPass();
    MakeSender().RunPass();
    const std::string reason = c.reason + Q(outbox).toStdString() + "/" + name;
    EXPECT_EQ(ReadFileBytes(job / "invalid.txt"), kBom + reason);
    EXPECT_EQ(Count(EmailLog(), " - SendMailFolder\r\n" + reason + "\r\n"), 1u);
  }
  EXPECT_TRUE(server->Sessions().empty());
  ShutdownEventStore();
  std::vector<TStoredEvent> events;
  QString error;
  ASSERT_TRUE(QueryEvents({"error"}, "email", "SKIP (", {}, 100, events, error));
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(MailSenderTest, WithoutAHostEveryPassLogsTheSkipAndWritesNothing) {
  Configure(BuiltInAccount(""));
  const fs::path job = WriteJob("Job");
  TEmailSenderThread& s = MakeSender();
  EXPECT_EQ(s.SMTPHost(), "");
  EXPECT_EQ(s.SMTPPort(), 25);
  s.RunPass();
  s.RunPass();
  // In Romanian, naming the settings to fill in: the event-log window shows
  // this line to the shop.
  EXPECT_EQ(Count(EmailLog(),
                  "Serverul de e-mail pentru rapoarte nu este configurat: completați „ReportMailServer”, "
                  "„ReportMailUser” și „ReportMailPassword” în settings.ini. Până atunci rapoartele nu se "
                  "trimit pe e-mail; restul programului funcționează. Mesajul așteaptă în coadă: " +
                      Q(outbox).toStdString() + "/Job\r\n"),
            2u);
  EXPECT_EQ(Count(EmailLog(), "SKIP"), 0u);
  EXPECT_FALSE(ReportMailConfigured());
  EXPECT_EQ(Entries(job), (std::vector<std::string>{"body.txt", "destination.txt", "subject.txt"}));
}

// ---------------------------------------------------------------------------
// Failures and retries
// ---------------------------------------------------------------------------

TEST_F(MailSenderTest, ARefusedServerLeavesTheJobForALaterPass) {
  const std::uint16_t port = testsupport::TSmtpTestServer::ClosedPort();
  Configure(OwnServer(port));
  const fs::path job = WriteJob("Job");
  MakeSender().RunPass();
  EXPECT_THAT(EmailLog(), HasSubstr(" - SendMailFolder\r\nERROR sending Job: ESmtpError "));
  EXPECT_EQ(Entries(job), (std::vector<std::string>{"body.txt", "destination.txt", "subject.txt"}));

  testsupport::TSmtpServerOptions options = StartTlsOptions();
  options.Port = port;
  auto server = StartServer(options);
  sender->RunPass();
  EXPECT_EQ(server->MessageCount(), 1u);
  EXPECT_TRUE(fs::exists(sentbox / "Job" / "sent.txt"));
}

TEST_F(MailSenderTest, AFailedMoveIsRetriedWithoutSendingAgain) {
  auto server = StartServer();
  Configure(OwnServer(server->Port()));
  const fs::path job = WriteJob("Job");
  TEmailSenderThread& s = MakeSender();
  fs::remove_all(sentbox);
  WriteFileBytes(sentbox, "a file where the sent folder should be");

  s.RunPass();
  EXPECT_EQ(ReadFileBytes(job / "sent.txt"), kBom + "Sent ok");
  EXPECT_THAT(EmailLog(), HasSubstr("ERROR sending Job: EFileError "));
  s.RunPass();
  EXPECT_EQ(Count(EmailLog(), "ERROR sending Job: EFileError "), 2u);

  fs::remove(sentbox);
  fs::create_directory(sentbox);
  s.RunPass();
  EXPECT_FALSE(fs::exists(job));
  EXPECT_TRUE(fs::exists(sentbox / "Job" / "sent.txt"));
  EXPECT_EQ(server->MessageCount(), 1u);
}

TEST_F(MailSenderTest, AJobThatCannotBeReadDoesNotHoldBackTheOthers) {
  auto server = StartServer();
  Configure(OwnServer(server->Port()));
  const fs::path broken = WriteJob("A");
  fs::remove(broken / "body.txt");
  fs::create_directory(broken / "body.txt");
  WriteJob("B");
  WriteJob("C");
  MakeSender().RunPass();
  EXPECT_THAT(EmailLog(), HasSubstr("ERROR sending A: EFileError Is a directory ("));
  EXPECT_EQ(Entries(sentbox), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(server->MessageCount(), 2u);
}

TEST_F(MailSenderTest, AnUnexpectedErrorEndsOnlyThePass) {
  Configure(OwnServer(25));
  TEmailSenderThread& s = MakeSender();
  fs::remove_all(outbox);
  WriteFileBytes(outbox, "not a folder");
  s.RunPass();
  EXPECT_THAT(EmailLog(), HasSubstr(" - TEmailSenderThread.Execute\r\nUNEXPECTED ERROR: EFileError: "
                                    "Not a directory ("));
}

TEST_F(MailSenderTest, ScriptedRefusalsAreSendErrors) {
  auto server = StartServer();
  Configure(OwnServer(server->Port()));
  const struct {
    TSmtpStep step;
    const char* reply;  // empty: the connection is dropped
  } cases[] = {
      {TSmtpStep::Greeting, "554 5.3.2 go away"}, {TSmtpStep::Auth, "535 5.7.8 bad login"},
      {TSmtpStep::MailFrom, "550 5.7.1 no"},      {TSmtpStep::RcptTo, "550 5.1.1 unknown"},
      {TSmtpStep::Data, "554 5.5.1 no data"},     {TSmtpStep::EndOfData, "552 5.3.4 too big"},
      {TSmtpStep::EndOfData, ""},
  };
  const fs::path job = WriteJob("Job");
  TEmailSenderThread& s = MakeSender();
  std::size_t errors = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    server->ClearScript();
    if (*c.reply)
      server->SetReply(c.step, c.reply);
    else
      server->SetDrop(c.step);
    s.RunPass();
    EXPECT_EQ(Count(EmailLog(), "ERROR sending Job: ESmtpError "), ++errors);
    EXPECT_FALSE(fs::exists(job / "sent.txt"));
  }
  EXPECT_EQ(server->MessageCount(), 0u);
  server->ClearScript();
  s.RunPass();
  EXPECT_EQ(server->MessageCount(), 1u);
}

// ---------------------------------------------------------------------------
// The account and transport security
// ---------------------------------------------------------------------------

TEST_F(MailSenderTest, TheBuiltInAccountTriesPort26WhenPort25Refuses) {
  // Nothing listens on 127.0.0.2:25; the server takes port 26.
  testsupport::TSmtpServerOptions options = StartTlsOptions();
  options.Port = 26;
  auto server = StartServer(options);
  Configure(BuiltInAccount("127.0.0.2"));
  WriteJob("Job");
  TEmailSenderThread& s = MakeSender();
  EXPECT_EQ(s.SMTPHost(), "127.0.0.2");
  EXPECT_EQ(s.SMTPPort(), 25);
  EXPECT_EQ(s.SMTPUser(), Q(kUser));
  EXPECT_EQ(s.MailFrom(), Q(kUser));
  s.RunPass();
  ASSERT_EQ(server->MessageCount(), 1u) << EmailLog();
  EXPECT_EQ(server->Sessions()[0].AuthPassword, kPassword);
  EXPECT_EQ(s.SMTPPort(), 25);

  // An own server on another port gets no second attempt.
  Configure(OwnServer(testsupport::TSmtpTestServer::ClosedPort()));
  WriteJob("Job2");
  MakeSender().RunPass();
  EXPECT_THAT(EmailLog(), HasSubstr("ERROR sending Job2: ESmtpError "));
  EXPECT_EQ(server->Sessions().size(), 1u);
}

struct TlsCase {
  const char* name;
  bool offerStartTls;
  bool implicitTls;
  bool withLogin;
  bool allowPlainLogin;
  bool trustCa;
  std::vector<std::string> certificateNames;
  bool sent;
  bool authOverTls;
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class MailSenderTlsTest : public MailSenderFixture, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(MailSenderTlsTest, SendsOnlyOverTheAllowedTransport) {
  const TlsCase& c = GetParam();
  testsupport::TSmtpServerOptions options;
  options.OfferStartTls = c.offerStartTls;
  options.ImplicitTls = c.implicitTls;
  if (c.implicitTls) options.Port = 465;
  options.Certificate = ca.IssueServerCertificate(c.certificateNames);
  auto server = StartServer(options);
  TMailConfig config = OwnServer(server->Port());
  config.User = c.withLogin ? kUser : "";
  config.Password = c.withLogin ? kPassword : "";
  config.TrustTestCa = c.trustCa;
  config.AllowPlainLogin = c.allowPlainLogin;
  Configure(config);
  const fs::path job = WriteJob("Job");
  MakeSender().RunPass();

  EXPECT_EQ(server->MessageCount(), c.sent ? 1u : 0u) << EmailLog();
  EXPECT_EQ(fs::exists(sentbox / "Job" / "sent.txt"), c.sent);
  EXPECT_EQ(fs::exists(job), !c.sent);
  if (!c.sent) {
    EXPECT_THAT(EmailLog(), HasSubstr("ERROR sending Job: ESmtpError "));
  }
  for (const auto& session : server->Sessions()) {
    bool sawAuth = false;
    for (const auto& line : session.Lines) {
      if (line.Text.rfind("AUTH", 0) != 0) continue;
      sawAuth = true;
      EXPECT_EQ(line.Tls, c.authOverTls);
    }
    EXPECT_EQ(sawAuth, c.withLogin && c.sent);
    if (session.StartedTls && c.sent) {
      EXPECT_EQ(session.Ehlo.size(), 2u);  // the capabilities are asked again after TLS
    }
  }
  // The password reaches no log file and no event.
  ShutdownEventStore();
  std::vector<TStoredEvent> events;
  QString error;
  ASSERT_TRUE(QueryEvents({}, {}, Q(kPassword), {}, 100, events, error));
  EXPECT_TRUE(events.empty());
  for (const char* log : {"EmailLog.txt", "GeneralLog.txt"})
    EXPECT_THAT(ReadIfAny(program.path() / log), Not(HasSubstr(kPassword)));
}

const std::vector<std::string> kRightName = {"127.0.0.2"};

INSTANTIATE_TEST_SUITE_P(
    Cases, MailSenderTlsTest,
    ::testing::Values(
        TlsCase{"StartTlsBeforeLogin", true, false, true, false, true, kRightName, true, true},
        TlsCase{"LoginWithoutTlsRefused", false, false, true, false, true, kRightName, false, false},
        TlsCase{"PlainLoginAllowed", false, false, true, true, true, kRightName, true, false},
        TlsCase{"NoLoginNoTlsInTheClear", false, false, false, false, true, kRightName, true, false},
        TlsCase{"NoLoginStartTlsOffered", true, false, false, false, true, kRightName, true, false},
        TlsCase{"ImplicitTlsOn465", false, true, true, false, true, kRightName, true, true},
        TlsCase{"CertificateForAnotherName", true, false, true, false, true, {"other.invalid"},
                false, false},
        TlsCase{"UntrustedCa", true, false, true, false, false, kRightName, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// End to end and the thread
// ---------------------------------------------------------------------------

TEST_F(MailSenderTest, AZReportMailReachesTheServerAndTheSentFolder) {
  auto server = StartServer();
  Configure(OwnServer(server->Port()));
  std::string settings = ReadFileBytes(settingsFile);
  settings += "[General]\r\nEmailCount=3\r\n[Email1]\r\nAddress=a@x.ro\r\nDailyZReport=1\r\n"
              "[Email2]\r\nAddress=m@x.ro\r\nXMLEndOfMonth=1\r\n"
              "[Email3]\r\nAddress=b@x.ro\r\nDailyZReport=1\r\n";
  WriteFileBytes(settingsFile, settings);
  TEmailReportManager::Reload();
  QString error;
  ASSERT_TRUE(GenerateZMail("RO123", 7, "RAPORT Z\r\nTOTAL 12.50", error)) << error.toStdString();

  MakeSender().RunPass();

  ASSERT_EQ(server->MessageCount(), 1u) << EmailLog();
  const auto session = server->Sessions()[0];
  EXPECT_EQ(session.RcptTo, (std::vector<std::string>{"a@x.ro", "b@x.ro"}));
  EXPECT_EQ(MailHeader(session.Messages[0], "Subject"), "Raport Z 7 - RO123");
  const auto parts = MailParts(session.Messages[0]);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].Body, "RAPORT Z\r\nTOTAL 12.50");
  EXPECT_EQ(parts[1].Body, kBom + "RAPORT Z\r\nTOTAL 12.50");
  EXPECT_EQ(ReadFileBytes(sentbox / "Z_RO123_7" / "sent.txt"), kBom + "Sent ok");
  EXPECT_THAT(EmailLog(), HasSubstr("SENT: Z_RO123_7 to a@x.ro; b@x.ro\r\n"));
}

TEST_F(MailSenderTest, TheThreadSendsOnItsOwnUntilTerminated) {
  auto server = StartServer();
  Configure(OwnServer(server->Port()));
  WriteJob("Job");
  TEmailSenderThread& s = MakeSender();
  s.Start();
  bool named = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((server->MessageCount() == 0 || !named) && std::chrono::steady_clock::now() < deadline) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      named = named || name == "EmailSender";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(named);
  EXPECT_EQ(server->MessageCount(), 1u);
  s.Terminate();
  s.WaitFor();
  EXPECT_TRUE(s.Terminated());
  EXPECT_TRUE(fs::exists(sentbox / "Job" / "sent.txt"));
}

TEST_F(MailSenderTest, TheConstructorMakesTheMailFoldersAndNamesTheSender) {
  Configure(OwnServer(2525));
  TEmailSenderThread& s = MakeSender();
  EXPECT_EQ(Entries(program.path() / "Mail"), (std::vector<std::string>{"OutBox", "SentBox"}));
  EXPECT_EQ(s.SenderName(), "Raporte Vornak");
  EXPECT_EQ(s.SMTPHost(), "127.0.0.2");
  EXPECT_EQ(s.SMTPPort(), 2525);
  EXPECT_EQ(s.SMTPUser(), Q(kUser));
  EXPECT_EQ(s.SMTPPassword(), Q(kPassword));
  EXPECT_EQ(s.MailFrom(), Q(kUser));
  EXPECT_EQ(TEmailSenderThread(TEmailSenderOptions{}).IntervalMs(), 5000);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace mailtest
