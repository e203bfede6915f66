#include "app/foundation/fiscal_receipt_validator.h"

#include <gtest/gtest.h>

#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

TCurrency Lei(double value) { return TCurrency::FromDouble(value); }

TReceiptEntry Sale(int index, int vat, double value, double discount = 0) {
  TReceiptEntry e;
  e.Kind = TReceiptEntryKind::rekSale;
  e.SourceIndex = index;
  e.VatIndex = vat;
  e.Value = Lei(value);
  e.Discount = Lei(discount);
  return e;
}

TReceiptEntry Return(int index, int vat, double value) {
  TReceiptEntry e;
  e.Kind = TReceiptEntryKind::rekReturn;
  e.SourceIndex = index;
  e.VatIndex = vat;
  e.Value = Lei(value);
  return e;
}

TReceiptEntry Subtotal(int index, int type = 0, double value = 0) {
  TReceiptEntry e;
  e.Kind = TReceiptEntryKind::rekSubtotal;
  e.SourceIndex = index;
  e.SubtotalType = type;
  e.SubtotalValue = Lei(value);
  return e;
}

TReceiptEntry Pay(int index, double amount, bool cash = false) {
  TReceiptEntry e;
  e.Kind = TReceiptEntryKind::rekPayment;
  e.SourceIndex = index;
  e.Amount = Lei(amount);
  e.HasAmount = true;
  e.IsCash = cash;
  return e;
}

TReceiptEntry PayRest(int index, bool cash = true) {
  TReceiptEntry e = Pay(index, 0, cash);
  e.HasAmount = false;
  return e;
}

TReceiptEntry Other(int index) {
  TReceiptEntry e;
  e.Kind = TReceiptEntryKind::rekOther;
  e.SourceIndex = index;
  return e;
}

std::vector<int> Order(const std::vector<TReceiptEntry>& entries) {
  std::vector<int> out;
  for (const TReceiptEntry& e : entries) out.push_back(e.SourceIndex);
  return out;
}

struct Outcome {
  bool ok = false;
  QString error;
  QString note;
  int index = -2;
};

Outcome Validate(std::vector<TReceiptEntry>& entries, bool allowCorrection) {
  Outcome o;
  o.error = "stale";
  o.note = "stale";
  o.ok = ValidateReceiptEntries(entries, allowCorrection, o.error, o.note, o.index);
  return o;
}


