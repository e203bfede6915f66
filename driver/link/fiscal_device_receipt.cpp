// The fiscal receipt commands of the device command object: opening a
// fiscal or customer receipt, sales and corrections, subtotals, payments,
// closing and cancelling. Each writes its data by the rules in
// fiscal_device.h and sends them as one command.
#include <climits>
#include <cmath>
#include <iomanip>

#include "driver/link/fiscal_device.h"

namespace {

const char* const kInvalidDepartment = "Departament invalid.";

// Widths of the buyer texts of a customer receipt.
constexpr int kBuyerTextWidths[7] = {15, 30, 20, 20, 20, 20, 30};

}  // namespace

// ---- Helpers ---------------------------------------------------------------

void FiscalDevice::writeLeft(std::wostringstream& os, const wchar_t* text, int width) const {
  beginFormat(os);
  os << std::left << std::setw(width) << text;
  endFormat(os);
}

void FiscalDevice::writeSaleName(std::wostringstream& os, const wchar_t* name) const {
  if (name == nullptr) return;
  writeLeft(os, name, 36);
  os << L';';
}

void FiscalDevice::writeAtValue(std::wostringstream& os, const double* value) const {
  if (value == nullptr) return;
  beginFormat(os);
  os << L'@' << std::fixed << std::setprecision(6) << *value;
  endFormat(os);
}

void FiscalDevice::writeFreeTexts(std::wostringstream& os, const wchar_t* text1, const wchar_t* text2) const {
  if (text1 != nullptr) {
    os << L'!';
    writeLeft(os, text1, 12);
  }
  if (text2 != nullptr) {
    os << L';';
    writeLeft(os, text2, 108);
  }
}

void FiscalDevice::writeOperator(std::wostringstream& os, double operatorNumber, const wchar_t* password) const {
  SetNumber(os, operatorNumber);
  os << L';';
  if (password != nullptr) {
    writeLeft(os, password, 4);
    os << L';';
  }
}

bool FiscalDevice::DepartmentCharacter(double department, wchar_t& character) {
  // Converting NaN or a value outside int is undefined, and the character 0
  // would end the command text early: such departments are never sent.
  if (std::isnan(department) || department <= static_cast<double>(INT_MIN) - 1.0 ||
      department >= static_cast<double>(INT_MAX) + 1.0)
    return false;
  const std::int64_t code = static_cast<std::int64_t>(static_cast<int>(department)) + 128;
  if (code == 0) return false;
  // Only the low byte reaches the device.
  character = static_cast<wchar_t>(static_cast<std::uint32_t>(code));
  return true;
}

bool FiscalDevice::refuse(const char* text) {
  m_fields.clear();
  m_ownError = text;
  return false;
}

// ---- Opening a receipt -----------------------------------------------------

bool FiscalDevice::IFD52(double operatorNumber, const wchar_t* password, OptionFiscalReceiptPrintType printType) {
  auto command = NewCommand(L'0', MESSAGE_ACK);
  command << L"*&";
  writeOperator(command, operatorNumber, password);
  command << L"0;0;";
  SetOption(command, printType);
  return SendCommand(command);
}

bool FiscalDevice::IFD18(double operatorNumber, const wchar_t* password, OptionCustomerReceiptPrintType printType,
                         const wchar_t* text1, const wchar_t* text2, const wchar_t* text3, const wchar_t* text4,
                         const wchar_t* text5, const wchar_t* text6, const wchar_t* text7) {
  auto command = NewCommand(L'0', MESSAGE_ACK);
  command << L"*&";
  writeOperator(command, operatorNumber, password);
  command << L"0;0;";
  if (SetOption(command, printType)) command << L';';
  const wchar_t* texts[7] = {text1, text2, text3, text4, text5, text6, text7};
  for (int i = 0; i < 7; ++i) {
    if (texts[i] == nullptr) continue;
    writeLeft(command, texts[i], kBuyerTextWidths[i]);
    if (i < 6) command << L';';
  }
  return SendCommand(command);
}

// ---- Sales and corrections -------------------------------------------------

