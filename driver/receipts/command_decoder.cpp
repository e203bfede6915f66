#include "driver/receipts/command_decoder.h"

#include <exception>
#include <stdexcept>
#include <string_view>

#include "driver/link/cfg.h"
#include "driver/link/text_helpers.h"
#include "driver/receipts/decoder_fields.h"

namespace {

using decoder_fields::NegatedText;
using decoder_fields::RequireInteger;

// Whether a field that passed the integer check is below zero. Judged on the
// text, so a number too long for an int is still classed by its sign (its
// value class refuses it afterwards).
bool IsNegative(const std::string& field) {
  const std::string_view t = trim(field);
  if (t.empty() || t.front() != '-') return false;
  for (char c : t.substr(1))
    if (c != '0') return true;
  return false;
}

// The value of a field that passed the integer check; false when it does not
// fit an int.
bool FieldValue(const std::string& field, int& number) { return ReadLeadingInt(field, number); }

}  // namespace

void RequireDeviceText(const std::string& text, const std::string& name) {
  if (text.find(';') != std::string::npos) throw_InvalidArgument(text, name);
}

CommandDecoder::CommandDecoder() {
  createFunctionMap1();
  createFunctionMap2();
}

void CommandDecoder::createFunctionMap1() {
  functionMap1 = {
      {"S", &CommandDecoder::command_S},   {"DP", &CommandDecoder::command_DP}, {"DV", &CommandDecoder::command_DV},
      {"MP", &CommandDecoder::command_MP}, {"MV", &CommandDecoder::command_MV}, {"ST", &CommandDecoder::command_ST},
      {"TL", &CommandDecoder::command_TL}, {"VS", &CommandDecoder::command_VS}, {"P", &CommandDecoder::command_P},
      {"I", &CommandDecoder::command_I},   {"O", &CommandDecoder::command_O},   {"CF", &CommandDecoder::command_CF},
      {"X", &CommandDecoder::command_X},   {"Z", &CommandDecoder::command_Z},   {"VB", &CommandDecoder::command_VB},
      {"DS", &CommandDecoder::command_DS}, {"CB", &CommandDecoder::command_CB}, {"MD", &CommandDecoder::command_MD},
  };
}

void CommandDecoder::createFunctionMap2() {
  functionMap2 = {
      {"S,1,______,_,__", &CommandDecoder::command_Vanzare},
      {"C,1,______,_,__", &CommandDecoder::command_DiscountAdaos},
      {"K,1,______,_,__", &CommandDecoder::command_BonFiscalCUI},
      {"L,1,______,_,__", &CommandDecoder::command_Subtotal},
      {"P,1,______,_,__", &CommandDecoder::command_TextNefiscal},
      {"T,1,______,_,__", &CommandDecoder::command_PlataSauSubtotal},
      {"I,1,______,_,__", &CommandDecoder::command_IntroducereRetragereSuma},
      {"A,1,______,_,__", &CommandDecoder::command_RaportXZ},
      {"Z,1,______,_,__", &CommandDecoder::command_RaportXZDepartamente},
      {"84", &CommandDecoder::command_ImprimareCodDeBare},
      {"54", &CommandDecoder::command_ImprimareTextFiscal},
  };
}

std::unique_ptr<Comanda> CommandDecoder::DecodeCommand(int tipCodare, Fields& fields, std::string& errorText) {
  const std::unordered_map<std::string, Handler>* map = nullptr;
  if (tipCodare == CODARE_CARET)
    map = &functionMap1;
  else if (tipCodare == CODARE_VIRGULA)
    map = &functionMap2;
  else
    throw std::runtime_error("Configurare invalida pentru format-ul bonului!");

  if (fields.empty()) {
    errorText = " Comanda invalida!";
    return nullptr;
  }
  // The handler may rewrite field 0's list entries; keep the key.
  const std::string key = fields[0];
  const auto found = map->find(key);
  if (found == map->end()) {
    errorText = key + ": Comanda nu este definita!";
    return nullptr;
  }
  try {
    std::unique_ptr<Comanda> command = (this->*(found->second))(fields);
    if (command) return command;
    errorText = key + " Comanda invalida!";
  } catch (const std::invalid_argument& e) {
    errorText = key + " Argument invalid: " + e.what();
  } catch (const std::exception& e) {
    errorText = key + ": " + e.what();
  } catch (...) {
    errorText = key + " Exceptie necunoscuta!";
  }
  return nullptr;
}

std::string CommandDecoder::removeMinus(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i < text.size() && text[i] == '-') ++i;
  return text.substr(i);
}

// ---- Sales -----------------------------------------------------------------