// Refusals: the receipt is not printed, the message names the fault.
TEST(ReceiptValidator, Refusals) {
  struct Case {
    const char* name;
    std::vector<TReceiptEntry> entries;
    const char* error;
    int index;
  };
  const Case cases[] = {
      {"payment without articles", {Subtotal(0), Pay(1, 5), Pay(2, 3)}, "Plată fără articole.", 1},
      {"sale discount larger than the sale",
       {Sale(0, 1, 10), Sale(1, 1, 10, -12), PayRest(2)},
       "Discountul (12.00) este mai mare decât valoarea produsului (10.00).", 1},
      {"return larger than the sales before it",
       {Sale(0, 1, 10), Return(1, 1, 15), PayRest(2)},
       "Returul de 15.00 depășește vânzările cu cota A de până la el (10.00).", 1},
      {"return in a group without sales",
       {Sale(0, 1, 10), Return(1, 2, 3), PayRest(2)},
       "Returul de 3.00 depășește vânzările cu cota B de până la el (0.00).", 1},
      {"return in group 6",
       {Sale(0, 1, 10), Return(1, 6, 2.5), PayRest(2)},
       "Returul de 2.50 depășește vânzările cu cota 6 de până la el (0.00).", 1},
      {"subtotal adjustment on a zero total",
       {Sale(0, 1, 10, -10), Subtotal(1, 2, 10), PayRest(2)},
       "Nu se poate aplica discount sau adaos la un subtotal zero.", 1},
      {"subtotal discount larger than the sales",
       {Sale(0, 1, 20), Sale(1, 2, 10), Subtotal(2, 4, -50), PayRest(3)},
       "Discountul pe subtotal (50.00) este mai mare decât vânzările (30.00).", 2},
      {"negative total", {Sale(0, 1, -5), Pay(1, 5)}, "Totalul bonului este negativ (-5.00).", -1},
      {"negative VAT group",
       {Sale(0, 1, 10), Sale(1, 2, -2), PayRest(2)},
       "Valoare negativă pe cota B (-2.00).", -1},
      {"VAT group out of range",
       {Sale(0, 1, 10), Sale(1, 8, 2), PayRest(2)}, "Cotă TVA invalidă (8).", 1},
      {"VAT group zero on a return",
       {Sale(0, 1, 10), Return(1, 0, 2), PayRest(2)}, "Cotă TVA invalidă (0).", 1},
      {"several payments without amount",
       {Sale(0, 1, 10), PayRest(1), Pay(2, 0), Pay(3, 4)}, "Mai multe plăți fără sumă pe bon.", 2},
      {"card overpaid without correction",
       {Sale(0, 1, 10), Pay(1, 10.5)}, "Suma produselor este 10.00 dar suma de plată este 10.50.", 1},
      {"underpaid", {Sale(0, 1, 10), Pay(1, 6, true), Pay(2, 3)},
       "Suma produselor este 10.00 dar suma de plată este 9.00.", 2},
      {"amounts beyond the money range",
       {Sale(0, 1, 900000000000000.0), Sale(1, 2, 900000000000000.0), PayRest(2)},
       "Sumele bonului depășesc limita de calcul.", 1},
  };
  for (const Case& c : cases) {
    std::vector<TReceiptEntry> entries = c.entries;
    const Outcome o = Validate(entries, false);
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.error, QString::fromUtf8(c.error)) << c.name;
    EXPECT_EQ(o.index, c.index) << c.name;
    EXPECT_TRUE(o.note.isEmpty()) << c.name;
    EXPECT_EQ(Order(entries), Order(c.entries)) << c.name;  // nothing moved, added or removed
  }
}

TEST(ReceiptValidator, NothingToCheck) {
  std::vector<TReceiptEntry> entries = {Subtotal(0), Subtotal(1, 2, 10), Other(2)};
  const Outcome o = Validate(entries, true);
  EXPECT_TRUE(o.ok);
  EXPECT_TRUE(o.error.isEmpty());
  EXPECT_TRUE(o.note.isEmpty());
  EXPECT_EQ(o.index, -1);
  EXPECT_EQ(Order(entries), (std::vector<int>{0, 1, 2}));
}

TEST(ReceiptValidator, ReturnBeforeTheSaleIsMovedAfterIt) {
  std::vector<TReceiptEntry> entries = {Return(0, 1, 5), Sale(1, 1, 10), Pay(2, 5, true)};
  const Outcome o = Validate(entries, false);
  EXPECT_TRUE(o.ok) << o.error.toStdString();
  EXPECT_TRUE(o.error.isEmpty());
  EXPECT_EQ(o.index, -1);
  EXPECT_EQ(o.note, QString::fromUtf8("Returul a fost mutat după vânzări (era înaintea lor pe bon)."));
  EXPECT_EQ(Order(entries), (std::vector<int>{1, 0, 2}));
}

TEST(ReceiptValidator, ReorderingThatDoesNotHelpIsRefused) {
  // The return is held back until the payment, still before the second sale
  // it would need.
  std::vector<TReceiptEntry> entries = {Return(0, 1, 15), Sale(1, 1, 10), Pay(2, 1, true), Sale(3, 1, 10)};
  const Outcome o = Validate(entries, false);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, QString::fromUtf8("Returul de 15.00 depășește vânzările cu cota A de până la el (10.00)."));
  EXPECT_EQ(o.index, 0);
}

TEST(ReceiptValidator, NotesJoinAfterReorderAndCorrection) {
  std::vector<TReceiptEntry> entries = {Return(0, 1, 5), Sale(1, 1, 10), Pay(2, 5.5)};
  const Outcome o = Validate(entries, true);
  ASSERT_TRUE(o.ok) << o.error.toStdString();
  EXPECT_EQ(o.note, QString::fromUtf8("Returul a fost mutat după vânzări (era înaintea lor pe bon). "
                                      "Plata corectată cu -0.50 (vânzări 5.00, plăți 5.50)."));
  EXPECT_EQ(entries.back().Amount, Lei(5));
  EXPECT_TRUE(entries.back().Changed);
}

