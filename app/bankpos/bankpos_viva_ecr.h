#pragma once
// Viva Wallet terminals (PAX) on the shop's network, over the terminal's
// ECR protocol: one TCP connection per sale, messages framed with their
// length in four decimal digits. The terminal greets, the program sends the
// sale with the integration partner's credentials of the environment chosen
// by "Demo", and the terminal replies with "|"-separated fields.
//
// The connection is always closed when the sale ends. The partner's secret
// is shown as "***" in every log line.
#include "app/bankpos/bankpos_device.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// "1234.56" for 123456 bani.
QString VivaEcrAmount(std::int64_t AAmount);
// The framed sale message: the body's length in four digits, then the body.
QString BuildVivaEcrSale(const QString& AStoreId, bool ADemo, std::int64_t AAmount);
// The 39 field names of a reply, in order.
const QStringList& VivaEcrFieldNames();
// One line "name:value" per named field of the reply's fields, LF between,
// card numbers masked.
QString VivaEcrFieldsText(const QStringList& AFields);

class TVivaEcrDevice : public TBankPosDevice {
 public:
  TVivaEcrDevice(const TBankPosTerminalConfig& AConfig, std::shared_ptr<IBankPosChannel> AChannel);

  static constexpr std::uint32_t kConnectTimeoutMs = 1000;
  static constexpr std::uint32_t kGreetingTimeoutMs = 1000;
  static constexpr std::uint32_t kReplyTimeoutMs = 600000;

  void SetConnectTimeoutMs(std::uint32_t AMs) { FConnectTimeoutMs = AMs; }
  void SetGreetingTimeoutMs(std::uint32_t AMs) { FGreetingTimeoutMs = AMs; }
  void SetReplyTimeoutMs(std::uint32_t AMs) { FReplyTimeoutMs = AMs; }

 protected:
  bool DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) override;

 private:
  void SafeLog(const QString& AText) const;

  QString FSecret;
  std::uint32_t FConnectTimeoutMs = kConnectTimeoutMs;
  std::uint32_t FGreetingTimeoutMs = kGreetingTimeoutMs;
  std::uint32_t FReplyTimeoutMs = kReplyTimeoutMs;
};
