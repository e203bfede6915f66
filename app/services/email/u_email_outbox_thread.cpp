#include "app/services/email/u_email_outbox_thread.h"

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/services/native_path.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/email/u_email_constants.h"
#include "app/services/email/u_email_report_settings.h"

#include <QFile>

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const QString kSendSubject = QStringLiteral("SendMailFolder");
const QString kExecuteSubject = QStringLiteral("TEmailSenderThread.Execute");

constexpr int kBuiltInPort = 25;
constexpr int kSecondBuiltInPort = 26;
// A job is taken once it has been unchanged for more whole seconds than this.
constexpr qint64 kQuietSeconds = 4;

QString PathText(const fs::path& APath) { return QFile::decodeName(APath.c_str()); }

QString ReadJobText(const fs::path& AFile) { return DecodeTextBytes(ReadWholeFile(PathText(AFile))); }

// Modification time in milliseconds since the epoch; false when the entry
// cannot be examined (it went away meanwhile).
bool ModifiedMs(const fs::path& APath, qint64& AMs) {
  struct stat info {};
  if (::stat(APath.c_str(), &info) != 0) return false;
  AMs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  return true;
}

void LogUnexpected(const QString& ATypeName, const QString& AMessage) {
  AppLog(kExecuteSubject, QStringLiteral("UNEXPECTED ERROR: ") + ATypeName + QStringLiteral(": ") + AMessage,
         acEmail, alError);
}

}  // namespace

bool ReportMailConfigured() {
  const TSMTPSettings smtp = EmailSMTPSettings();
  const QString host = smtp.UseOwnServer ? smtp.Server : GetSetting(QStringLiteral("ReportMailServer"));
  return !host.trimmed().isEmpty();
}

QString ReportMailNotConfiguredText() {
  return QStringLiteral(
      "Serverul de e-mail pentru rapoarte nu este configurat: completați „ReportMailServer”, "
      "„ReportMailUser” și „ReportMailPassword” în settings.ini. Până atunci rapoartele nu se trimit "
      "pe e-mail; restul programului funcționează.");
}

TEmailSenderThread::TEmailSenderThread(TEmailSenderOptions AOptions)
    : FBaseMailFolder(MailFolderPath()),
      FOutboxFolder(OutBoxFolderPath()),
      FSentboxFolder(SentBoxFolderPath()),
      FIntervalMs(AOptions.IntervalMs),
      FSenderName(QStringLiteral("Raporte Vornak")),
      FClock(std::move(AOptions.Clock)) {
  const TSMTPSettings smtp = EmailSMTPSettings();
  if (smtp.UseOwnServer) {
    FSMTPHost = smtp.Server;
    FSMTPPort = smtp.Port;
    FSMTPUser = smtp.UserName;
    FSMTPPassword = smtp.Password;
    FMailFrom = smtp.UserName;
  } else {
    FSMTPHost = GetSetting(QStringLiteral("ReportMailServer"));
    FSMTPPort = kBuiltInPort;
    FSMTPUser = GetSetting(QStringLiteral("ReportMailUser"));
    FSMTPPassword = GetSetting(QStringLiteral("ReportMailPassword"));
    FMailFrom = FSMTPUser;
  }
  FTransport.CaFile = GetSetting(QStringLiteral("HttpsCaFile"));
  FTransport.AllowPlainLogin = GetSetting(QStringLiteral("SmtpAllowPlainLogin")) == QLatin1String("1");
  FTransport.ConnectTimeoutMs = AOptions.ConnectTimeoutMs;
  FTransport.StallSeconds = AOptions.StallSeconds;
  EnsureMailFolders();
}

TEmailSenderThread::~TEmailSenderThread() {
  Terminate();
  WaitFor();
}

void TEmailSenderThread::Start() {
  if (FThread.joinable()) return;
  FThread = std::thread([this] { Execute(); });
}

void TEmailSenderThread::Terminate() {
  {
    std::lock_guard guard(FWakeLock);
    FTerminated = true;
  }
  FWake.notify_all();
}

void TEmailSenderThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

QDateTime TEmailSenderThread::Now() const {
  return FClock ? FClock() : QDateTime::currentDateTime();
}

void TEmailSenderThread::Execute() {
  pthread_setname_np(pthread_self(), "EmailSender");
  try {
    EnsureMailFolders();
  } catch (const std::exception& e) {
    const TMailErrorText error = DescribeMailError(e);
    LogUnexpected(error.TypeName, error.Message);
  }
  while (!FTerminated) {
    RunPass();
    std::unique_lock lock(FWakeLock);
    FWake.wait_for(lock, std::chrono::milliseconds(FIntervalMs), [this] { return FTerminated.load(); });
  }
}

void TEmailSenderThread::RunPass() {
  try {
    Pass();
  } catch (const std::exception& e) {
    const TMailErrorText error = DescribeMailError(e);
    LogUnexpected(error.TypeName, error.Message);
  } catch (...) {
    LogUnexpected(QStringLiteral("Exception"), QStringLiteral("unknown error"));
  }
}

void TEmailSenderThread::Pass() {
  std::vector<fs::path> jobs;
  for (const fs::directory_entry& entry : fs::directory_iterator(FsPath(FOutboxFolder))) {
    std::error_code ignored;
    if (entry.is_directory(ignored)) jobs.push_back(entry.path());
  }
  for (const fs::path& job : jobs) {
    if (FTerminated) return;
    // One job that cannot be handled is logged and the pass goes on, so it
    // never holds back the jobs listed after it.
    try {
      if (SecondsSinceChange(job) > kQuietSeconds) ProcessJob(job);
    } catch (const std::exception& e) {
      const TMailErrorText error = DescribeMailError(e);
      AppLog(kSendSubject,
             QStringLiteral("ERROR sending ") + PathText(job.filename()) + QStringLiteral(": ") +
                 error.TypeName + QLatin1Char(' ') + error.Message,
             acEmail, alError);
    }
  }
}