TEST(ReceiptValidator, PaymentsFilledAndCorrected) {
  struct Case {
    const char* name;
    std::vector<TReceiptEntry> entries;
    bool allowCorrection;
    std::vector<TReceiptEntry> expected;
    const char* note;
  };
  TReceiptEntry filled = Pay(1, 10, true);
  filled.Changed = true;
  TReceiptEntry emptied = PayRest(1);
  emptied.Changed = true;
  TReceiptEntry cardTo10 = Pay(1, 10);
  cardTo10.Changed = true;
  TReceiptEntry cardTo940 = Pay(1, 9.4);
  cardTo940.Changed = true;
  TReceiptEntry added = PayRest(-1);

  const Case cases[] = {
      {"payment without amount gets what is left",
       {Sale(0, 1, 10), PayRest(1)}, false, {Sale(0, 1, 10), filled}, ""},
      {"zero receipt keeps its payment without amount",
       {Sale(0, 1, 10, -10), PayRest(1)}, false, {Sale(0, 1, 10, -10), emptied}, ""},
      {"no payment: cash is added",
       {Sale(0, 1, 10)}, false, {Sale(0, 1, 10), added}, ""},
      {"cash overpaid gives change",
       {Sale(0, 1, 10), Pay(1, 10.5, true)}, false, {Sale(0, 1, 10), Pay(1, 10.5, true)}, ""},
      {"exact payment", {Sale(0, 1, 10), Pay(1, 4), Pay(2, 6, true)}, false,
       {Sale(0, 1, 10), Pay(1, 4), Pay(2, 6, true)}, ""},
      {"payment without amount with nothing left is removed",
       {Sale(0, 1, 10), Pay(1, 10), PayRest(2)}, false, {Sale(0, 1, 10), Pay(1, 10)}, ""},
      {"card overpaid and corrected",
       {Sale(0, 1, 10), Pay(1, 10.5)}, true, {Sale(0, 1, 10), cardTo10},
       "Plata corectată cu -0.50 (vânzări 10.00, plăți 10.50)."},
      {"correction skips a payment it would empty",
       {Sale(0, 1, 10), Pay(1, 10), Pay(2, 0.6)}, true, {Sale(0, 1, 10), cardTo940, Pay(2, 0.6)},
       "Plata corectată cu -0.60 (vânzări 10.00, plăți 10.60)."},
      {"card underpaid by less than 1.00 and corrected",
       {Sale(0, 1, 10), Pay(1, 9.01)}, true, {Sale(0, 1, 10), cardTo10},
       "Plata corectată cu 0.99 (vânzări 10.00, plăți 9.01)."},
      {"payment without amount removed, then the card corrected",
       {Sale(0, 1, 10), Pay(1, 10.2), PayRest(2, true)}, true, {Sale(0, 1, 10), cardTo10},
       "Plata corectată cu -0.20 (vânzări 10.00, plăți 10.20)."},
  };
  for (const Case& c : cases) {
    std::vector<TReceiptEntry> entries = c.entries;
    const Outcome o = Validate(entries, c.allowCorrection);
    EXPECT_TRUE(o.ok) << c.name << ": " << o.error.toStdString();
    EXPECT_EQ(o.index, -1) << c.name;
    EXPECT_EQ(o.note, QString::fromUtf8(c.note)) << c.name;
    ASSERT_EQ(entries.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const TReceiptEntry& got = entries[i];
      const TReceiptEntry& want = c.expected[i];
      EXPECT_EQ(got.Kind, want.Kind) << c.name << " #" << i;
      EXPECT_EQ(got.SourceIndex, want.SourceIndex) << c.name << " #" << i;
      EXPECT_EQ(got.Amount, want.Amount) << c.name << " #" << i;
      EXPECT_EQ(got.HasAmount, want.HasAmount) << c.name << " #" << i;
      EXPECT_EQ(got.IsCash, want.IsCash) << c.name << " #" << i;
      EXPECT_EQ(got.Changed, want.Changed) << c.name << " #" << i;
    }
  }
}

