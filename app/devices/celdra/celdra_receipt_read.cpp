#include "app/devices/celdra/celdra_receipt_read.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#include "app/devices/celdra/driver_library.h"
#include "app/devices/receipt_copy_reading.h"
#include "app/foundation/fiscal_receipt_converter.h"
#include "app/foundation/fiscal_receipt_validator.h"
#include "app/foundation/u_com_helpers.h"

namespace {

const QString kCeldraLineTemplate = QStringLiteral(",1,______,_,__;");

constexpr std::int64_t kUnitsPerBan = TCurrency::kUnitsPerOne / 100;

// a x b / divisor, rounded half away from zero; computed wide, as neither
// the product nor the result need fit 64 bits.
__int128 BaniRounded(__int128 a, __int128 b, std::int64_t divisor) {
  const __int128 product = a * b;
  const __int128 rounded = ((product < 0 ? -product : product) * 2 + divisor) / (2 * divisor);
  return product < 0 ? -rounded : rounded;
}

// Bani as the money type; past it, std::overflow_error.
TCurrency LeiFromBani(__int128 ABani) {
  constexpr __int128 kMost = std::numeric_limits<std::int64_t>::max() / kUnitsPerBan;
  if (ABani > kMost || ABani < -kMost) throw std::overflow_error("money amount out of range");
  return TCurrency::FromUnits(static_cast<std::int64_t>(ABani) * kUnitsPerBan);
}

// Why a line's figures are past what the program reckons exactly.
const QString kNumberPastRange = QStringLiteral("Un număr al liniei depășește limitele sumelor.");
const QString kValuePastRange = QStringLiteral("Valoarea liniei depășește limitele sumelor.");

// The VAT group of a sale line: the letters and digits of groups 1 to 6; a
// percentage, which the library maps through the device's rates, counts as
// a group of its own.
int SaleVatIndex(const QString& AGroup) {
  const QString group = AGroup.trimmed().toUpper();
  if (group.size() == 1) {
    const char16_t c = group.at(0).unicode();
    if (c >= u'A' && c <= u'F') return c - u'A' + 1;
    if (c >= u'1' && c <= u'6') return c - u'1' + 1;
  }
  return 7;
}

// The name as the device prints it: through the code page the library
// sends it in.
QString NameAsPrinted(const QString& AName) {
  // ASCII goes through the code page as it is: a file of many sales does
  // not open the code page's converters once a sale.
  if (std::all_of(AName.cbegin(), AName.cend(), [](QChar c) { return c.unicode() < 0x80; })) return AName;
  const QByteArray bytes = DriverText::Ansi(AName);
  return DriverText::FromAnsiBytes(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   static_cast<unsigned>(bytes.size()));
}

// Sees the converter's line helpers, which the program's receipt readers
// share.
class TCeldraReceiptLines : public TFPrintReceiptConverter {
 public:
  // ACeilings: by the count of sales sent (0 to all of them), the most
  // each of groups A to E can hold (see CeldraSentGroupCeilings); left
  // empty when a sale is in another group.
  static bool Figures(const QString& AFilePath, TReceiptFileFigures& AFigures, QString& AError,
                      bool* AOnlyGroupsAToE, std::vector<std::array<TCurrency, 5>>* ACeilings = nullptr);
  static bool Reckoned(const QStringList& ALines, QString& AError);
  static bool IssuesUncountedDocument(const QString& AFilePath);

