#include "app/services/online/u_thread_interogare_http.h"

#include "app/bankpos/curl_global.h"
#include "app/foundation/u_settings.h"
#include "app/foundation/u_main_thread.h"
#include "app/services/native_path.h"
#include "app/services/online/http_answer_limit.h"
#include "app/services/intake/receipt_file_taking.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

const char* const THttpQueryThread::kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";

namespace {

constexpr long kMaxRedirects = 15;

std::atomic<int> GLiving{0};

// A set-up step of the client failed; the text tells which.
struct TSetupError {
  QString Text;
};

void CheckSetup(CURLcode ACode, const char* AWhat) {
  if (ACode != CURLE_OK)
    throw TSetupError{QStringLiteral("%1: %2").arg(QLatin1String(AWhat),
                                                   QString::fromUtf8(curl_easy_strerror(ACode)))};
}

bool StartsWithIgnoringCase(const QString& AText, const char* APrefix) {
  return AText.startsWith(QLatin1String(APrefix), Qt::CaseInsensitive);
}

// A header line that would split into two, or a name that is no name.
bool IsUnsafeHeader(const TKeyValue& AHeader) {
  const auto breaks = [](const QString& s) {
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')) ||
           s.contains(QChar(u'\0'));
  };
  return AHeader.Key.trimmed().isEmpty() || AHeader.Key.contains(QLatin1Char(':')) ||
         breaks(AHeader.Key) || breaks(AHeader.Value);
}

QString OpenSslErrorText() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return QStringLiteral("unknown error");
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return QString::fromUtf8(buf);
}

}  // namespace

// What the worker keeps while one request runs.
struct THttpQueryThread::TExchange {
  THttpQueryThread* Owner = nullptr;
  CURL* Curl = nullptr;
  bool ToFile = false;
  int Fd = -1;
  THttpAnswerLimit Limit;
  QString FileError;
  QByteArray Body;  // the answer when it is kept in memory
  bool ReportProgress = false;
  bool ProgressBegun = false;
  QByteArray CaFile;
  QString CaError;

