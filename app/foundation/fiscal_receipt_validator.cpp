#include "app/foundation/fiscal_receipt_validator.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "app/foundation/fiscal_receipt_converter.h"

namespace {

constexpr int kVatGroups = 7;
const TCurrency kOne = TCurrency::FromUnits(TCurrency::kUnitsPerOne);

// Amounts in messages: two decimals, "." separator, "-" for negatives.
QString M(TCurrency value) { return value.ToQString(2); }

QString GroupName(int vatIndex) {
  if (vatIndex >= 1 && vatIndex <= 5) return QString(QChar(u'A' + (vatIndex - 1)));
  return QString::number(vatIndex);
}

TCurrency Abs(TCurrency value) { return value.IsNegative() ? -value : value; }

bool HasVatGroup(const TReceiptEntry& e) { return e.VatIndex >= 1 && e.VatIndex <= kVatGroups; }

// Sums so large that an amount no longer fits the money type. No real
// receipt comes near; the receipt is refused rather than printed wrong.
const QString kOutOfRange = QStringLiteral("Sumele bonului depășesc limita de calcul.");

}  // namespace

void TReceiptTotalsWalk::Add(const TReceiptEntry& e) {
  if (FMain.Set) return;
  try {
    if (e.Kind == TReceiptEntryKind::rekSale || e.Kind == TReceiptEntryKind::rekReturn) {
      if (!HasVatGroup(e)) {
        FMain.Record(QStringLiteral("Cotă TVA invalidă (%1).").arg(e.VatIndex), e.SourceIndex);
        return;
      }
    }
    switch (e.Kind) {
      case TReceiptEntryKind::rekSale: {
        if (e.Discount.IsNegative() && e.Value < -e.Discount) {
          FMain.Record(
              QStringLiteral("Discountul (%1) este mai mare decât valoarea produsului (%2).")
                  .arg(M(-e.Discount), M(e.Value)),
              e.SourceIndex);
          break;
        }
        const TCurrency net = e.Value + e.Discount;
        FSums[e.VatIndex] += net;
        FTotal += net;
        break;
      }
      case TReceiptEntryKind::rekReturn: {
        TCurrency& sum = FSums[e.VatIndex];
        if (!FReturn.Set && (e.Value > FTotal || e.Value > sum)) {
          FReturn.Record(
              QStringLiteral("Returul de %1 depășește vânzările cu cota %2 de până la el (%3).")
                  .arg(M(e.Value), GroupName(e.VatIndex), M(sum)),
              e.SourceIndex);
        }
        sum -= e.Value;
        FTotal -= e.Value;
        break;
      }
      case TReceiptEntryKind::rekSubtotal: {
        if (e.SubtotalValue.IsZero()) break;
        if (FTotal <= TCurrency()) {
          FMain.Record(QStringLiteral("Nu se poate aplica discount sau adaos la un subtotal zero."),
                       e.SourceIndex);
          break;
        }
        const bool percent = e.SubtotalType == 1 || e.SubtotalType == 2;
        const bool discount = e.SubtotalType == 2 || e.SubtotalType == 4;
        const TCurrency value = Abs(e.SubtotalValue);
        const auto percentShare = [&](TCurrency groupSum) {
          return RoundReceiptMoney(value.ToDouble() * groupSum.ToDouble() / 100.0);
        };

        TCurrency adjustment;
        if (percent) {
          for (int g = 1; g <= kVatGroups; ++g) {
            if (FSums[g] > TCurrency()) adjustment += percentShare(FSums[g]);
          }
        } else {
          adjustment = value;
        }
        if (discount) {
          if (adjustment > FTotal) {
            FMain.Record(
                QStringLiteral("Discountul pe subtotal (%1) este mai mare decât vânzările (%2).")
                    .arg(M(adjustment), M(FTotal)),
                e.SourceIndex);
            break;
          }
          adjustment = -adjustment;
        }

        // Spread over the groups with sales; in value the highest group
        // takes the rounding remainder, so the shares add up exactly.
        int highest = 0;
        for (int g = 1; g <= kVatGroups; ++g) {
          if (FSums[g] > TCurrency()) highest = g;
        }
        TCurrency given;
        std::array<TCurrency, kVatGroups + 1> shares{};
        for (int g = 1; g <= kVatGroups; ++g) {
          if (!(FSums[g] > TCurrency())) continue;
          if (percent) {
            shares[g] = percentShare(FSums[g]);
            if (discount) shares[g] = -shares[g];
          } else if (g == highest) {
            shares[g] = adjustment - given;
          } else {
            shares[g] = RoundReceiptMoney(FSums[g].ToDouble() / FTotal.ToDouble() * adjustment.ToDouble());
          }
          given += shares[g];
        }
        for (int g = 1; g <= kVatGroups; ++g) FSums[g] += shares[g];
        FTotal += adjustment;
        break;
      }
      case TReceiptEntryKind::rekPayment:
      case TReceiptEntryKind::rekOther:
        break;
    }
  } catch (const std::exception&) {  // std::overflow_error, std::out_of_range
    FMain.Record(kOutOfRange, e.SourceIndex);
    FPastMoneyRange = true;
  }
}

