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

// The fixed part of every FPrint line written by the program.
inline constexpr char kFPrintTemplate[] = ",1,______,_,__";
// Characters 1 to 16 of an FPrint line: letter, template and ";".
inline constexpr int kFPrintHeaderLength = 16;

class TFPrintReceiptConverter {
 public:
  TFPrintReceiptConverter();
  virtual ~TFPrintReceiptConverter() = default;

 protected:
  // Text helpers.
  static QStringList SplitByChar(const QString& text, QChar separator);
  static QString StripControlChars(const QString& text);
  static QChar FPrintLineLetter(const QString& line);
  static int IndexOfText(const QStringList& items, const QString& text);

  // Receipt steps.
  static bool SplitTextLines(QStringList& lines, QString& error);
  static bool ArrangeCifAndDiscounts(QStringList& lines, QString& error);
  static bool ExtractCif(const QString& text, QString& code);
  bool FindAutoInvoiceCif(const QStringList& lines, QString& code) const;

  bool FAutoCorrectTotal = false;
  QString FDefaultUnit;
  bool FAutoInvoiceCifEnabled = false;
  QString FAutoInvoiceMarker;
  QString FAutoInvoiceCif;
};
