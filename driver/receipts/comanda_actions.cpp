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
