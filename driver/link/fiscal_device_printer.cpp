// FiscalDevice: the commands that print outside the sale lines of a fiscal
// receipt or move the device's hardware: the non-fiscal receipt, free text,
// barcodes, cash in and out, the drawer, paper feed and the duplicate of the
// last receipt. Each is one command of message type '2', true exactly when
// the device accepts it; none reads a reply field or checks its arguments
// (the device judges them).
#include "driver/link/fiscal_device.h"

bool FiscalDevice::IFD66(double operatorNumber, const wchar_t* password, OptionNonFiscalPrintType printType) {
  std::wostringstream command = NewCommand(L'.', MESSAGE_ACK);
  command << L"*&";
  writeOperator(command, operatorNumber, password);
  command << L"0;";
  SetOption(command, static_cast<std::uint64_t>(printType));
  return SendCommand(command);
}

bool FiscalDevice::IFD30() {
  std::wostringstream command = NewCommand(L'/', MESSAGE_ACK);
  command << L"CloseNonFiscalReceipt";
  return SendCommand(command);
}

bool FiscalDevice::IFD50(const wchar_t* text) {
  std::wostringstream command = NewCommand(L'7', MESSAGE_ACK);
  command << L"*&";
  if (text != nullptr) writeLeft(command, text, 64);
  return SendCommand(command);
}

bool FiscalDevice::IFD35(OptionCodeType codeType, double length, const wchar_t* data) {
  std::wostringstream command = NewCommand(L'Q', MESSAGE_ACK);
  command << L"*&P;";
  SetOption(command, static_cast<std::uint64_t>(codeType));
  command << L';';
  SetNumber(command, length);
  command << L';';
  if (data != nullptr) writeLeft(command, data, 100);
  return SendCommand(command);
}

bool FiscalDevice::IFD16(double operatorNumber, const wchar_t* password, double amount, const wchar_t* text) {
  std::wostringstream command = NewCommand(L';', MESSAGE_ACK);
  command << L"*&";
  writeOperator(command, operatorNumber, password);
  command << L"0;";
  SetValue(command, amount);
  if (text != nullptr) {
    command << L'@';
    writeLeft(command, text, 64);
  }
  return SendCommand(command);
}

bool FiscalDevice::IFD8() {
  std::wostringstream command = NewCommand(L'*', MESSAGE_ACK);
  command << L"CashDrawerOpen";
  return SendCommand(command);
}

bool FiscalDevice::IFD32() {
  std::wostringstream command = NewCommand(L'+', MESSAGE_ACK);
  command << L"PaperFeed";
  return SendCommand(command);
}

bool FiscalDevice::IFD59() {
  std::wostringstream command = NewCommand(L':', MESSAGE_ACK);
  command << L"PrintLastReceiptDuplicate";
  return SendCommand(command);
}