 private:
  struct TSale {
    QString Name;
    std::int64_t Value = 0;      // bani, without sign
    std::int64_t Percent = 0;    // hundredths of a percent, signed
    std::int64_t Fixed = 0;      // bani, signed
    bool HasPercent = false;
  };
  // The lines read as the library decodes them: the sales, corrections,
  // subtotals and payments as entries in the file's order (SourceIndex:
  // the entry's own place), the sales' figures and the line of each entry
  // (its index in the lines) by SourceIndex, and the free texts.
  struct TRead {
    std::vector<TReceiptEntry> Entries;
    std::map<int, TSale> Sales;
    std::vector<int> Lines;
    QStringList TextLines;
    // The line whose own figures are past the money type (-1: none), and
    // why.
    int PastLine = -1;
    QString PastWhy;
  };
  // False at the first line the library would refuse before sending
  // anything ("Linie nerecunoscuta: " and the line); what was read before
  // it is kept.
  static bool Read(const QStringList& ALines, TRead& ARead, QString& AError);
  static bool ToFPrint(const QString& ALine, QString& AFPrint, QString& ACaretName);
};

bool TCeldraReceiptLines::ToFPrint(const QString& ALine, QString& AFPrint, QString& ACaretName) {
  ACaretName.clear();
  QString line = ALine;
  // A correction in the caret syntax: a sale whose price is taken back.
  if (line.startsWith(QLatin1StringView("VS^"))) {
    QStringList f = line.split(QLatin1Char('^'));
    if (f.size() < 3 || f[2].trimmed().startsWith(QLatin1Char('-'))) return false;
    f[0] = QStringLiteral("S");
    f[2] = QLatin1Char('-') + f[2].trimmed();
    line = f.join(QLatin1Char('^'));
  }
  QString refused;  // the library refuses such a line itself
  if (line.contains(QLatin1Char('^')) && ConvertCaretLine(line, AFPrint, refused)) {
    // The sale's name: its second field.
    if (line.startsWith(QLatin1StringView("S^"))) {
      const qsizetype end = line.indexOf(QLatin1Char('^'), 2);
      ACaretName = line.mid(2, end < 0 ? -1 : end - 2);
    }
    return true;
  }
  AFPrint = line;
  return true;
}

bool TCeldraReceiptLines::IssuesUncountedDocument(const QString& AFilePath) {
  QStringList lines;
  QString error;
  if (!LoadReceiptLines(AFilePath, lines, error)) return false;
  bool sale = false;
  for (const QString& raw : lines) {
    QString fprint;
    QString caretName;
    if (!ToFPrint(raw.trimmed(), fprint, caretName)) continue;
    const QChar letter = FPrintLineLetter(fprint);
    // Cash in or out, and the reports.
    if (letter == QLatin1Char('I') || letter == QLatin1Char('Z') || letter == QLatin1Char('X') ||
        letter == QLatin1Char('A'))
      return true;
    sale = sale || letter == QLatin1Char('S');
  }
  return !sale;
}

bool TCeldraReceiptLines::Read(const QStringList& ALines, TRead& ARead, QString& AError) {
  ARead = TRead();
  std::vector<TReceiptEntry>& entries = ARead.Entries;
  for (int at = 0; at < ALines.size(); ++at) {
    const QString line = ALines[at].trimmed();
    const auto refused = [&] {
      AError = QStringLiteral("Linie nerecunoscuta: ") + line;
      return false;
    };
    const auto past = [&](const QString& AWhy) {
      ARead.PastLine = at;
      ARead.PastWhy = AWhy;
      return refused();
    };
    // An amount or quantity; APast: a number the money type cannot hold.
    const auto money = [](const QString& AText, TCurrency& AValue, bool& APast) {
      const bool read = TryParseMoney(AText, AValue);
      APast = !read && IsNumberPastMoneyRange(AText);
      return read;
    };
    QString fprint;
    QString caretName;
    if (!ToFPrint(line, fprint, caretName)) return refused();
    const QChar letter = FPrintLineLetter(fprint);
    if (letter.isNull() || !fprint.startsWith(letter + kCeldraLineTemplate)) continue;
    const QStringList f = SplitByChar(fprint.mid(kFPrintHeaderLength), QLatin1Char(';'));
    if (letter == QLatin1Char('P')) {
      // A free text, printed as it is sent.
      for (const QString& text : f)
        if (!text.trimmed().isEmpty()) ARead.TextLines << NameAsPrinted(text.trimmed());
      continue;
    }
    const int index = static_cast<int>(entries.size());
    TReceiptEntry entry;
    entry.SourceIndex = index;
    if (letter == QLatin1Char('S')) {
      TCurrency price;
      TCurrency quantity;
      bool pastPrice = false;
      bool pastQuantity = false;
      if (f.size() < 6) return refused();
      const bool priceRead = money(f[1], price, pastPrice);
      const bool quantityRead = money(f[2], quantity, pastQuantity);
      if (pastPrice || pastQuantity) return past(kNumberPastRange);
      if (!priceRead || !quantityRead) return refused();
      // The library keeps two decimals of a price and three of a quantity.
      const std::int64_t bani = price.Units() / kUnitsPerBan;
      const std::int64_t thousandths = quantity.Units() / (TCurrency::kUnitsPerOne / 1000);
      if (bani < 0 && thousandths < 0) return refused();
      TSale sale;
      sale.Name = NameAsPrinted(caretName.isEmpty() ? f[0] : caretName);
      const __int128 value = BaniRounded(bani, thousandths, 1000);
      try {
        entry.Value = LeiFromBani(value < 0 ? -value : value);
      } catch (const std::overflow_error&) {
        return past(kValuePastRange);
      }
      sale.Value = entry.Value.Units() / kUnitsPerBan;
      entry.Kind = bani < 0 || thousandths < 0 ? TReceiptEntryKind::rekReturn : TReceiptEntryKind::rekSale;
      entry.VatIndex = SaleVatIndex(f[5]);
      ARead.Sales[index] = sale;
    } else if (letter == QLatin1Char('C')) {
      // A discount or markup of the sale or subtotal just before it.
      QString type;
      QString value;
      QString error;
      TCurrency amount;
      bool pastAmount = false;
      if (entries.empty() || !ParseDiscount(f, type, error, value)) return refused();
      if (!money(value, amount, pastAmount)) return pastAmount ? past(kNumberPastRange) : refused();
      TReceiptEntry& target = entries.back();
      const int kind = type.toInt();  // 1 markup %, 2 discount %, 3 markup, 4 discount
      if (target.Kind == TReceiptEntryKind::rekSale) {
        TSale& sale = ARead.Sales[target.SourceIndex];
        const std::int64_t bani = amount.Units() / kUnitsPerBan;
        if (kind <= 2) {
          // 100 % is taken as 99.99 %.
          sale.Percent = std::min<std::int64_t>(bani, 9999) * (kind == 2 ? -1 : 1);
          sale.HasPercent = true;
        } else {
          sale.Fixed = bani * (kind == 4 ? -1 : 1);
        }
        try {
          target.Discount = LeiFromBani(BaniRounded(sale.Value, sale.Percent, 10000) + sale.Fixed);
        } catch (const std::overflow_error&) {
          return past(kValuePastRange);
        }
      } else if (target.Kind == TReceiptEntryKind::rekSubtotal) {
        target.SubtotalType = kind;
        target.SubtotalValue = amount;
      } else {
        return refused();
      }
      continue;
    } else if (letter == QLatin1Char('T') && !(f.value(0).trimmed() == QLatin1StringView("4") &&
                                               f.value(1).trimmed().isEmpty())) {
      entry.Kind = TReceiptEntryKind::rekPayment;
      bool pastAmount = false;
      entry.HasAmount = money(f.value(1), entry.Amount, pastAmount) && !entry.Amount.IsZero();
      if (pastAmount) return past(kNumberPastRange);
    } else if (letter == QLatin1Char('T') || letter == QLatin1Char('L')) {
      entry.Kind = TReceiptEntryKind::rekSubtotal;
    } else {
      continue;
    }
    entries.push_back(entry);
    ARead.Lines.push_back(at);
  }
  return true;
}

bool TCeldraReceiptLines::Reckoned(const QStringList& ALines, QString& AError) {
  AError.clear();
  TRead read;
  QString unread;
  const auto past = [&](int ALine, const QString& AWhy) {
    AError = ReceiptLineErrorText(ALine + 1, ALines[ALine].trimmed(), AWhy);
    return false;
  };
  // A line read otherwise is the library's to refuse.
  if (!Read(ALines, read, unread)) return read.PastLine < 0 || past(read.PastLine, read.PastWhy);
  // The receipt's sums, in the order the library sends its lines.
  const auto sums = [&](const std::vector<TReceiptEntry>& AEntries, bool& AOnlyReturnProblem) {
    TReceiptTotalsWalk walk;
    for (const TReceiptEntry& e : AEntries) {
      walk.Add(e);
      if (walk.Stopped()) break;
    }
    TCurrency total;
    QString error;
    int index = -1;
    walk.Result(total, AOnlyReturnProblem, error, index);
    return walk.PastMoneyRange() && index >= 0 ? past(read.Lines[static_cast<std::size_t>(index)], error) : true;
  };
  bool onlyReturnProblem = false;
  if (!sums(read.Entries, onlyReturnProblem)) return false;
  if (onlyReturnProblem) {
    MoveReturnsAfterSales(read.Entries);
    if (!sums(read.Entries, onlyReturnProblem)) return false;
  }
  TCurrency paid;
  for (const TReceiptEntry& e : read.Entries) {
    if (e.Kind != TReceiptEntryKind::rekPayment || !e.HasAmount) continue;
    try {
      paid += e.Amount;
    } catch (const std::overflow_error&) {
      return past(read.Lines[static_cast<std::size_t>(e.SourceIndex)],
                  QStringLiteral("Sumele bonului depășesc limita de calcul."));
    }
  }
  return true;
}

bool TCeldraReceiptLines::Figures(const QString& AFilePath, TReceiptFileFigures& AFigures,
                                  QString& AError, bool* AOnlyGroupsAToE,
                                  std::vector<std::array<TCurrency, 5>>* ACeilings) {
  AFigures = TReceiptFileFigures();
  if (ACeilings) ACeilings->clear();
  if (AOnlyGroupsAToE) *AOnlyGroupsAToE = true;
  QStringList lines;
  if (!LoadReceiptLines(AFilePath, lines, AError)) return false;
  TRead read;
  const bool readAll = Read(lines, read, AError);
  if (AOnlyGroupsAToE)
    for (const TReceiptEntry& e : read.Entries)
      if ((e.Kind == TReceiptEntryKind::rekSale || e.Kind == TReceiptEntryKind::rekReturn) && e.VatIndex > 5)
        *AOnlyGroupsAToE = false;
  if (!readAll) return false;
  std::vector<TReceiptEntry>& entries = read.Entries;
  std::map<int, TSale>& sales = read.Sales;
  AFigures.TextLines = read.TextLines;

  // Corrections that would take back more than was sold before them are
  // sent after the sales, as the library moves them.
  TCurrency total;
  bool onlyReturnProblem = false;
  QString ignored;
  int errorIndex = -1;
  CheckReceiptTotals(entries, total, onlyReturnProblem, ignored, errorIndex);
  if (onlyReturnProblem) MoveReturnsAfterSales(entries);

  TReceiptFileStep step;
  int percentLines = 0;
  int percentSubtotalGroups = 0;
  std::vector<int> groupsSold;
  step.Allowance = ReceiptRoundingAllowance(0, 0);
  AFigures.Steps.push_back(step);
  // The amounts of the entries sent so far, walked once.
  TReceiptTotalsWalk sent;
  // The most each group can hold: a sale's value with its own markup, a
  // subtotal's markup in every group (its share is the device's to spread).
  std::array<TCurrency, 5> ceiling{};
  bool grouped = true;
  const TCurrency cent = TCurrency::FromUnits(TCurrency::kUnitsPerOne / 100);
  for (const TReceiptEntry& e : entries) {
    sent.Add(e);
    const bool sale = e.Kind == TReceiptEntryKind::rekSale || e.Kind == TReceiptEntryKind::rekReturn;
    const bool adjusted = e.Kind == TReceiptEntryKind::rekSubtotal && !e.SubtotalValue.IsZero();
    if (sale) {
      if (ACeilings) ACeilings->push_back(ceiling);
      grouped = grouped && e.VatIndex >= 1 && e.VatIndex <= 5;
      if (grouped && e.Kind == TReceiptEntryKind::rekSale)
        ceiling[e.VatIndex - 1] += e.Value + (e.Discount.IsNegative() ? TCurrency() : e.Discount);
    } else if (adjusted && (e.SubtotalType == 1 || e.SubtotalType == 3)) {
      const TCurrency markup =
          e.SubtotalType == 3
              ? (e.SubtotalValue.IsNegative() ? -e.SubtotalValue : e.SubtotalValue)
              : TCurrency::FromDouble(std::fabs(step.Amount.ToDouble() * e.SubtotalValue.ToDouble()) / 100) + cent;
      for (TCurrency& group : ceiling) group += markup;
    }
    if (!sale && !adjusted) continue;
    if (sale) {
      ++step.Sales;
      const TSale& s = sales[e.SourceIndex];
      AFigures.SaleNames << s.Name;
      if (s.HasPercent) ++percentLines;
      if (e.Kind == TReceiptEntryKind::rekSale &&
          std::find(groupsSold.begin(), groupsSold.end(), e.VatIndex) == groupsSold.end())
        groupsSold.push_back(e.VatIndex);
    } else if (e.SubtotalType == 1 || e.SubtotalType == 2) {
      percentSubtotalGroups += static_cast<int>(groupsSold.size());
    }
    step.Amount = sent.Total();
    step.Allowance = ReceiptRoundingAllowance(percentLines, percentSubtotalGroups);
    AFigures.Steps.push_back(step);
  }
  if (ACeilings) {
    ACeilings->push_back(ceiling);
    if (!grouped) ACeilings->clear();
  }
  if (step.Sales == 0) {
    AError = QStringLiteral("Fisierul nu are nicio vanzare.");
    AFigures = TReceiptFileFigures();
    if (ACeilings) ACeilings->clear();
    return false;
  }
  return true;
}

}  // namespace