bool FiscalDevice::saleOfValues(wchar_t commandChar, const wchar_t* name, const OptionVATClass* vatClass,
                                bool alwaysVat, double price, const double* quantity,
                                const double* discountPercentage, const double* discountValue, const double* atValue,
                                const double* category, const double* department, const wchar_t* text1,
                                const wchar_t* text2) {
  wchar_t departmentChar = 0;
  if (department != nullptr && !DepartmentCharacter(*department, departmentChar)) return refuse(kInvalidDepartment);
  auto command = NewCommand(commandChar, MESSAGE_ACK);
  command << L"*&";
  writeSaleName(command, name);
  // Without a VAT class one blank stands in its place.
  if (vatClass == nullptr)
    command << L" ;";
  else if (SetOption(command, *vatClass) || alwaysVat)
    command << L';';
  SetValue(command, price);
  SetOptionalQuantity(command, quantity);
  SetDiscountPercentage(command, discountPercentage);
  SetDiscountValue(command, discountValue);
  writeAtValue(command, atValue);
  SetOptionalCategory(command, category);
  if (department != nullptr) command << L'&' << departmentChar;
  writeFreeTexts(command, text1, text2);
  return SendCommand(command);
}

bool FiscalDevice::IFD20(const wchar_t* name, OptionVATClass vatClass, double price, const double* quantity,
                         const double* discountPercentage, const double* discountValue, const double* atValue,
                         const double* category, const wchar_t* text1, const wchar_t* text2) {
  return saleOfValues(L'1', name, &vatClass, false, price, quantity, discountPercentage, discountValue, atValue,
                      category, nullptr, text1, text2);
}

bool FiscalDevice::IFD3(const wchar_t* name, OptionVATClass vatClass, double price, const double* quantity,
                        const double* discountPercentage, const double* discountValue, const double* atValue,
                        const double* category, const wchar_t* text1, const wchar_t* text2) {
  return saleOfValues(L'<', name, &vatClass, true, price, quantity, discountPercentage, discountValue, atValue,
                      category, nullptr, text1, text2);
}

bool FiscalDevice::IFD54(const wchar_t* name, OptionVATClass vatClass, double price, const double* quantity,
                         const double* discountPercentage, const double* discountValue, const double* atValue,
                         const double* category, const double* department, const wchar_t* text1,
                         const wchar_t* text2) {
  return saleOfValues(L'1', name, &vatClass, false, price, quantity, discountPercentage, discountValue, atValue,
                      category, department, text1, text2);
}

bool FiscalDevice::IFD27(const wchar_t* name, OptionVATClass vatClass, double price, const double* quantity,
                         const double* discountPercentage, const double* discountValue, const double* atValue,
                         const double* category, const double* department, const wchar_t* text1,
                         const wchar_t* text2) {
  return saleOfValues(L'<', name, &vatClass, false, price, quantity, discountPercentage, discountValue, atValue,
                      category, department, text1, text2);
}

bool FiscalDevice::IFD15(const wchar_t* name, double price, const double* quantity, const double* discountPercentage,
                         const double* discountValue, const double* atValue, const double* category,
                         const double* department, const wchar_t* text1, const wchar_t* text2) {
  return saleOfValues(L'1', name, nullptr, false, price, quantity, discountPercentage, discountValue, atValue, category,
                      department, text1, text2);
}

bool FiscalDevice::IFD64(const wchar_t* name, double price, const double* quantity, const double* discountPercentage,
                         const double* discountValue, const double* atValue, const double* category,
                         const double* department, const wchar_t* text1, const wchar_t* text2) {
  return saleOfValues(L'<', name, nullptr, false, price, quantity, discountPercentage, discountValue, atValue, category,
                      department, text1, text2);
}

bool FiscalDevice::saleOfTexts(wchar_t commandChar, const wchar_t* name, const wchar_t* unit,
                               OptionVATClass vatClass, const wchar_t* price, const wchar_t* quantity,
                               const wchar_t* discountPercentage, const wchar_t* discountValue,
                               const wchar_t* atValue, const double* category, const double* department,
                               const wchar_t* text1, const wchar_t* text2) {
  wchar_t departmentChar = 0;
  if (department != nullptr && !DepartmentCharacter(*department, departmentChar)) return refuse(kInvalidDepartment);
  auto command = NewCommand(commandChar, MESSAGE_ACK);
  command << L"*&";
  SetNamePLU(command, name, unit);
  if (SetOption(command, vatClass)) command << L';';
  if (price != nullptr) command << price;
  if (quantity != nullptr) command << L'*' << quantity;
  if (discountPercentage != nullptr) command << L',' << discountPercentage;
  if (discountValue != nullptr) command << L':' << discountValue;
  if (atValue != nullptr) command << L'@' << atValue;
  SetOptionalCategory(command, category);
  if (department != nullptr) command << L'&' << departmentChar;
  writeFreeTexts(command, text1, text2);
  return SendCommand(command);
}

