#include "app/devices/daisy/daisy_file_processing.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "app/devices/daisy/daisy_status.h"
#include "app/foundation/fiscal_receipt_validator.h"
#include "app/foundation/u_com_helpers.h"

namespace {

// The field that ArrangeCifAndDiscounts puts before an attached C line.
const QString kDiscountMark = QStringLiteral("|C,1,______,_,__");
// A payment line without fields: nothing to pay.
const QString kEmptyPaymentLine = QStringLiteral("T,1,______,_,__;");
constexpr std::uint8_t kVatRatesCommand = 97;
constexpr double kRateTolerance = 0.001;

QString LineError(int ANumber, const QString& ALine, const QString& AMessage) {
  return ReceiptLineErrorText(ANumber, ALine, AMessage);
}

}  // namespace

// ---------------------------------------------------------------------------
// TDaisyOp
// ---------------------------------------------------------------------------

TCurrency TDaisyOp::GrossValue() const {
  // Both factors count 1/10000: the product counts 1/10^8, and a hundredth
  // is 10^6 of those.
  const __int128 product = static_cast<__int128>(Price.Units()) * Quantity.Units();
  const unsigned __int128 magnitude =
      static_cast<unsigned __int128>(product < 0 ? -product : product);
  const unsigned __int128 hundredths = (magnitude + 500010) / 1000000;
  const unsigned __int128 units = hundredths * 100;
  if (units > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()))
    throw std::overflow_error("Valoarea liniei depășește limitele sumelor.");
  const auto value = static_cast<std::int64_t>(units);
  return TCurrency::FromUnits(product < 0 ? -value : value);
}

// ---------------------------------------------------------------------------
// TDaisyReceiptFileProcessor
// ---------------------------------------------------------------------------

TDaisyReceiptFileProcessor::TDaisyReceiptFileProcessor(
    TDaisyExecuteFunc AExecute, TDaisyGetLastReceiptInfoFunc AGetLastReceiptInfo,
    TDaisyArticles* AArticles, const QString& AOperatorPassword)
    : FExecute(std::move(AExecute)),
      FGetLastReceiptInfo(std::move(AGetLastReceiptInfo)),
      FArticles(AArticles),
      FOperatorPassword(TrimLow(AOperatorPassword)) {}

TDaisyReceiptFileProcessor::TDaisyReceiptFileProcessor(
    const TSettingsStore& ASettings, TDaisyExecuteFunc AExecute,
    TDaisyGetLastReceiptInfoFunc AGetLastReceiptInfo, TDaisyArticles* AArticles,
    const QString& AOperatorPassword)
    : TFPrintReceiptConverter(ASettings),
      FExecute(std::move(AExecute)),
      FGetLastReceiptInfo(std::move(AGetLastReceiptInfo)),
      FArticles(AArticles),
      FOperatorPassword(TrimLow(AOperatorPassword)) {}

void TDaisyReceiptFileProcessor::SetVatRates(const std::vector<double>& ARates) {
  FVatRates = ARates;
  FVatLoaded = ARates.size() == 4;
}

bool TDaisyReceiptFileProcessor::TryGetVatRates(std::vector<double>& ARates) const {
  ARates = FVatRates;
  return FVatLoaded;
}

QString TDaisyReceiptFileProcessor::FormatQuantity(TCurrency AQuantity) {
  return AQuantity.ToQString(3);
}

bool TDaisyReceiptFileProcessor::RunCommand(std::uint8_t ACommand, const QString& AData,
                                            QString& AErrorMessage, TDaisyAnswer& AAnswer) {
  AAnswer = TDaisyAnswer();
  TFiscalOperationResult result;
  if (FExecute) {
    result = FExecute(ACommand, AData, AAnswer);
  } else {
    result.ErrorMessage = QStringLiteral("Casa Daisy nu este conectată.");
  }
  if (result.Success) return true;
  FCommandFailed = true;
  FLastErrorCode = result.ErrorCode;
  FFailure = FailureOfCode(result.ErrorCode);
  FRefusalStatus = FFailure == TFailure::fLink ? TDaisyStatus() : ParseDaisyStatus(AAnswer.StatusBytes);
  FNotPermitted = FFailure == TFailure::fRefusal && FRefusalStatus.CommandNotPermitted;
  FLastRefusalWords = FFailure == TFailure::fRefusal ? FRefusalStatus.CommandErrorText() : QString();
  AErrorMessage = result.ErrorMessage;
  return false;
}

