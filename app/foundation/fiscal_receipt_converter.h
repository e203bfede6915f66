#pragma once
// FPrint receipt lines and the caret-syntax converter.
//
// An FPrint line is a command letter, the fixed template ",1,______,_,__",
// ";" and then ";"-separated fields from character 17 on ("@$" stands for
// a ";" inside a text field). The caret syntax ("S^Paine^450^2000^buc^A",
// amounts in bani) is turned into FPrint lines before anything else looks
// at a receipt. The receipt-file processors of the Datecs and Daisy drivers
// derive from TFPrintReceiptConverter and run its steps in this order:
// LoadReceiptLines, ConvertCaretLines, FindAutoInvoiceCif, SplitTextLines,
// ArrangeCifAndDiscounts, then their own device translation.
#include <QChar>
#include <QString>
#include <QStringList>

#include "app/foundation/fiscal_types.h"

class TSettingsStore;

// Characters 1 to 16 of an FPrint line: letter, template and ";".
inline constexpr int kFPrintHeaderLength = 16;

// The money rounding of receipt lines: |value| in hundredths plus 0.50001,
// rounded down, given back its sign. A remainder of 0.49999 hundredth or
// more therefore goes away from zero, so 2.675 (stored as 2.67499...) gives
// 2.68. Computed in 64 bits; a value that is not finite or whose result does
// not fit the money range throws std::out_of_range.
TCurrency RoundReceiptMoney(double value);

class TFPrintReceiptConverter {
 public:
  // Reads "AutoCorrectTotal", "DefaultUnit", "AutomaticOldCUIWithInvoice"
  // and "AutomaticOldCUITextToFind" once, from the program's settings store
  // or from the one given; a later change counts for the next instance.
  TFPrintReceiptConverter();
  explicit TFPrintReceiptConverter(const TSettingsStore& settings);
  virtual ~TFPrintReceiptConverter() = default;

 protected:
  // Numbers: locale-free, "." or "," as decimal separator, no thousands
  // separator. A text that is not a number, or a number outside the range of
  // its type, answers false and leaves the value 0.
  static bool TryParseMoney(const QString& text, TCurrency& value);
  // A number, written as TryParseMoney reads them, past the range of the
  // money type (which TryParseMoney therefore refuses).
  static bool IsNumberPastMoneyRange(const QString& text);
  static bool TryParseInt(const QString& text, int& value);
  static bool TryParseFloat(const QString& text, double& value);
  // Two decimals, "." separator, no thousands separator ("12.50", "-3.00").
  static QString FormatMoney(TCurrency value);
  // See RoundReceiptMoney.
  static TCurrency RoundMoney(double value);
  // RoundMoney(A x B / 100): percentage B of amount A.
  static TCurrency PercentOfMoney(TCurrency a, TCurrency b);

  // Text helpers.
  static QStringList SplitByChar(const QString& text, QChar separator);
  static QString StripControlChars(const QString& text);
  static QChar FPrintLineLetter(const QString& line);
  static int IndexOfText(const QStringList& items, const QString& text);

  // Receipt steps.
  // One caret line to one FPrint line. Caret numbers are whole numbers of
  // their unit (bani, thousandths, hundredths of a percent; "150,00" is
  // whole). False with an empty error, the line left to the caller as it
  // was, when the line has no caret tag, too few fields or a field that
  // should be a number and is not; false with the error when a number has a
  // fraction of its unit ("1,50" bani).
  static bool ConvertCaretLine(const QString& line, QString& fprintLine, QString& error);
  // Converts every caret line in place. A line refused for a fraction ends
  // the step with "Linia " + its number in the list + " | " + the line, CR
  // LF and the reason; lines before it are converted already.
  static bool ConvertCaretLines(QStringList& lines, QString& error);
  static bool SplitTextLines(QStringList& lines, QString& error);
  static bool ArrangeCifAndDiscounts(QStringList& lines, QString& error);
  // The type and value fields of a C line: type text 1 to 4 (the C line's
  // 0 to 3 plus one) and the positive value with two decimals.
  static bool ParseDiscount(const QStringList& fields, QString& typeText, QString& error,
                            QString& valueText);
  static bool ExtractCif(const QString& text, QString& code);
  bool FindAutoInvoiceCif(const QStringList& lines, QString& code) const;
  // Reads a receipt file (encoding from its byte-order mark, else UTF-8,
  // else Windows-1250) into lines, without blank and "#" lines, with the
  // Romanian diacritics folded. A file with no line at all, or only blank
  // ones, holds no receipt and fails with NoReceiptLinesMessage(); one of
  // "#" lines only is read, as an empty list. On failure the list is left
  // untouched.
  static bool LoadReceiptLines(const QString& fileName, QStringList& lines, QString& error);
  static QString NoReceiptLinesMessage();

  bool FAutoCorrectTotal = false;
  QString FDefaultUnit;
  bool FAutoInvoiceCifEnabled = false;
  QString FAutoInvoiceMarker;
  QString FAutoInvoiceCif;
};