bool FiscalDevice::IFD55(const wchar_t* name, const wchar_t* unit, OptionVATClass vatClass, const wchar_t* price,
                         const wchar_t* quantity, const wchar_t* discountPercentage, const wchar_t* discountValue,
                         const wchar_t* atValue, const double* category, const double* department,
                         const wchar_t* text1, const wchar_t* text2) {
  return saleOfTexts(L'1', name, unit, vatClass, price, quantity, discountPercentage, discountValue, atValue, category,
                     department, text1, text2);
}

bool FiscalDevice::IFD28(const wchar_t* name, const wchar_t* unit, OptionVATClass vatClass, const wchar_t* price,
                         const wchar_t* quantity, const wchar_t* discountPercentage, const wchar_t* discountValue,
                         const wchar_t* atValue, const double* category, const double* department,
                         const wchar_t* text1, const wchar_t* text2) {
  return saleOfTexts(L'<', name, unit, vatClass, price, quantity, discountPercentage, discountValue, atValue, category,
                     department, text1, text2);
}

bool FiscalDevice::IFD24(const wchar_t* name, OptionVATClass vatClass, double price, const wchar_t* quantity,
                         const double* discountPercentage, const double* discountValue, const double* atValue,
                         const double* category, const wchar_t* text1, const wchar_t* text2) {
  auto command = NewCommand(L'=', MESSAGE_ACK);
  command << L"*&";
  writeSaleName(command, name);
  if (SetOption(command, vatClass)) command << L';';
  SetValue(command, price);
  if (quantity != nullptr) {
    command << L'*';
    writeLeft(command, quantity, 10);
  }
  SetDiscountPercentage(command, discountPercentage);
  SetDiscountValue(command, discountValue);
  writeAtValue(command, atValue);
  SetOptionalCategory(command, category);
  writeFreeTexts(command, text1, text2);
  return SendCommand(command);
}

bool FiscalDevice::IFD73(const wchar_t* name, double department, double price, const double* quantity,
                         const double* discountPercentage, const double* discountValue, const double* category,
                         const double* atValue, const wchar_t* text1, const wchar_t* text2) {
  wchar_t departmentChar = 0;
  if (!DepartmentCharacter(department, departmentChar)) return refuse(kInvalidDepartment);
  auto command = NewCommand(L'4', MESSAGE_ACK);
  command << L"*&";
  writeSaleName(command, name);
  command << departmentChar << L';';
  SetValue(command, price);
  SetOptionalQuantity(command, quantity);
  SetDiscountPercentage(command, discountPercentage);
  SetDiscountValue(command, discountValue);
  SetOptionalCategory(command, category);
  writeAtValue(command, atValue);
  writeFreeTexts(command, text1, text2);
  return SendCommand(command);
}

bool FiscalDevice::IFD34(const wchar_t* name, double department, double price, const double* quantity,
                         const OptionVATClass* vatClass, const double* discountPercentage,
                         const double* discountValue, const double* category, const double* atValue,
                         const wchar_t* text1, const wchar_t* text2) {
  wchar_t departmentChar = 0;
  if (!DepartmentCharacter(department, departmentChar)) return refuse(kInvalidDepartment);
  auto command = NewCommand(L'4', MESSAGE_ACK);
  command << L"*&";
  writeSaleName(command, name);
  command << departmentChar << L';';
  SetValue(command, price);
  SetOptionalQuantity(command, quantity);
  if (vatClass != nullptr) {
    command << L'&';
    SetOption(command, *vatClass);
  }
  SetDiscountPercentage(command, discountPercentage);
  SetDiscountValue(command, discountValue);
  SetOptionalCategory(command, category);
  writeAtValue(command, atValue);
  writeFreeTexts(command, text1, text2);
  return SendCommand(command);
}

