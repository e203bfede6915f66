#pragma once
// One e-mail over SMTP through libcurl: the envelope, the login, a MIME
// message of a UTF-8 text part and file attachments, and the headers the
// program writes itself (Date, From, Reply-To, To, Subject, Message-ID,
// MIME-Version).
//
// Transport security: port 465 is TLS from the first byte; any other port
// uses STARTTLS whenever the server offers it. The server's certificate and
// name are checked against the system's CAs plus an extra CA file. A login
// never travels in the clear unless that is allowed: without TLS the mail
// is then not sent. Without a login, a server that offers no STARTTLS gets
// the mail in the clear.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

// A failed SMTP exchange: libcurl's error text (its error buffer when it
// filled one).
class ESmtpError : public std::runtime_error {
 public:
  ESmtpError(const std::string& AMessage, int ACurlCode, bool AConnectFailed)
      : std::runtime_error(AMessage), FCurlCode(ACurlCode), FConnectFailed(AConnectFailed) {}
  int CurlCode() const { return FCurlCode; }
  // No connection to the server could be made.
  bool ConnectFailed() const { return FConnectFailed; }

 private:
  int FCurlCode;
  bool FConnectFailed;
};

struct TSmtpServer {
  QString Host;
  int Port = 25;
  QString User;  // empty: no login
  QString Password;
};

struct TSmtpTransport {
  QString CaFile;                // trusted besides the system's CAs; empty: none
  bool AllowPlainLogin = false;  // a login may travel without TLS
  long ConnectTimeoutMs = 30000;
  long StallSeconds = 60;        // a transfer that moves nothing this long ends
};

struct TSmtpAttachment {
  QString FileName;
  QByteArray Bytes;
};

struct TSmtpMessage {
  QString FromAddress;  // may be empty
  QString FromName;
  QString ReplyToAddress;  // empty: no Reply-To header
  QStringList To;
  QString Subject;
  QString Body;
  QDateTime Date;  // local time of the Date header
  QString MessageId;  // without the angle brackets
  std::vector<TSmtpAttachment> Attachments;
};

// Sends the message; a failure raises ESmtpError.
void SendSmtpMessage(const TSmtpServer& AServer, const TSmtpMessage& AMessage,
                     const TSmtpTransport& ATransport);

// Header helpers, exposed for tests.

// The text as it stands when it is printable ASCII, else RFC 2047 encoded
// words (UTF-8, base64) of at most 75 characters, folded with CR LF and a
// blank, never splitting a character. Line breaks and other control
// characters can therefore never start a header of their own.
QByteArray EncodeHeaderText(const QString& AText);
// "display name" <address>: the name quoted, or as encoded words when it is
// not printable ASCII.
QByteArray FormatMailbox(const QString& AName, const QString& AAddress);
// "Fri, 05 Apr 2024 10:30:00 +0300".
QByteArray FormatMailDate(const QDateTime& ATime);
// "ddmmyyyyhhnnzzz" + "@" + the part of AFromAddress after "@" ("localhost"
// when it has none).
QString MakeMessageId(const QDateTime& ATime, const QString& AFromAddress);
