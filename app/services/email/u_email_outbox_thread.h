#pragma once
// The report mailer: a thread that looks into the outbox every few seconds,
// sends each finished job folder (see u_email_constants.h) as one e-mail
// over SMTP and moves it to the sent folder. It is the only part of the
// program that talks to a mail server.
//
// A job is taken once nothing in it has changed for more than 4 s: the
// newest modification time among the job folder, the files directly in it,
// "Attachments" and its files counts, since a folder's own time does not
// change when a file in it is rewritten. A job with "sent.txt" is only
// moved, never sent again. Everything is logged in "EmailLog.txt"; the
// SMTP password never is.
//
// The account is chosen once, when the thread is made: the own server of
// section "SMTP" when it is enabled (the login is also the sender address),
// else the built-in account of the settings "ReportMailServer" (port 25,
// with one more attempt on port 26 when no connection can be made),
// "ReportMailUser" and "ReportMailPassword". TLS as described in
// smtp_client.h, with the CA file "HttpsCaFile"; "SmtpAllowPlainLogin" "1"
// lets a login travel without TLS.
#include "app/services/email/smtp_client.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

struct TEmailSenderOptions {
  // Local time for job ages and the message's Date and Message-ID; empty:
  // the system clock.
  std::function<QDateTime()> Clock;
  int IntervalMs = 5000;
  long ConnectTimeoutMs = 30000;
  long StallSeconds = 60;
};

// Whether report e-mails have a server to go to: the own server of section
// "SMTP" when it is enabled, else "ReportMailServer" (not blank).
bool ReportMailConfigured();
// What the user reads while no report mail server is set: the settings to
// fill in, and that the program works without them.
QString ReportMailNotConfiguredText();

class TEmailSenderThread {
 public:
  static constexpr int kDefaultIntervalMs = 5000;

  // Chooses the account, reads the transport settings and creates the mail
  // folders (a failure raises std::filesystem::filesystem_error). Nothing
  // runs until Start.
  explicit TEmailSenderThread(TEmailSenderOptions AOptions = {});
  // Asks the thread to end and waits for it (a send in progress is not cut
  // short).
  ~TEmailSenderThread();
  TEmailSenderThread(const TEmailSenderThread&) = delete;
  TEmailSenderThread& operator=(const TEmailSenderThread&) = delete;

  // Starts the thread "EmailSender" (once).
  void Start();
  // Asks the thread to end: a pass stops before its next job, a wait ends.
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Waits for the started thread to end.
  void WaitFor();

  // One pass over the outbox, on the calling thread (the thread body runs
  // these in a loop); an unexpected error is logged, never raised.
  void RunPass();

  // The account and interval. Change them only before Start.
  int IntervalMs() const { return FIntervalMs; }
  void SetIntervalMs(int AValue) { FIntervalMs = AValue; }
  QString SMTPHost() const { return FSMTPHost; }
  void SetSMTPHost(const QString& AValue) { FSMTPHost = AValue; }
  int SMTPPort() const { return FSMTPPort; }
  void SetSMTPPort(int AValue) { FSMTPPort = AValue; }
  QString SMTPUser() const { return FSMTPUser; }
  void SetSMTPUser(const QString& AValue) { FSMTPUser = AValue; }
  QString SMTPPassword() const { return FSMTPPassword; }
  void SetSMTPPassword(const QString& AValue) { FSMTPPassword = AValue; }
  QString MailFrom() const { return FMailFrom; }
  void SetMailFrom(const QString& AValue) { FMailFrom = AValue; }
  QString SenderName() const { return FSenderName; }

 private:
  void Execute();
  void Pass();
  void ProcessJob(const std::filesystem::path& AJob);
  void SendJob(const std::filesystem::path& AJob, const QString& AName, const QString& ASubject,
               const QString& ABody, const QStringList& AAddresses);
  void MarkInvalid(const std::filesystem::path& AJob, const QString& AReason);
  void MoveToSentBox(const std::filesystem::path& AJob);
  QDateTime Now() const;
  // Whole seconds between now and the job's newest change.
  qint64 SecondsSinceChange(const std::filesystem::path& AJob) const;

  QString FBaseMailFolder;
  QString FOutboxFolder;
  QString FSentboxFolder;
  int FIntervalMs;
  QString FSMTPHost;
  int FSMTPPort = 25;
  QString FSMTPUser;
  QString FSMTPPassword;
  QString FMailFrom;
  QString FSenderName;
  TSmtpTransport FTransport;
  std::function<QDateTime()> FClock;

  std::atomic<bool> FTerminated{false};
  std::mutex FWakeLock;
  std::condition_variable FWake;
  std::thread FThread;
};
