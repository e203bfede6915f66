#include "app/services/email/smtp_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "app/bankpos/curl_global.h"

namespace {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeFree {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

bool IsPrintableAscii(const QString& AText) {
  for (QChar c : AText)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  return true;
}

// Adds a line to the list; a failed allocation raises.
void Append(std::unique_ptr<curl_slist, ListFree>& AList, const QByteArray& ALine) {
  curl_slist* grown = curl_slist_append(AList.get(), ALine.constData());
  if (!grown) throw ESmtpError("Out of memory", CURLE_OUT_OF_MEMORY, false);
  AList.release();
  AList.reset(grown);
}

void Check(CURLcode ACode, const char* AWhat) {
  if (ACode != CURLE_OK)
    throw ESmtpError(std::string(AWhat) + ": " + curl_easy_strerror(ACode), ACode, false);
}

}  // namespace

QByteArray EncodeHeaderText(const QString& AText) {
  if (IsPrintableAscii(AText)) return AText.toLatin1();
  // 45 bytes give 60 base64 characters: with "=?UTF-8?B?" and "?=" a word
  // stays within 75 characters.
  constexpr qsizetype kChunk = 45;
  const QByteArray utf8 = AText.toUtf8();
  QByteArray out;
  qsizetype pos = 0;
  while (pos < utf8.size()) {
    qsizetype take = std::min(kChunk, utf8.size() - pos);
    // Never cut a character: back up over continuation bytes.
    while (pos + take < utf8.size() && take > 1 &&
           (static_cast<unsigned char>(utf8[pos + take]) & 0xC0) == 0x80)
      --take;
    if (!out.isEmpty()) out += "\r\n ";
    out += "=?UTF-8?B?" + utf8.mid(pos, take).toBase64() + "?=";
    pos += take;
  }
  return out;
}

QByteArray FormatMailbox(const QString& AName, const QString& AAddress) {
  QByteArray out;
  if (!AName.isEmpty()) {
    if (IsPrintableAscii(AName)) {
      QByteArray quoted = AName.toLatin1();
      quoted.replace("\\", "\\\\");
      quoted.replace("\"", "\\\"");
      out = "\"" + quoted + "\"";
    } else {
      out = EncodeHeaderText(AName);
    }
    out += ' ';
  }
  return out + '<' + AAddress.toUtf8() + '>';
}

QByteArray FormatMailDate(const QDateTime& ATime) {
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate d = ATime.date();
  const QTime t = ATime.time();
  const int offset = ATime.offsetFromUtc() / 60;
  const int absolute = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d",
                kDays[(d.dayOfWeek() + 6) % 7], d.day(), kMonths[(d.month() + 11) % 12], d.year(),
                t.hour(), t.minute(), t.second(), offset < 0 ? '-' : '+', absolute / 60,
                absolute % 60);
  return QByteArray(text);
}

QString MakeMessageId(const QDateTime& ATime, const QString& AFromAddress) {
  const QDate d = ATime.date();
  const QTime t = ATime.time();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%04d%02d%02d%03d", d.day(), d.month(), d.year(),
                t.hour(), t.minute(), t.msec());
  const qsizetype at = AFromAddress.lastIndexOf(QLatin1Char('@'));
  const QString domain = at < 0 ? QString() : AFromAddress.mid(at + 1);
  return QString::fromLatin1(stamp) + QLatin1Char('@') +
         (domain.isEmpty() ? QStringLiteral("localhost") : domain);
}