TDaisyReceiptFileProcessor::TFailure TDaisyReceiptFileProcessor::FailureOfCode(const QString& ACode) {
  const QString code = TrimLow(ACode);
  // The register answered and refused: a command it could not carry out,
  // or an answer "F".
  if (code == QLatin1String("DAISY_COMMAND") || code == QLatin1String("DAISY_FAILED"))
    return TFailure::fRefusal;
  if (code == QLatin1String("DAISY_NO_PAPER") || code == QLatin1String("DAISY_WRONG_MODE"))
    return TFailure::fState;
  // No sound answer: a time-out, a garbled answer, a NAK, the port, an
  // exception on the way.
  return TFailure::fLink;
}

// ---------------------------------------------------------------------------
// Line preparation
// ---------------------------------------------------------------------------

bool TDaisyReceiptFileProcessor::ValidateLines(const QStringList& ALines, QString& AErrorMessage,
                                               bool& AIsConversionError) {
  FCommandFailed = false;
  AErrorMessage.clear();
  AIsConversionError = false;
  QStringList lines;
  for (const QString& line : ALines) {
    const QString trimmed = TrimLow(line);
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
    lines.append(FoldDiacritics(line));
  }
  bool ok = false;
  try {
    ok = PrepareLines(lines, AErrorMessage);
  } catch (const std::exception& e) {
    // A value outside the money range.
    AErrorMessage = QString::fromUtf8(e.what());
  }
  if (!ok) AIsConversionError = !FCommandFailed;
  return ok;
}

bool TDaisyReceiptFileProcessor::PrepareLines(QStringList ALines, QString& AErrorMessage) {
  if (!ConvertCaretLines(ALines, AErrorMessage)) return false;
  if (FAutoInvoiceCifEnabled && !FAutoInvoiceMarker.isEmpty()) {
    FAutoInvoiceCif.clear();
    FindAutoInvoiceCif(ALines, FAutoInvoiceCif);
  }
  if (!SplitTextLines(ALines, AErrorMessage)) return false;
  if (!ArrangeCifAndDiscounts(ALines, AErrorMessage)) return false;
  if (!BuildOps(ALines, AErrorMessage)) return false;
  return ValidateAndNormalize(AErrorMessage);
}

