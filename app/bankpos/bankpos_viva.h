#pragma once
// Viva Wallet terminals through the Viva Wallet cloud API (the ISV REST API
// over HTTPS), and the Viva Wallet settings both Viva protocols read.
//
// The program signs in as an integration partner (OAuth 2.0 client
// credentials), starts a sale session on the terminal and polls the session
// until the terminal has the result. Once the sale request may have reached
// the service, every failure leaves the outcome to the service: the session
// is polled, and a session left without a result is cancelled and asked for
// once more before the sale is reported, so the card holder cannot pay on
// the terminal after the program has given up.
//
// Settings of section "General": the accounts and API addresses of both
// environments ("VivaAccountsUrl", "VivaApiUrl", "VivaDemoAccountsUrl",
// "VivaDemoApiUrl"), the partner's credentials ("VivaIsvClientId",
// "VivaIsvClientSecret", "VivaDemoIsvClientId", "VivaDemoIsvClientSecret")
// and "HttpsCaFile". The secret, the token and the authorization headers
// never reach a log, a result or an error text.
#include "app/bankpos/bankpos_device.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <cstdint>

class TBankPosHttpsClient;

// --- settings shared by both Viva protocols ---

// The settings keys of the partner's credentials for the environment.
QString VivaIsvClientIdKey(bool ADemo);
QString VivaIsvClientSecretKey(bool ADemo);
// The partner's credentials for the environment (demo or production).
QString VivaIsvClientId(bool ADemo);
QString VivaIsvClientSecret(bool ADemo);
// Empty when both credentials of the environment are set; otherwise the
// text naming the two settings keys to fill.
QString VivaMissingCredentialsText(bool ADemo);
// The token address and the API base (ending with "/") of the environment.
QString VivaTokenUrl(bool ADemo);
QString VivaApiBaseUrl(bool ADemo);

// (bani + 500) div 1000: the partner's share sent with every sale.
std::int64_t VivaIsvAmount(std::int64_t AAmount);

// --- JSON ---

// A string member's value; empty for a missing or null member; the JSON
// text of any other value.
QString VivaJsonMember(const nlohmann::ordered_json& AObject, const char* AName);
// Compact JSON with every character below 32 or above 127 written as "\u"
// and four hexadecimal digits.
QString VivaJsonText(const nlohmann::ordered_json& AValue);
// "HTTP <status>", and when the body is a JSON object ": " with its
// "error", "detail" and "message" members.
QString VivaHttpErrorText(long AStatus, const QByteArray& ABody);
// The sale request body, members in the service's order.
QString BuildVivaSaleJson(const QString& ASessionId, const QString& ATerminalId,
                          const QString& AMerchantId, int ACurrencyCode, std::int64_t AAmount);
// One line "name: value" per member of a session answer, LF between.
QString VivaSessionText(const nlohmann::ordered_json& ASession);

class TVivaApiDevice : public TBankPosDevice {
 public:
  TVivaApiDevice(const TBankPosTerminalConfig& AConfig, std::shared_ptr<IBankPosChannel> AChannel);
  ~TVivaApiDevice() override;

  static constexpr std::uint32_t kPollIntervalMs = 200;
  static constexpr std::uint32_t kPollLimitMs = 120000;
  // How long the session is asked for again after it was cancelled.
  static constexpr std::uint32_t kAbortPollLimitMs = 10000;
  static constexpr long kConnectTimeoutMs = 15000;
  static constexpr long kResponseTimeoutMs = 30000;

  void SetPollIntervalMs(std::uint32_t AMs) { FPollIntervalMs = AMs; }
  void SetPollLimitMs(std::uint32_t AMs) { FPollLimitMs = AMs; }
  void SetAbortPollLimitMs(std::uint32_t AMs) { FAbortPollLimitMs = AMs; }
  void SetConnectTimeoutMs(long AMs) { FConnectTimeoutMs = AMs; }
  void SetResponseTimeoutMs(long AMs) { FResponseTimeoutMs = AMs; }

 protected:
  bool DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) override;

 private:
  bool RunSale(std::int64_t AAmount, TBankPosSaleResult& AResult);
  bool RequestVivaToken(bool ADemo, QString& AError);
  // Polls the session for up to ALimitMs. True when a final answer came
  // (AResult filled); false with AEndText when polling ended without one.
  bool PollSession(TBankPosHttpsClient& AClient, const QString& AUrl, const QString& ASessionId,
                   std::uint32_t ALimitMs, TBankPosSaleResult& AResult, QString& AEndText);
  void AbortSession(TBankPosHttpsClient& AClient, const QString& AUrl);
  QList<QByteArray> BearerHeaders() const;
  // The log line with the token and the secret blanked out, should a peer
  // ever echo them.
  void SafeLog(const QString& AText, int ALevel) const;

  QString FBearerToken;
  QString FSecret;
  std::uint32_t FPollIntervalMs = kPollIntervalMs;
  std::uint32_t FPollLimitMs = kPollLimitMs;
  std::uint32_t FAbortPollLimitMs = kAbortPollLimitMs;
  long FConnectTimeoutMs = kConnectTimeoutMs;
  long FResponseTimeoutMs = kResponseTimeoutMs;
};
