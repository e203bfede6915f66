// Report printing commands of FiscalDevice, and the writers of the Z-number,
// document-number and date fields that they share with the readouts.
#include <iomanip>

#include "driver/link/fiscal_device.h"

void FiscalDevice::SetPaddedNumber(std::wostringstream& os, double value, int width) const {
  beginFormat(os);
  os << std::fixed << std::setprecision(0) << std::right << std::setfill(L'0') << std::setw(width) << value;
  endFormat(os);
}

bool FiscalDevice::SetDateField(std::wostringstream& os, const wchar_t* date) const {
  if (date == nullptr) return false;
  beginFormat(os);
  os << std::left << std::setfill(L' ') << std::setw(6) << date;
  endFormat(os);
  return true;
}

void FiscalDevice::SetDateRange(std::wostringstream& os, const wchar_t* startDate, const wchar_t* endDate,
                                const wchar_t* option) const {
  if (SetDateField(os, startDate)) os << L';';
  if (SetDateField(os, endDate) && option != nullptr) os << L';';
  if (option != nullptr) os << option;
}

void FiscalDevice::SetNumberRange(std::wostringstream& os, double first, double last, int width,
                                  const wchar_t* option) const {
  SetPaddedNumber(os, first, width);
  os << L';';
  SetPaddedNumber(os, last, width);
  if (option != nullptr) os << L';' << option;
}

// ---- Reports with the zeroing option ---------------------------------------

bool FiscalDevice::IFD65(OptionZeroing zeroing) {
  std::wostringstream os = NewCommand(L'|', MESSAGE_ACK);
  os << L"*&";
  if (SetOption(os, zeroing)) os << L';';
  return SendCommand(os);
}

bool FiscalDevice::IFD36(OptionZeroing zeroing) {
  std::wostringstream os = NewCommand(L'v', MESSAGE_ACK);
  os << L"*&";
  SetOption(os, zeroing);
  return SendCommand(os);
}

bool FiscalDevice::IFD79(OptionZeroing zeroing) {
  std::wostringstream os = NewCommand(static_cast<wchar_t>(0x7F), MESSAGE_ACK);
  os << L"*&";
  SetOption(os, zeroing);
  os << L';';
  return SendCommand(os);
}

// ---- Fixed printouts -------------------------------------------------------

bool FiscalDevice::IFD5() {
  std::wostringstream os = NewCommand(L'w', MESSAGE_ACK);
  os << L"PrintSpecialEventsFMReport";
  return SendCommand(os);
}

bool FiscalDevice::IFD57() {
  std::wostringstream os = NewCommand(L'"', MESSAGE_ACK);
  os << L"PrintDiagnostics";
  return SendCommand(os);
}

// ---- Fiscal-memory reports -------------------------------------------------

bool FiscalDevice::IFD86(double firstZ, double lastZ) {
  std::wostringstream os = NewCommand(L'x', MESSAGE_ACK);
  os << L"*&";
  SetNumberRange(os, firstZ, lastZ, kZWidth, nullptr);
  return SendCommand(os);
}

bool FiscalDevice::IFD88(double firstZ, double lastZ) {
  std::wostringstream os = NewCommand(L'y', MESSAGE_ACK);
  os << L"*&";
  SetNumberRange(os, firstZ, lastZ, kZWidth, nullptr);
  return SendCommand(os);
}

bool FiscalDevice::IFD90(double firstZ, double lastZ) {
  std::wostringstream os = NewCommand(L'x', MESSAGE_ACK);
  os << L"*&";
  SetNumberRange(os, firstZ, lastZ, kZWidth, L"P");
  return SendCommand(os);
}

bool FiscalDevice::IFD92(double firstZ, double lastZ) {
  std::wostringstream os = NewCommand(L'y', MESSAGE_ACK);
  os << L"*&";
  SetNumberRange(os, firstZ, lastZ, kZWidth, L"P");
  return SendCommand(os);
}

bool FiscalDevice::IFD87(const wchar_t* startDate, const wchar_t* endDate) {
  std::wostringstream os = NewCommand(L'z', MESSAGE_ACK);
  os << L"*&";
  SetDateRange(os, startDate, endDate, nullptr);
  return SendCommand(os);
}

bool FiscalDevice::IFD89(const wchar_t* startDate, const wchar_t* endDate) {
  std::wostringstream os = NewCommand(L'{', MESSAGE_ACK);
  os << L"*&";
  SetDateRange(os, startDate, endDate, nullptr);
  return SendCommand(os);
}

bool FiscalDevice::IFD91(const wchar_t* startDate, const wchar_t* endDate) {
  std::wostringstream os = NewCommand(L'z', MESSAGE_ACK);
  os << L"*&";
  SetDateRange(os, startDate, endDate, L"P");
  return SendCommand(os);
}

bool FiscalDevice::IFD93(const wchar_t* startDate, const wchar_t* endDate) {
  std::wostringstream os = NewCommand(L'{', MESSAGE_ACK);
  os << L"*&";
  SetDateRange(os, startDate, endDate, L"P");
  return SendCommand(os);
}
