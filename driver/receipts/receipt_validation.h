#pragma once
// Amount validation of a receipt before it is sent: the amounts are
// recomputed per VAT group the way the device will compute them, from the
// decoded command list, and a receipt whose amounts cannot work is refused.
// Corrections that stand too early are moved, and a small difference between
// sales and payments is reconciled on a payment (up to CFG::PRAG_DIFERENTE).
// The validator never talks to the device.
//
// Units: amounts in 10^-CFG::NR_ZECIMALE of the currency, quantities in
// thousandths, percentages in hundredths of a percent (discounts negative,
// markups positive). All sums are signed 64-bit; rounding is half away from
// zero.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "driver/receipts/comanda.h"
#include "driver/receipts/receipt_info.h"

// Why a validation pass found a receipt's amounts wrong.
enum ReceiptErrors : int {
  STORNO_MAI_MARE_DECAT_VANZARILE = 0,          // correction larger than the sales
  DISCOUNT_VALORIC_MAI_MARE = 1,                // value discount larger than its line
  DISCOUNT_PROCENTUAL_MAI_MARE = 2,             // percentage discount larger than its line
  DISCOUNT_VALORIC_SUBTOTAL_MAI_MARE = 3,       // subtotal value discount larger than the sales
  DISCOUNT_PROCENTUAL_SUBTOTAL_MAI_MARE = 4,    // subtotal percentage discount larger than the sales
  DISCOUNT_SUBTOTAL_ZERO = 5,                   // discount or markup on a subtotal of zero
};

// One amount of the receipt as the device books it: a sale line, a
// correction, or a subtotal discount's share of one VAT group.
struct OperatiuneBon {
  std::int64_t value = 0;
  int group = 1;  // 1 (A) to 6 (F)
  std::int32_t reserved = 0;
};

// The sales accumulator of one validation pass.
class Vanzari {
 public:
  static constexpr int kGroups = 6;

  explicit Vanzari(std::string& errorText);

  // A sale line: false (with errorText) when its price or quantity is unset.
  // A discount larger than the line records code 1 or 2 but still counts.
  bool adaugaVanzare(ComandaBazaVanzare& sale);
  // A correction: false when its price or quantity is unset; larger than the
  // sales (in total or in its group) records code 0 but still counts.
  bool adaugaStornare(ComandaBazaVanzare& correction);
  // A subtotal with its discount or markup spread over the VAT groups: false
  // (code 5) for a discount or markup on a subtotal of zero.
  bool adaugaSubtotal(ComandaSubtotal& subtotal);

  // Spreads a subtotal's percentage over the operations so far; the sum of
  // the parts.
  std::int64_t calculeazaDiscountulProcentual(DISCOUNT_PROCENT& procent);
  // Spreads a subtotal's value over the VAT groups in proportion to their
  // sums; the value.
  std::int64_t calculeazaDiscountulValoric(DISCOUNT_VALOARE& valoare);

  // Sum of group g (1 to 6) and of the subtotal discounts spread onto it.
  std::int64_t groupTotal(int g) const { return groupTotals[g]; }
  std::int64_t groupAdjustment(int g) const { return groupAdjustments[g]; }

  std::int64_t total = 0;
  std::int64_t groupTotals[kGroups + 1] = {};
  std::int64_t groupAdjustments[kGroups + 1] = {};
  std::string& errorText;
  std::set<ReceiptErrors> errors;
  std::vector<OperatiuneBon> operations;
};

class ReceiptValidator {
 public:
  // Writes the receipt's error text (reason of a refusal) and information
  // text (the per-group summary).
  ReceiptValidator(std::string& errorText, std::string& infoText);

  // Validates the receipt's amounts; may move correction lines and change
  // payment amounts in the list. False refuses the receipt with errorText
  // set. Never throws: an error raised while validating (a value out of its
  // limits, an empty value, a malformed list) refuses the receipt with the
  // error's message as errorText.
  bool ValidateReceiptAmmounts(CommandList& commands);

  // The summary line block: heading, totals, and one line per VAT group.
  static std::string FormatInfoString(const std::string& heading, const Vanzari& sales);

 private:
  bool ValidateOrThrow(CommandList& commands);
  bool CheckMultipleDifferentZeroPayments(CommandList& commands);
  bool InternalValidateReceiptAmmounts(CommandList& commands, std::set<ReceiptErrors>& errors);
  bool ApplyDifferenceToPayment(CommandList& commands, std::int64_t difference);
  bool MoveStornoBeforeSubtotal(CommandList& commands);

  std::string& errorText;
  std::string& infoText;
  // The payment without an amount that receives what the others leave.
  ComandaPlata* zeroPayment = nullptr;
};
