#include "app/foundation/fiscal_receipt_converter.h"

namespace {

const QString kSubtotalPaymentLine = QStringLiteral("T,1,______,_,__;4;;;;;");
const QString kSubtotalLineLong = QStringLiteral("L,1,______,_,__;;;;;;");
const QString kSubtotalLineShort = QStringLiteral("L,1,______,_,__;");

// Cuts characters of code 32 and below from both ends (the blanks the
// receipt files and the settings may carry, control characters included).
QString TrimBlanks(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text.at(first).unicode() <= 32) ++first;
  while (last > first && text.at(last - 1).unicode() <= 32) --last;
  return text.mid(first, last - first);
}

// The fields of an FPrint line: everything from character 17 on, split at
// ";". A line too short to have fields gives one empty field.
QStringList FPrintFields(const QString& line) {
  return line.mid(kFPrintHeaderLength).split(QLatin1Char(';'), Qt::KeepEmptyParts);
}

bool IsAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

}  // namespace

TFPrintReceiptConverter::TFPrintReceiptConverter() : FDefaultUnit(QStringLiteral("buc")) {}

QStringList TFPrintReceiptConverter::SplitByChar(const QString& text, QChar separator) {
  return text.split(separator, Qt::KeepEmptyParts);
}

QString TFPrintReceiptConverter::StripControlChars(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c.unicode() >= 32 || c.unicode() == 9) out.append(c);
  }
  return out;
}

QChar TFPrintReceiptConverter::FPrintLineLetter(const QString& line) {
  if (line.size() < 2 || line.at(1) != QLatin1Char(',')) return QChar(0);
  char16_t c = line.at(0).unicode();
  if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return QChar(0);
  return QChar(c);
}

int TFPrintReceiptConverter::IndexOfText(const QStringList& items, const QString& text) {
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (items.at(i) == text) return static_cast<int>(i);
  }
  return -1;
}

bool TFPrintReceiptConverter::SplitTextLines(QStringList& lines, QString& error) {
  error.clear();
  qsizetype i = 0;
  while (i < lines.size()) {
    const QString line = lines.at(i);
    if (FPrintLineLetter(line) != QLatin1Char('P')) {
      ++i;
      continue;
    }
    if (line.size() < kFPrintHeaderLength) {
      error = QStringLiteral("Comanda FPrint prea scurtă: ") + line;
      return false;
    }
    const QStringList fields = FPrintFields(line);
    const QString text1 = TrimBlanks(fields.value(0));
    const QString text2 = TrimBlanks(fields.value(1));
    const QString text3 = TrimBlanks(fields.value(2));

    QStringList produced;
    const auto addFirstTwo = [&] {
      produced << QStringLiteral("P,1,______,_,__;") + text1 + QStringLiteral(";;;;;");
      produced << QStringLiteral("P,1,______,_,__;;") + text2 + QStringLiteral(";;;;");
    };
    if (!text2.isEmpty()) addFirstTwo();
    if (!text3.isEmpty()) {
      if (produced.isEmpty()) addFirstTwo();
      produced << QStringLiteral("P,1,______,_,__;;;") + text3 + QStringLiteral(";;;");
    }
    if (produced.isEmpty()) {
      ++i;
      continue;
    }
    lines.removeAt(i);
    for (qsizetype k = 0; k < produced.size(); ++k) lines.insert(i + k, produced.at(k));
    i += produced.size();
  }
  return true;
}

bool TFPrintReceiptConverter::ArrangeCifAndDiscounts(QStringList& lines, QString& error) {
  error.clear();

  // The client's fiscal code opens the receipt as an invoice, so its line
  // must come before the first sale. A K line without a code opens nothing
  // and is left where it is.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString trimmed = TrimBlanks(lines.at(i));
    if (FPrintLineLetter(trimmed) != QLatin1Char('K')) continue;
    if (TrimBlanks(FPrintFields(trimmed).value(0)).isEmpty()) continue;
    if (i > 0) lines.move(i, 0);
    break;
  }

  // A discount or markup line is attached to the sale or subtotal before it.
  qsizetype anchor = -1;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    const QChar letter = FPrintLineLetter(line);
    if (letter == QLatin1Char('S')) {
      anchor = i;
      continue;
    }
    const QString trimmed = TrimBlanks(line);
    if (trimmed == kSubtotalPaymentLine || trimmed == kSubtotalLineLong ||
        trimmed == kSubtotalLineShort) {
      anchor = i;
      continue;
    }
    if (letter == QLatin1Char('C') && anchor >= 0) {
      QString target = lines.at(anchor);
      if (!target.endsWith(QLatin1Char(';'))) target.append(QLatin1Char(';'));
      target.append(QLatin1Char('|'));
      target.append(line);
      lines[anchor] = target;
    }
  }
  return true;
}

bool TFPrintReceiptConverter::ExtractCif(const QString& text, QString& code) {
  code.clear();
  QString run;
  bool startsWithRo = false;
  for (QChar c : text) {
    if (c == QLatin1Char(' ') || c == QLatin1Char(';')) continue;
    const bool isR = c == QLatin1Char('R');
    const bool isO = c == QLatin1Char('O');
    if (IsAsciiDigit(c) || isR || isO) {
      if (isR && run.isEmpty()) {
        run = QStringLiteral("R");
      } else if (isO && run == QLatin1String("R")) {
        run = QStringLiteral("RO");
        startsWithRo = true;
      } else {
        run.append(c);
      }
      continue;
    }
    if (run.size() > 6) break;
    run.clear();
    startsWithRo = false;
  }
  if (!run.isEmpty() && (startsWithRo || run.size() > 6)) code = run;
  return !code.isEmpty();
}

bool TFPrintReceiptConverter::FindAutoInvoiceCif(const QStringList& lines, QString& code) const {
  code.clear();
  bool hasSale = false;
  bool found = false;
  bool waitNext = false;
  for (const QString& line : lines) {
    const QChar letter = FPrintLineLetter(line);
    if (letter == QLatin1Char('S')) {
      hasSale = true;
      continue;
    }
    if (letter != QLatin1Char('P')) {
      waitNext = false;
      continue;
    }
    // The code may follow the marker on the next text line.
    if (waitNext) {
      code.clear();
      if (ExtractCif(line, code)) {
        found = true;
        waitNext = false;
        continue;
      }
    }
    if (!FAutoInvoiceMarker.isEmpty() && line.contains(FAutoInvoiceMarker, Qt::CaseInsensitive)) {
      code.clear();
      if (ExtractCif(line, code)) {
        found = true;
        waitNext = false;
      } else {
        waitNext = true;
      }
    } else {
      waitNext = false;
    }
  }
  return hasSale && found;
}