qint64 TEmailSenderThread::SecondsSinceChange(const fs::path& AJob) const {
  qint64 newest = 0;
  if (!ModifiedMs(AJob, newest)) return 0;  // gone: nothing to take
  auto consider = [&newest](const fs::path& APath) {
    qint64 ms = 0;
    if (ModifiedMs(APath, ms)) newest = std::max(newest, ms);
  };
  std::error_code ignored;
  for (fs::directory_iterator it(AJob, ignored), end; !ignored && it != end; it.increment(ignored))
    consider(it->path());
  const fs::path attachments = AJob / kMailAttachmentsFolder;
  if (fs::is_directory(attachments, ignored)) {
    for (fs::directory_iterator it(attachments, ignored), end; !ignored && it != end;
         it.increment(ignored))
      consider(it->path());
  }
  return std::llabs(Now().toMSecsSinceEpoch() - newest) / 1000;
}

void TEmailSenderThread::ProcessJob(const fs::path& AJob) {
  const QString path = FOutboxFolder + PathText(AJob.filename());
  auto has = [&AJob](const char* AName) { return fs::exists(AJob / AName); };

  if (has(kMailGuardFile)) return;
  if (has(kMailSentFile)) {
    // Sent on an earlier pass whose move failed: only moved, never sent
    // again.
    MoveToSentBox(AJob);
    return;
  }
  if (has(kMailInvalidFile)) return;
  if (!has(kMailSubjectFile)) {
    MarkInvalid(AJob, QStringLiteral("SKIP (missing subject.txt) in ") + path);
    return;
  }
  if (!has(kMailDestinationFile)) {
    MarkInvalid(AJob, QStringLiteral("SKIP (missing destination.txt) in ") + path);
    return;
  }

  const QString subject = ReadJobText(AJob / kMailSubjectFile);
  const QString body = has(kMailBodyFile) ? ReadJobText(AJob / kMailBodyFile) : QString();
  QStringList addresses;
  const QString destinations = ReadJobText(AJob / kMailDestinationFile);
  for (const QString& line : destinations.split(QLatin1Char('\n'))) {
    const QString address = TrimLow(line);
    if (!address.isEmpty()) addresses.push_back(address);
  }
  if (addresses.isEmpty()) {
    MarkInvalid(AJob, QStringLiteral("SKIP (no destinations) in ") + path);
    return;
  }
  if (FSMTPHost.isEmpty()) {
    // A shop without a report mail server meets this on every pass: the
    // text says what to fill in, and the job waits for it.
    AppLog(kSendSubject, ReportMailNotConfiguredText() + QStringLiteral(" Mesajul așteaptă în coadă: ") + path,
           acEmail, alError);
    return;
  }

  const QString name = PathText(AJob.filename());
  try {
    SendJob(AJob, name, subject, body, addresses);
  } catch (const std::exception& e) {
    const TMailErrorText error = DescribeMailError(e);
    AppLog(kSendSubject,
           QStringLiteral("ERROR sending ") + name + QStringLiteral(": ") + error.TypeName +
               QLatin1Char(' ') + error.Message,
           acEmail, alError);
  }
}

void TEmailSenderThread::SendJob(const fs::path& AJob, const QString& AName,
                                 const QString& ASubject, const QString& ABody,
                                 const QStringList& AAddresses) {
  TSmtpMessage message;
  message.FromAddress = FMailFrom;
  message.FromName = FSenderName;
  message.ReplyToAddress = FMailFrom;
  message.To = AAddresses;
  message.Subject = TrimLow(ASubject);
  message.Body = TrimLow(ABody);
  const QDateTime now = Now();
  message.Date = now;
  message.MessageId = MakeMessageId(now, FMailFrom);

  const fs::path attachments = AJob / kMailAttachmentsFolder;
  if (fs::is_directory(attachments)) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(attachments))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
      message.Attachments.push_back({PathText(file.filename()), ReadWholeFile(PathText(file))});
  }

  TSmtpServer server{FSMTPHost, FSMTPPort, FSMTPUser, FSMTPPassword};
  try {
    SendSmtpMessage(server, message, FTransport);
  } catch (const ESmtpError& e) {
    if (!e.ConnectFailed() || server.Port != kBuiltInPort) throw;
    server.Port = kSecondBuiltInPort;
    SendSmtpMessage(server, message, FTransport);
  }

  WriteWholeFile(PathText(AJob / kMailSentFile), MailTextFileBytes(QStringLiteral("Sent ok")));
  MoveToSentBox(AJob);
  AppLog(kSendSubject,
         QStringLiteral("SENT: ") + AName + QStringLiteral(" to ") + AAddresses.join(QStringLiteral("; ")),
         acEmail, alInfo);
}

void TEmailSenderThread::MarkInvalid(const fs::path& AJob, const QString& AReason) {
  AppLog(kSendSubject, AReason, acEmail, alError);
  WriteWholeFile(PathText(AJob / kMailInvalidFile), MailTextFileBytes(AReason));
}

void TEmailSenderThread::MoveToSentBox(const fs::path& AJob) {
  const fs::path target = FsPath(FSentboxFolder) / AJob.filename();
  fs::remove_all(target);
  fs::rename(AJob, target);
}