  long Status() const {
    long status = 0;
    curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  void BeginProgress() {
    ProgressBegun = true;
    curl_off_t length = -1;
    curl_easy_getinfo(Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    Owner->FWorkMax = length > 0 ? static_cast<std::int64_t>(length) : 0;
    Owner->FWorkCount = 0;
    const std::int64_t max = Owner->FWorkMax;
    QueueToMainThread([bar = Owner->FProgressBar, max] { bar->WorkBegin(max); });
  }

  void ReportWork(std::int64_t ACount) {
    Owner->FWorkCount = ACount;
    const std::int64_t max = Owner->FWorkMax;
    QueueToMainThread([bar = Owner->FProgressBar, ACount, max] { bar->Work(ACount, max); });
  }

  QString TooLargeText() const { return Limit.TooLargeText(ToFile ? Owner->FDestinationFile : QString()); }

  void EndProgress() {
    const std::int64_t max = Owner->FWorkMax;
    QueueToMainThread([bar = Owner->FProgressBar, max] { bar->WorkEnd(max); });
  }

  static size_t OnWrite(char* AData, size_t ASize, size_t ACount, void* AUser) {
    auto* self = static_cast<TExchange*>(AUser);
    const size_t length = ASize * ACount;
    // An answer past the limit, error bodies included, ends the request.
    if (!self->Limit.Take(length)) {
      self->FileError = self->TooLargeText();
      return 0;
    }
    // An error answer's body is kept for the failure text, never written
    // into the destination file.
    if (!self->ToFile || self->Status() >= 400) {
      self->Body.append(AData, static_cast<qsizetype>(length));
      return length;
    }
    if (self->ReportProgress && !self->ProgressBegun) self->BeginProgress();
    if (!self->RoomFor(length)) return 0;
    size_t done = 0;
    while (done < length) {
      const ssize_t n = ::write(self->Fd, AData + done, length - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        self->FileError = QStringLiteral("Cannot write file \"%1\". %2")
                              .arg(self->Owner->FDestinationFile, SystemErrorText(errno));
        return 0;
      }
      done += static_cast<size_t>(n);
    }
    if (self->ReportProgress) self->ReportWork(self->Owner->FWorkCount + std::int64_t(length));
    return length;
  }

  // Whether ALength more bytes of the file leave the disk reserve free;
  // else FileError says why.
  bool RoomFor(size_t ALength) {
    const std::int64_t reserve = Owner->FDiskReserveBytes;
    if (reserve <= 0) return true;
    const QString folder = QFileInfo(Owner->FDestinationFile).absolutePath();
    const std::int64_t free = Owner->FFreeBytes ? Owner->FFreeBytes(folder) : FreeBytesOnDisk(folder);
    if (free < 0 || free - static_cast<std::int64_t>(ALength) >= reserve) return true;
    FileError = QStringLiteral("Not enough free disk space for \"%1\": %2 bytes free, %3 kept free for the program.")
                    .arg(Owner->FDestinationFile)
                    .arg(free)
                    .arg(reserve);
    return false;
  }

  static CURLcode OnSslContext(CURL*, void* ASslContext, void* AUser) {
    auto* self = static_cast<TExchange*>(AUser);
    if (self->CaFile.isEmpty()) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ASslContext));
    if (!store || X509_STORE_load_file(store, self->CaFile.constData()) != 1) {
      self->CaError = QStringLiteral("Cannot load the CA file \"%1\": %2")
                          .arg(QFile::decodeName(self->CaFile), OpenSslErrorText());
      return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
  }
};

THttpQueryThread::THttpQueryThread(bool ACreateSuspended, const QString& AAddress,
                                   int AExtraParam1, bool AUsePOST,
                                   const std::vector<TKeyValue>* AMainThreadParameterList)
    : FAddress(AAddress), FExtraParam1(AExtraParam1), FUsePOST(AUsePOST) {
  ++GLiving;
  if (AMainThreadParameterList)
    for (const TKeyValue& pair : *AMainThreadParameterList) FPostParams.push_back(pair);
  FCaFile = GetSetting(QStringLiteral("HttpsCaFile")).trimmed();
  if (!ACreateSuspended) Start();
}

THttpQueryThread::~THttpQueryThread() {
  *FAlive = false;
  if (FWorker.joinable()) {
    if (FWorker.get_id() == std::this_thread::get_id())
      FWorker.detach();
    else
      FWorker.join();
  }
  --GLiving;
}

int THttpQueryThread::Living() { return GLiving.load(); }

void THttpQueryThread::AddKey(const QString& AKey, const QString& AValue) {
  FPostParams.emplace_back(AKey, AValue);
}

void THttpQueryThread::AddHeaderKey(const QString& AKey, const QString& AValue) {
  for (TKeyValue& header : FHeaderParams) {
    if (QString::compare(header.Key, AKey, Qt::CaseInsensitive) == 0) {
      header.Value = AValue;
      return;
    }
  }
  FHeaderParams.emplace_back(AKey, AValue);
}

void THttpQueryThread::AddFile(const QString& AFieldName, const QString& AFilePath,
                               const QString& AContentType) {
  FFiles.emplace_back(AFieldName, AFilePath, AContentType);
}

void THttpQueryThread::Start() {
  if (FStarted) return;
  FStarted = true;
  InitCurlOnce();
  FWorker = std::thread([this, alive = FAlive] {
    Execute();
    // Nothing of this object is touched after the completion is queued:
    // it may run, and delete the object, at once.
    QueueToMainThread([this, alive] {
      if (*alive) Finish();
    });
  });
}

void THttpQueryThread::Finish() {
  if (FWorker.joinable()) {
    if (FWorker.get_id() == std::this_thread::get_id())
      FWorker.detach();
    else
      FWorker.join();
  }
  FFinished = true;
  if (FOnTerminate) {
    try {
      FOnTerminate(this);
    } catch (...) {
    }
  }
  if (FFreeOnTerminate) delete this;
}

QString THttpQueryThread::AnswerText(const QByteArray& ABody) {
  const QString text = QString::fromUtf8(ABody);
  QString out;
  out.reserve(text.size() + text.size() / 16 + 2);
  const qsizetype n = text.size();
  qsizetype start = 0;
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text[i];
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      out += QStringView(text).mid(start, i - start);
      out += QLatin1String("\r\n");
      if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
      ++i;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < n) {
    out += QStringView(text).mid(start);
    out += QLatin1String("\r\n");
  }
  return out;
}