bool TDaisyReceiptFileProcessor::BuildOps(const QStringList& ALines, QString& AErrorMessage) {
  FOps.clear();
  FOps.reserve(static_cast<std::size_t>(ALines.size()));
  FPercentLines = 0;
  FPercentSubtotalGroups = 0;
  FInvoiceCif = FAutoInvoiceCif;
  FNonFiscal = false;
  for (qsizetype i = 0; i < ALines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const QString line = TrimLow(ALines[i]);
    if (line.isEmpty()) continue;
    const QChar letter = FPrintLineLetter(line);
    if (letter.isNull()) {
      AErrorMessage = LineError(number, line, QStringLiteral("Comandă necunoscută pentru casa Daisy."));
      return false;
    }
    const char16_t code = letter.unicode();
    if (code == u'C' || code == u'F' || code == u'H') continue;
    if (line.size() < kFPrintHeaderLength) {
      AErrorMessage = QStringLiteral("Comanda FPrint prea scurtă: ") + line;
      return false;
    }
    const QStringList fields = SplitByChar(line.mid(kFPrintHeaderLength), QLatin1Char(';'));
    QString error;
    TDaisyOp op;
    op.LineText = line;
    switch (code) {
      case u'A':
        op.Kind = fields.size() >= 3 && TrimLow(fields[2]).compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0
                      ? TDaisyOpKind::dokZReport
                      : TDaisyOpKind::dokXReport;
        FOps.push_back(std::move(op));
        break;
      case u'X':
        op.Kind = TDaisyOpKind::dokXReport;
        FOps.push_back(std::move(op));
        break;
      case u'Z':
        op.Kind = TrimLow(fields[0]) == QLatin1String("0") ? TDaisyOpKind::dokXReport
                                                            : TDaisyOpKind::dokZReport;
        FOps.push_back(std::move(op));
        break;
      case u'I': {
        TCurrency amount;
        if (fields.size() < 2 || !TryParseMoney(fields[1], amount)) {
          AErrorMessage = QStringLiteral("Comanda I necesită tip și valoare: ") + line;
          return false;
        }
        if (amount.IsNegative()) amount = -amount;
        op.Kind = TDaisyOpKind::dokCashInOut;
        op.Amount = TrimLow(fields[0]) == QLatin1String("1") ? -amount : amount;
        FOps.push_back(std::move(op));
        break;
      }
      case u'K':
        // The line's code replaces the automatic invoice code; an empty one
        // clears it.
        if (!fields.isEmpty()) FInvoiceCif = TrimLow(fields[0]);
        break;
      case u'L':
        if (!AddSubtotal(fields, line, error)) {
          AErrorMessage = LineError(number, line, error);
          return false;
        }
        break;
      case u'P': {
        QString text;
        for (qsizetype f = 0; f < std::min<qsizetype>(fields.size(), 3); ++f) text += TrimLow(fields[f]);
        ReplaceAll(text, u"@$", u";");
        op.Kind = TDaisyOpKind::dokFiscalText;
        op.Text = StripControlChars(text);
        FOps.push_back(std::move(op));
        break;
      }
      case u'S':
        if (!AddSale(fields, line, error)) {
          AErrorMessage = LineError(number, line, error);
          return false;
        }
        break;
      case u'T':
        if (line == kEmptyPaymentLine) break;
        if (!AddPayment(fields, line, error)) {
          AErrorMessage = LineError(number, line, error);
          return false;
        }
        break;
      default:
        AErrorMessage = QStringLiteral("Comandă FPrint necunoscută: ") + letter;
        return false;
    }
  }
  FNonFiscal = !FOps.empty();
  for (const TDaisyOp& op : FOps)
    if (op.Kind != TDaisyOpKind::dokFiscalText) FNonFiscal = false;
  return true;
}

bool TDaisyReceiptFileProcessor::AddSale(const QStringList& AFields, const QString& ALine,
                                         QString& AErrorMessage) {
  if (AFields.size() < 8) {
    AErrorMessage = QStringLiteral("Comanda S necesită cel puțin 8 parametri.");
    return false;
  }
  TDaisyOp op;
  op.Kind = TDaisyOpKind::dokSale;
  op.LineText = ALine;
  QString name = AFields[0];
  ReplaceAll(name, u"@$", u";").remove(QLatin1Char('%'));
  op.Name = TrimLow(StripControlChars(name));
  if (op.Name.isEmpty()) {
    AErrorMessage = QStringLiteral("Denumirea produsului lipsește.");
    return false;
  }
  const QString priceText = TrimLow(AFields[1]).isEmpty() ? QStringLiteral("0") : AFields[1];
  if (!TryParseMoney(priceText, op.Price)) {
    AErrorMessage = QStringLiteral("Preț produs invalid (") + AFields[1] + QStringLiteral(").");
    return false;
  }
  if (!TryParseMoney(AFields[2], op.Quantity) || op.Quantity.IsZero()) {
    AErrorMessage = QStringLiteral("Cantitate invalidă (") + AFields[2] + QStringLiteral(").");
    return false;
  }
  if (op.Quantity.IsNegative()) {
    if (op.Price.IsNegative()) {
      AErrorMessage = QStringLiteral("Cantitatea și prețul sunt negative.");
      return false;
    }
    // A return: the quantity stays positive and the price turns negative.
    op.Quantity = -op.Quantity;
    op.Price = -op.Price;
  }
  if (!ResolveVatGroup(AFields[5], op.VatGroup, AErrorMessage)) return false;
  op.UnitText = FDefaultUnit;
  if (AFields.size() > 8 && AFields[8] != kDiscountMark && !TrimLow(AFields[8]).isEmpty())
    op.UnitText = TrimLow(AFields[8]);

  if (const int mark = IndexOfText(AFields, kDiscountMark); mark >= 0) {
    if (mark + 2 >= AFields.size()) {
      AErrorMessage = QStringLiteral("Discount incomplet în comanda S.");
      return false;
    }
    QString typeText;
    QString valueText;
    if (!ParseDiscount(AFields.mid(mark + 1), typeText, AErrorMessage, valueText)) return false;
    TCurrency value;
    TryParseMoney(valueText, value);  // two decimals, written by ParseDiscount
    const TCurrency gross = op.SaleValue();
    const int type = typeText.toInt();
    if ((type == 1 || type == 2) && !value.IsZero()) {
      ++FPercentLines;
      op.PercentAdjusted = true;
    }
    switch (type) {
      case 1: op.Netto = PercentOfMoney(gross, value); break;
      case 2: op.Netto = -PercentOfMoney(gross, value); break;
      case 3: op.Netto = value; break;
      case 4: op.Netto = -value; break;
      default: break;  // 0: no adjustment
    }
  }
  FOps.push_back(std::move(op));
  return true;
}

