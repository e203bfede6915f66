#include "app/bankpos/bankpos_wait_texts.h"

namespace {

constexpr std::uint8_t kNak = 0x15;

QString Hex2(std::uint8_t AByte) {
  return QStringLiteral("%1").arg(AByte, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString WaitTimeoutText(std::uint32_t ATimeoutMs) {
  return QStringLiteral("TimeOut: ") + QString::number(ATimeoutMs);
}

QString WaitWrongByteText(std::uint8_t AExpected, std::uint8_t AReceived) {
  if (AReceived == kNak) return Hex2(AExpected) + QStringLiteral(" Expected but NAK found.");
  return Hex2(AExpected) + QStringLiteral(" Expected but ") + Hex2(AReceived) +
         QStringLiteral(" found.");
}

TWaitForByteResult WaitForByte(const std::function<bool(std::uint32_t, std::uint8_t&)>& AReadByte,
                               std::uint8_t AExpected, std::uint32_t ATimeoutMs, QString& AError) {
  AError.clear();
  std::uint8_t byte = 0;
  if (!AReadByte(ATimeoutMs, byte)) {
    AError = WaitTimeoutText(ATimeoutMs);
    return TWaitForByteResult::wbTimeout;
  }
  if (byte == AExpected) return TWaitForByteResult::wbExpected;
  AError = WaitWrongByteText(AExpected, byte);
  return byte == kNak ? TWaitForByteResult::wbNak : TWaitForByteResult::wbOther;
}
