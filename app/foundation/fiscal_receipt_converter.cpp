#include "app/foundation/fiscal_receipt_converter.h"

#include <QStringBuilder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"

namespace {

const QString kSubtotalPaymentLine = QStringLiteral("T,1,______,_,__;4;;;;;");
const QString kSubtotalLineLong = QStringLiteral("L,1,______,_,__;;;;;;");
const QString kSubtotalLineShort = QStringLiteral("L,1,______,_,__;");

// The fields of an FPrint line: everything from character 17 on, split at
// ";". A line too short to have fields gives one empty field.
QStringList FPrintFields(const QString& line) {
  return line.mid(kFPrintHeaderLength).split(QLatin1Char(';'), Qt::KeepEmptyParts);
}

bool IsAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// Whether the line begins with the caret tag, its letters in either case.
bool StartsWithTag(const QString& line, QLatin1StringView tag) {
  if (line.size() < tag.size()) return false;
  for (qsizetype i = 0; i < tag.size(); ++i) {
    char16_t c = line.at(i).unicode();
    if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 'a' + 'A');
    if (c != static_cast<unsigned char>(tag.at(i).toLatin1())) return false;
  }
  return true;
}

QString AsciiUpper(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c.unicode() >= 'a' && c.unicode() <= 'z') c = QChar(c.unicode() - 'a' + 'A');
  }
  return out;
}

// A decimal number as written in receipt lines: optional sign, digits with
// an optional "." part (at least one digit in all), optional exponent. The
// text has been trimmed and its "," turned into "." by the caller.
struct TDecimalText {
  bool Negative = false;
  std::string Digits;    // integer and fraction digits, no leading zeros
  long long Exponent = 0;  // value = Digits x 10^Exponent
};

bool ScanDecimal(const QString& text, TDecimalText& out) {
  out = TDecimalText();
  qsizetype i = 0;
  const qsizetype n = text.size();
  if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
    out.Negative = text.at(i) == QLatin1Char('-');
    ++i;
  }
  int digitCount = 0;
  long long fractionDigits = 0;
  bool inFraction = false;
  for (; i < n; ++i) {
    const QChar c = text.at(i);
    if (IsAsciiDigit(c)) {
      ++digitCount;
      if (inFraction) ++fractionDigits;
      // Leading zeros are not kept; in the fraction they still count as places.
      if (!(out.Digits.empty() && c == QLatin1Char('0'))) out.Digits.push_back(char(c.unicode()));
    } else if (c == QLatin1Char('.') && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
  }
  if (digitCount == 0) return false;
  long long exponent = 0;
  if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
      negativeExponent = text.at(i) == QLatin1Char('-');
      ++i;
    }
    int exponentDigits = 0;
    for (; i < n && IsAsciiDigit(text.at(i)); ++i) {
      ++exponentDigits;
      // Far beyond any range; capped so the count itself cannot overflow.
      if (exponent < 100000) exponent = exponent * 10 + (text.at(i).unicode() - '0');
    }
    if (exponentDigits == 0) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return false;
  out.Exponent = exponent - fractionDigits;
  return true;
}

// The scanned text for a floating-point parse: std::from_chars takes no "+"
// sign; the rest of the text is plain ASCII.
std::string PlainDecimal(const QString& text) {
  QString plain = text;
  if (plain.startsWith(QLatin1Char('+'))) plain.remove(0, 1);
  return plain.toStdString();
}

// The count of 1/10000 for a scanned number, rounded half away from zero at
// the fourth decimal; false when it does not fit. The range is kept
// symmetric (the most negative count is left out), so every amount can be
// negated.
bool DecimalToUnits(const TDecimalText& d, std::int64_t& units) {
  units = 0;
  if (d.Digits.empty()) return true;  // zero, whatever the exponent
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const long long shift = d.Exponent + 4;  // value in units = Digits x 10^shift
  const long long kept = static_cast<long long>(d.Digits.size()) + (shift < 0 ? shift : 0);
  if (kept > 19) return false;  // at least 10^19: out of range
  unsigned __int128 magnitude = 0;
  for (long long k = 0; k < kept; ++k) magnitude = magnitude * 10 + (d.Digits[static_cast<std::size_t>(k)] - '0');
  if (shift < 0) {
    // Rounded at the first dropped digit.
    if (kept >= 0 && static_cast<std::size_t>(kept) < d.Digits.size() &&
        d.Digits[static_cast<std::size_t>(kept)] >= '5') {
      magnitude += 1;
    }
  } else {
    for (long long k = 0; k < shift; ++k) {
      magnitude *= 10;
      if (magnitude > kMax) return false;
    }
  }
  if (magnitude > kMax) return false;
  const auto value = static_cast<std::int64_t>(magnitude);
  units = d.Negative ? -value : value;
  return true;
}