std::unique_ptr<Comanda> CommandDecoder::command_S(Fields& fields) {
  if (fields.size() != 7) return nullptr;
  RequireInteger(fields[2], "pret!");
  RequireInteger(fields[3], "cantitate!");
  const bool negativePrice = IsNegative(fields[2]);
  const bool negativeQuantity = IsNegative(fields[3]);
  if (negativePrice && negativeQuantity) throw std::invalid_argument("Atat pretul cat si cantitatea sunt negative.");
  if (negativePrice) {
    fields[2] = removeMinus(fields[2]);
    return command_VS(fields);
  }
  if (negativeQuantity) {
    fields[3] = removeMinus(fields[3]);
    return command_VS(fields);
  }
  auto sale = std::make_unique<ComandaVanzare>();
  sale->ProcessInputParameters_FiscalNet(fields);
  return sale;
}

std::unique_ptr<Comanda> CommandDecoder::command_VS(Fields& fields) {
  if (fields.size() != 7) return nullptr;
  RequireInteger(fields[2], "pret!");
  RequireInteger(fields[3], "cantitate!");
  if (IsNegative(fields[2])) throw_InvalidArgument(fields[2], "pret. Pretul trebuie sa fie pozitiv.");
  fields[2] = NegatedText(fields[2]);
  auto correction = std::make_unique<ComandaStornoVanzare>();
  correction->ProcessInputParameters_FiscalNet(fields);
  return correction;
}

// ---- Discounts and markups -------------------------------------------------

namespace {

template <typename Command>
std::unique_ptr<Comanda> DiscountLine(CommandDecoder::Fields& fields, const char* name) {
  if (fields.size() != 2) return nullptr;
  RequireInteger(fields[1], name);
  auto command = std::make_unique<Command>();
  command->valoare.setValue(fields[1]);
  return command;
}

}  // namespace

std::unique_ptr<Comanda> CommandDecoder::command_DP(Fields& fields) {
  return DiscountLine<ComandaDiscountProcent>(fields, "discount procentual!");
}

std::unique_ptr<Comanda> CommandDecoder::command_DV(Fields& fields) {
  return DiscountLine<ComandaDiscountValoare>(fields, "discount valoric!");
}

std::unique_ptr<Comanda> CommandDecoder::command_MP(Fields& fields) {
  return DiscountLine<ComandaAdaosProcent>(fields, "adaos procentual!");
}

std::unique_ptr<Comanda> CommandDecoder::command_MV(Fields& fields) {
  return DiscountLine<ComandaAdaosValoare>(fields, "adaos valoric!");
}

std::unique_ptr<Comanda> CommandDecoder::command_ST(Fields& fields) {
  if (fields.size() != 1) return nullptr;
  return std::make_unique<ComandaSubtotal>();
}

// ---- Text ------------------------------------------------------------------

std::unique_ptr<Comanda> CommandDecoder::command_TL(Fields& fields) {
  if (fields.size() != 1 && fields.size() != 2) return nullptr;
  auto text = std::make_unique<ComandaTextLiber>();
  if (fields.size() == 2) {
    RequireDeviceText(fields[1], "text!");
    text->linie1 = fields[1];
  }
  return text;
}

std::unique_ptr<Comanda> CommandDecoder::command_MD(Fields& fields) {
  if (fields.empty() || fields.size() > 3)
    throw std::invalid_argument("Numarul argumentelor comenzii text display este incorect!");
  auto text = std::make_unique<ComandaTextLiber>();
  if (fields.size() >= 2) {
    RequireDeviceText(fields[1], "text!");
    text->linie1 = fields[1];
  }
  if (fields.size() == 3) {
    RequireDeviceText(fields[2], "text!");
    text->linie2 = fields[2];
  }
  return text;
}

// ---- Payment and cash ------------------------------------------------------

std::unique_ptr<Comanda> CommandDecoder::command_P(Fields& fields) {
  if (fields.size() != 3) return nullptr;
  RequireInteger(fields[1], "tip plata!");
  int type = 0;
  if (!FieldValue(fields[1], type) || type < 1 || type > 9) throw_InvalidArgument(fields[1], "tip plata.");
  auto payment = std::make_unique<ComandaPlata>();
  payment->tipPlata = '0' + (type - 1);
  payment->tipPlataSet = true;
  RequireInteger(fields[2], "valoare plata!");
  payment->valoare.setValue(fields[2]);
  if (payment->tipPlata == '2')
    throw_InvalidArgument(fields[1], "tip plata. Modul de plata de tip avans nu este suportat.");
  return payment;
}

