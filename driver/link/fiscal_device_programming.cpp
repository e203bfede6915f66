// Device programming commands of FiscalDevice: device parameters, header and
// footer lines, command 'H', payment names, VAT rates and departments. Each
// is one command of message type '2' answered by an acknowledgement.
//
// Widths are minimum widths: a longer value is written whole. "Zero-filled"
// numbers are right-aligned with '0', texts left-aligned with blanks.
#include <exception>
#include <iomanip>
#include <string>

#include "driver/link/fiscal_device.h"

namespace {

// A text left-aligned in width blanks.
void WriteText(std::wostringstream& os, const wchar_t* text, int width) {
  const auto flags = os.flags();
  const wchar_t fill = os.fill();
  os << std::left << std::setfill(L' ') << std::setw(width) << text;
  os.flags(flags);
  os.fill(fill);
}

// A number in fixed notation with the decimals given, zero-filled to width.
void WriteZeroFilled(std::wostringstream& os, double value, int decimals, int width) {
  const auto flags = os.flags();
  const auto precision = os.precision();
  const wchar_t fill = os.fill();
  os << std::fixed << std::setprecision(decimals) << std::right << std::setfill(L'0') << std::setw(width) << value;
  os.flags(flags);
  os.precision(precision);
  os.fill(fill);
}

}  // namespace

// 'E': number;[logo;][drawer;][cut;][display;]0;[currency;]1;[usb]
// The message type is '2' so that the command is sent and acknowledged.
bool FiscalDevice::IFD2(double number, OptionPrintLogo printLogo, OptionAutoOpenDrawer autoOpenDrawer,
                        OptionAutoCut autoCut, OptionExternalDispManagement externalDisplay,
                        OptionEnableCurrency enableCurrency, OptionUSBHost usbHost) {
  std::wostringstream os = NewCommand(L'E', MESSAGE_ACK);
  os << L"*&";
  WriteZeroFilled(os, number, 0, 4);
  os << L';';
  if (SetOption(os, printLogo)) os << L';';
  if (SetOption(os, autoOpenDrawer)) os << L';';
  if (SetOption(os, autoCut)) os << L';';
  if (SetOption(os, externalDisplay)) os << L';';
  os << L"0;";
  if (SetOption(os, enableCurrency)) os << L';';
  os << L"1;";
  SetOption(os, usbHost);
  return SendCommand(os);
}

namespace {

// 'I': the letter, ';', [line;][text in 64].
template <typename Line>
std::wostringstream HeaderFooterLine(const FiscalDevice& device, wchar_t letter, Line line, const wchar_t* text) {
  std::wostringstream os = device.NewCommand(L'I', MESSAGE_ACK);
  os << L"*&" << letter << L';';
  if (device.SetOption(os, line)) os << L';';
  if (text != nullptr) WriteText(os, text, 64);
  return os;
}

}  // namespace

bool FiscalDevice::IFD29(OptionHeaderLine line, const wchar_t* text) {
  return SendCommand(HeaderFooterLine(*this, L'H', line, text));
}

bool FiscalDevice::IFD58(OptionFooterLine line, const wchar_t* text) {
  return SendCommand(HeaderFooterLine(*this, L'F', line, text));
}

// 'H': the text as it is.
bool FiscalDevice::IFD53(const wchar_t* text) {
  std::wostringstream os = NewCommand(L'H', MESSAGE_ACK);
  os << L"*&";
  if (text != nullptr) os << text;
  return SendCommand(os);
}

// 'D': [payment;][name in 10][;rate with 5 decimals, zero-filled to 10].
bool FiscalDevice::IFD56(OptionPaymentNum payment, const wchar_t* name, const double* rate) {
  std::wostringstream os = NewCommand(L'D', MESSAGE_ACK);
  os << L"*&";
  if (SetOption(os, payment)) os << L';';
  if (name != nullptr) WriteText(os, name, 10);
  if (rate != nullptr) {
    os << L';';
    WriteZeroFilled(os, *rate, 5, 10);
  }
  return SendCommand(os);
}

// 'B': [password in 6;]A;B;C;D;00.00;00.00 with each rate as 2 decimals
// zero-filled to 5 (19 gives 19.00, 9 gives 09.00).
bool FiscalDevice::IFD60(const wchar_t* password, double rateA, double rateB, double rateC, double rateD) {
  std::wostringstream os = NewCommand(L'B', MESSAGE_ACK);
  os << L"*&";
  if (password != nullptr) {
    WriteText(os, password, 6);
    os << L';';
  }
  for (double rate : {rateA, rateB, rateC, rateD}) {
    WriteZeroFilled(os, rate, 2, 5);
    os << L';';
  }
  os << L"00.00;00.00";
  return SendCommand(os);
}

// 'G': number in 2;[name in 20;]class[;price;][kind;][category][trailing in 14]
bool FiscalDevice::IFD62(double department, const wchar_t* name, OptionVATClass vatClass, const double* price,
                         const OptionDepPrice* priceKind, const double* category, const wchar_t* trailingText) {
  std::wostringstream os;
  try {
    os = NewCommand(L'G', MESSAGE_ACK);
    os << L"*&";
    WriteZeroFilled(os, department, 0, 2);
    os << L';';
    if (name != nullptr) {
      WriteText(os, name, 20);
      os << L';';
    }
    SetOption(os, vatClass);
    if (price != nullptr) {
      os << L';';
      SetValue(os, *price);
      os << L';';
    }
    if (priceKind != nullptr) {
      SetOption(os, *priceKind);
      os << L';';
    }
    SetOptionalCategory(os, category);
    if (trailingText != nullptr) WriteText(os, trailingText, 14);
  } catch (const std::exception& e) {
    ReportError(std::string("Unul sau mai multi parametri sunt nevalizi:\r\n") + e.what());
    return false;
  }
  return SendCommand(os);
}