// Whether a scanned number has no fraction, that is no non-zero digit after
// its point ("150", "150.00" and "1.5e2" have none; "1.50" has one).
bool IsWholeNumber(const TDecimalText& d) {
  if (d.Exponent >= 0) return true;
  const std::size_t places = static_cast<std::size_t>(-d.Exponent);
  const std::size_t from = places < d.Digits.size() ? d.Digits.size() - places : 0;
  for (std::size_t k = from; k < d.Digits.size(); ++k) {
    if (d.Digits[k] != '0') return false;
  }
  return true;
}

QString NumberText(const QString& text) {
  return TrimLow(text).replace(QLatin1Char(','), QLatin1Char('.'));
}

// value / divisor on the fixed-point count, rounded to the nearest 1/10000,
// halves away from zero.
TCurrency DivideMoney(TCurrency value, std::int64_t divisor) {
  const std::int64_t units = value.Units();
  std::int64_t quotient = units / divisor;
  const std::int64_t remainder = units % divisor;
  if ((remainder < 0 ? -remainder : remainder) * 2 >= divisor) quotient += units < 0 ? -1 : 1;
  return TCurrency::FromUnits(quotient);
}

// A caret number counts whole smallest units (bani, thousandths, hundredths
// of a percent); a fraction of one is refused, not rounded away.
enum class TCaretNumber { Whole, NotANumber, Fraction };

TCaretNumber ParseCaretNumber(const QString& text, TCurrency& value) {
  value = TCurrency();
  TDecimalText d;
  std::int64_t units = 0;
  if (!ScanDecimal(NumberText(text), d) || !DecimalToUnits(d, units)) return TCaretNumber::NotANumber;
  if (!IsWholeNumber(d)) return TCaretNumber::Fraction;
  value = TCurrency::FromUnits(units);
  return TCaretNumber::Whole;
}

// What a caret number holds, for the refusal of one with a fraction.
enum class TCaretField { Price, Quantity, Percent, Value, PaymentType, Amount };

QString CaretFractionMessage(TCaretField field, const QString& text) {
  const QString quoted = QLatin1Char('\'') + QuotedLine(text) + QLatin1Char('\'');
  switch (field) {
    case TCaretField::Price:
      return QStringLiteral("Prețul ") + quoted +
             QStringLiteral(" trebuie scris în bani, ca număr întreg (450 înseamnă 4,50 lei).");
    case TCaretField::Quantity:
      return QStringLiteral("Cantitatea ") + quoted +
             QStringLiteral(" trebuie scrisă în miimi, ca număr întreg (2500 înseamnă 2,5).");
    case TCaretField::Percent:
      return QStringLiteral("Procentul ") + quoted +
             QStringLiteral(" trebuie scris în sutimi de procent, ca număr întreg (1000 înseamnă 10%).");
    case TCaretField::Value:
      return QStringLiteral("Valoarea ") + quoted +
             QStringLiteral(" trebuie scrisă în bani, ca număr întreg (450 înseamnă 4,50 lei).");
    case TCaretField::PaymentType:
      return QStringLiteral("Tipul plății ") + quoted + QStringLiteral(" trebuie să fie un număr întreg.");
    case TCaretField::Amount:
      break;
  }
  return QStringLiteral("Suma ") + quoted +
         QStringLiteral(" trebuie scrisă în bani, ca număr întreg (450 înseamnă 4,50 lei).");
}

QString EscapeSemicolons(const QString& text) {
  QString out = text;
  return ReplaceAll(out, u";", u"@$");
}

}  // namespace

TCurrency RoundReceiptMoney(double value) {
  if (!std::isfinite(value)) throw std::out_of_range("money amount is not a finite number");
  const double scaled = std::fabs(value) * 100.0;
  // From 2^52 on every double is a whole number, and adding 0.50001 would
  // only round up to the next one: the amount is already in whole hundredths.
  constexpr double kWholeFrom = 4503599627370496.0;  // 2^52
  const double hundredths = scaled >= kWholeFrom ? scaled : std::floor(scaled + 0.50001);
  // The result in 1/10000 is hundredths x 100 and must fit 63 bits.
  constexpr double kLimit = 92233720368547758.0;  // below 2^63 / 100
  if (!(hundredths < kLimit)) throw std::out_of_range("money amount out of range");
  const auto units = static_cast<std::int64_t>(hundredths) * 100;
  return TCurrency::FromUnits(value < 0 ? -units : units);
}