bool TDaisyReceiptFileProcessor::AddSubtotal(const QStringList& AFields, const QString& ALine,
                                             QString& AErrorMessage) {
  const int mark = IndexOfText(AFields, kDiscountMark);
  if (mark < 0) return true;
  QString typeText;
  QString valueText;
  if (!ParseDiscount(AFields.mid(mark + 1), typeText, AErrorMessage, valueText)) return false;
  TCurrency value;
  TryParseMoney(valueText, value);
  const int type = typeText.toInt();
  if (value.IsZero() || type < 1 || type > 4) return true;
  TDaisyOp op;
  op.Kind = TDaisyOpKind::dokSubtotal;
  op.LineText = ALine;
  op.SubtotalType = type;
  op.SubtotalValue = value;
  FOps.push_back(std::move(op));
  return true;
}

bool TDaisyReceiptFileProcessor::AddPayment(const QStringList& AFields, const QString& ALine,
                                            QString& AErrorMessage) {
  const QString id = TrimLow(AFields[0]);
  const QString amount = AFields.size() > 1 ? TrimLow(AFields[1]) : QString();
  // "T,1,______,_,__;4;;;;;" is the FPrint subtotal line.
  if (id == QLatin1String("4") && amount.isEmpty()) return AddSubtotal(AFields, ALine, AErrorMessage);
  if (!id.isEmpty()) {
    int value = 0;
    if (!TryParseInt(id, value) || value < 0) {
      AErrorMessage = QStringLiteral("Id metodă plată invalid (") + id + QStringLiteral(").");
      return false;
    }
  }
  TDaisyOp op;
  op.Kind = TDaisyOpKind::dokPayment;
  op.LineText = ALine;
  op.PaymentCode = MapPaymentCode(id);
  if (!amount.isEmpty()) {
    if (!TryParseMoney(amount, op.Amount)) {
      AErrorMessage = QStringLiteral("Valoare plată invalidă (") + amount + QStringLiteral(").");
      return false;
    }
    op.HasAmount = !op.Amount.IsZero();
  }
  FOps.push_back(std::move(op));
  return true;
}

int TDaisyReceiptFileProcessor::MapPaymentCode(const QString& AId) {
  // FPrint payment ids 0..8 in Daisy payment codes; code 3 is cash.
  static constexpr int kCodes[] = {3, 1, 7, 4, 5, 6, 8, 3, 9};
  int id = -1;
  if (!TryParseInt(TrimLow(AId), id) || id < 0 || id > 8) return kCashPaymentCode;
  return kCodes[id];
}

// ---------------------------------------------------------------------------
// VAT groups
// ---------------------------------------------------------------------------