bool CeldraReceiptFileFigures(const QString& AFilePath, TReceiptFileFigures& AFigures,
                              QString& AErrorMessage, bool* AOnlyGroupsAToE) {
  AErrorMessage.clear();
  return TCeldraReceiptLines::Figures(AFilePath, AFigures, AErrorMessage, AOnlyGroupsAToE);
}

bool CeldraReceiptFiguresReckoned(const QStringList& ALines, QString& AErrorMessage) {
  return TCeldraReceiptLines::Reckoned(ALines, AErrorMessage);
}

bool CeldraSentGroupCeilings(const QString& AFilePath, int ASalesSent, std::array<TCurrency, 5>& ACeilings) {
  ACeilings = {};
  TReceiptFileFigures figures;
  QString error;
  std::vector<std::array<TCurrency, 5>> ceilings;
  if (!TCeldraReceiptLines::Figures(AFilePath, figures, error, nullptr, &ceilings) || ceilings.empty()) return false;
  const int last = static_cast<int>(ceilings.size()) - 1;
  ACeilings = ceilings[ASalesSent < 0 ? last : std::min(ASalesSent, last)];
  return true;
}

bool CeldraFileIssuesUncountedDocument(const QString& AFilePath) {
  return TCeldraReceiptLines::IssuesUncountedDocument(AFilePath);
}

