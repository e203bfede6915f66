// The comma-template receipt syntax: one command per line, a 15-character
// template (a letter and ",1,______,_,__"), then ";"-separated fields, for
// example S,1,______,_,__;Paine;4.50;1;0;1;A;0;0;buc. Two further lines,
// "84," (barcode) and "54," (one text line), have "^"-separated fields.
//
// Numbers are decimal texts with "." as separator; before a value stores
// one, it is turned into a whole number of the value's smallest unit by
// moving the point (no rounding). A comma as decimal separator is refused.
#include <stdexcept>
#include <string_view>

#include "driver/link/cfg.h"
#include "driver/link/text_helpers.h"
#include "driver/receipts/command_decoder.h"
#include "driver/receipts/decoder_fields.h"

namespace {

using decoder_fields::RequireInteger;

// The decimal check: whitespace aside, an optional sign, digits with at
// most one '.', at least one digit.
void RequireDecimal(const std::string& field, const std::string& name) {
  if (!is_valid_fp_number_signs(field)) throw_InvalidArgument(field, name);
}

// The whole number text of a decimal text with the given decimals.
std::string Normalised(const std::string& field, int decimals) {
  std::string text = field;
  normalizeDoubleString(text, decimals);
  return text;
}

// Whether a field that passed the decimal check is below zero: a '-' and a
// non-zero digit. Judged on the text, so any length of digits is classed.
bool IsNegativeDecimal(const std::string& field) {
  const std::string_view t = trim(field);
  if (t.empty() || t.front() != '-') return false;
  for (char c : t.substr(1))
    if (c >= '1' && c <= '9') return true;
  return false;
}

// The value of a field that passed the integer check; `outside` when it
// does not fit an int.
int IntegerOr(const std::string& field, int outside) {
  int number = 0;
  return ReadLeadingInt(field, number) ? number : outside;
}

bool AllDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// ---- Sale ------------------------------------------------------------------

void ComandaBazaVanzare::ProcessInputParameters_Vornak(const std::vector<std::string>& fields) {
  denumire = fields.at(1);
  pret.setValue(Normalised(fields.at(2), CFG::NR_ZECIMALE.get()));
  cantitate.setValue(Normalised(fields.at(3), CFG::NR_ZECIMALE_CANTITATE.get()));
  const std::string& department = fields.at(4);
  if (!department.empty()) {
    RequireInteger(department, "cod departament.");
    const std::string trimmed(trim(department));
    // "0", "00" and "05" all mean no department.
    if (trimmed.front() != '0') departament.setValue(trimmed);
  }
  grupaTva.setValue(std::string(trim(fields.at(6))));
  if (fields.size() == 10) unitate = std::string(trim(fields.at(9)));
}

std::unique_ptr<Comanda> CommandDecoder::command_Vanzare(Fields& fields) {
  if (fields.size() != 9 && fields.size() != 10)
    throw std::invalid_argument("Numarul argumentelor comenzii vanzare este incorect!");
  RequireDecimal(fields[2], "pret!");
  RequireDecimal(fields[3], "cantitate!");
  const bool negativePrice = IsNegativeDecimal(fields[2]);
  const bool negativeQuantity = IsNegativeDecimal(fields[3]);
  if (negativePrice && negativeQuantity) throw std::invalid_argument("Atat pretul cat si cantitatea sunt negative.");
  if (negativeQuantity) {
    fields[2] = decoder_fields::NegatedText(fields[2]);
    fields[3] = removeMinus(fields[3]);
    return command_VS2(fields);
  }
  if (negativePrice) return command_VS2(fields);
  auto sale = std::make_unique<ComandaVanzare>();
  sale->ProcessInputParameters_Vornak(fields);
  return sale;
}

std::unique_ptr<Comanda> CommandDecoder::command_VS2(Fields& fields) {
  if (fields.size() != 9 && fields.size() != 10)
    throw std::invalid_argument("Numarul argumentelor comenzii de stornare vinzare este incorect!");
  // The price text is negative here: a correction's price is held negative.
  auto correction = std::make_unique<ComandaStornoVanzare>();
  correction->ProcessInputParameters_Vornak(fields);
  return correction;
}

// ---- Payment and subtotal ----------------------------------------------------

std::unique_ptr<Comanda> CommandDecoder::command_PlataSauSubtotal(Fields& fields) {
  if (fields.size() < 3) throw std::invalid_argument("Numarul argumentelor comenzii subtotal/plata este incorect!");
  if (trim(fields[1]) == "4" && trim(fields[2]).empty()) return std::make_unique<ComandaSubtotal>();

  RequireInteger(fields[1], "tip plata!");
  const int type = IntegerOr(fields[1], -1);
  if (type < 0 || type > 9) throw_InvalidArgument(fields[1], "tip plata.");
  // Line types 2, 6 and 7 are the device's 6, 7 and 2 (advance payment).
  const int deviceType = type == 2 ? 6 : type == 6 ? 7 : type == 7 ? 2 : type;
  if (deviceType == 2) throw std::invalid_argument("Modul de plata de tip avans nu este suportat.");

  std::string amount(trim(fields[2]));
  if (amount.empty()) amount = "0";
  RequireDecimal(amount, "valoare plata!");
  auto payment = std::make_unique<ComandaPlata>();
  payment->tipPlata = '0' + deviceType;
  payment->tipPlataSet = true;
  payment->valoare.setValue(Normalised(amount, CFG::NR_ZECIMALE.get()));
  return payment;
}

std::unique_ptr<Comanda> CommandDecoder::command_Subtotal(Fields&) { return std::make_unique<ComandaSubtotal>(); }

// ---- Discount or markup of the line before -----------------------------------

namespace {

template <typename Command>
std::unique_ptr<Comanda> DiscountOrMarkup(const std::string& amount) {
  auto command = std::make_unique<Command>();
  command->valoare.setValue(Normalised(amount, CFG::NR_ZECIMALE.get()));
  return command;
}

}  // namespace

std::unique_ptr<Comanda> CommandDecoder::command_DiscountAdaos(Fields& fields) {
  if (fields.size() < 3) throw std::invalid_argument("Numarul argumentelor comenzii discount/adaos este incorect!");
  RequireInteger(fields[1], "tip discount/adaos!");
  RequireDecimal(fields[2], "valoare discount/adaos!");
  switch (IntegerOr(fields[1], -1)) {
    case 0:
      return DiscountOrMarkup<ComandaAdaosProcent>(fields[2]);
    case 1:
      return DiscountOrMarkup<ComandaDiscountProcent>(fields[2]);
    case 2:
      return DiscountOrMarkup<ComandaAdaosValoare>(fields[2]);
    case 3:
      return DiscountOrMarkup<ComandaDiscountValoare>(fields[2]);
    default:
      throw_InvalidArgument(fields[1], "tip discount/adaos.Tipul discountului este nedefinit. Valori posibile [0-3].");
  }
}

// ---- Text ------------------------------------------------------------------

std::unique_ptr<Comanda> CommandDecoder::command_TextNefiscal(Fields& fields) {
  if (fields.size() < 4) throw std::invalid_argument("Numarul argumentelor comenzii text nefiscal este incorect!");
  auto text = std::make_unique<ComandaTextLiber>();
  text->linie1 = fields[1];
  text->linie2 = fields[2];
  text->linie3 = fields[3];
  return text;
}

std::unique_ptr<Comanda> CommandDecoder::command_ImprimareTextFiscal(Fields& fields) {
  if (fields.size() < 2) return nullptr;
  RequireDeviceText(fields[1], "text!");
  auto text = std::make_unique<ComandaTextLiber>();
  text->linie1 = fields[1];
  return text;
}

// ---- Cash in and out ---------------------------------------------------------

std::unique_ptr<Comanda> CommandDecoder::command_IntroducereRetragereSuma(Fields& fields) {
  if (fields.size() < 3)
    throw std::invalid_argument("Numarul argumentelor comenzii introducere/retragere numerar in sertar este incorect!");
  RequireInteger(fields[1], "tip operatiune introducere/retragere numerar in sertar!");
  RequireDecimal(fields[2], "valoare introducere/retragere numerar in sertar!");
  switch (IntegerOr(fields[1], -1)) {
    case 0: {
      auto cashIn = std::make_unique<ComandaIntroducereNumerar>();
      cashIn->suma.setValue(Normalised(fields[2], CFG::NR_ZECIMALE.get()));
      return cashIn;
    }
    case 1: {
      // A cash-out amount is held negative.
      auto cashOut = std::make_unique<ComandaScoatereNumerar>();
      cashOut->suma.setValue(Normalised(decoder_fields::NegatedText(fields[2]), CFG::NR_ZECIMALE.get()));
      return cashOut;
    }
    default:
      throw_InvalidArgument(fields[1],
                            "tip operatiune introducere/retragere numerar. Tipul operatiunii este nedefinit.");
  }
}

// ---- Reports -----------------------------------------------------------------

std::unique_ptr<Comanda> CommandDecoder::command_RaportXZ(Fields& fields) {
  if (fields.size() < 3) throw std::invalid_argument("Numarul argumentelor comenzii printare raport este incorect!");
  const std::string_view kind = trim(fields[2]);
  const char letter = kind.empty() ? '\0' : kind.front();
  if (letter == 'Z') return std::make_unique<ComandaRaportZ>();
  if (letter == 'X') return std::make_unique<ComandaRaportX>();
  throw_InvalidArgument(std::string(kind.substr(0, 1)), "tip operatiune printare raport. Valori posibile: [X:Z].");
}

std::unique_ptr<Comanda> CommandDecoder::command_RaportXZDepartamente(Fields& fields) {
  if (fields.size() < 2)
    throw std::invalid_argument("Numarul argumentelor comenzii printare raport departamente este incorect!");
  const std::string kind(trim(fields[1]));
  RequireInteger(kind, "tip operatiune printare raport departamente. Valori posibile [0-3]!");
  switch (IntegerOr(kind, -1)) {
    case 0:
      return std::make_unique<ComandaRaportX>();
    case 1:
      return std::make_unique<ComandaRaportZ>();
    case 2:
      return nullptr;
    case 3:
      return std::make_unique<ComandaRaportX_Departament>();
    default:
      throw_InvalidArgument(kind,
                            "tip operatiune printare raport departamente. Tip de operatiune nedefinit. Valori "
                            "posibile [0-3].");
  }
}

// ---- Buyer fiscal code -------------------------------------------------------

std::unique_ptr<Comanda> CommandDecoder::command_BonFiscalCUI(Fields& fields) {
  if (fields.size() < 2) return nullptr;
  auto buyer = std::make_unique<ComandaCodFiscalBon>();
  buyer->codFiscal = convertStringToWideString(fields[1]);
  return buyer;
}

// ---- Barcode -----------------------------------------------------------------

std::unique_ptr<Comanda> CommandDecoder::command_ImprimareCodDeBare(Fields& fields) {
  if (fields.size() < 3) throw std::invalid_argument("Numarul argumentelor comenzii imprimare cod bare este incorect!");
  RequireInteger(fields[1], "tip cod de bare.");
  RequireDeviceText(fields[2], "cod de bare!");
  auto barcode = std::make_unique<ComandaImprimareCodDeBare>();
  barcode->cod = convertStringToWideString(fields[2]);
  const bool hasSize = fields.size() >= 4;
  const int type = IntegerOr(fields[1], -1);
  switch (type) {
    case 3:
      barcode->tipCod = 'I';
      barcode->lungime = hasSize ? parseNumberBetween1And12(fields[3]) : 5;
      break;
    case 5:
      barcode->tipCod = '5';
      barcode->lungime = hasSize ? parseEvenNumberBetween2And18(fields[3]) : 6;
      break;
    default:
      decoder_fields::SetCommonBarcodeType(*barcode, type, fields[1]);
  }
  return barcode;
}

int CommandDecoder::parseNumberBetween1And12(const std::string& text) {
  if (text.empty()) return 5;
  if (!AllDigits(text)) throw std::invalid_argument("Parametrul trebuie sa reprezinte un numar.");
  int size = 0;
  if (!ReadLeadingInt(text, size)) throw_InvalidArgument(text, "dimensiunea codului Code128!");
  if (size < 1 || size > 12)
    throw_InvalidArgument(text, "dimensiunea codului Code128. Dimensiunea trebuie sa fie intre 1 si 12.");
  return size;
}

int CommandDecoder::parseEvenNumberBetween2And18(const std::string& text) {
  if (text.empty()) return 6;
  if (!AllDigits(text))
    throw std::invalid_argument("Parametrul dimensiunea codului de bare trebuie sa reprezinte un numar.");
  int size = 0;
  if (!ReadLeadingInt(text, size)) throw_InvalidArgument(text, "dimensiunea codului Interleave 2of5!");
  if (size < 2 || size > 18 || size % 2 != 0)
    throw_InvalidArgument(text,
                          "dimensiunea codului Interleave 2of5. Dimensiunea trebuie sa fie intre 2 si 18, si sa fie "
                          "para.");
  return size;
}