bool TDaisyReceiptFileProcessor::EnsureVatRates(QString& AErrorMessage) {
  if (FVatLoaded) return true;
  TDaisyAnswer answer;
  if (!RunCommand(kVatRatesCommand, QString(), AErrorMessage, answer)) return false;
  const QStringList fields = answer.Fields();
  if (fields.size() < 4) {
    AErrorMessage = QStringLiteral("Răspuns invalid la citirea cotelor TVA: ") + answer.Data;
    return false;
  }
  std::vector<double> rates(4);
  for (int i = 0; i < 4; ++i) {
    if (!TryParseFloat(fields[i], rates[static_cast<std::size_t>(i)])) {
      AErrorMessage = QStringLiteral("Cotă TVA invalidă: ") + fields[i];
      return false;
    }
  }
  FVatRates = std::move(rates);
  FVatLoaded = true;
  return true;
}

bool TDaisyReceiptFileProcessor::ResolveVatGroup(const QString& AText, QChar& AGroup,
                                                 QString& AErrorMessage) {
  AGroup = QLatin1Char(' ');
  const QString text = TrimLow(AText);
  const QString invalid = QStringLiteral("Cotă TVA invalidă (") + AText + QStringLiteral(").");
  if (text.isEmpty()) {
    AErrorMessage = QStringLiteral("Cotă TVA lipsă.");
    return false;
  }
  if (!text.contains(QLatin1Char('%'))) {
    char16_t first = text.at(0).unicode();
    if (first >= u'a' && first <= u'z') first = static_cast<char16_t>(first - u'a' + u'A');
    int index = 0;
    if (first >= u'A' && first <= u'E') {
      index = first - u'A' + 1;
    } else if (!TryParseInt(text, index)) {
      AErrorMessage = invalid;
      return false;
    }
    if (index >= 1 && index <= 5) {
      AGroup = DaisyVatGroupAt(index);
      return true;
    }
    if (index == 7) return true;  // blank
    AErrorMessage = invalid;
    return false;
  }
  if (!EnsureVatRates(AErrorMessage)) return false;
  double rate = 0;
  if (!TryParseFloat(QString(text).remove(QLatin1Char('%')), rate)) {
    AErrorMessage = invalid;
    return false;
  }
  for (std::size_t i = 0; i < FVatRates.size() && i < 4; ++i) {
    if (std::fabs(FVatRates[i] - rate) <= kRateTolerance) {
      AGroup = DaisyVatGroupAt(static_cast<int>(i) + 1);
      return true;
    }
  }
  if (std::fabs(rate) <= kRateTolerance) return true;  // exempt
  AErrorMessage = QStringLiteral("Cotă TVA negăsită în casa de marcat (") + AText + QStringLiteral(").");
  return false;
}

// ---------------------------------------------------------------------------
// Check and reshaping
// ---------------------------------------------------------------------------

