#pragma once
// What the journal copy of one Daisy document (command 195, as
// TDaisyFiscalDevice::GetDocumentCopy gives its text) shows of a fiscal
// receipt, read by the Daisy layout of a journal copy (ReadRegisterCopy):
// the file's own text lines, as sent, are set aside first; of the
// register's own lines, each taken whole with its blanks simplified:
//   - a line "TOTAL <amount>" (two words) is the receipt's total;
//   - the last line "BON NEFISCAL" marks a non-fiscal receipt;
//   - the last line "BON ANULAT" marks a receipt voided: it issued nothing;
//   - a sale line ends with its value and the sale's VAT group letter (A to
//     E) after its name: "<name> <value> <group>"; a line of the same shape
//     whose name is a discount or markup word (REDUCERE, MAJORARE,
//     DISCOUNT, ADAOS) or a correction (STORNO, CORECTIE, ANULARE) is not
//     a sale. The name may be cut at the line's width.
// The copy is a fiscal receipt closed with one TOTAL line and no marker; a
// receipt voided with the void marker and no TOTAL line; a non-fiscal
// receipt with its marker and no TOTAL line. Anything else (no TOTAL line
// and no marker, more than one TOTAL line, a TOTAL line beside a marker, a
// marker's line that is not the last, a file's text equal to the marker
// where the marker stands) cannot be told; sales whose order cannot be
// told (a file's text equal to a sale line) are read as none.
// Words are separated by blanks; amounts are written "12.50" or "12,50".
#include <QString>
#include <QStringList>

#include <optional>

#include "app/foundation/fiscal_types.h"

struct TDaisyReceiptCopy {
  enum class TKind {
    rckOther,    // a non-fiscal receipt
    rckClosed,   // a fiscal receipt with one TOTAL line
    rckVoided,   // a fiscal receipt voided
    rckUnclear,  // none of these for sure
  };
  TKind Kind = TKind::rckUnclear;
  int TotalLines = 0;
  // With rckClosed: the total.
  std::optional<TCurrency> Total;
  // The sale lines' names, in order (one per sale line).
  QStringList SaleNames;
};

// ATextLines: the file's own text lines as sent (empty: none known).
TDaisyReceiptCopy ReadDaisyReceiptCopy(const QString& AText, const QStringList& ATextLines = {});
