#pragma once
// Signing of the requests to the online service. Every request carries four
// headers that let the service check that it comes from this program, that
// it is fresh and that its body is the one that was signed:
//   "x-timestamp"    whole seconds since 1970-01-01 UTC, in decimal
//   "x-nonce"        32 upper-case hexadecimal digits, new for each request
//   "x-body-hash"    SHA-256 of the body's UTF-8 bytes, 64 upper-case digits
//   "x-verification" Base64 of HMAC-SHA256 over
//                    "timestamp|NONCE|METHOD|path|BODYHASH", keyed with the
//                    UTF-8 bytes of the signing key's text
// The path is the address's path without its leading "/" and without the
// query ("api/v1/device/status").
//
// The signing key is a secret: it is never logged, shown or written into an
// answer, and no failure text carries it.
#include "app/services/online/u_thread_interogare_http.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

// Whole seconds since 1970-01-01 00:00:00 UTC, fractions dropped.
qint64 UnixTimestampNow();
// A new random GUID as 32 lower-case hexadecimal digits, without braces and
// hyphens.
QString NewNonce();
// The path that is signed: the address trimmed of blanks and control
// characters; without scheme and host ("://" up to the first "/" after it,
// that "/" included; nothing left when no "/" follows), or without one
// leading "/" when there is no "://"; and cut before the first "?".
QString CanonicalRequestPath(const QString& AURL);
// SHA-256 of the body's UTF-8 bytes (no byte-order mark), 64 lower-case
// hexadecimal digits.
QString BodySha256Hex(const QString& ABody);
// HMAC-SHA256 of the text's UTF-8 bytes keyed with AKeyBytes, in Base64
// (standard alphabet, padded: 44 characters).
QString HmacSha256Base64(const QByteArray& AKeyBytes, const QString& AText);

// A signing step failed. Each step raises its own kind, whose fixed name
// goes into the failure text.
class ESigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* ClassName() const = 0;
};

#define VORNAK_SIGNING_ERROR(Name)                                   \
  class Name : public ESigningError {                                \
   public:                                                           \
    using ESigningError::ESigningError;                              \
    static constexpr char kClassName[] = #Name;                      \
    const char* ClassName() const override { return kClassName; }    \
  }

// Reading the clock (step "x-timestamp").
VORNAK_SIGNING_ERROR(ESigningClockError);
// Making the nonce (step "x-nonce").
VORNAK_SIGNING_ERROR(ESigningNonceError);
// Hashing the body (step "x-body-hash").
VORNAK_SIGNING_ERROR(ESigningHashError);
// Computing the signature (step "x-verification").
VORNAK_SIGNING_ERROR(ESigningHmacError);

#undef VORNAK_SIGNING_ERROR

// The four header values of one request.
struct TSignatureHeaders {
  QString Timestamp;
  QString Nonce;
  QString BodyHash;
  QString Verification;
};

// What signing needs besides the request: the key, the reaction to a
// failure, and the sources of time and nonce (empty: UnixTimestampNow and
// NewNonce; tests put their own).
struct TSigningContext {
  QString SecretKey;
  // Receives "Signing error: " + the failing step's class name + ": " + its
  // message; the online link changes its state there.
  std::function<void(const QString& AText)> OnFailure;
  std::function<qint64()> Clock;
  std::function<QString()> NonceSource;
};

// Computes the four values for a request with method AMethod to address
// AURL whose signed body is ABody. A failing step raises its ESigningError.
TSignatureHeaders ComputeSignatureHeaders(const TSigningContext& AContext, const QString& AMethod,
                                          const QString& AURL, const QString& ABody);

// Adds "x-timestamp", "x-nonce", "x-body-hash" and "x-verification", in this
// order, to the request thread (not started yet) and answers true. No
// thread: false, nothing else. A failing step: false after the failure text
// went to AContext.OnFailure; the thread is left as it was.
bool SignRequest(THttpQueryThread* AThread, const QString& AMethod, const QString& AURL,
                 const QString& ABody, const TSigningContext& AContext);