bool TDaisyReceiptFileProcessor::ValidateAndNormalize(QString& AErrorMessage) {
  bool paid = false;
  bool sold = false;
  for (const TDaisyOp& op : FOps) {
    switch (op.Kind) {
      case TDaisyOpKind::dokSale:
        if (paid) {
          AErrorMessage = QStringLiteral("Articol după plată: ") + op.LineText;
          return false;
        }
        sold = true;
        break;
      case TDaisyOpKind::dokPayment:
        paid = true;
        break;
      case TDaisyOpKind::dokCashInOut:
      case TDaisyOpKind::dokXReport:
      case TDaisyOpKind::dokZReport:
        if (sold) {
          AErrorMessage = QStringLiteral("Operația nu este permisă pe un bon fiscal: ") + op.LineText;
          return false;
        }
        break;
      case TDaisyOpKind::dokFiscalText:
      case TDaisyOpKind::dokSubtotal:
        break;
    }
  }

  std::vector<TReceiptEntry> entries;
  entries.reserve(FOps.size());
  for (std::size_t i = 0; i < FOps.size(); ++i) {
    const TDaisyOp& op = FOps[i];
    TReceiptEntry entry;
    entry.SourceIndex = static_cast<int>(i);
    switch (op.Kind) {
      case TDaisyOpKind::dokSale: {
        entry.VatIndex = DaisyVatGroupIndex(op.VatGroup);
        TCurrency gross;
        try {
          gross = op.GrossValue();
        } catch (const std::overflow_error& e) {
          // Price times quantity past what the program reckons exactly:
          // the line is named, as the other checks name theirs.
          AErrorMessage = op.LineText + kCrLf + QString::fromUtf8(e.what());
          return false;
        }
        if (gross.IsNegative()) {
          entry.Kind = TReceiptEntryKind::rekReturn;
          entry.Value = -gross;
        } else {
          entry.Kind = TReceiptEntryKind::rekSale;
          entry.Value = gross;
          entry.Discount = op.Netto;
        }
        break;
      }
      case TDaisyOpKind::dokPayment:
        entry.Kind = TReceiptEntryKind::rekPayment;
        entry.Amount = op.Amount;
        entry.HasAmount = op.HasAmount;
        entry.IsCash = op.PaymentCode == kCashPaymentCode;
        break;
      case TDaisyOpKind::dokSubtotal:
        entry.Kind = TReceiptEntryKind::rekSubtotal;
        entry.SubtotalType = op.SubtotalType;
        entry.SubtotalValue = op.SubtotalValue;
        break;
      default:
        entry.Kind = TReceiptEntryKind::rekOther;
        break;
    }
    entries.push_back(entry);
  }

  QString error;
  QString note;
  int errorIndex = -1;
  if (!ValidateReceiptEntries(entries, FAutoCorrectTotal, error, note, errorIndex)) {
    if (errorIndex >= 0 && static_cast<std::size_t>(errorIndex) < FOps.size())
      AErrorMessage = FOps[static_cast<std::size_t>(errorIndex)].LineText + kCrLf + error;
    else
      AErrorMessage = error;
    return false;
  }

  // The list in the validator's order, with its payment changes.
  std::vector<TDaisyOp> ops;
  ops.reserve(entries.size());
  for (const TReceiptEntry& entry : entries) {
    if (entry.SourceIndex < 0 || static_cast<std::size_t>(entry.SourceIndex) >= FOps.size()) {
      TDaisyOp cash;
      cash.Kind = TDaisyOpKind::dokPayment;
      cash.PaymentCode = kCashPaymentCode;
      ops.push_back(cash);
      continue;
    }
    // Each operation is named by one entry at most: it is moved.
    TDaisyOp op = std::move(FOps[static_cast<std::size_t>(entry.SourceIndex)]);
    if (op.Kind == TDaisyOpKind::dokPayment && entry.Changed) {
      op.Amount = entry.Amount;
      op.HasAmount = entry.HasAmount;
    }
    ops.push_back(std::move(op));
  }
  FOps = std::move(ops);

  if (!FoldReturnsIntoSales(AErrorMessage)) return false;
  SpreadSubtotalAdjustments();
  return true;
}

bool TDaisyReceiptFileProcessor::FoldReturnsIntoSales(QString& AErrorMessage) {
  // The operations kept move down over the returns folded away: FOps[0,
  // kept) is the list so far, FOps[i, end) what is still to look at, and
  // the gap between is closed once, however the walk ends (a return taken
  // out of the middle would move all after it, once per return).
  std::size_t kept = 0;
  std::size_t i = 0;
  const auto closeGap = qScopeGuard([&] {
    FOps.erase(FOps.begin() + static_cast<std::ptrdiff_t>(kept), FOps.begin() + static_cast<std::ptrdiff_t>(i));
  });
  for (; i < FOps.size(); ++i) {
    if (FOps[i].Kind != TDaisyOpKind::dokSale || !FOps[i].GrossValue().IsNegative()) {
      if (kept != i) FOps[kept] = std::move(FOps[i]);
      ++kept;
      continue;
    }
    const TDaisyOp& returned = FOps[i];
    const TCurrency r = -returned.GrossValue();
    std::vector<std::size_t> eligible;
    TCurrency total;
    for (std::size_t k = 0; k < kept; ++k) {
      const TDaisyOp& sale = FOps[k];
      if (sale.Kind == TDaisyOpKind::dokSale && sale.VatGroup == returned.VatGroup &&
          sale.GrossValue() > TCurrency() && sale.SaleValue() > TCurrency()) {
        eligible.push_back(k);
        total += sale.SaleValue();
      }
    }
    if (total <= TCurrency() || total < r) {
      AErrorMessage = returned.LineText + kCrLf +
                      QStringLiteral("Returul de %1 depășește vânzările cu cota %2 de pe bon (%3).")
                          .arg(FormatMoney(r), DaisyVatGroupName(returned.VatGroup), FormatMoney(total));
      return false;
    }
    TCurrency given;
    for (std::size_t k : eligible) {
      TDaisyOp& sale = FOps[k];
      const TCurrency part =
          k == eligible.back() ? r - given
                               : RoundMoney(r.ToDouble() * sale.SaleValue().ToDouble() / total.ToDouble());
      sale.Netto -= part;
      given += part;
    }
  }
  return true;
}

