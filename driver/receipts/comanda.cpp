#include "driver/receipts/comanda.h"

#include <exception>
#include <limits>
#include <stdexcept>

#include "driver/link/cfg.h"
#include "driver/link/fiscal_device.h"
#include "driver/link/singleton.h"
#include "driver/link/text_helpers.h"
#include "driver/receipts/command_decoder.h"

std::string IDCommandaToString(IDCommanda id) {
  switch (id) {
    case CMD_VANZARE: return "Comanda Vanzare";
    case CMD_DISCOUNT_PROCENT: return "Comanda Discount Procentual";
    case CMD_DISCOUNT_VALOARE: return "Comanda Discount Valoric";
    case CMD_ADAOS_PROCENT: return "Comanda Majorare Procentuala";
    case CMD_ADAOS_VALOARE: return "Comanda Majorare Valorica";
    case CMD_SUBTOTAL: return "Comanda Subtotal";
    case CMD_TEXT_LIBER: return "Comanda Text Liber";
    case CMD_STORNO_VANZARE: return "Comanda Storno Vanzare";
    case CMD_PLATA: return "Comanda Plata";
    case CMD_INTRODUCERE_NUMERAR: return "Comanda Introducere Numerar In Sertar";
    case CMD_SCOATERE_NUMERAR: return "Comanda Scoatere Numerar Din Sertar";
    case CMD_COD_FISCAL_BON: return "Comanda Cod Fiscal pe Bon";
    case CMD_RAPORT_X: return "Comanda Raport X";
    case CMD_RAPORT_X_DEPARTAMENT: return "Comanda Raport X Departament";
    case CMD_RAPORT_Z: return "Comanda Raport Z";
    case CMD_RAPORT_Z_DEPARTAMENT: return "Comanda Raport Z Departament";
    case CMD_ANULARE_BON: return "Comanda Anulare Bon";
    case CMD_DESCHIDERE_SERTAR: return "Comanda Deschidere Sertar";
    case CMD_IMPRIMARE_COD_DE_BARE: return "Comanda Imprimare Cod de Bare";
    case CMD_TEXT_DISPLAY_CLIENT: return "Comanda Text display client";
    case CMD_POS: return "CMD_POS";
    case CMD_OPEN_RECEIPT: return "Open Fiscal Receipt";
    case CMD_CLOSE_RECEIPT: return "Close Fiscal Receipt";
    case CMD_CANCEL_BON_PRECEDENT: return "Cancel Fiscal Receipt - Bon Precedent";
    case CMD_CANCEL_BON_CURENT: return "Cancel Fiscal Receipt - Bon Curent";
    case CMD_OPEN_NON_FISCAL_RECEIPT: return "Open Non Fiscal Receipt";
    case CMD_CLOSE_NON_FISCAL_RECEIPT: return "Close Non Fiscal Receipt";
    case CMD_CLOSE_CASH_PAY_BON_CURENT: return "Close Fiscal Receipt Cash Pay - Bon Curent";
    case CMD_CLOSE_CASH_PAY_BON_PRECEDENT: return "Close Fiscal Receipt Cash Pay - Bon Precedent";
    case CMD_NO: return "CMD_NO";
    default: return "Unknown Command";
  }
}

std::wstring OperatorPasswordSetting() {
  std::wstring password;
  for (std::size_t i = 0; i < CFG::kOperPassSize && CFG::OPER_PASS[i] != 0; ++i)
    password.push_back(static_cast<wchar_t>(CFG::OPER_PASS[i]));
  return password;
}

namespace {

// Minus a limit or a value; INT_MIN, which has no negative in an int, gives
// INT_MAX (only a host can set such a limit).
int NegatedLimit(int number) {
  return number == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -number;
}
int Negated(const DOUBLE_NUMBER& value) { return NegatedLimit(value.value); }

}  // namespace

// ---- Comanda ---------------------------------------------------------------

Comanda::Comanda(IDCommanda commandId) : device(&Singleton<FiscalDevice>::instance()), id(commandId) {}

bool Comanda::InternalExecuteCommand() { return false; }

bool Comanda::ExecuteCommand() {
  try {
    return InternalExecuteCommand();
  } catch (const std::invalid_argument& e) {
    device->ReportError(IDCommandaToString(id) + " Argument invalid: " + e.what());
  } catch (const std::exception& e) {
    device->ReportError(IDCommandaToString(id) + ": " + e.what());
  } catch (...) {
    device->ReportError(IDCommandaToString(id) + ": Exceptie necunoscuta!");
  }
  return false;
}