TFPrintReceiptConverter::TFPrintReceiptConverter() : TFPrintReceiptConverter(Settings()) {}

TFPrintReceiptConverter::TFPrintReceiptConverter(const TSettingsStore& settings) {
  const auto read = [&](const char* key) { return TrimLow(settings.GetSetting(QLatin1String(key))); };
  const auto isOn = [](const QString& value) { return value.compare(QLatin1String("1"), Qt::CaseInsensitive) == 0; };
  FAutoCorrectTotal = isOn(read("AutoCorrectTotal"));
  FDefaultUnit = read("DefaultUnit");
  if (FDefaultUnit.isEmpty()) FDefaultUnit = QStringLiteral("buc");
  FAutoInvoiceCifEnabled = isOn(read("AutomaticOldCUIWithInvoice"));
  FAutoInvoiceMarker = read("AutomaticOldCUITextToFind");
}

bool TFPrintReceiptConverter::TryParseMoney(const QString& text, TCurrency& value) {
  value = TCurrency();
  TDecimalText d;
  std::int64_t units = 0;
  if (!ScanDecimal(NumberText(text), d) || !DecimalToUnits(d, units)) return false;
  value = TCurrency::FromUnits(units);
  return true;
}

bool TFPrintReceiptConverter::IsNumberPastMoneyRange(const QString& text) {
  TDecimalText d;
  std::int64_t units = 0;
  return ScanDecimal(NumberText(text), d) && !DecimalToUnits(d, units);
}

bool TFPrintReceiptConverter::TryParseInt(const QString& text, int& value) {
  value = 0;
  QString t = TrimLow(text);
  if (t.startsWith(QLatin1Char('+'))) {
    t.remove(0, 1);
    if (t.startsWith(QLatin1Char('-'))) return false;
  }
  if (t.isEmpty()) return false;
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (!IsAsciiDigit(t.at(i)) && !(i == 0 && t.at(i) == QLatin1Char('-'))) return false;
  }
  const std::string ascii = t.toStdString();
  int parsed = 0;
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed, 10);
  if (ec != std::errc() || end != ascii.data() + ascii.size()) return false;
  value = parsed;
  return true;
}

bool TFPrintReceiptConverter::TryParseFloat(const QString& text, double& value) {
  value = 0;
  TDecimalText d;
  const QString number = NumberText(text);
  if (!ScanDecimal(number, d)) return false;
  double parsed = 0;
  const std::string plain = PlainDecimal(number);
  const char* first = plain.data();
  const char* last = first + plain.size();
  const auto [end, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
  if (ec != std::errc() || end != last || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

QString TFPrintReceiptConverter::FormatMoney(TCurrency value) { return value.ToQString(2); }

TCurrency TFPrintReceiptConverter::RoundMoney(double value) { return RoundReceiptMoney(value); }

TCurrency TFPrintReceiptConverter::PercentOfMoney(TCurrency a, TCurrency b) {
  return RoundReceiptMoney(a.ToDouble() * b.ToDouble() / 100.0);
}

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
  // The lines as they come out, built once from the first line split: a
  // long file costs time in proportion to its lines.
  QStringList out;
  bool split = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    if (FPrintLineLetter(line) != QLatin1Char('P')) {
      if (split) out.append(line);
      continue;
    }
    if (line.size() < kFPrintHeaderLength) {
      error = QStringLiteral("Comanda FPrint prea scurtă: ") + line;
      // The lines before it split already, as the caller may look at them.
      if (split) {
        out.append(lines.mid(i));
        lines = out;
      }
      return false;
    }
    const QStringList fields = FPrintFields(line);
    const QString text1 = TrimLow(fields.value(0));
    const QString text2 = TrimLow(fields.value(1));
    const QString text3 = TrimLow(fields.value(2));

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
      if (split) out.append(line);
      continue;
    }
    if (!split) out = lines.first(i);
    split = true;
    out.append(produced);
  }
  if (split) lines = out;
  return true;
}

