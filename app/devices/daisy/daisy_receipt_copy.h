#pragma once
// What the journal copy of one Daisy document (command 195, as
// TDaisyFiscalDevice::GetDocumentCopy gives its text) shows of a fiscal
// receipt, read the way the register prints one:
//   - a line "TOTAL <amount>" (two words) is the receipt's total; a copy with
//     none is no fiscal receipt (a non-fiscal receipt, cash in or out, a
//     report), one with several cannot be told;
//   - a line "BON ANULAT" (or "ANULAT") marks a receipt voided: it issued
//     nothing;
//   - a sale line ends with its value and the sale's VAT group letter (A to
//     E) after its name: "<name> <value> <group>"; a line of the same shape
//     whose name is a discount or markup word (REDUCERE, MAJORARE,
//     DISCOUNT, ADAOS) or a correction (STORNO, CORECTIE, ANULARE) is not
//     a sale. The name may be cut at the line's width.
// Words are separated by blanks; amounts are written "12.50" or "12,50".
#include <QString>
#include <QStringList>

#include <optional>

#include "app/foundation/fiscal_types.h"

struct TDaisyReceiptCopy {
  enum class TKind {
    rckOther,    // no TOTAL line: not a fiscal receipt
    rckClosed,   // a fiscal receipt with one TOTAL line
    rckVoided,   // a receipt voided
    rckUnclear,  // more than one TOTAL line
  };
  TKind Kind = TKind::rckOther;
  int TotalLines = 0;
  // With rckClosed: the total.
  std::optional<TCurrency> Total;
  // The sale lines' names, in order (one per sale line).
  QStringList SaleNames;
};

TDaisyReceiptCopy ReadDaisyReceiptCopy(const QString& AText);
