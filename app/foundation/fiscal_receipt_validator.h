#pragma once
// Amount check of a receipt before it goes to a Datecs or Daisy device.
//
// The receipt-file processors turn their commands into entries (sales,
// returns, subtotals, payments) and call ValidateReceiptEntries. A receipt
// with an impossible discount, return, subtotal adjustment, negative total or
// unmatched payments is refused with a Romanian message; a return printed
// before the sales it needs is moved after them, the payment without an
// amount is filled in, a missing payment is added in cash, and a small
// mismatch between sales and payments is corrected when the caller allows it.
#include <QString>

#include <array>
#include <vector>

#include "app/foundation/fiscal_types.h"

enum class TReceiptEntryKind : int {
  rekSale = 0,
  rekReturn = 1,
  rekSubtotal = 2,
  rekPayment = 3,
  rekOther = 4,
};

struct TReceiptEntry {
  TReceiptEntryKind Kind = TReceiptEntryKind::rekOther;
  // The caller's number for the command behind the entry, given back as the
  // error position; -1 on the payment the validator adds.
  int SourceIndex = 0;
  // VAT group 1 to 7 of a sale or return (1 to 5 are shown as "A" to "E").
  int VatIndex = 0;
  // Value of a sale or return line (price x quantity, rounded).
  TCurrency Value;
  // Adjustment of a sale: negative for a discount, positive for a markup.
  TCurrency Discount;
  // Subtotal adjustment: 0 none, 1 markup %, 2 discount %, 3 markup value,
  // 4 discount value.
  int SubtotalType = 0;
  // Percentage (10 is 10%) for types 1 and 2, amount otherwise; the sign is
  // ignored and 0 means no adjustment.
  TCurrency SubtotalValue;
  TCurrency Amount;
  // A payment without an amount, or with amount 0, pays what is left.
  bool HasAmount = false;
  // Only cash may be overpaid: the device gives change.
  bool IsCash = false;
  // Set on a payment whose Amount or HasAmount the validator changed.
  bool Changed = false;
};

// True: the receipt may be printed, possibly after the changes made to
// `entries` (described in `note`). False: `error` holds the reason and
// `errorIndex` the SourceIndex of the offending entry, or -1.
bool ValidateReceiptEntries(std::vector<TReceiptEntry>& entries, bool allowCorrection,
                            QString& error, QString& note, int& errorIndex);

// The amount check of one entry list. `onlyReturnProblem` is true when the
// only fault found is a return larger than the sales before it. `total` is
// the receipt total after the walk, also on failure.
bool CheckReceiptTotals(const std::vector<TReceiptEntry>& entries, TCurrency& total,
                        bool& onlyReturnProblem, QString& error, int& errorIndex);

// The walk of CheckReceiptTotals, one entry at a time: after the entries
// added so far, Total() and Result() are what CheckReceiptTotals of those
// entries answers. The figures of every step of a long receipt cost one
// walk, not one per step.
class TReceiptTotalsWalk {
 public:
  // Takes the next entry; after a fault that stops the check (Stopped),
  // nothing more.
  void Add(const TReceiptEntry& entry);
  bool Stopped() const { return FMain.Set; }
  // Stopped at sums past the money type (Result's index names the entry).
  bool PastMoneyRange() const { return FPastMoneyRange; }
  // The receipt total so far: where the check stopped, after such a fault.
  TCurrency Total() const { return FTotal; }
  bool Result(TCurrency& total, bool& onlyReturnProblem, QString& error, int& errorIndex) const;

 private:
  struct TFault {
    bool Set = false;
    QString Text;
    int Index = -1;
    void Record(const QString& text, int index) {
      Set = true;
      Text = text;
      Index = index;
    }
  };
  std::array<TCurrency, 8> FSums{};  // VAT groups 1 to 7; [0] unused
  TCurrency FTotal;
  TFault FMain;    // stops the walk
  TFault FReturn;  // the first return larger than the sales before it
  bool FPastMoneyRange = false;
};

// Holds returns back until the next subtotal or payment; returns still held
// at the end go right after the last sale (first when there is none).
void MoveReturnsAfterSales(std::vector<TReceiptEntry>& entries);
