#include "driver/receipts/receipt_validation.h"

#include <climits>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "driver/link/cfg.h"

namespace {

using Wide = __int128;

constexpr std::int64_t kQuantityDivisor = 1000;
constexpr std::int64_t kPercentDivisor = 10000;

// a / b rounded half away from zero (b != 0). Computed exactly in integers,
// which gives the rounded double quotient wherever a double is exact and
// stays exact beyond it; saturates at the 64-bit range.
std::int64_t RoundedQuotient(Wide a, Wide b) {
  const bool negative = (a < 0) != (b < 0);
  const Wide ua = a < 0 ? -a : a;
  const Wide ub = b < 0 ? -b : b;
  Wide q = (2 * ua + ub) / (2 * ub);
  if (q > static_cast<Wide>(std::numeric_limits<std::int64_t>::max()))
    q = static_cast<Wide>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(negative ? -q : q);
}

std::int64_t Abs(std::int64_t v) { return v < 0 ? -v : v; }

[[noreturn]] void ThrowBadList() { throw std::runtime_error("Eroare neasteptata in lista de comenzi!"); }

template <typename Command>
Command& As(Comanda& command) {
  auto* typed = dynamic_cast<Command*>(&command);
  if (!typed) ThrowBadList();
  return *typed;
}

// Stores a whole number through the value's int setter; when the value
// refuses it, the value is left exactly as it was and the error goes on.
void SetKeepingOnError(DOUBLE_NUMBER& number, std::int64_t wanted) {
  if (wanted < INT_MIN || wanted > INT_MAX) {
    throw_InvalidArgument(static_cast<double>(wanted) / std::pow(10.0, number.decimals > 0 ? number.decimals : 0),
                          number.decimals, number, number.minValue, number.maxValue);
  }
  const int previous = number.value;
  try {
    number.setValue(static_cast<int>(wanted));
  } catch (...) {
    number.value = previous;
    throw;
  }
}

// The VAT group number (1 to 6) of a sale's group letter.
int GroupOf(const GRUPA_TVA& grupa) {
  const int g = grupa.letter - 'A' + 1;
  if (g < 1 || g > Vanzari::kGroups) throw_InvalidArgument(std::string(1, static_cast<char>(grupa.letter)), GRUPA_TVA::stringClassName);
  return g;
}

std::string RightAligned(std::int64_t number, std::size_t width) {
  std::string text = std::to_string(number);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

// ---- Vanzari ---------------------------------------------------------------

Vanzari::Vanzari(std::string& error) : errorText(error) {}

bool Vanzari::adaugaVanzare(ComandaBazaVanzare& sale) {
  if (!sale.pret.isSet) {
    errorText = "Lipseste pretul!";
    return false;
  }
  if (!sale.cantitate.isSet) {
    errorText = "Lipseste cantitatea!";
    return false;
  }
  const int g = GroupOf(sale.grupaTva);
  const std::int64_t line = RoundedQuotient(static_cast<Wide>(sale.pret.value) * sale.cantitate.value, kQuantityDivisor);
  const std::int64_t percentPart =
      sale.procent.isSet ? RoundedQuotient(static_cast<Wide>(line) * sale.procent.value, kPercentDivisor) : 0;
  const std::int64_t valuePart = sale.valoare.isSet ? sale.valoare.value : 0;
  if (line + valuePart < 0) {
    errorText = "Discountul valoric este mai mare decat valoarea produsului! Valoarea discountului = " +
                std::to_string(valuePart) + ", valoare produs = " + std::to_string(line) + ".";
    errors.insert(DISCOUNT_VALORIC_MAI_MARE);
  }
  if (line + percentPart < 0) {
    errorText = "Discountul procentual este mai mare decat valoarea produsului! Valoarea discountului = " +
                std::to_string(percentPart) + ", valoare produs = " + std::to_string(line) + ".";
    errors.insert(DISCOUNT_PROCENTUAL_MAI_MARE);
  }
  const std::int64_t amount = line + percentPart + valuePart;
  total += amount;
  groupTotals[g] += amount;
  operations.push_back({amount, g, 0});
  return true;
}

bool Vanzari::adaugaStornare(ComandaBazaVanzare& correction) {
  if (!correction.pret.isSet) {
    errorText = "Pretul storno nu este setat!";
    return false;
  }
  if (!correction.cantitate.isSet) {
    errorText = "Cantitatea storno nu este setata!";
    return false;
  }
  const int g = GroupOf(correction.grupaTva);
  const std::int64_t amount =
      RoundedQuotient(static_cast<Wide>(correction.pret.value) * correction.cantitate.value, kQuantityDivisor);
  if (total + amount < 0) {
    errorText = "Valoarea storno este mai mare decat valoarea totala! Valoarea storno = " + std::to_string(amount) +
                ", vanzari curente = " + std::to_string(total) + ".";
    errors.insert(STORNO_MAI_MARE_DECAT_VANZARILE);
  }
  if (groupTotals[g] + amount < 0) {
    errorText = "Valoarea storno este mai mare decat valoarea totala pentru grupa de TVA " + std::to_string(g) +
                ". Valoare storno = " + std::to_string(amount) + ", vanzari pentru aceasta grupa de TVA = " +
                std::to_string(groupTotals[g]) + ".";
    errors.insert(STORNO_MAI_MARE_DECAT_VANZARILE);
  }
  total += amount;
  groupTotals[g] += amount;
  operations.push_back({amount, g, 0});
  return true;
}

bool Vanzari::adaugaSubtotal(ComandaSubtotal& subtotal) {
  const std::int64_t current = total;
  const auto zeroSubtotal = [&] {
    errorText = IDCommandaToString(CMD_SUBTOTAL) +
                ". Subtotalul calculat este zero. Nu este posibil discount sau majorare la un subtotal zero!";
    errors.insert(DISCOUNT_SUBTOTAL_ZERO);
    return false;
  };
  std::int64_t valuePart = 0;
  std::int64_t percentPart = 0;
  if (subtotal.procent.isSet) {
    if (current == 0) return zeroSubtotal();
    percentPart = calculeazaDiscountulProcentual(subtotal.procent);
    if (subtotal.valoare.isSet) valuePart = calculeazaDiscountulValoric(subtotal.valoare);
  } else {
    if (!subtotal.valoare.isSet) return true;
    if (current == 0) return zeroSubtotal();
    valuePart = calculeazaDiscountulValoric(subtotal.valoare);
  }
  if (current + valuePart < 0) {
    errorText = "Discountul valoric pentru subtotal este mai mare decat vanzarile curente! Valoarea discountului = " +
                std::to_string(valuePart) + ", valoarea produselor = " + std::to_string(current) + ".";
    errors.insert(DISCOUNT_VALORIC_SUBTOTAL_MAI_MARE);
  }
  if (current + percentPart < 0) {
    errorText =
        "Discountul procentual pentru subtotal este mai mare decat vanzarile curente! Valoarea discountului = " +
        std::to_string(percentPart) + ", valoarea produselor = " + std::to_string(current) + ".";
    errors.insert(DISCOUNT_PROCENTUAL_SUBTOTAL_MAI_MARE);
  }
  total += valuePart + percentPart;
  return true;
}

std::int64_t Vanzari::calculeazaDiscountulProcentual(DISCOUNT_PROCENT& procent) {
  if (operations.empty()) return 0;
  if (!procent.isSet) throw_ValoareVida(procent);
  std::int64_t perGroup[kGroups + 1] = {};
  std::int64_t sum = 0;
  for (OperatiuneBon& operation : operations) {
    const std::int64_t part = RoundedQuotient(static_cast<Wide>(procent.value) * operation.value, kPercentDivisor);
    operation.value += part;
    perGroup[operation.group] += part;
    sum += part;
  }
  for (int g = 1; g <= kGroups; ++g) {
    groupTotals[g] += perGroup[g];
    groupAdjustments[g] += perGroup[g];
  }
  return sum;
}

std::int64_t Vanzari::calculeazaDiscountulValoric(DISCOUNT_VALOARE& valoare) {
  if (!valoare.isSet) throw_ValoareVida(valoare);
  const std::int64_t amount = valoare.value;
  if (amount == 0) return 0;
  // The percentage part of the same subtotal is already in the group sums
  // but not yet in the total.
  const std::int64_t base = total;
  if (base == 0) return 0;  // the caller refuses a subtotal of zero before
  std::int64_t share[kGroups + 1] = {};
  std::int64_t sum = 0;
  for (int g = 1; g <= kGroups; ++g) {
    share[g] = RoundedQuotient(static_cast<Wide>(groupTotals[g]) * amount, base);
    sum += share[g];
  }
  if (sum != amount) {
    int largest = 1;
    for (int g = 2; g <= kGroups; ++g)
      if (Abs(share[g]) > Abs(share[largest])) largest = g;
    share[largest] += amount - sum;
  }
  for (int g = 1; g <= kGroups; ++g) {
    groupAdjustments[g] += share[g];
    groupTotals[g] += share[g];
    operations.push_back({share[g], g, 0});
  }
  return amount;
}

// ---- ReceiptValidator --------------------------------------------------------

ReceiptValidator::ReceiptValidator(std::string& error, std::string& info) : errorText(error), infoText(info) {}

bool ReceiptValidator::ValidateReceiptAmmounts(CommandList& commands) {
  try {
    return ValidateOrThrow(commands);
  } catch (const std::exception& e) {
    errorText = e.what();
  } catch (...) {
    errorText = "Eroare necunoscuta la validarea sumelor bonului!";
  }
  return false;
}

bool ReceiptValidator::ValidateOrThrow(CommandList& commands) {
  zeroPayment = nullptr;
  std::set<ReceiptErrors> errors;
  if (!CheckMultipleDifferentZeroPayments(commands)) return false;
  if (!InternalValidateReceiptAmmounts(commands, errors)) return false;
  if (errors.empty()) return true;
  if (errors.size() == 1 && *errors.begin() == STORNO_MAI_MARE_DECAT_VANZARILE) {
    if (!MoveStornoBeforeSubtotal(commands)) return false;
    errors.clear();
    return InternalValidateReceiptAmmounts(commands, errors) && errors.empty();
  }
  return false;
}

bool ReceiptValidator::CheckMultipleDifferentZeroPayments(CommandList& commands) {
  std::set<int> types;
  for (auto& command : commands) {
    if (command->id != CMD_PLATA) continue;
    ComandaPlata& payment = As<ComandaPlata>(*command);
    if (payment.valoare.isSet && payment.valoare.value != 0) continue;
    if (!types.insert(payment.tipPlata).second) {
      errorText = "Multiple plati pe zero, de acelasi tip, prezente pe bon!";
      return false;
    }
    zeroPayment = &payment;
  }
  if (types.size() >= 2) {
    errorText = "Multiple plati pe zero, cu tip de plata diferit, prezente pe bon!";
    return false;
  }
  return true;
}

bool ReceiptValidator::InternalValidateReceiptAmmounts(CommandList& commands, std::set<ReceiptErrors>& errors) {
  errorText.clear();
  infoText.clear();
  Vanzari sales(errorText);
  std::int64_t payments = 0;
  bool paymentSeen = false;
  bool passed = true;
  for (auto& command : commands) {
    switch (command->id) {
      case CMD_VANZARE:
        passed = sales.adaugaVanzare(As<ComandaBazaVanzare>(*command));
        break;
      case CMD_SUBTOTAL:
        passed = sales.adaugaSubtotal(As<ComandaSubtotal>(*command));
        break;
      case CMD_STORNO_VANZARE:
        passed = sales.adaugaStornare(As<ComandaBazaVanzare>(*command));
        break;
      case CMD_PLATA: {
        ComandaPlata& payment = As<ComandaPlata>(*command);
        if (payment.valoare.isSet) {
          payments += payment.valoare.value;
          paymentSeen = true;
        } else {
          errorText = "Valoarea platii nu este setata!";
        }
        break;
      }
      default:
        break;
    }
    if (!passed) break;
  }
  errors = sales.errors;
  if (!passed) return false;

  if (sales.total < 0) {
    errorText = "Suma vanzarilor este negativa! Fiind egala cu " + std::to_string(sales.total);
    return false;
  }
  if (!paymentSeen) payments = sales.total;
  const std::int64_t difference = sales.total - payments;

  if (difference > 0) {
    if (difference >= (std::int64_t{1} << 31)) {
      errorText = "Valoarea de plata este prea mare!";
      return false;
    }
    if (zeroPayment) {
      // The zero payment takes what the others leave. In a second pass it
      // already holds the first pass's share, so the difference is added.
      const std::int64_t held = zeroPayment->valoare.isSet ? zeroPayment->valoare.value : 0;
      SetKeepingOnError(zeroPayment->valoare, held + difference);
      infoText += FormatInfoString("Vanzarile si Platile sunt egale! ", sales);
      return true;
    }
  }
  if (difference == 0) {
    infoText += FormatInfoString("Vanzarile si Platile sunt egale! ", sales);
    return true;
  }
  if (Abs(difference) > CFG::PRAG_DIFERENTE.get() || !ApplyDifferenceToPayment(commands, difference)) {
    errorText = "Vanzarile sunt substantial diferite de Plati, nu se va aplica corectie! "
                " Vanzari = " +
                std::to_string(sales.total) + ", Plati = " + std::to_string(payments);
    return false;
  }
  infoText = "ATENTIONARE!\r\nValoarea platii: " + std::to_string(payments) +
             ", este diferita de suma vanzarilor calculate: " + std::to_string(sales.total) + "\r\n";
  infoText += FormatInfoString("Vanzarile si Platile au fost egalizate!", sales);
  return true;
}

bool ReceiptValidator::ApplyDifferenceToPayment(CommandList& commands, std::int64_t difference) {
  for (auto& command : commands) {
    if (command->id != CMD_PLATA) continue;
    ComandaPlata& payment = As<ComandaPlata>(*command);
    if (!payment.valoare.isSet) throw_ValoareVida(payment.valoare);
    const std::int64_t adjusted = static_cast<std::int64_t>(payment.valoare.value) + difference;
    if (adjusted < 0) continue;
    try {
      SetKeepingOnError(payment.valoare, adjusted);
      return true;
    } catch (const std::invalid_argument&) {
      // Outside this payment's limits: try the next one.
    }
  }
  return false;
}

std::string ReceiptValidator::FormatInfoString(const std::string& heading, const Vanzari& sales) {
  std::string text = heading + " Vanzari = " + std::to_string(sales.total) + ", Plati = " +
                     std::to_string(sales.total) + "\r\n";
  for (int g = 1; g <= Vanzari::kGroups; ++g) {
    text += "Val. grupa TVA[" + std::to_string(g) + "]=\t\t" + RightAligned(sales.groupTotals[g], 12) +
            "\t\tAdaos/Discount aplicat =\t\t" + RightAligned(sales.groupAdjustments[g], 12) + "\r\n";
  }
  return text;
}

bool ReceiptValidator::MoveStornoBeforeSubtotal(CommandList& commands) {
  CommandList moved;
  try {
    for (auto it = commands.begin(); it != commands.end();) {
      const int id = (*it)->id;
      if (id == CMD_STORNO_VANZARE) {
        const auto next = std::next(it);
        moved.splice(moved.end(), commands, it);
        it = next;
        continue;
      }
      if (id == CMD_SUBTOTAL || id == CMD_PLATA) {
        commands.splice(it, moved);
        if (id == CMD_PLATA) break;
      }
      ++it;
    }
    if (moved.empty()) return true;
    for (auto it = commands.end(); it != commands.begin();) {
      --it;
      if (ReceiptInfo::IsFiscalCommand((*it)->id)) {
        commands.splice(std::next(it), moved);
        return true;
      }
    }
    errorText = "Unexpected error when moving storno commands";
  } catch (...) {
    errorText = "Fatal error when moving storno commands";
  }
  // Refused: the corrections stay in the list (at its end), owned as before.
  commands.splice(commands.end(), moved);
  return false;
}