bool FiscalDevice::IFD12(OptionSign sign, double number, const double* quantity, const double* discountPercentage,
                         const double* discountValue, const double* atValue) {
  auto command = NewCommand(L'2', MESSAGE_ACK);
  command << L"*&";
  SetOption(command, sign);
  beginFormat(command);
  command << std::right << std::setfill(L'0') << std::setw(5) << number;
  endFormat(command);
  SetOptionalQuantity(command, quantity);
  SetDiscountPercentage(command, discountPercentage);
  SetDiscountValue(command, discountValue);
  if (atValue != nullptr) {
    command << L'@';
    SetNumber(command, *atValue);
  }
  return SendCommand(command);
}

// ---- Subtotals -------------------------------------------------------------

bool FiscalDevice::sendSubtotal(const std::wostringstream& command, double& amount) {
  if (!SendCommand(command)) return false;
  if (m_fields.empty()) {
    ReportInvalidOutput(0);
    return false;
  }
  amount = ReplyDouble(0);
  return true;
}

bool FiscalDevice::IFD67(OptionPrinting printing, OptionDisplay display, const double* discountValue,
                         const double* discountPercentage, double& amount) {
  auto command = NewCommand(L'3', MESSAGE_DATA);
  command << L"*&";
  SetOption(command, printing);
  command << L';';
  SetOption(command, display);
  SetDiscountValue(command, discountValue);
  SetDiscountPercentage(command, discountPercentage);
  return sendSubtotal(command, amount);
}

bool FiscalDevice::Subtotal_String(OptionPrinting printing, OptionDisplay display, const wchar_t* discountValue,
                                   const wchar_t* discountPercentage, double& amount) {
  auto command = NewCommand(L'3', MESSAGE_DATA);
  command << L"*&";
  SetOption(command, printing);
  command << L';';
  SetOption(command, display);
  if (discountValue != nullptr) command << L':' << discountValue;
  if (discountPercentage != nullptr) command << L',' << discountPercentage;
  return sendSubtotal(command, amount);
}

bool FiscalDevice::IFD31(OptionPrinting printing, OptionDisplay display, const double* discountValue,
                         const OptionVATClass* vatClass, double& amount) {
  auto command = NewCommand(L'3', MESSAGE_DATA);
  command << L"*&";
  if (SetOption(command, printing)) command << L';';
  SetOption(command, display);
  SetDiscountValue(command, discountValue);
  if (vatClass != nullptr) {
    command << L';';
    SetOption(command, *vatClass);
  }
  return sendSubtotal(command, amount);
}

bool FiscalDevice::IFD7(OptionType type, OptionDisplay display, const double* discountValue,
                        const double* discountPercentage, double& amount) {
  auto command = NewCommand(L'>', MESSAGE_DATA);
  command << L"*&";
  SetOption(command, type);
  command << L';';
  SetOption(command, display);
  SetDiscountValue(command, discountValue);
  SetDiscountPercentage(command, discountPercentage);
  return sendSubtotal(command, amount);
}

// ---- Payments --------------------------------------------------------------

bool FiscalDevice::IFD13(OptionPaymentType paymentType) {
  auto command = NewCommand(L'5', MESSAGE_ACK);
  command << L"*&";
  if (SetOption(command, paymentType)) command << L';';
  command << L"0;\";1";
  return SendCommand(command);
}

bool FiscalDevice::IFD47(OptionPaymentType paymentType, double amount) {
  auto command = NewCommand(L'5', MESSAGE_ACK);
  command << L"*&";
  if (SetOption(command, paymentType)) command << L';';
  command << L"0;";
  SetValue(command, amount);
  command << L";1";
  return SendCommand(command);
}

bool FiscalDevice::IFD48(OptionPaymentType paymentType, const wchar_t* amount) {
  auto command = NewCommand(L'5', MESSAGE_ACK);
  command << L"*&";
  if (SetOption(command, paymentType)) command << L';';
  command << L"0;";
  if (amount != nullptr) command << amount;
  command << L";1";
  return SendCommand(command);
}

// ---- Closing and cancelling ------------------------------------------------

bool FiscalDevice::IFD33() {
  auto command = NewCommand(L'8', MESSAGE_ACK);
  command << L"CloseReceipt";
  return SendCommand(command);
}

bool FiscalDevice::IFD75() {
  auto command = NewCommand(L'6', MESSAGE_ACK);
  command << L"CashPayCloseReceipt";
  return SendCommand(command);
}

bool FiscalDevice::IFD14() {
  auto command = NewCommand(L'9', MESSAGE_ACK);
  command << L"CancelReceipt";
  return SendCommand(command);
}