bool TReceiptTotalsWalk::Result(TCurrency& total, bool& onlyReturnProblem, QString& error,
                                int& errorIndex) const {
  total = FTotal;
  onlyReturnProblem = false;
  error.clear();
  errorIndex = -1;
  if (FMain.Set) {
    error = FMain.Text;
    errorIndex = FMain.Index;
    return false;
  }
  if (FReturn.Set) {
    error = FReturn.Text;
    errorIndex = FReturn.Index;
  }
  if (total.IsNegative()) {
    if (!FReturn.Set) error = QStringLiteral("Totalul bonului este negativ (%1).").arg(M(total));
    return false;
  }
  for (int g = 1; g <= kVatGroups; ++g) {
    if (!FSums[g].IsNegative()) continue;
    if (!FReturn.Set) {
      error = QStringLiteral("Valoare negativă pe cota %1 (%2).").arg(GroupName(g), M(FSums[g]));
    }
    return false;
  }
  if (FReturn.Set) {
    onlyReturnProblem = true;
    return false;
  }
  return true;
}

bool CheckReceiptTotals(const std::vector<TReceiptEntry>& entries, TCurrency& total,
                        bool& onlyReturnProblem, QString& error, int& errorIndex) {
  TReceiptTotalsWalk walk;
  for (const TReceiptEntry& e : entries) {
    walk.Add(e);
    if (walk.Stopped()) break;
  }
  return walk.Result(total, onlyReturnProblem, error, errorIndex);
}

void MoveReturnsAfterSales(std::vector<TReceiptEntry>& entries) {
  std::vector<TReceiptEntry> result;
  std::vector<TReceiptEntry> held;
  result.reserve(entries.size());
  for (const TReceiptEntry& e : entries) {
    if (e.Kind == TReceiptEntryKind::rekReturn) {
      held.push_back(e);
      continue;
    }
    if (e.Kind == TReceiptEntryKind::rekSubtotal || e.Kind == TReceiptEntryKind::rekPayment) {
      result.insert(result.end(), held.begin(), held.end());
      held.clear();
    }
    result.push_back(e);
  }
  if (!held.empty()) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < result.size(); ++i) {
      if (result[i].Kind == TReceiptEntryKind::rekSale) at = i + 1;
    }
    result.insert(result.begin() + static_cast<std::ptrdiff_t>(at), held.begin(), held.end());
  }
  entries = std::move(result);
}