void THttpQueryThread::Execute() {
  if (FDelayBeforeStartMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(FDelayBeforeStartMs));

  const bool tls = StartsWithIgnoringCase(FAddress, "https://");
  const bool multipart = FUsePOST && FPostType == POST_MULTIPART;
  const bool toFile = FIsFileDownload && !multipart;
  const char* prefix = !FUsePOST ? (FIsFileDownload ? "" : "GET: ")
                                 : (multipart ? "POST MULTIPART: " : "POST: ");

  TExchange ex;
  ex.Owner = this;
  ex.Limit = THttpAnswerLimit(FMaxDownloadBytes);
  ex.ToFile = toFile;
  ex.ReportProgress = toFile && !FUsePOST && FProgressBar != nullptr;
  ex.CaFile = QFile::encodeName(FCaFile);

  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  QByteArray url = FAddress.toUtf8();
  QByteArray body;

  const auto cleanup = [&] {
    if (mime) curl_mime_free(mime);
    if (headers) curl_slist_free_all(headers);
    if (ex.Curl) curl_easy_cleanup(ex.Curl);
    if (ex.Fd >= 0) ::close(ex.Fd);
  };
  const auto fail = [&](const QString& AText) {
    FOk = false;
    FErrorMessage = QStringLiteral("Response CODE: %1\r\nResponse->Text: %2").arg(FResponseCode).arg(AText);
  };
  const auto appendHeader = [&](const QByteArray& ALine) {
    curl_slist* next = curl_slist_append(headers, ALine.constData());
    if (!next) throw TSetupError{QStringLiteral("out of memory")};
    headers = next;
  };

  // The client.
  try {
    ex.Curl = curl_easy_init();
    if (!ex.Curl) throw TSetupError{QStringLiteral("curl_easy_init failed")};
    CURL* c = ex.Curl;
    CheckSetup(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer), "error buffer");
    CheckSetup(curl_easy_setopt(c, CURLOPT_URL, url.constData()), "address");
    CheckSetup(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L), "signals");
    CheckSetup(curl_easy_setopt(c, CURLOPT_PROXY, ""), "proxy");
    const char* protocols = FHttpsOnly ? "https" : "http,https";
    CheckSetup(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols), "protocols");
    CheckSetup(curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols), "redirect protocols");
    CheckSetup(curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2), "TLS version");
    CheckSetup(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L), "peer check");
    CheckSetup(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L), "host check");
    if (tls && !ex.CaFile.isEmpty()) {
      CheckSetup(curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &TExchange::OnSslContext), "CA file");
      CheckSetup(curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &ex), "CA file");
    }
    CheckSetup(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L), "redirects");
    CheckSetup(curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects), "redirects");
    CheckSetup(curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1), "HTTP version");
    CheckSetup(curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent), "user agent");
    CheckSetup(ex.Limit.Announce(c), "size limit");
    {
      // Every request has both: a server that accepts and never answers, or
      // stops half-way, must not hold the request for ever.
      const long connectMs = FConnectTimeout > 0 ? FConnectTimeout : kDefaultConnectTimeoutMs;
      const long readMs = FReadTimeout > 0 ? FReadTimeout : kDefaultReadTimeoutMs;
      CheckSetup(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs), "connect time-out");
      // No byte for the whole time-out ends the request.
      CheckSetup(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L), "read time-out");
      CheckSetup(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, (readMs + 999) / 1000), "read time-out");
      // A server that keeps sending a few bytes now and then never trips
      // the read time-out: the total one ends the request all the same.
      if (FTotalTimeout > 0)
        CheckSetup(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(FTotalTimeout)), "total time-out");
    }
    CheckSetup(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TExchange::OnWrite), "answer");
    CheckSetup(curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex), "answer");

    if (!multipart && !FContentType.isEmpty()) {
      QByteArray type = FContentType.toUtf8();
      if (!type.contains("charset=")) type += "; charset=utf-8";
      if (type.contains('\r') || type.contains('\n'))
        throw TSetupError{QStringLiteral("Invalid content type.")};
      appendHeader("Content-Type: " + type);
    }
    for (const TKeyValue& header : FHeaderParams) {
      if (IsUnsafeHeader(header))
        throw TSetupError{QStringLiteral("Invalid request header \"%1\".").arg(header.Key)};
      const QByteArray key = header.Key.trimmed().toUtf8();
      const QByteArray value = header.Value.toUtf8();
      // "Name;" is how libcurl sends a header with an empty value.
      appendHeader(value.isEmpty() ? key + ";" : key + ": " + value);
    }
    // Bodies go out at once, without waiting for "100 Continue".
    appendHeader("Expect:");
    CheckSetup(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers), "headers");
  } catch (const TSetupError& e) {
    FOk = false;
    FErrorMessage = QStringLiteral("Error Create HTTP Client: %1\r\n%2").arg(FAddress, e.Text);
    cleanup();
    return;
  }

  // The request.
  QString requestError;
  if (!FUsePOST) {
    curl_easy_setopt(ex.Curl, CURLOPT_HTTPGET, 1L);
  } else if (multipart) {
    mime = curl_mime_init(ex.Curl);
    for (const TKeyValue& field : FPostParams) {
      curl_mimepart* part = curl_mime_addpart(mime);
      const QByteArray value = field.Value.toUtf8();
      curl_mime_name(part, field.Key.toUtf8().constData());
      curl_mime_data(part, value.constData(), static_cast<size_t>(value.size()));
      curl_mime_type(part, "text/plain; charset=utf-8");
    }
    for (const TFileParam& file : FFiles) {
      const QByteArray path = QFile::encodeName(file.FilePath);
      if (::access(path.constData(), R_OK) != 0) {
        requestError =
            QStringLiteral("Cannot open file \"%1\". %2").arg(file.FilePath, SystemErrorText(errno));
        break;
      }
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, file.FieldName.toUtf8().constData());
      curl_mime_filedata(part, path.constData());
      if (!file.ContentType.isEmpty()) curl_mime_type(part, file.ContentType.toUtf8().constData());
    }
    curl_easy_setopt(ex.Curl, CURLOPT_MIMEPOST, mime);
  } else {
    if (FPostType == POST_WWW_FORM_URLENCODED) {
      for (size_t i = 0; i < FPostParams.size(); ++i) {
        if (i > 0) body += '&';
        body += FPostParams[i].Key.toUtf8();
        body += '=';
        body += QUrl::toPercentEncoding(FPostParams[i].Value);
      }
    } else {
      body = FBodyString.toUtf8();
    }
    curl_easy_setopt(ex.Curl, CURLOPT_POST, 1L);
    curl_easy_setopt(ex.Curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(ex.Curl, CURLOPT_POSTFIELDS, body.constData());
  }
  if (requestError.isEmpty() && toFile) {
    const QByteArray path = QFile::encodeName(FDestinationFile);
    const int mode = FCreateDestinationNew ? O_EXCL | O_NOFOLLOW : O_TRUNC;
    ex.Fd = ::open(path.constData(), O_WRONLY | O_CREAT | mode | O_CLOEXEC, 0644);
    if (ex.Fd < 0)
      requestError = QStringLiteral("Cannot create file \"%1\". %2")
                         .arg(FDestinationFile, SystemErrorText(errno));
  }
  if (!requestError.isEmpty()) {
    fail(requestError);
    cleanup();
    return;
  }

  const auto performStart = std::chrono::steady_clock::now();
  const CURLcode result = curl_easy_perform(ex.Curl);
  const auto performMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - performStart)
                             .count();
  FResponseCode = static_cast<int>(ex.Status());
  if (ex.Fd >= 0) {
    if (::close(ex.Fd) != 0 && ex.FileError.isEmpty() && result == CURLE_OK)
      ex.FileError = QStringLiteral("Cannot write file \"%1\". %2")
                         .arg(FDestinationFile, SystemErrorText(errno));
    ex.Fd = -1;
  }

  if (result != CURLE_OK || !ex.FileError.isEmpty()) {
    QString text = ex.FileError;
    if (text.isEmpty()) text = ex.CaError;
    if (text.isEmpty() && ex.Limit.Stopped(result)) text = ex.TooLargeText();
    if (text.isEmpty() && result == CURLE_OPERATION_TIMEDOUT) {
      // Which time-out ran out: before the request could go (connection
      // and TLS), or while waiting for the answer; or the whole request's,
      // when it is the shorter there, or when the request lasted it all.
      // (The clocks differ by a few milliseconds: the margin.)
      constexpr long long kMarginMs = 100;
      const long long connectMs = FConnectTimeout > 0 ? FConnectTimeout : kDefaultConnectTimeoutMs;
      const long long readSeconds = ((FReadTimeout > 0 ? FReadTimeout : kDefaultReadTimeoutMs) + 999) / 1000;
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(ex.Curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      const bool connected = pretransfer != 0;
      const bool total =
          FTotalTimeout > 0 &&
          (connected ? performMs + kMarginMs < readSeconds * 1000 || performMs + kMarginMs >= FTotalTimeout
                     : FTotalTimeout < connectMs);
      text = total ? QStringLiteral("Total time-out: the request did not end within %1 ms.").arg(FTotalTimeout)
             : !connected
                 ? QStringLiteral("Connect time-out: the server was not reached within %1 ms.").arg(connectMs)
                 : QStringLiteral("Read time-out: nothing came from the server for %1 s.").arg(readSeconds);
    }
    if (text.isEmpty()) text = QString::fromUtf8(errorBuffer);
    if (text.isEmpty()) text = QString::fromUtf8(curl_easy_strerror(result));
    FProtocolError = false;
    FContentInCaseOfError.clear();
    fail(text);
  } else if (FResponseCode >= 400) {
    FProtocolError = true;
    FContentInCaseOfError = QString::fromUtf8(ex.Body);
    fail(QLatin1String(prefix) + FContentInCaseOfError);
  } else {
    if (!toFile) {
      FRawTextResponse = AnswerText(ex.Body);
      FJSONTextResponse = FRawTextResponse;
    } else if (ex.ReportProgress && !ex.ProgressBegun) {
      ex.BeginProgress();  // an empty file
    }
    FOk = true;
  }
  if (ex.ProgressBegun) ex.EndProgress();
  cleanup();
}
