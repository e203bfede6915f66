#pragma once
// The report mail's folders and the files of one job folder, shared by the
// message generator (which writes job folders into the outbox) and the
// sender thread (which sends them and moves them to the sent folder).
//
// A job folder lies directly inside "OutBox":
//   "not_ready_to_send_yet.txt"  present while the job is being written
//   "Attachments"                a copy of each attachment (only when any)
//   "body.txt", "subject.txt"    the texts
//   "destination.txt"            the addresses, one per line, CR LF between
//   "sent.txt", "invalid.txt"    written by the sender
// Every text file is UTF-8 with a byte-order mark.
#include <QByteArray>
#include <QString>

#include <exception>

inline constexpr char kMailGuardFile[] = "not_ready_to_send_yet.txt";
inline constexpr char kMailGuardText[] = "Not all components ready";
inline constexpr char kMailAttachmentsFolder[] = "Attachments";
inline constexpr char kMailBodyFile[] = "body.txt";
inline constexpr char kMailSubjectFile[] = "subject.txt";
inline constexpr char kMailDestinationFile[] = "destination.txt";
inline constexpr char kMailSentFile[] = "sent.txt";
inline constexpr char kMailInvalidFile[] = "invalid.txt";

// Folders in the program's folder, each path ending with "/": "Mail",
// "Mail/OutBox", "Mail/SentBox", and "Mail/Tmp" (the Z report's text while
// its job is written).
QString MailFolderPath();
QString OutBoxFolderPath();
QString SentBoxFolderPath();
QString MailTmpFolderPath();

// Creates "Mail", "OutBox" and "SentBox" when missing (with missing
// parents). A failure raises std::filesystem::filesystem_error.
void EnsureMailFolders();

// The bytes of a job's text file: a UTF-8 byte-order mark, then the text.
QByteArray MailTextFileBytes(const QString& AText);

// The type name and the message of an error, as the mail logs show them:
// a file-system error is "EFileError" with the system's message and the
// path, an SMTP error "ESmtpError", anything else "Exception".
struct TMailErrorText {
  QString TypeName;
  QString Message;
};
TMailErrorText DescribeMailError(const std::exception& AError);
