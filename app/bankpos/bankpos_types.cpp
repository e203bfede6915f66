#include "app/bankpos/bankpos_types.h"

void ClearSaleResult(TBankPosSaleResult& AResult) { AResult = TBankPosSaleResult{}; }

int SaleResultOutcome(const TBankPosSaleResult& AResult) {
  if (AResult.Approved) return 1;
  if (AResult.SaleSent && !AResult.FinalAnswer) return -1;
  return 0;
}

QString FormatAmountLei(std::int64_t AAmount) {
  // The magnitude as unsigned, so the lowest Int64 has one too.
  const bool negative = AAmount < 0;
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(AAmount)
               : static_cast<std::uint64_t>(AAmount);
  const QString text = QStringLiteral("%1,%2 lei")
                           .arg(magnitude / 100)
                           .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
  return negative ? QStringLiteral("-") + text : text;
}
