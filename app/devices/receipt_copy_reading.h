#pragma once
// One reading of a register's journal copy of a receipt, for every device
// family. A family describes only where its register prints what
// (TReceiptCopyLayout); the reading is the same for all:
//
// 1. The copy's lines are taken with their blanks simplified; empty lines
//    are nothing.
// 2. The file's own text lines, as sent, are set aside first: a line of
//    the copy equal to one of them (blanks simplified, case ignored) is
//    that text. Each text line sent sets aside at most as many lines as it
//    was sent, the first such lines of the copy: a register prints a
//    receipt's texts inside it, before its own closing lines, so a
//    register line equal to a text (a receipt voided whose file also had a
//    text "ANULAT") still counts. Where a text equals a sale line printed
//    more often than the text was sent, which one is the text cannot be
//    told; when that changes the order of the sales, it is said so. A text
//    equal to a mark set aside where the mark stands leaves the mark not
//    known, when reading it as the mark would tell otherwise.
// 3. What is left is the register's own lines. Of them:
//    - the footer is the last line of the layout's footer shape (the
//      receipt's numbers are read from it alone);
//    - the mark's place is the line right before the footer (the last line
//      when there is no footer), or the last line, as the layout says; a
//      void or non-fiscal mark counts only there, as a whole line. A line
//      equal to a mark elsewhere is no mark (StrayMarks counts them);
//    - the total lines, sale lines and other amount lines are read in
//      order, each by its shape; where the layout says so, nothing after
//      the first total line is a sale.
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

#include "app/foundation/fiscal_types.h"

// Where a family's register prints its void or non-fiscal mark.
enum class TCopyMarkPlace {
  cmpBeforeFooter,  // the line right before the footer (the last line without one)
  cmpLastLine,      // the copy's last line
};

// Where a family's register prints what, in its journal copy of a receipt.
// Patterns are matched against a whole line with its blanks simplified; an
// empty pattern is a line the family does not print.
struct TReceiptCopyLayout {
  // The footer line that carries the receipt's numbers: named captures
  // "receipt" and, where printed, "z".
  QRegularExpression Footer;
  TCopyMarkPlace MarkPlace = TCopyMarkPlace::cmpBeforeFooter;
  // The marks, as whole lines (blanks simplified, case ignored).
  QStringList VoidMarks;
  QStringList NonFiscalMarks;
  // The total line: named capture "amount".
  QRegularExpression Total;
  // A sale line: named captures "name" and "amount".
  QRegularExpression Sale;
  // A line of the sale's shape whose first word is one of these (case
  // ignored) is a discount, a markup or a correction: an amount line.
  QStringList NotSaleWords;
  // A sale name of this shape is the sale's quantity: the sale's name is
  // the register line before it.
  QRegularExpression QuantityName;
  // Lines that tell nothing here (a sale's quantity line printed apart).
  QRegularExpression Skip;
  // Another line with an amount (a subtotal, a discount): named captures
  // "name" and "amount".
  QRegularExpression AmountLine;
  // Nothing after the first total line is a sale or an amount line.
  bool SalesBeforeTotal = false;
};

// A sale or another amount line of the register's, in the order printed.
struct TReceiptCopyEntry {
  bool Sale = false;
  QString Name;
  TCurrency Amount;
  bool operator==(const TReceiptCopyEntry&) const = default;
};

// What the register's own lines of a copy tell.
struct TReceiptCopyRead {
  bool HasFooter = false;
  int Z = -1;        // of the footer; -1: not printed or not read
  int Receipt = -1;  // of the footer; -1: not printed or not read
  bool Voided = false;     // the void mark in its place
  bool NonFiscal = false;  // the non-fiscal mark in its place
  int StrayMarks = 0;      // lines equal to a mark outside its place
  QList<TCurrency> Totals;  // the total lines' amounts, in order
  std::vector<TReceiptCopyEntry> Entries;
  // False where a file's text equals a sale or amount line that the copy
  // holds more often than the text was sent, and which of them is the text
  // changes the order of Entries: their order cannot be told.
  bool EntriesOrderKnown = true;
  // False where a file's text equal to a mark was set aside and the line
  // in the mark's place, taken as the register's, would read otherwise
  // (the text printed last, or the mark with the text never printed):
  // whether the receipt was voided, or non-fiscal, cannot be told.
  bool MarksKnown = true;

  int SaleCount() const;
  QStringList SaleNames() const;
};

// Reads a register's journal copy (lines ended by CR LF, CR or LF) by its
// family's layout; AFileTextLines: the file's own text lines, as sent.
TReceiptCopyRead ReadRegisterCopy(const QString& AText, const QStringList& AFileTextLines,
                                  const TReceiptCopyLayout& ALayout);

// The key a line of the copy and a text line of the file are compared by:
// blanks simplified, case ignored.
QString CopyLineKey(const QString& ALine);
