#pragma once
// A blocking HTTPS client for the card-terminal protocols that talk to a
// payment service (the Viva Wallet cloud API): one libcurl handle, used on
// the calling thread, whose connections are kept between requests.
//
// Every request checks the server's certificate and host name against the
// system's CAs plus an optional extra CA file. Only "https" addresses are
// accepted, and redirects are never followed. Headers are never logged;
// errors carry libcurl's words, never a header or a body.
#include "app/bankpos/bankpos_types.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// A request that failed on the way (name lookup, connection, TLS, time-out,
// a broken connection). RequestSent tells whether any byte of the request
// went out, after which the server may have acted on it.
class EBankPosHttpError : public EBankPosError {
 public:
  EBankPosHttpError(const QString& AMessage, bool ARequestSent)
      : EBankPosError(AMessage), FRequestSent(ARequestSent) {}
  bool RequestSent() const { return FRequestSent; }

 private:
  bool FRequestSent;
};

struct TBankPosHttpResponse {
  long Status = 0;
  QByteArray Body;
};

struct TBankPosHttpsOptions {
  long ConnectTimeoutMs = 15000;   // the connection with its TLS handshake
  long ResponseTimeoutMs = 30000;  // the answer, once connected
  QString CaFile;                  // trusted besides the system's CAs; empty: none
};

class TBankPosHttpsClient {
 public:
  explicit TBankPosHttpsClient(const TBankPosHttpsOptions& AOptions);
  ~TBankPosHttpsClient();
  TBankPosHttpsClient(const TBankPosHttpsClient&) = delete;
  TBankPosHttpsClient& operator=(const TBankPosHttpsClient&) = delete;

  // AMethod "GET", "POST" or "DELETE"; AHeaders as "Name: value". Any
  // status is an answer; a failed transfer raises EBankPosHttpError.
  TBankPosHttpResponse Send(const QByteArray& AMethod, const QString& AUrl,
                            const QList<QByteArray>& AHeaders, const QByteArray& ABody = QByteArray());

  // A body larger than this ends the request as failed.
  static constexpr qsizetype kMaxBody = 1024 * 1024;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
