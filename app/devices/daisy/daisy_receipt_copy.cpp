#include "app/devices/daisy/daisy_receipt_copy.h"

#include "app/foundation/fiscal_device_intf.h"

namespace {

// The first word of a line of the sale's shape that is no sale.
bool IsAdjustmentWord(const QString& AWord) {
  static const QStringList kWords = {
      QStringLiteral("REDUCERE"), QStringLiteral("MAJORARE"), QStringLiteral("DISCOUNT"),
      QStringLiteral("ADAOS"),    QStringLiteral("STORNO"),   QStringLiteral("CORECTIE"),
      QStringLiteral("ANULARE")};
  return kWords.contains(AWord.toUpper());
}

bool IsVatGroupLetter(const QString& AWord) {
  return AWord.size() == 1 && AWord.at(0) >= QLatin1Char('A') && AWord.at(0) <= QLatin1Char('E');
}

}  // namespace

TDaisyReceiptCopy ReadDaisyReceiptCopy(const QString& AText, const QStringList& ATextLines) {
  QStringList fileTexts;
  for (const QString& text : ATextLines)
    if (const QString line = text.simplified(); !line.isEmpty()) fileTexts.append(line);
  TDaisyReceiptCopy copy;
  bool voided = false;
  bool nonFiscal = false;
  for (const QString& raw : AText.split(QLatin1Char('\n'))) {
    const QString line = raw.simplified();
    if (line.isEmpty()) continue;
    const QStringList words = line.split(QLatin1Char(' '));
    if (words.size() == 2 && words[0].toUpper() == QLatin1String("TOTAL")) {
      if (const std::optional<TCurrency> total = PrintedAmount(words[1])) {
        ++copy.TotalLines;
        copy.Total = total;
        continue;
      }
    }
    // The file's own text, printed as sent.
    if (fileTexts.contains(line)) continue;
    const QString upper = line.toUpper();
    if (upper == QLatin1String("BON ANULAT")) {
      voided = true;
      continue;
    }
    if (upper == QLatin1String("BON NEFISCAL")) {
      nonFiscal = true;
      continue;
    }
    if (words.size() >= 3 && IsVatGroupLetter(words.last()) &&
        PrintedAmount(words[words.size() - 2]) && !IsAdjustmentWord(words[0]))
      copy.SaleNames.append(words.mid(0, words.size() - 2).join(QLatin1Char(' ')));
  }
  const bool marked = voided || nonFiscal;
  if (voided && nonFiscal) {
    copy.Kind = TDaisyReceiptCopy::TKind::rckUnclear;
  } else if (copy.TotalLines == 0) {
    copy.Kind = voided      ? TDaisyReceiptCopy::TKind::rckVoided
                : nonFiscal ? TDaisyReceiptCopy::TKind::rckOther
                            : TDaisyReceiptCopy::TKind::rckUnclear;
  } else if (copy.TotalLines == 1 && !marked) {
    copy.Kind = TDaisyReceiptCopy::TKind::rckClosed;
  } else {
    copy.Kind = TDaisyReceiptCopy::TKind::rckUnclear;
  }
  if (copy.Kind != TDaisyReceiptCopy::TKind::rckClosed) copy.Total.reset();
  return copy;
}
