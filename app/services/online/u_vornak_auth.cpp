#include "app/services/online/u_vornak_auth.h"

#include "app/foundation/u_com_helpers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QUuid>

namespace {

bool IsHexDigits(const QString& AText, qsizetype ACount) {
  if (AText.size() != ACount) return false;
  for (QChar c : AText)
    if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
        !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
      return false;
  return true;
}

// Runs one signing step; whatever it raises becomes that step's error.
template <class EStep, class F>
auto Step(F&& AWork) -> decltype(AWork()) {
  try {
    return AWork();
  } catch (const ESigningError&) {
    throw;
  } catch (const std::exception& e) {
    throw EStep(e.what());
  } catch (...) {
    throw EStep("Unknown error");
  }
}

}  // namespace

qint64 UnixTimestampNow() { return QDateTime::currentSecsSinceEpoch(); }

QString NewNonce() { return QUuid::createUuid().toString(QUuid::Id128).toLower(); }

QString CanonicalRequestPath(const QString& AURL) {
  QString path = TrimLow(AURL);
  const qsizetype scheme = path.indexOf(QLatin1String("://"));
  if (scheme >= 0) {
    path = path.mid(scheme + 3);
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    path = slash >= 0 ? path.mid(slash + 1) : QString();
  } else if (path.startsWith(QLatin1Char('/'))) {
    path.remove(0, 1);
  }
  const qsizetype query = path.indexOf(QLatin1Char('?'));
  if (query >= 0) path.truncate(query);
  return path;
}

QString BodySha256Hex(const QString& ABody) {
  return QString::fromLatin1(
      QCryptographicHash::hash(ABody.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString HmacSha256Base64(const QByteArray& AKeyBytes, const QString& AText) {
  return QString::fromLatin1(
      QMessageAuthenticationCode::hash(AText.toUtf8(), AKeyBytes, QCryptographicHash::Sha256)
          .toBase64());
}

TSignatureHeaders ComputeSignatureHeaders(const TSigningContext& AContext, const QString& AMethod,
                                          const QString& AURL, const QString& ABody) {
  TSignatureHeaders h;
  h.Timestamp = Step<ESigningClockError>([&] {
    const qint64 now = AContext.Clock ? AContext.Clock() : UnixTimestampNow();
    if (now < 0) throw ESigningClockError("The clock gives a time before 1970.");
    return QString::number(now);
  });
  h.Nonce = Step<ESigningNonceError>([&] {
    const QString nonce = (AContext.NonceSource ? AContext.NonceSource() : NewNonce()).toUpper();
    if (!IsHexDigits(nonce, 32))
      throw ESigningNonceError("The nonce is not 32 hexadecimal digits.");
    return nonce;
  });
  h.BodyHash = Step<ESigningHashError>([&] { return BodySha256Hex(ABody).toUpper(); });
  const QString path = CanonicalRequestPath(AURL);
  h.Verification = Step<ESigningHmacError>([&] {
    if (AContext.SecretKey.isEmpty()) throw ESigningHmacError("The signing key is empty.");
    const QString canonical = h.Timestamp + QLatin1Char('|') + h.Nonce + QLatin1Char('|') +
                              AMethod + QLatin1Char('|') + path + QLatin1Char('|') + h.BodyHash;
    return HmacSha256Base64(AContext.SecretKey.toUtf8(), canonical);
  });
  return h;
}

bool SignRequest(THttpQueryThread* AThread, const QString& AMethod, const QString& AURL,
                 const QString& ABody, const TSigningContext& AContext) {
  if (!AThread) return false;
  TSignatureHeaders h;
  try {
    h = ComputeSignatureHeaders(AContext, AMethod, AURL, ABody);
  } catch (const ESigningError& e) {
    const QString text = QStringLiteral("Signing error: %1: %2")
                             .arg(QLatin1String(e.ClassName()), QString::fromUtf8(e.what()));
    if (AContext.OnFailure) AContext.OnFailure(text);
    return false;
  }
  AThread->AddHeaderKey(QStringLiteral("x-timestamp"), h.Timestamp);
  AThread->AddHeaderKey(QStringLiteral("x-nonce"), h.Nonce);
  AThread->AddHeaderKey(QStringLiteral("x-body-hash"), h.BodyHash);
  AThread->AddHeaderKey(QStringLiteral("x-verification"), h.Verification);
  return true;
}