void SendSmtpMessage(const TSmtpServer& AServer, const TSmtpMessage& AMessage,
                     const TSmtpTransport& ATransport) {
  InitCurlOnce();
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) throw ESmtpError("libcurl could not be started", CURLE_FAILED_INIT, false);
  CURL* c = curl.get();
  char errors[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

  // The address is built part by part, so a host name can never change the
  // scheme, port or path.
  const bool implicitTls = AServer.Port == 465;
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) throw ESmtpError("Out of memory", CURLE_OUT_OF_MEMORY, false);
  QString host = AServer.Host;
  if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
    host = QLatin1Char('[') + host + QLatin1Char(']');
  const CURLUcode urlCodes[] = {
      curl_url_set(url.get(), CURLUPART_SCHEME, implicitTls ? "smtps" : "smtp", 0),
      curl_url_set(url.get(), CURLUPART_HOST, host.toUtf8().constData(), 0),
      curl_url_set(url.get(), CURLUPART_PORT, QByteArray::number(AServer.Port).constData(), 0),
  };
  for (CURLUcode code : urlCodes)
    if (code != CURLUE_OK)
      throw ESmtpError("Invalid SMTP server " + AServer.Host.toStdString() + ":" +
                           std::to_string(AServer.Port) + ": " + curl_url_strerror(code),
                       CURLE_URL_MALFORMAT, false);
  Check(curl_easy_setopt(c, CURLOPT_CURLU, url.get()), "CURLOPT_CURLU");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");

  const bool login = !AServer.User.isEmpty();
  const QByteArray user = AServer.User.toUtf8();
  const QByteArray password = AServer.Password.toUtf8();
  if (login) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
  }
  // STARTTLS whenever offered; required when a login would otherwise go
  // out in the clear.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   implicitTls || (login && !ATransport.AllowPlainLogin)
                       ? static_cast<long>(CURLUSESSL_ALL)
                       : static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // An extra CA file replaces libcurl's bundle; the system's CA folder
  // stays in use beside it.
  const QByteArray caFile = ATransport.CaFile.toUtf8();
  if (!caFile.isEmpty()) Check(curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData()), "CA file");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ATransport.ConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, ATransport.StallSeconds);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, ATransport.StallSeconds);

  const QByteArray from = AMessage.FromAddress.toUtf8();
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
  std::unique_ptr<curl_slist, ListFree> recipients;
  QByteArray toHeader = "To: ";
  for (qsizetype i = 0; i < AMessage.To.size(); ++i) {
    Append(recipients, AMessage.To[i].toUtf8());
    if (i > 0) toHeader += ", ";
    toHeader += AMessage.To[i].toUtf8();
  }
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());

  std::unique_ptr<curl_slist, ListFree> headers;
  Append(headers, "Date: " + FormatMailDate(AMessage.Date));
  Append(headers, "From: " + FormatMailbox(AMessage.FromName, AMessage.FromAddress));
  if (!AMessage.ReplyToAddress.isEmpty())
    Append(headers, "Reply-To: " + FormatMailbox(AMessage.FromName, AMessage.ReplyToAddress));
  Append(headers, toHeader);
  Append(headers, "Subject: " + EncodeHeaderText(AMessage.Subject));
  Append(headers, "Message-ID: <" + AMessage.MessageId.toUtf8() + ">");
  Append(headers, "MIME-Version: 1.0");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(c));
  if (!mime) throw ESmtpError("Out of memory", CURLE_OUT_OF_MEMORY, false);
  curl_mimepart* text = curl_mime_addpart(mime.get());
  const QByteArray body = AMessage.Body.toUtf8();
  Check(curl_mime_data(text, body.constData(), static_cast<size_t>(body.size())), "text part");
  curl_mime_type(text, "text/plain; charset=utf-8");
  curl_mime_encoder(text, "base64");
  for (const TSmtpAttachment& attachment : AMessage.Attachments) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    Check(curl_mime_data(part, attachment.Bytes.constData(),
                         static_cast<size_t>(attachment.Bytes.size())),
          "attachment");
    curl_mime_filename(part, attachment.FileName.toUtf8().constData());
    curl_mime_type(part, "application/octet-stream");
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);

  const CURLcode result = curl_easy_perform(c);
  if (result == CURLE_OK) return;
  curl_off_t connected = 0;
  curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
  const bool connectFailed = result == CURLE_COULDNT_CONNECT ||
                             (result == CURLE_OPERATION_TIMEDOUT && connected == 0);
  throw ESmtpError(errors[0] ? std::string(errors) : std::string(curl_easy_strerror(result)),
                   result, connectFailed);
}