TEST(ReceiptValidator, CorrectionRefusedFromOneLeuOn) {
  for (double card : {8.0, 11.0}) {
    std::vector<TReceiptEntry> entries = {Sale(0, 1, 10), Pay(1, card)};
    const Outcome o = Validate(entries, true);
    EXPECT_FALSE(o.ok) << card;
    EXPECT_EQ(o.index, 1);
    EXPECT_EQ(o.error, QStringLiteral("Suma produselor este 10.00 dar suma de plată este %1.")
                           .arg(Lei(card).ToQString(2)));
    EXPECT_EQ(entries[1].Amount, Lei(card));
    EXPECT_FALSE(entries[1].Changed);
  }
}

// The group sums after a subtotal adjustment, seen through the return check:
// a return equal to the group's sum passes, one cent more names the sum.
TEST(ReceiptTotals, SubtotalSpreadOverGroups) {
  struct Case {
    const char* name;
    std::vector<TReceiptEntry> entries;
    double total;
    double groupA;
    double groupB;
  };
  const Case cases[] = {
      {"10% discount", {Sale(0, 1, 30), Sale(1, 2, 20), Subtotal(2, 2, 10)}, 45, 27, 18},
      {"10.00 discount as a value", {Sale(0, 1, 20), Sale(1, 2, 10), Subtotal(2, 4, 10)}, 20, 13.33, 6.67},
      {"sign of the value ignored", {Sale(0, 1, 20), Sale(1, 2, 10), Subtotal(2, 4, -10)}, 20, 13.33, 6.67},
      {"10% markup", {Sale(0, 1, 30), Sale(1, 2, 20), Subtotal(2, 1, 10)}, 55, 33, 22},
      {"3.00 markup as a value", {Sale(0, 1, 10), Sale(1, 2, 20), Subtotal(2, 3, 3)}, 33, 11, 22},
      {"discount of 0 changes nothing", {Sale(0, 1, 10), Sale(1, 2, 5), Subtotal(2, 4, 0)}, 15, 10, 5},
      {"percent rounding per group",
       {Sale(0, 1, 10.05), Sale(1, 2, 10.05), Subtotal(2, 2, 5)}, 19.1, 9.55, 9.55},
  };
  for (const Case& c : cases) {
    TCurrency total;
    bool onlyReturn = true;
    QString error = "x";
    int index = -2;
    EXPECT_TRUE(CheckReceiptTotals(c.entries, total, onlyReturn, error, index)) << c.name;
    EXPECT_EQ(total, Lei(c.total)) << c.name;
    EXPECT_FALSE(onlyReturn);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(index, -1);

    for (int group : {1, 2}) {
      const double sum = group == 1 ? c.groupA : c.groupB;
      std::vector<TReceiptEntry> withReturn = c.entries;
      withReturn.push_back(Return(9, group, sum));
      EXPECT_TRUE(CheckReceiptTotals(withReturn, total, onlyReturn, error, index))
          << c.name << " group " << group << ": " << error.toStdString();
      withReturn.back().Value = Lei(sum) + TCurrency::FromUnits(100);
      EXPECT_FALSE(CheckReceiptTotals(withReturn, total, onlyReturn, error, index));
      EXPECT_FALSE(onlyReturn) << c.name;  // the group is negative too
      EXPECT_EQ(index, 9);
      EXPECT_EQ(error, QStringLiteral("Returul de %1 depășește vânzările cu cota %2 de până la el (%3).")
                           .arg(withReturn.back().Value.ToQString(2), group == 1 ? "A" : "B",
                                Lei(sum).ToQString(2)))
          << c.name;
    }
  }
}

