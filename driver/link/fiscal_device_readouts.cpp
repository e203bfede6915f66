// Binary readouts of FiscalDevice: signed files, journal ranges and
// selections, fiscal-memory reports as data and the fiscal-memory content.
// All are command 0x7C ('|') except the fiscal-memory ones; each hands its
// block out in place, through ReadAckPlusResponse.
#include "driver/link/fiscal_device.h"

namespace {

// The option character that makes a fiscal-memory report come back as data.
const wchar_t* const kAsData = L"8";

}  // namespace

bool FiscalDevice::IFD11(double z, const unsigned char*& data, unsigned int& length) {
  std::wostringstream os = NewCommand(L'|', MESSAGE_BINARY);
  os << L"*&JY;Z;";
  SetPaddedNumber(os, z, kZWidth);
  return ReadAckPlusResponse(os, data, length);
}

bool FiscalDevice::IFD10(double firstZ, double lastZ, const unsigned char*& data, unsigned int& length) {
  std::wostringstream os = NewCommand(L'|', MESSAGE_BINARY);
  os << L"*&Jy;Z;";
  SetNumberRange(os, firstZ, lastZ, kZWidth, nullptr);
  return ReadAckPlusResponse(os, data, length);
}

bool FiscalDevice::IFD9(double firstZ, double lastZ, const unsigned char*& data, unsigned int& length) {
  std::wostringstream os = NewCommand(L'|', MESSAGE_ACK_PLUS);
  os << L"*&J0;Z;";
  SetNumberRange(os, firstZ, lastZ, kZWidth, nullptr);
  return ReadAckPlusResponse(os, data, length);
}

bool FiscalDevice::IFD4(double firstDoc, double lastDoc, const unsigned char*& data, unsigned int& length) {
  std::wostringstream os = NewCommand(L'|', MESSAGE_ACK_PLUS);
  os << L"*&J0;N;";
  SetNumberRange(os, firstDoc, lastDoc, kDocumentWidth, nullptr);
  return ReadAckPlusResponse(os, data, length);
}

bool FiscalDevice::IFD61(const wchar_t* startDate, const wchar_t* endDate, const unsigned char*& data,
                         unsigned int& length) {
  std::wostringstream os = NewCommand(L'|', MESSAGE_ACK_PLUS);
  os << L"*&J0;D;";
  SetDateRange(os, startDate, endDate, nullptr);
  return ReadAckPlusResponse(os, data, length);
}

bool FiscalDevice::IFD46(const unsigned char*& data, unsigned int& length) {
  std::wostringstream os = NewCommand(L'|', MESSAGE_ACK_PLUS);
  os << L"*&J0;*";
  return ReadAckPlusResponse(os, data, length);
}

// ---- Journal selections ----------------------------------------------------

namespace {

// "j0" reads the selection; anything else prints it.
OptionMessageType SelectionType(OptionStorageReport storage) {
  return storage == STORAGE_REPORT_READ ? MESSAGE_ACK_PLUS : MESSAGE_ACK;
}

// The start of a selection: the code, "X", the two flag characters as they
// are, then the kind of range ("Z", "D" or "N"), each followed by ';'.
std::wostringstream NewSelection(const FiscalDevice& device, OptionStorageReport storage,
                                 unsigned char flagsReceipts, unsigned char flagsReports, wchar_t range) {
  std::wostringstream os = device.NewCommand(L'|', SelectionType(storage));
  os << L"*&";
  device.SetOption(os, storage);
  os << L';' << L'X' << L';' << static_cast<wchar_t>(flagsReceipts) << L';' << static_cast<wchar_t>(flagsReports)
     << L';' << range << L';';
  return os;
}

// Reads the selection as a block, or prints it: then there is no block and
// the outputs keep what they held.
bool RunSelection(FiscalDevice& device, OptionStorageReport storage, const std::wostringstream& command,
                  const unsigned char*& data, unsigned int& length) {
  if (storage == STORAGE_REPORT_READ) return device.ReadAckPlusResponse(command, data, length);
  return device.SendCommand(command);
}

}  // namespace