// ---- Discounts and markups -------------------------------------------------

ComandaDiscount::ComandaDiscount(IDCommanda commandId)
    : Comanda(commandId),
      procent(NegatedLimit(CFG::DISCOUNT_PROCENT_MAX.get()), CFG::ADAOS_PROCENT_MAX.get(), CFG::NR_ZECIMALE.get()),
      valoare(NegatedLimit(CFG::DISCOUNT_VALOARE_MAX.get()), CFG::ADAOS_VALOARE_MAX.get(), CFG::NR_ZECIMALE.get()) {}

void ComandaDiscount::SetDiscount(const ComandaDiscountProcent& line) {
  if (!line.valoare.isSet) throw_ValoareVida(line.valoare);
  procent.setValue(Negated(line.valoare));
}

void ComandaDiscount::SetDiscount(const ComandaDiscountValoare& line) {
  if (!line.valoare.isSet) throw_ValoareVida(line.valoare);
  valoare.setValue(Negated(line.valoare));
}

void ComandaDiscount::SetDiscount(const ComandaAdaosProcent& line) {
  if (!line.valoare.isSet) throw_ValoareVida(line.valoare);
  procent.setValue(line.valoare.value);
}

void ComandaDiscount::SetDiscount(const ComandaAdaosValoare& line) {
  if (!line.valoare.isSet) throw_ValoareVida(line.valoare);
  valoare.setValue(line.valoare.value);
}

ComandaDiscountProcent::ComandaDiscountProcent()
    : Comanda(CMD_DISCOUNT_PROCENT),
      valoare(CFG::DISCOUNT_PROCENT_MIN.get(), CFG::DISCOUNT_PROCENT_MAX.get(), CFG::NR_ZECIMALE.get()) {}

ComandaDiscountValoare::ComandaDiscountValoare()
    : Comanda(CMD_DISCOUNT_VALOARE),
      valoare(CFG::DISCOUNT_VALOARE_MIN.get(), CFG::DISCOUNT_VALOARE_MAX.get(), CFG::NR_ZECIMALE.get()) {}

ComandaAdaosProcent::ComandaAdaosProcent()
    : Comanda(CMD_ADAOS_PROCENT),
      valoare(CFG::ADAOS_PROCENT_MIN.get(), CFG::ADAOS_PROCENT_MAX.get(), CFG::NR_ZECIMALE.get()) {}

ComandaAdaosValoare::ComandaAdaosValoare()
    : Comanda(CMD_ADAOS_VALOARE),
      valoare(CFG::ADAOS_VALOARE_MIN.get(), CFG::ADAOS_VALOARE_MAX.get(), CFG::NR_ZECIMALE.get()) {}

// ---- Sales -----------------------------------------------------------------

ComandaBazaVanzare::ComandaBazaVanzare(IDCommanda commandId, int minPrice, int maxPrice, int priceDecimals)
    : ComandaDiscount(commandId),
      pret(minPrice, maxPrice, priceDecimals),
      cantitate(CFG::CANTITATE_MIN.get(), CFG::CANTITATE_MAX.get(), CFG::NR_ZECIMALE_CANTITATE.get()) {}

void ComandaBazaVanzare::ProcessInputParameters_FiscalNet(const std::vector<std::string>& fields) {
  RequireDeviceText(fields.at(1), "denumire!");
  denumire = fields.at(1);
  pret.setValue(fields.at(2));
  cantitate.setValue(fields.at(3));
  unitate = std::string(trim(fields.at(4)));
  RequireDeviceText(unitate, "unitate!");
  grupaTva.setValue(std::string(trim(fields.at(5))));
  const std::string& group = fields.at(6);
  if (!is_valid_integer_signs(group)) throw std::invalid_argument("grupa de articole.");
  grupaArticole.setValue(group);
}

std::wstring ComandaBazaVanzare::deviceName() const { return convertStringToWideString(denumire.substr(0, 30)); }

std::wstring ComandaBazaVanzare::deviceUnit() const { return convertStringToWideString(unitate.substr(0, 3)); }

ComandaVanzare::ComandaVanzare()
    : ComandaBazaVanzare(CMD_VANZARE, CFG::PRET_MIN.get(), CFG::PRET_MAX.get(), CFG::NR_ZECIMALE.get()) {}

