#include "app/services/online/u_vornak_auth.h"

#include "tests/services/online/http_test_helpers.h"
#include "tests/support/fake_online_service.h"
#include "tests/support/http_test_server.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

using namespace httptest;

namespace {
namespace VORNAK_UNITY_ID {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

TEST(OnlineSigning, CanonicalRequestPath) {
  struct Case {
    QString url;
    QString path;
  };
  const Case cases[] = {
      {"https://h/api/v1/device/status?x=1", "api/v1/device/status"},
      {"https://h", ""},
      {"https://h/", ""},
      {"http://127.0.0.1:8080/api/v1/uploadDocument", "api/v1/uploadDocument"},
      {"/api/v1/device-link/unlink", "api/v1/device-link/unlink"},
      {"api/v1/x?y=/z", "api/v1/x"},
      {" \t\r\nhttps://h/api/v1/device-link/sessions/AB%20C \x01\n", "api/v1/device-link/sessions/AB%20C"},
      {"//double", "/double"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalRequestPath(c.url), c.path) << c.url.toStdString();
}

TEST(OnlineSigning, HashesAndTheirForms) {
  EXPECT_EQ(HmacSha256Base64("Jefe", "what do ya want for nothing?"),
            "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
  EXPECT_EQ(BodySha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(BodySha256Hex(QStringLiteral(u"ț")).toUpper(), QString::fromStdString(testsupport::TFakeOnlineService::BodyHash("\xC8\x9B")));

  const QRegularExpression lowerHex32("^[0-9a-f]{32}$");
  const QString a = NewNonce();
  const QString b = NewNonce();
  EXPECT_TRUE(lowerHex32.match(a).hasMatch()) << a.toStdString();
  EXPECT_NE(a, b);
  const qint64 now = UnixTimestampNow();
  EXPECT_LE(std::abs(now - static_cast<qint64>(std::time(nullptr))), 2);
}

TEST(OnlineSigning, FourHeadersInOrderThatTheServerCanCheck) {
  testsupport::TRawHttpCapture capture;
  const std::string address = capture.BaseUrl() + "/api/v1/device/status?probe=1";
  const QString body = QStringLiteral(u"{\"serial_number\":\"RO123ț\",\"manufacturer\":\"Datecs-Windows\"}");
  auto* t = NewRequest(address, true);
  t->SetPostType(POST_STRING_IN_BODY);
  t->SetBodyString(body);
  t->AddHeaderKey("Accept", "application/json");
  TSigningContext context;
  context.SecretKey = kKey;
  ASSERT_TRUE(SignRequest(t, "POST", Q(address), body, context));
  ASSERT_EQ(t->HeaderParams().size(), 5u);
  EXPECT_EQ(t->HeaderParams()[1].Key, "x-timestamp");
  EXPECT_EQ(t->HeaderParams()[4].Key, "x-verification");
  ASSERT_TRUE(RunRequest(t).Ok);

  const std::string raw = capture.Requests().at(0);
  std::vector<std::pair<std::string, std::string>> signing;
  for (const std::string& line : testsupport::RawHeaderLines(raw)) {
    if (line.rfind("x-", 0) != 0) continue;
    const size_t colon = line.find(": ");
    signing.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  ASSERT_EQ(signing.size(), 4u) << raw;
  EXPECT_EQ(signing[0].first, "x-timestamp");
  EXPECT_EQ(signing[1].first, "x-nonce");
  EXPECT_EQ(signing[2].first, "x-body-hash");
  EXPECT_EQ(signing[3].first, "x-verification");
  const std::string& timestamp = signing[0].second;
  const std::string& nonce = signing[1].second;
  const std::string& hash = signing[2].second;
  const std::string& signature = signing[3].second;
  EXPECT_LE(std::abs(std::stoll(timestamp) - static_cast<long long>(std::time(nullptr))), 5);
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(Q(nonce)).hasMatch()) << nonce;
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{64}$").match(Q(hash)).hasMatch()) << hash;
  const std::string sentBody = raw.substr(raw.find("\r\n\r\n") + 4);
  EXPECT_EQ(hash, testsupport::TFakeOnlineService::BodyHash(sentBody));
  EXPECT_EQ(signature.size(), 44u);
  EXPECT_EQ(signature.back(), '=');
  const std::string canonical =
      timestamp + "|" + nonce + "|POST|api/v1/device/status|" + hash;
  EXPECT_EQ(signature, testsupport::TFakeOnlineService::Signature(kKey.toStdString(), canonical));
}

TEST(OnlineSigning, InjectedClockAndNonceGiveTheSameSecondAndNewNonces) {
  int nonces = 0;
  TSigningContext context;
  context.SecretKey = kKey;
  context.Clock = [] { return qint64{1700000000}; };
  context.NonceSource = [&] { return QStringLiteral("%1").arg(++nonces, 32, 16, QLatin1Char('a')); };
  const TSignatureHeaders first = ComputeSignatureHeaders(context, "POST", "https://h", "{}");
  const TSignatureHeaders second = ComputeSignatureHeaders(context, "POST", "https://h", "{}");
  EXPECT_EQ(first.Timestamp, "1700000000");
  EXPECT_EQ(first.Timestamp, second.Timestamp);
  EXPECT_NE(first.Nonce, second.Nonce);
  EXPECT_EQ(first.Nonce, QString(31, QLatin1Char('A')) + "1");  // upper case
  // An empty path leaves two separators in a row.
  const std::string canonical = "1700000000|" + first.Nonce.toStdString() + "|POST||" +
                                testsupport::TFakeOnlineService::BodyHash("{}");
  EXPECT_EQ(first.Verification.toStdString(), testsupport::TFakeOnlineService::Signature(kKey.toStdString(), canonical));
}

TEST(OnlineSigning, AFailingStepReachesTheFailureReactionAndSignsNothing) {
  struct Case {
    const char* name;
    std::function<void(TSigningContext&)> spoil;
    QString text;
  };
  const Case cases[] = {
      {"clock", [](TSigningContext& c) { c.Clock = []() -> qint64 { throw std::runtime_error("no time"); }; },
       "Signing error: ESigningClockError: no time"},
      {"nonce source", [](TSigningContext& c) { c.NonceSource = []() -> QString { throw 42; }; },
       "Signing error: ESigningNonceError: Unknown error"},
      {"nonce form", [](TSigningContext& c) { c.NonceSource = [] { return QStringLiteral("not-a-guid"); }; },
       "Signing error: ESigningNonceError: The nonce is not 32 hexadecimal digits."},
      {"key", [](TSigningContext& c) { c.SecretKey.clear(); },
       "Signing error: ESigningHmacError: The signing key is empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THttpQueryThread thread(true, "http://127.0.0.1/api/v1/device/status", 3, true);
    QStringList reactions;
    TSigningContext context;
    context.SecretKey = kKey;
    context.OnFailure = [&](const QString& AText) { reactions << AText; };
    c.spoil(context);
    EXPECT_FALSE(SignRequest(&thread, "POST", thread.Address(), "{}", context));
    EXPECT_EQ(reactions, QStringList{c.text});
    EXPECT_TRUE(thread.HeaderParams().empty());
    EXPECT_FALSE(reactions.join("").contains(kKey));
  }

  QStringList reactions;
  TSigningContext context;
  context.SecretKey = kKey;
  context.OnFailure = [&](const QString& AText) { reactions << AText; };
  EXPECT_FALSE(SignRequest(nullptr, "POST", "https://h/x", "{}", context));
  EXPECT_TRUE(reactions.isEmpty());
}

TEST(OnlineSigning, SigningAgainReplacesTheFourHeaders) {
  THttpQueryThread thread(true, "http://127.0.0.1/api/v1/x", 0, true);
  TSigningContext context;
  context.SecretKey = kKey;
  ASSERT_TRUE(SignRequest(&thread, "POST", thread.Address(), "{}", context));
  const QString firstNonce = thread.HeaderParams()[1].Value;
  ASSERT_TRUE(SignRequest(&thread, "POST", thread.Address(), "{}", context));
  ASSERT_EQ(thread.HeaderParams().size(), 4u);
  EXPECT_NE(thread.HeaderParams()[1].Value, firstNonce);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