namespace {

// Where a Celdra device prints what in a receipt's journal copy: its lines
// (a sale's quantity line, then "<name> <amount> <VAT group A-G>", a
// discount or markup "<word> <amount>", "SUBTOTAL <amount>"), "TOTAL
// <amount>", the payments, then the footer "BON FISCAL: <n>"; a receipt
// voided has "ANULAT" (or "BON ANULAT") right before its footer, or last.
const TReceiptCopyLayout& CeldraReceiptCopyLayout() {
  static const TReceiptCopyLayout layout = [] {
    TReceiptCopyLayout l;
    l.Footer = QRegularExpression(QStringLiteral("^BON\\s*FISCAL\\s*:\\s*(?<receipt>\\d+)$"),
                                  QRegularExpression::CaseInsensitiveOption);
    l.MarkPlace = TCopyMarkPlace::cmpBeforeFooter;
    l.VoidMarks = {QStringLiteral("ANULAT"), QStringLiteral("BON ANULAT")};
    l.Total = QRegularExpression(QStringLiteral("^TOTAL\\s+(?<amount>-?\\d{1,12}[.,]\\d{2})$"),
                                 QRegularExpression::CaseInsensitiveOption);
    l.Sale = QRegularExpression(QStringLiteral("^(?<name>.*\\S)\\s+(?<amount>-?\\d{1,12}[.,]\\d{2})\\s+[A-G]$"));
    l.Skip = QRegularExpression(QStringLiteral("^\\d+[.,]\\d{3}\\s+\\S+\\s+x\\s+\\d+[.,]\\d{2}$"),
                                QRegularExpression::CaseInsensitiveOption);
    l.AmountLine = QRegularExpression(QStringLiteral("^(?<name>.*\\S)\\s+(?<amount>-?\\d{1,12}[.,]\\d{2})$"));
    l.SalesBeforeTotal = true;
    return l;
  }();
  return layout;
}

}  // namespace