ComandaStornoVanzare::ComandaStornoVanzare()
    : ComandaBazaVanzare(CMD_STORNO_VANZARE, NegatedLimit(CFG::PRET_STORNO_MAX.get()), CFG::PRET_STORNO_MIN.get(),
                         CFG::NR_ZECIMALE.get()) {}

ComandaSubtotal::ComandaSubtotal() : ComandaDiscount(CMD_SUBTOTAL) {}

// ---- Other lines -----------------------------------------------------------

ComandaPlata::ComandaPlata()
    : Comanda(CMD_PLATA),
      valoare(CFG::VALOARE_PLATA_MIN.get(), CFG::VALOARE_PLATA_MAX.get(), CFG::NR_ZECIMALE.get()) {}

ComandaTextLiber::ComandaTextLiber() : Comanda(CMD_TEXT_LIBER) {}

ComandaIntroducereNumerar::ComandaIntroducereNumerar()
    : Comanda(CMD_INTRODUCERE_NUMERAR),
      numarOperator(CFG::OPER_NUM.get()),
      parolaOperator(OperatorPasswordSetting()),
      suma(CFG::SCOATERE_NUMERAR_MIN.get(), CFG::SCOATERE_NUMERAR_MAX.get(), CFG::NR_ZECIMALE.get()) {}

ComandaScoatereNumerar::ComandaScoatereNumerar()
    : Comanda(CMD_SCOATERE_NUMERAR),
      numarOperator(CFG::OPER_NUM.get()),
      parolaOperator(OperatorPasswordSetting()),
      suma(NegatedLimit(CFG::SCOATERE_NUMERAR_MAX.get()), CFG::SCOATERE_NUMERAR_MIN.get(), CFG::NR_ZECIMALE.get()) {}

ComandaCodFiscalBon::ComandaCodFiscalBon()
    : Comanda(CMD_COD_FISCAL_BON), numarOperator(CFG::OPER_NUM.get()), parolaOperator(OperatorPasswordSetting()) {}

ComandaRaportX::ComandaRaportX() : Comanda(CMD_RAPORT_X) {}
ComandaRaportZ::ComandaRaportZ() : Comanda(CMD_RAPORT_Z) {}
ComandaRaportX_Departament::ComandaRaportX_Departament() : Comanda(CMD_RAPORT_X_DEPARTAMENT) {}
ComandaDeschidereSertar::ComandaDeschidereSertar() : Comanda(CMD_DESCHIDERE_SERTAR) {}
ComandaImprimareCodDeBare::ComandaImprimareCodDeBare() : Comanda(CMD_IMPRIMARE_COD_DE_BARE) {}

ComandaCancelReceipt::ComandaCancelReceipt() : Comanda(CMD_ANULARE_BON) {}
ComandaCancelReceiptProprie_BonCurent::ComandaCancelReceiptProprie_BonCurent() : Comanda(CMD_CANCEL_BON_CURENT) {}
ComandaCancelReceiptProprie_BonPrecedent::ComandaCancelReceiptProprie_BonPrecedent()
    : Comanda(CMD_CANCEL_BON_PRECEDENT) {}

ComandaOpenReceipt::ComandaOpenReceipt(double operatorNumber, const std::wstring& password, int printType)
    : Comanda(CMD_OPEN_RECEIPT), numarOperator(operatorNumber), parolaOperator(password), tipPrintare(printType) {}

ComandaOpenNonFiscalReceipt::ComandaOpenNonFiscalReceipt(double operatorNumber, const std::wstring& password,
                                                         int printType)
    : Comanda(CMD_OPEN_NON_FISCAL_RECEIPT),
      numarOperator(operatorNumber),
      parolaOperator(password),
      tipPrintare(printType) {}

ComandaCloseReceipt::ComandaCloseReceipt() : Comanda(CMD_CLOSE_RECEIPT) {}
ComandaCloseCashPayReceipt::ComandaCloseCashPayReceipt() : Comanda(CMD_CLOSE_CASH_PAY_BON_CURENT) {}
ComandaCloseCashPayReceipt_BonPrecedent::ComandaCloseCashPayReceipt_BonPrecedent()
    : Comanda(CMD_CLOSE_CASH_PAY_BON_PRECEDENT) {}
ComandaCloseNonFiscalReceipt::ComandaCloseNonFiscalReceipt() : Comanda(CMD_CLOSE_NON_FISCAL_RECEIPT) {}
