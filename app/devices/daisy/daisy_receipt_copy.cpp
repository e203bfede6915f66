#include "app/devices/daisy/daisy_receipt_copy.h"

#include <QRegularExpression>

#include "app/devices/receipt_copy_reading.h"

namespace {

// Where a Daisy register prints what in a receipt's journal copy: its
// lines, "TOTAL <amount>", the VAT and payments, then "BON FISCAL" as its
// last line; a receipt voided ends with "BON ANULAT", a non-fiscal one with
// "BON NEFISCAL". It prints no receipt number.
const TReceiptCopyLayout& DaisyReceiptCopyLayout() {
  static const TReceiptCopyLayout layout = [] {
    TReceiptCopyLayout l;
    l.MarkPlace = TCopyMarkPlace::cmpLastLine;
    l.VoidMarks = {QStringLiteral("BON ANULAT")};
    l.NonFiscalMarks = {QStringLiteral("BON NEFISCAL")};
    l.Total = QRegularExpression(QStringLiteral("^TOTAL (?<amount>-?\\d{1,12}[.,]\\d{2})$"),
                                 QRegularExpression::CaseInsensitiveOption);
    l.Sale = QRegularExpression(QStringLiteral("^(?<name>.+) (?<amount>-?\\d{1,12}[.,]\\d{2}) [A-E]$"));
    l.NotSaleWords = {QStringLiteral("REDUCERE"), QStringLiteral("MAJORARE"), QStringLiteral("DISCOUNT"),
                      QStringLiteral("ADAOS"),    QStringLiteral("STORNO"),   QStringLiteral("CORECTIE"),
                      QStringLiteral("ANULARE")};
    return l;
  }();
  return layout;
}

}  // namespace

TDaisyReceiptCopy ReadDaisyReceiptCopy(const QString& AText, const QStringList& ATextLines) {
  const TReceiptCopyRead read = ReadRegisterCopy(AText, ATextLines, DaisyReceiptCopyLayout());
  TDaisyReceiptCopy copy;
  copy.TotalLines = static_cast<int>(read.Totals.size());
  if (!read.Totals.isEmpty()) copy.Total = read.Totals.back();
  // Sales in an order that cannot be told are read as none.
  if (read.EntriesOrderKnown) copy.SaleNames = read.SaleNames();
  const bool marked = read.Voided || read.NonFiscal;
  if (read.StrayMarks > 0 || !read.MarksKnown) {
    copy.Kind = TDaisyReceiptCopy::TKind::rckUnclear;
  } else if (copy.TotalLines == 0) {
    copy.Kind = read.Voided      ? TDaisyReceiptCopy::TKind::rckVoided
                : read.NonFiscal ? TDaisyReceiptCopy::TKind::rckOther
                                 : TDaisyReceiptCopy::TKind::rckUnclear;
  } else if (copy.TotalLines == 1 && !marked) {
    copy.Kind = TDaisyReceiptCopy::TKind::rckClosed;
  } else {
    copy.Kind = TDaisyReceiptCopy::TKind::rckUnclear;
  }
  if (copy.Kind != TDaisyReceiptCopy::TKind::rckClosed) copy.Total.reset();
  return copy;
}