bool FiscalDevice::IFD94(OptionStorageReport storage, unsigned char flagsReceipts, unsigned char flagsReports,
                         double firstZ, double lastZ, const unsigned char*& data, unsigned int& length) {
  std::wostringstream os = NewSelection(*this, storage, flagsReceipts, flagsReports, L'Z');
  SetNumberRange(os, firstZ, lastZ, kZWidth, nullptr);
  return RunSelection(*this, storage, os, data, length);
}

bool FiscalDevice::IFD95(OptionStorageReport storage, unsigned char flagsReceipts, unsigned char flagsReports,
                         const wchar_t* startDate, const wchar_t* endDate, const unsigned char*& data,
                         unsigned int& length) {
  std::wostringstream os = NewSelection(*this, storage, flagsReceipts, flagsReports, L'D');
  // The dates go unpadded here.
  if (startDate != nullptr) os << startDate << L';';
  if (endDate != nullptr) os << endDate;
  return RunSelection(*this, storage, os, data, length);
}

bool FiscalDevice::IFD96(OptionStorageReport storage, unsigned char flagsReceipts, unsigned char flagsReports,
                         double firstDoc, double lastDoc, const unsigned char*& data, unsigned int& length) {
  std::wostringstream os = NewSelection(*this, storage, flagsReceipts, flagsReports, L'N');
  SetNumberRange(os, firstDoc, lastDoc, kDocumentWidth, nullptr);
  return RunSelection(*this, storage, os, data, length);
}

// ---- Fiscal memory as data -------------------------------------------------

namespace {

// A fiscal-memory report (command code) over a range of Z reports or of
// dates, read back as data.
bool ReadFiscalMemoryByZ(FiscalDevice& device, wchar_t code, double firstZ, double lastZ,
                         const unsigned char*& data, unsigned int& length) {
  std::wostringstream os = device.NewCommand(code, MESSAGE_ACK_PLUS);
  os << L"*&";
  device.SetNumberRange(os, firstZ, lastZ, FiscalDevice::kZWidth, kAsData);
  return device.ReadAckPlusResponse(os, data, length);
}

bool ReadFiscalMemoryByDate(FiscalDevice& device, wchar_t code, const wchar_t* startDate, const wchar_t* endDate,
                            const unsigned char*& data, unsigned int& length) {
  std::wostringstream os = device.NewCommand(code, MESSAGE_ACK_PLUS);
  os << L"*&";
  device.SetDateRange(os, startDate, endDate, kAsData);
  return device.ReadAckPlusResponse(os, data, length);
}

}  // namespace

bool FiscalDevice::IFD17(double firstZ, double lastZ, const unsigned char*& data, unsigned int& length) {
  return ReadFiscalMemoryByZ(*this, L'x', firstZ, lastZ, data, length);
}

bool FiscalDevice::IFD42(double firstZ, double lastZ, const unsigned char*& data, unsigned int& length) {
  return ReadFiscalMemoryByZ(*this, L'y', firstZ, lastZ, data, length);
}

bool FiscalDevice::IFD78(const wchar_t* startDate, const wchar_t* endDate, const unsigned char*& data,
                         unsigned int& length) {
  return ReadFiscalMemoryByDate(*this, L'z', startDate, endDate, data, length);
}

bool FiscalDevice::IFD77(const wchar_t* startDate, const wchar_t* endDate, const unsigned char*& data,
                         unsigned int& length) {
  return ReadFiscalMemoryByDate(*this, L'{', startDate, endDate, data, length);
}

bool FiscalDevice::IFD49(const unsigned char*& data, unsigned int& length) {
  std::wostringstream os = NewCommand(L'u', MESSAGE_ACK_PLUS);
  os << L"ReadFMcontent";
  return ReadAckPlusResponse(os, data, length);
}
