// The device actions of the receipt commands: each calls the device
// operation(s) of FiscalDevice that carry the command out and returns their
// result; the device object keeps the error text of a failure.
#include <cmath>

#include "driver/link/fiscal_device.h"
#include "driver/link/text_helpers.h"
#include "driver/receipts/comanda.h"

namespace {

// A cash amount as the device's double: the whole number divided by
// 10^decimals (held negative for a cash out).
double Amount(const DOUBLE_NUMBER& value) {
  return static_cast<double>(value.value) / std::pow(10.0, value.decimals > 0 ? value.decimals : 0);
}

}  // namespace

// ---- Free text -------------------------------------------------------------

bool ComandaTextLiber::InternalExecuteCommand() {
  const std::wstring first = convertStringToWideString(linie1);
  if (!device->IFD50(first.c_str())) return false;
  if (!linie2.empty()) {
    if (!device->WaitForDeviceReady()) return false;
    const std::wstring second = convertStringToWideString(linie2);
    if (!device->IFD50(second.c_str())) return false;
  }
  if (!linie3.empty()) {
    if (!device->WaitForDeviceReady()) return false;
    const std::wstring third = convertStringToWideString(linie3);
    return device->IFD50(third.c_str());
  }
  return true;
}

// ---- Cash in and out -------------------------------------------------------

bool ComandaIntroducereNumerar::InternalExecuteCommand() {
  if (!suma.isSet) throw_ValoareVida(suma);
  return device->IFD16(numarOperator, parolaOperator.c_str(), Amount(suma), nullptr);
}

bool ComandaScoatereNumerar::InternalExecuteCommand() {
  if (!suma.isSet) throw_ValoareVida(suma);
  return device->IFD16(numarOperator, parolaOperator.c_str(), Amount(suma), nullptr);
}

// ---- Drawer and barcode ----------------------------------------------------

bool ComandaDeschidereSertar::InternalExecuteCommand() { return device->IFD8(); }

bool ComandaImprimareCodDeBare::InternalExecuteCommand() {
  return device->IFD35(static_cast<OptionCodeType>(tipCod), lungime, cod.c_str());
}

// ---- Non-fiscal receipt ----------------------------------------------------

bool ComandaOpenNonFiscalReceipt::InternalExecuteCommand() {
  return device->IFD66(numarOperator, parolaOperator.c_str(), static_cast<OptionNonFiscalPrintType>(tipPrintare));
}

bool ComandaCloseNonFiscalReceipt::InternalExecuteCommand() { return device->IFD30(); }

// ---- Fiscal receipt ----------------------------------------------------------

namespace {

// The sale and correction arguments: name (30 characters), unit (3), VAT
// letter, price, quantity, discount percentage and value texts (absent when
// unset), no '@' value, the article group and the department when set, no
// free texts.
template <typename Send>
bool SendSale(ComandaBazaVanzare& sale, Send send) {
  const std::wstring name = sale.deviceName();
  const std::wstring unit = sale.deviceUnit();
  const double group = sale.grupaArticole.value;
  const double department = sale.departament.value;
  return send(name.c_str(), unit.c_str(), static_cast<OptionVATClass>(sale.grupaTva.letter), sale.pret.decimalText(),
              sale.cantitate.decimalText(), sale.procent.decimalText(), sale.valoare.decimalText(), nullptr,
              sale.grupaArticole.isSet ? &group : nullptr, sale.departament.isSet ? &department : nullptr, nullptr,
              nullptr);
}

}  // namespace

bool ComandaVanzare::InternalExecuteCommand() {
  return SendSale(*this, [this](auto... arguments) { return device->IFD55(arguments...); });
}

bool ComandaStornoVanzare::InternalExecuteCommand() {
  return SendSale(*this, [this](auto... arguments) { return device->IFD28(arguments...); });
}

bool ComandaSubtotal::InternalExecuteCommand() {
  double subtotal = 0;
  return device->Subtotal_String(static_cast<OptionPrinting>(u'1'), static_cast<OptionDisplay>(u'1'),
                                 valoare.decimalText(), procent.decimalText(), subtotal);
}

bool ComandaPlata::InternalExecuteCommand() {
  return device->IFD48(static_cast<OptionPaymentType>(tipPlata), valoare.decimalText());
}

bool ComandaCodFiscalBon::InternalExecuteCommand() {
  return device->IFD18(numarOperator, parolaOperator.c_str(), static_cast<OptionCustomerReceiptPrintType>(tipBonClient),
                       codFiscal.c_str(), dateClient[0].c_str(), dateClient[1].c_str(), dateClient[2].c_str(),
                       dateClient[3].c_str(), dateClient[4].c_str(), dateClient[5].c_str());
}

bool ComandaOpenReceipt::InternalExecuteCommand() {
  return device->IFD52(numarOperator, parolaOperator.c_str(), static_cast<OptionFiscalReceiptPrintType>(tipPrintare));
}

bool ComandaCloseReceipt::InternalExecuteCommand() { return device->IFD33(); }
bool ComandaCloseCashPayReceipt::InternalExecuteCommand() { return device->IFD75(); }
bool ComandaCloseCashPayReceipt_BonPrecedent::InternalExecuteCommand() { return device->IFD75(); }
bool ComandaCancelReceipt::InternalExecuteCommand() { return device->IFD14(); }
bool ComandaCancelReceiptProprie_BonCurent::InternalExecuteCommand() { return device->IFD14(); }
bool ComandaCancelReceiptProprie_BonPrecedent::InternalExecuteCommand() { return device->IFD14(); }

// ---- Reports -----------------------------------------------------------------

bool ComandaRaportX::InternalExecuteCommand() { return device->IFD65(ZEROING_X); }
bool ComandaRaportZ::InternalExecuteCommand() { return device->IFD65(ZEROING_Z); }
bool ComandaRaportX_Departament::InternalExecuteCommand() { return device->IFD36(ZEROING_X); }