bool TFPrintReceiptConverter::ArrangeCifAndDiscounts(QStringList& lines, QString& error) {
  error.clear();

  // The client's fiscal code opens the receipt as an invoice, so its line
  // must come before the first sale. A K line without a code opens nothing
  // and is left where it is.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString trimmed = TrimLow(lines.at(i));
    if (FPrintLineLetter(trimmed) != QLatin1Char('K')) continue;
    if (TrimLow(FPrintFields(trimmed).value(0)).isEmpty()) continue;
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
    const QStringView trimmed = TrimLowView(line);
    if (trimmed == kSubtotalPaymentLine || trimmed == kSubtotalLineLong ||
        trimmed == kSubtotalLineShort) {
      anchor = i;
      continue;
    }
    if (letter == QLatin1Char('C') && anchor >= 0) {
      // A copy: the list may be copied on the change below. The anchor's
      // line grows in place, so many discounts on one line cost each its
      // own length.
      const QString discount = line;
      QString& target = lines[anchor];
      if (!target.endsWith(QLatin1Char(';'))) target.append(QLatin1Char(';'));
      target.append(QLatin1Char('|'));
      target.append(discount);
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

bool TFPrintReceiptConverter::ConvertCaretLine(const QString& line, QString& fprintLine, QString& error) {
  fprintLine.clear();
  error.clear();
  // A line of no caret tag is left as it is, before it is split. Every tag
  // ends in "^" as its second or third character.
  const auto caretAt = [&](qsizetype i) { return line.size() > i && line.at(i) == QLatin1Char('^'); };
  if (!caretAt(1) && !caretAt(2)) return false;
  static const QLatin1StringView kTags[] = {
      QLatin1StringView("S^"),  QLatin1StringView("DP^"), QLatin1StringView("DV^"), QLatin1StringView("MP^"),
      QLatin1StringView("MV^"), QLatin1StringView("ST^"), QLatin1StringView("TL^"), QLatin1StringView("P^"),
      QLatin1StringView("CF^"), QLatin1StringView("I^"),  QLatin1StringView("O^"),  QLatin1StringView("X^"),
      QLatin1StringView("Z^")};
  if (std::none_of(std::begin(kTags), std::end(kTags), [&](QLatin1StringView tag) { return StartsWithTag(line, tag); }))
    return false;
  const QString upper = AsciiUpper(line);
  const QStringList f = SplitByChar(line, QLatin1Char('^'));
  // Field `index` as a whole number of its unit, divided by `divisor`.
  // False for a text that is not a number (the line stays as it was) and
  // for one with a fraction of its unit (the line is refused).
  const auto number = [&](qsizetype index, std::int64_t divisor, TCaretField field, TCurrency& value) {
    TCurrency parsed;
    switch (ParseCaretNumber(f.at(index), parsed)) {
      case TCaretNumber::NotANumber:
        return false;
      case TCaretNumber::Fraction:
        error = CaretFractionMessage(field, f.at(index));
        return false;
      case TCaretNumber::Whole:
        break;
    }
    value = DivideMoney(parsed, divisor);
    return true;
  };
  // Discounts, markups, cash in and out: a type and a value in bani or
  // hundredths of a percent.
  const auto typedAmount = [&](QChar letter, const char* type, TCaretField field) {
    TCurrency value;
    if (f.size() < 2 || !number(1, 100, field, value)) return false;
    fprintLine = QString(letter) + QStringLiteral(",1,______,_,__;") + QLatin1String(type) +
                 QLatin1Char(';') + FormatMoney(value) + QStringLiteral(";;;;");
    return true;
  };

  if (upper.startsWith(QLatin1String("S^"))) {
    if (f.size() < 6) return false;
    TCurrency price;
    TCurrency quantity;
    if (!number(2, 100, TCaretField::Price, price) || !number(3, 1000, TCaretField::Quantity, quantity))
      return false;
    const QString department = f.size() >= 7 ? f.at(6) : QStringLiteral("1");
    // Built at once (QStringBuilder): every sale line comes here.
    fprintLine = QStringLiteral("S,1,______,_,__;") % EscapeSemicolons(StripControlChars(f.at(1))) %
                 QLatin1Char(';') % FormatMoney(price) % QLatin1Char(';') % quantity.ToQString(3) %
                 QLatin1Char(';') % department % QStringLiteral(";1;") % f.at(5) % QStringLiteral(";0;0;") %
                 f.at(4);
    return true;
  }
  if (upper.startsWith(QLatin1String("DP^"))) return typedAmount(QLatin1Char('C'), "1", TCaretField::Percent);
  if (upper.startsWith(QLatin1String("DV^"))) return typedAmount(QLatin1Char('C'), "3", TCaretField::Value);
  if (upper.startsWith(QLatin1String("MP^"))) return typedAmount(QLatin1Char('C'), "0", TCaretField::Percent);
  if (upper.startsWith(QLatin1String("MV^"))) return typedAmount(QLatin1Char('C'), "2", TCaretField::Value);
  if (upper.startsWith(QLatin1String("ST^"))) {
    fprintLine = kSubtotalPaymentLine;
    return true;
  }
  if (upper.startsWith(QLatin1String("TL^"))) {
    if (f.size() < 2) return false;
    fprintLine = QStringLiteral("P,1,______,_,__;") + EscapeSemicolons(StripControlChars(f.at(1))) +
                 QStringLiteral(";;;;;");
    return true;
  }
  if (upper.startsWith(QLatin1String("P^"))) {
    if (f.size() < 3) return false;
    TCurrency type;
    TCurrency amount;
    if (!number(1, 1, TCaretField::PaymentType, type) || !number(2, 100, TCaretField::Amount, amount))
      return false;
    // Payment types are counted from 1 here and from 0 in FPrint lines.
    const std::int64_t number = type.Units() / TCurrency::kUnitsPerOne - 1;
    fprintLine = QStringLiteral("T,1,______,_,__;") + QString::number(number) + QLatin1Char(';') +
                 FormatMoney(amount) + QStringLiteral(";;;;");
    return true;
  }
  if (upper.startsWith(QLatin1String("CF^"))) {
    if (f.size() < 2) return false;
    if (TrimLow(upper) == QLatin1String("CF^")) return true;  // no client: an empty line
    fprintLine = QStringLiteral("K,1,______,_,__;") + f.at(1) + QStringLiteral(";;;;;");
    return true;
  }
  if (upper.startsWith(QLatin1String("I^"))) return typedAmount(QLatin1Char('I'), "0", TCaretField::Amount);
  if (upper.startsWith(QLatin1String("O^"))) return typedAmount(QLatin1Char('I'), "1", TCaretField::Amount);
  if (upper.startsWith(QLatin1String("X^"))) {
    fprintLine = QStringLiteral("Z,1,______,_,__;0;");
    return true;
  }
  if (upper.startsWith(QLatin1String("Z^"))) {
    fprintLine = QStringLiteral("Z,1,______,_,__;1;");
    return true;
  }
  return false;
}

bool TFPrintReceiptConverter::ConvertCaretLines(QStringList& lines, QString& error) {
  error.clear();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString converted;
    QString refusal;
    if (ConvertCaretLine(lines[i], converted, refusal)) {
      lines[i] = converted;
    } else if (!refusal.isEmpty()) {
      error = ReceiptLineErrorText(static_cast<int>(i + 1), lines[i], refusal);
      return false;
    }
  }
  return true;
}

bool TFPrintReceiptConverter::ParseDiscount(const QStringList& fields, QString& typeText,
                                            QString& error, QString& valueText) {
  typeText.clear();
  error.clear();
  valueText.clear();
  if (fields.size() < 2) {
    error = QStringLiteral("Tip/valoare discount lipsă.");
    return false;
  }
  int type = 0;
  if (!TryParseInt(TrimLow(fields.at(0)), type)) {
    error = QStringLiteral("Tip discount invalid (") + fields.at(0) + QStringLiteral(").");
    return false;
  }
  TCurrency value;
  if (!TryParseMoney(fields.at(1), value)) {
    error = QStringLiteral("Valoare discount invalidă (") + fields.at(1) + QStringLiteral(").");
    return false;
  }
  // The C line counts 0 to 3; the device's sale command counts 1 to 4.
  const long long increased = static_cast<long long>(type) + 1;
  if (increased < 0 || increased > 4) {
    error = QStringLiteral("Tip discount invalid (") + QString::number(increased) + QStringLiteral(").");
    return false;
  }
  if (value.IsNegative()) value = -value;
  typeText = QString::number(increased);
  valueText = FormatMoney(value);
  return true;
}

bool TFPrintReceiptConverter::LoadReceiptLines(const QString& fileName, QStringList& lines,
                                               QString& error) {
  error.clear();
  QString text;
  try {
    text = ReadTextFileAutoEncoding(fileName);
  } catch (const std::exception& e) {
    error = QStringLiteral("Eroare citire fișier: ") + QString::fromUtf8(e.what());
    return false;
  }
  // Folding changes no blank, line break or "#": the text is folded once,
  // and a line costs only its own copy.
  text = FoldDiacritics(text);
  QStringList loaded;
  bool anyLine = false;
  qsizetype start = 0;
  const qsizetype n = text.size();
  const auto take = [&](qsizetype end) {
    const QStringView trimmed = TrimLowView(QStringView(text).sliced(start, end - start));
    if (trimmed.isEmpty()) return;
    anyLine = true;
    if (!trimmed.startsWith(QLatin1Char('#'))) loaded << text.mid(start, end - start);
  };
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    take(i);
    if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  take(n);
  if (!anyLine) {
    error = NoReceiptLinesMessage();
    return false;
  }
  lines = loaded;
  return true;
}

QString TFPrintReceiptConverter::NoReceiptLinesMessage() {
  return QStringLiteral("Nu exista comenzi in fisier!");
}