bool ValidateReceiptEntries(std::vector<TReceiptEntry>& entries, bool allowCorrection,
                            QString& error, QString& note, int& errorIndex) {
  error.clear();
  note.clear();
  errorIndex = -1;

  bool hasArticles = false;
  const TReceiptEntry* firstPayment = nullptr;
  for (const TReceiptEntry& e : entries) {
    if (e.Kind == TReceiptEntryKind::rekSale || e.Kind == TReceiptEntryKind::rekReturn) hasArticles = true;
    if (e.Kind == TReceiptEntryKind::rekPayment && !firstPayment) firstPayment = &e;
  }
  if (!hasArticles) {
    if (!firstPayment) return true;
    error = QStringLiteral("Plată fără articole.");
    errorIndex = firstPayment->SourceIndex;
    return false;
  }

  TCurrency total;
  bool onlyReturnProblem = false;
  if (!CheckReceiptTotals(entries, total, onlyReturnProblem, error, errorIndex)) {
    if (!onlyReturnProblem) return false;
    std::vector<TReceiptEntry> reordered = entries;
    MoveReturnsAfterSales(reordered);
    if (!CheckReceiptTotals(reordered, total, onlyReturnProblem, error, errorIndex)) return false;
    entries = std::move(reordered);
    note = QStringLiteral("Returul a fost mutat după vânzări (era înaintea lor pe bon).");
  }

  bool allCash = true;
  TCurrency paid;
  std::ptrdiff_t lastWithAmount = -1;
  std::ptrdiff_t lastWithoutAmount = -1;
  int withoutAmountCount = 0;
  bool anyPayment = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TReceiptEntry& e = entries[i];
    if (e.Kind != TReceiptEntryKind::rekPayment) continue;
    anyPayment = true;
    if (!e.IsCash) allCash = false;
    if (e.HasAmount && !e.Amount.IsZero()) {
      try {
        paid += e.Amount;
      } catch (const std::exception&) {
        error = kOutOfRange;
        errorIndex = e.SourceIndex;
        return false;
      }
      lastWithAmount = static_cast<std::ptrdiff_t>(i);
    } else {
      ++withoutAmountCount;
      lastWithoutAmount = static_cast<std::ptrdiff_t>(i);
    }
  }

  if (withoutAmountCount > 1) {
    error = QStringLiteral("Mai multe plăți fără sumă pe bon.");
    errorIndex = entries[static_cast<std::size_t>(lastWithoutAmount)].SourceIndex;
    return false;
  }
  if (!anyPayment) {
    TReceiptEntry cash;
    cash.Kind = TReceiptEntryKind::rekPayment;
    cash.SourceIndex = -1;
    cash.IsCash = true;
    entries.push_back(cash);
    return true;
  }

  TCurrency difference;
  try {
    difference = total - paid;
  } catch (const std::exception&) {
    error = kOutOfRange;
    errorIndex = lastWithAmount >= 0 ? entries[static_cast<std::size_t>(lastWithAmount)].SourceIndex : -1;
    return false;
  }

  if (withoutAmountCount == 1) {
    TReceiptEntry& open = entries[static_cast<std::size_t>(lastWithoutAmount)];
    if (difference > TCurrency()) {
      open.Amount = difference;
      open.HasAmount = true;
      open.Changed = true;
      return true;
    }
    if (total.IsZero() && paid.IsZero()) {
      open.Amount = TCurrency();
      open.HasAmount = false;
      open.Changed = true;
      return true;
    }
    // Nothing left for it to pay.
    entries.erase(entries.begin() + lastWithoutAmount);
    if (lastWithAmount > lastWithoutAmount) --lastWithAmount;
    if (difference.IsZero()) return true;
  }

  if (difference.IsZero()) return true;
  if (difference.IsNegative() && allCash) return true;  // the customer gets change

  if (allowCorrection && Abs(difference) < kOne && lastWithAmount >= 0) {
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(entries.size()) - 1; i >= 0; --i) {
      TReceiptEntry& e = entries[static_cast<std::size_t>(i)];
      if (e.Kind != TReceiptEntryKind::rekPayment || !e.HasAmount) continue;
      TCurrency corrected;
      try {
        corrected = e.Amount + difference;
      } catch (const std::exception&) {
        continue;
      }
      if (!(corrected > TCurrency())) continue;
      e.Amount = corrected;
      e.Changed = true;
      note = (note + QLatin1Char(' ') +
              QStringLiteral("Plata corectată cu %1 (vânzări %2, plăți %3).")
                  .arg(M(difference), M(total), M(paid)))
                 .trimmed();
      return true;
    }
  }

  error = QStringLiteral("Suma produselor este %1 dar suma de plată este %2.").arg(M(total), M(paid));
  errorIndex = lastWithAmount >= 0 ? entries[static_cast<std::size_t>(lastWithAmount)].SourceIndex : -1;
  return false;
}