std::unique_ptr<Comanda> CommandDecoder::command_I(Fields& fields) {
  if (fields.size() != 2) return nullptr;
  RequireInteger(fields[1], "introducere numerar!");
  auto cashIn = std::make_unique<ComandaIntroducereNumerar>();
  cashIn->suma.setValue(fields[1]);
  return cashIn;
}

std::unique_ptr<Comanda> CommandDecoder::command_O(Fields& fields) {
  if (fields.size() == 1) return nullptr;
  RequireInteger(fields.at(1), "retragere numerar din sertar!");
  if (fields.size() != 2) return nullptr;
  auto cashOut = std::make_unique<ComandaScoatereNumerar>();
  cashOut->suma.setValue(NegatedText(fields[1]));
  return cashOut;
}

// ---- Buyer, reports, drawer, barcode -----------------------------------------

std::unique_ptr<Comanda> CommandDecoder::command_CF(Fields& fields) {
  if (fields.size() != 2) return nullptr;
  RequireDeviceText(fields[1], "cod fiscal!");
  auto buyer = std::make_unique<ComandaCodFiscalBon>();
  buyer->codFiscal = convertStringToWideString(fields[1]);
  return buyer;
}

std::unique_ptr<Comanda> CommandDecoder::command_X(Fields& fields) {
  if (fields.size() != 1) return nullptr;
  return std::make_unique<ComandaRaportX>();
}

std::unique_ptr<Comanda> CommandDecoder::command_Z(Fields& fields) {
  if (fields.size() != 1) return nullptr;
  return std::make_unique<ComandaRaportZ>();
}

std::unique_ptr<Comanda> CommandDecoder::command_VB(Fields& fields) {
  if (fields.size() != 1) return nullptr;
  return std::make_unique<ComandaCancelReceipt>();
}

std::unique_ptr<Comanda> CommandDecoder::command_DS(Fields& fields) {
  if (fields.size() != 1) return nullptr;
  return std::make_unique<ComandaDeschidereSertar>();
}

std::unique_ptr<Comanda> CommandDecoder::command_CB(Fields& fields) {
  if (fields.size() != 3) return nullptr;
  RequireDeviceText(fields[1], "cod de bare!");
  auto barcode = std::make_unique<ComandaImprimareCodDeBare>();
  barcode->cod = convertStringToWideString(fields[1]);
  RequireInteger(fields[2], "tip cod de bare!");
  int type = 0;
  if (!FieldValue(fields[2], type)) type = 0;  // outside int: an undefined type
  if (type == 3) {
    barcode->tipCod = 'I';
    barcode->lungime = 3;
  } else {
    decoder_fields::SetCommonBarcodeType(*barcode, type, fields[2]);
  }
  return barcode;
}

// ---- The receipt's own steps -----------------------------------------------

std::unique_ptr<Comanda> CommandDecoder::command_RO() {
  const int setting = CFG::FISCAL_RECEIPT_PRINT_TYPE.get();
  const int printType = setting == 2 ? '2' : setting == 4 ? '4' : '0';
  return std::make_unique<ComandaOpenReceipt>(CFG::OPER_NUM.get(), OperatorPasswordSetting(), printType);
}

std::unique_ptr<Comanda> CommandDecoder::command_RON() {
  const int printType = CFG::NON_FISCAL_RECEIPT_PRINT_TYPE.get() == 1 ? '1' : '0';
  return std::make_unique<ComandaOpenNonFiscalReceipt>(CFG::OPER_NUM.get(), OperatorPasswordSetting(), printType);
}

std::unique_ptr<Comanda> CommandDecoder::command_RC() { return std::make_unique<ComandaCloseReceipt>(); }
std::unique_ptr<Comanda> CommandDecoder::command_RCC() { return std::make_unique<ComandaCloseCashPayReceipt>(); }
std::unique_ptr<Comanda> CommandDecoder::command_RCP() {
  return std::make_unique<ComandaCloseCashPayReceipt_BonPrecedent>();
}
std::unique_ptr<Comanda> CommandDecoder::command_RCN() { return std::make_unique<ComandaCloseNonFiscalReceipt>(); }
std::unique_ptr<Comanda> CommandDecoder::command_RCNP() {
  return std::make_unique<ComandaCloseNonFiscalReceipt_BonPrecedent>();
}
std::unique_ptr<Comanda> CommandDecoder::command_RXP() {
  return std::make_unique<ComandaCancelReceiptProprie_BonPrecedent>();
}
std::unique_ptr<Comanda> CommandDecoder::command_RXC() {
  return std::make_unique<ComandaCancelReceiptProprie_BonCurent>();
}