TCeldraJournalReceipt ReadCeldraJournalReceipt(const QString& ACopyText, const QStringList& AFileTextLines) {
  const TReceiptCopyRead read = ReadRegisterCopy(ACopyText, AFileTextLines, CeldraReceiptCopyLayout());
  TCeldraJournalReceipt out;
  out.Number = read.HasFooter ? read.Receipt : -1;
  out.Voided = read.Voided;
  // The sales, with the discount and markup lines between them, add up to
  // every subtotal.
  TCurrency running;
  bool consistent = read.EntriesOrderKnown;
  QStringList names;
  for (const TReceiptCopyEntry& entry : read.Entries) {
    if (entry.Sale) {
      names << entry.Name;
      running += entry.Amount;
    } else if (entry.Name.compare(QLatin1StringView("SUBTOTAL"), Qt::CaseInsensitive) == 0) {
      if (entry.Amount != running) consistent = false;
    } else {
      running += entry.Amount;  // a discount or markup
    }
  }
  const qsizetype totals = read.Totals.size();
  if (totals == 1) out.Read.Amount = read.Totals.front();
  if (totals == 1 && consistent && running == read.Totals.front() && !names.isEmpty()) {
    out.Read.Sales = static_cast<int>(names.size());
    out.Read.SaleNames = names;
  }
  // A receipt voided before its total: what it held when it was voided.
  if (out.Voided && totals == 0 && consistent) {
    out.Read.Sales = static_cast<int>(names.size());
    out.Read.SaleNames = names;
    out.Read.Amount = running;
  }
  // Not known whether it was voided: it tells its number only.
  if (!read.MarksKnown) {
    out.Voided = false;
    out.Read = TClosedReceiptRead();
  }
  return out;
}