void TDaisyReceiptFileProcessor::SpreadSubtotalAdjustments() {
  // As FoldReturnsIntoSales: the operations kept move down over the
  // subtotals spread away, FOps[0, kept) the list so far.
  std::size_t kept = 0;
  std::size_t i = 0;
  const auto closeGap = qScopeGuard([&] {
    FOps.erase(FOps.begin() + static_cast<std::ptrdiff_t>(kept), FOps.begin() + static_cast<std::ptrdiff_t>(i));
  });
  for (; i < FOps.size(); ++i) {
    if (FOps[i].Kind != TDaisyOpKind::dokSubtotal) {
      if (kept != i) FOps[kept] = std::move(FOps[i]);
      ++kept;
      continue;
    }
    const TDaisyOp subtotal = FOps[i];
    // Sales before the subtotal, by group position 1..5.
    TCurrency totals[6];
    for (std::size_t k = 0; k < kept; ++k) {
      const TDaisyOp& sale = FOps[k];
      const int g = DaisyVatGroupIndex(sale.VatGroup);
      if (sale.Kind == TDaisyOpKind::dokSale && sale.GrossValue() > TCurrency() && g > 0)
        totals[g] += sale.SaleValue();
    }
    TCurrency grand;
    int last = 0;
    for (int g = 1; g <= 5; ++g) {
      if (totals[g] > TCurrency()) {
        grand += totals[g];
        last = g;
      }
    }
    const bool discount = subtotal.SubtotalType == 2 || subtotal.SubtotalType == 4;
    const bool percent = subtotal.SubtotalType == 1 || subtotal.SubtotalType == 2;
    const TCurrency value = discount ? -subtotal.SubtotalValue : subtotal.SubtotalValue;
    if (percent)
      for (int g = 1; g <= 5; ++g)
        if (totals[g] > TCurrency()) ++FPercentSubtotalGroups;

    TCurrency shares[6];
    TCurrency shared;
    for (int g = 1; g <= 5; ++g) {
      if (!(totals[g] > TCurrency())) continue;
      if (percent) {
        const TCurrency share = PercentOfMoney(totals[g], subtotal.SubtotalValue);
        shares[g] = discount ? -share : share;
      } else if (g == last) {
        shares[g] = value - shared;
      } else {
        shares[g] = RoundMoney(totals[g].ToDouble() / grand.ToDouble() * value.ToDouble());
      }
      shared += shares[g];
    }

    for (int g = 1; g <= 5; ++g) {
      if (!(totals[g] > TCurrency()) || shares[g].IsZero()) continue;
      std::vector<std::size_t> eligible;
      for (std::size_t k = 0; k < kept; ++k) {
        const TDaisyOp& sale = FOps[k];
        if (sale.Kind == TDaisyOpKind::dokSale && DaisyVatGroupIndex(sale.VatGroup) == g &&
            sale.GrossValue() > TCurrency() && sale.SaleValue() > TCurrency())
          eligible.push_back(k);
      }
      TCurrency given;
      for (std::size_t k : eligible) {
        TDaisyOp& sale = FOps[k];
        const TCurrency part =
            k == eligible.back()
                ? shares[g] - given
                : RoundMoney(sale.SaleValue().ToDouble() / totals[g].ToDouble() * shares[g].ToDouble());
        sale.Netto += part;
        given += part;
      }
    }
  }
}
