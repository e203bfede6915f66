#include "app/bankpos/bankpos_https_client.h"

#include <curl/curl.h>

#include <mutex>

#include "app/bankpos/curl_global.h"

namespace {

struct ListFree {
  void operator()(curl_slist* AList) const { curl_slist_free_all(AList); }
};

struct TBody {
  QByteArray Data;
  bool TooLarge = false;
};

size_t WriteBody(char* AData, size_t ASize, size_t ACount, void* AUser) {
  auto* body = static_cast<TBody*>(AUser);
  const size_t bytes = ASize * ACount;
  if (body->Data.size() + static_cast<qsizetype>(bytes) > TBankPosHttpsClient::kMaxBody) {
    body->TooLarge = true;
    return 0;  // ends the transfer
  }
  body->Data.append(AData, static_cast<qsizetype>(bytes));
  return bytes;
}

}  // namespace

struct TBankPosHttpsClient::TImpl {
  TBankPosHttpsOptions Options;
  CURL* Curl = nullptr;
};

TBankPosHttpsClient::TBankPosHttpsClient(const TBankPosHttpsOptions& AOptions)
    : FImpl(std::make_unique<TImpl>()) {
  InitCurlOnce();
  FImpl->Options = AOptions;
  FImpl->Curl = curl_easy_init();
}

TBankPosHttpsClient::~TBankPosHttpsClient() {
  if (FImpl->Curl) curl_easy_cleanup(FImpl->Curl);
}

TBankPosHttpResponse TBankPosHttpsClient::Send(const QByteArray& AMethod, const QString& AUrl,
                                               const QList<QByteArray>& AHeaders,
                                               const QByteArray& ABody) {
  CURL* c = FImpl->Curl;
  if (!c) throw EBankPosHttpError(QStringLiteral("libcurl could not be started"), false);
  // A reset keeps the open connections and TLS sessions, not the options.
  curl_easy_reset(c);
  char errors[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

  const QByteArray url = AUrl.toUtf8();
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Loopback is never reached through a proxy of the environment.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // An extra CA file replaces libcurl's bundle; the system's CA folder
  // stays in use beside it.
  const QByteArray caFile = FImpl->Options.CaFile.toUtf8();
  if (!caFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, FImpl->Options.ConnectTimeoutMs);
  // The whole request: the connection, then the answer.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   FImpl->Options.ConnectTimeoutMs + FImpl->Options.ResponseTimeoutMs);

  if (AMethod == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (AMethod == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ABody.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, ABody.constData());
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, AMethod.constData());
  }

  std::unique_ptr<curl_slist, ListFree> headers;
  const auto append = [&headers](const char* ALine) {
    curl_slist* grown = curl_slist_append(headers.get(), ALine);
    if (!grown) throw EBankPosHttpError(QStringLiteral("Out of memory"), false);
    headers.release();
    headers.reset(grown);
  };
  append("Expect:");  // no "100 Continue" round trip
  for (const QByteArray& header : AHeaders) append(header.constData());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  TBody body;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);

  const CURLcode code = curl_easy_perform(c);
  // The header list and the posted body live only for this call.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  if (code != CURLE_OK) {
    long requestSize = 0;
    curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &requestSize);
    QString text = body.TooLarge ? QStringLiteral("The answer is larger than %1 bytes").arg(kMaxBody)
                   : errors[0] != 0 ? QString::fromUtf8(errors)
                                    : QString::fromUtf8(curl_easy_strerror(code));
    throw EBankPosHttpError(text, requestSize > 0);
  }
  TBankPosHttpResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.Status);
  response.Body = body.Data;
  return response;
}