// The walk one entry at a time gives after each entry the total the check
// of the entries so far gives: a fault that stops the check keeps the total
// where it stopped, whatever comes after it.
TEST(ReceiptTotals, WalkedOneEntryAtATime) {
  struct Case {
    const char* name;
    std::vector<TReceiptEntry> entries;
    std::vector<double> totals;  // after each entry
    bool ok;
    bool onlyReturn;
    const char* error;
    int index;
  };
  const Case cases[] = {
      {"sales, a percent subtotal, a payment",
       {Sale(0, 1, 30), Sale(1, 2, 20), Subtotal(2, 2, 10), Pay(3, 45)}, {30, 50, 45, 45}, true, false, "", -1},
      {"a discount larger than its sale stops the check",
       {Sale(0, 1, 10), Sale(1, 1, 10, -12), Sale(2, 1, 5), Subtotal(3, 4, 1)}, {10, 10, 10, 10}, false, false,
       "Discountul (12.00) este mai mare decât valoarea produsului (10.00).", 1},
      {"a return larger than the sales before it does not",
       {Sale(0, 1, 10), Return(1, 1, 15), Sale(2, 1, 20)}, {10, -5, 15}, false, true,
       "Returul de 15.00 depășește vânzările cu cota A de până la el (10.00).", 1},
      {"a subtotal on nothing stops it",
       {Subtotal(0, 4, 5), Sale(1, 1, 10)}, {0, 0}, false, false,
       "Nu se poate aplica discount sau adaos la un subtotal zero.", 0},
  };
  for (const Case& c : cases) {
    TReceiptTotalsWalk walk;
    ASSERT_EQ(c.entries.size(), c.totals.size()) << c.name;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      walk.Add(c.entries[i]);
      EXPECT_EQ(walk.Total(), Lei(c.totals[i])) << c.name << ", entry " << i;
      const std::vector<TReceiptEntry> prefix(c.entries.begin(), c.entries.begin() + static_cast<long>(i) + 1);
      TCurrency total;
      bool onlyReturn = false;
      QString error;
      int index = -2;
      CheckReceiptTotals(prefix, total, onlyReturn, error, index);
      EXPECT_EQ(walk.Total(), total) << c.name << ", entry " << i;
    }
    TCurrency total;
    bool onlyReturn = !c.onlyReturn;
    QString error = "x";
    int index = -2;
    EXPECT_EQ(walk.Result(total, onlyReturn, error, index), c.ok) << c.name;
    EXPECT_EQ(total, Lei(c.totals.back())) << c.name;
    EXPECT_EQ(onlyReturn, c.onlyReturn) << c.name;
    EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
}

TEST(ReceiptTotals, ReturnProblemAloneIsFlagged) {
  TCurrency total;
  bool onlyReturn = false;
  QString error;
  int index = -2;
  EXPECT_FALSE(CheckReceiptTotals({Return(4, 1, 5), Sale(5, 1, 10)}, total, onlyReturn, error, index));
  EXPECT_TRUE(onlyReturn);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(total, Lei(5));
  EXPECT_EQ(error, QString::fromUtf8("Returul de 5.00 depășește vânzările cu cota A de până la el (0.00)."));

  // With a negative total the return message is kept, but it is not the
  // only problem.
  EXPECT_FALSE(CheckReceiptTotals({Return(4, 1, 5), Sale(5, 1, 2)}, total, onlyReturn, error, index));
  EXPECT_FALSE(onlyReturn);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(total, Lei(-3));
  EXPECT_EQ(error, QString::fromUtf8("Returul de 5.00 depășește vânzările cu cota A de până la el (0.00)."));
}

TEST(ReceiptTotals, MoveReturnsAfterSales) {
  struct Case {
    std::vector<TReceiptEntry> entries;
    std::vector<int> order;
  };
  const Case cases[] = {
      {{Return(0, 1, 1), Sale(1, 1, 5), Return(2, 1, 1), Subtotal(3), Pay(4, 1), Return(5, 1, 1),
        Other(6)},
       {1, 5, 0, 2, 3, 4, 6}},
      {{Return(0, 1, 1), Pay(1, 1)}, {0, 1}},
      {{Return(0, 1, 1), Other(1)}, {0, 1}},
      {{Sale(0, 1, 1), Return(1, 1, 1), Sale(2, 1, 1), Other(3)}, {0, 2, 1, 3}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<TReceiptEntry> entries = c.entries;
    MoveReturnsAfterSales(entries);
    EXPECT_EQ(Order(entries), c.order);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
