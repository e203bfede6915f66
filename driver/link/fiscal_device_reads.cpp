// FiscalDevice: the reads of what the device is and what state it is in
// (status, identity, VAT rates, header, department, operator, receipt and
// daily-report numbers) and of its daily registers. Every one is one command
// of message type '3' whose reply fields are copied into the outputs in
// reply order; none changes anything in the device.
#include <locale.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <iomanip>
#include <string>

#include "driver/link/fiscal_device.h"
#include "driver/link/utf8_text.h"

namespace {

// The "C" locale for strtol_l, made once.
locale_t ClassicCLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// A number in fixed notation without decimals, right-aligned in two
// characters filled with '0' (5 gives "05", 123 gives "123").
std::wstring TwoDigits(double value) {
  std::wostringstream os;
  os.imbue(std::locale::classic());
  os << std::fixed << std::setprecision(0) << std::right << std::setfill(L'0') << std::setw(2) << value;
  return os.str();
}

// A text right-aligned in two characters filled with '0'; null: nothing.
std::wstring TwoCharacters(const wchar_t* text) {
  if (text == nullptr) return std::wstring();
  std::wostringstream os;
  os.imbue(std::locale::classic());
  os << std::right << std::setfill(L'0') << std::setw(2) << text;
  return os.str();
}

// Numbers of a record, in reply order.
template <typename Record>
using NumberField = double Record::*;

// Sends the command character with message type '3' followed by rest (a
// name, or "*&" and the data).
bool SendData(FiscalDevice& device, wchar_t command, const std::wstring& rest) {
  std::wostringstream text = device.NewCommand(command, MESSAGE_DATA);
  text << rest;
  return device.SendCommand(text);
}

// Fails with the invalid-output text when fewer than need fields came.
bool HasFields(FiscalDevice& device, std::size_t need) {
  if (device.ReplyCount() >= need) return true;
  device.ReportInvalidOutput(device.ReplyCount());
  return false;
}

// Reads the numbers of fields first, first + 1, ... into the members in order.
template <typename Record>
void ReadNumbers(const FiscalDevice& device, Record& record, std::size_t first,
                 std::initializer_list<NumberField<Record>> members) {
  std::size_t index = first;
  for (NumberField<Record> member : members) record.*member = device.ReplyDouble(index++);
}

std::uint32_t Option32(const FiscalDevice& device, std::size_t index) {
  return static_cast<std::uint32_t>(device.ReplyOption(index));
}

// The decimal integer at the start of a text, as strtol (base 10) reads it
// in the "C" locale, clamped to the 32-bit range; no digits give 0.
int LeadingInteger(const char* text) {
  const int savedErrno = errno;
  const long value = strtol_l(text, nullptr, 10, ClassicCLocale());
  errno = savedErrno;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

// ---- Identity and status -----------------------------------------------------

bool FiscalDevice::IFD51(StatusRes& status) {
  if (!SendData(*this, L' ', L"ReadStatus")) return false;
  // Six status bytes at least before the field's terminating zero; with
  // exactly six, the seventh byte read is that zero.
  if (m_fields.empty() || m_fields.front().size() < 7) {
    ReportInvalidOutput(0);
    return false;
  }
  const std::vector<std::uint8_t>& bytes = m_fields.front();
  struct Flag {
    std::uint8_t StatusRes::*member;
    std::uint8_t byte;
    std::uint8_t bit;
  };
  static const Flag kFlags[] = {
      {&StatusRes::fmReadOnly, 0, 0},
      {&StatusRes::powerDownInOpenedFiscalReceipt, 0, 1},
      {&StatusRes::printerNotReadyOverheated, 0, 2},
      {&StatusRes::incorrectTime, 0, 3},
      {&StatusRes::incorrectDate, 0, 4},
      {&StatusRes::ramReset, 0, 5},
      {&StatusRes::dateTimeHardwareError, 0, 6},
      {&StatusRes::printerNotReadyNoPaper, 1, 0},
      {&StatusRes::reportsRegistersOverflow, 1, 1},
      {&StatusRes::blockingAfter24Hours, 1, 2},
      {&StatusRes::nonZeroDailyReport, 1, 3},
      {&StatusRes::nonZeroArticleReport, 1, 4},
      {&StatusRes::nonZeroOperatorReport, 1, 5},
      {&StatusRes::nonPrintedCopy, 1, 6},
      {&StatusRes::openedNonFiscalReceipt, 2, 0},
      {&StatusRes::openedFiscalReceipt, 2, 1},
      {&StatusRes::standardCashReceipt, 2, 2},
      {&StatusRes::vatIncludedInReceipt, 2, 3},
      {&StatusRes::ejNearFull, 2, 5},
      {&StatusRes::ejFull, 2, 6},
      {&StatusRes::noFmModule, 3, 0},
      {&StatusRes::fmError, 3, 1},
      {&StatusRes::fmFull, 3, 2},
      {&StatusRes::fmNearFull, 3, 3},
      {&StatusRes::decimalPoint, 3, 4},
      {&StatusRes::fmFiscalized, 3, 5},
      {&StatusRes::fmProduced, 3, 6},
      {&StatusRes::printerAutomaticCutting, 4, 0},
      {&StatusRes::externalDisplayManagement, 4, 1},
      {&StatusRes::missingExternalDisplay, 4, 3},
      {&StatusRes::drawerAutomaticOpening, 4, 4},
      {&StatusRes::customerLogoInReceipt, 4, 5},
      {&StatusRes::serviceJumper, 4, 6},
      {&StatusRes::noSecIC, 5, 0},
      {&StatusRes::noCertificates, 5, 1},
      {&StatusRes::noSdCardResponse, 5, 4},
      {&StatusRes::wrongSdCard, 5, 5},
      {&StatusRes::nearPaperEnd, 6, 4},
  };
  static_assert(sizeof kFlags / sizeof kFlags[0] == 38, "one entry per status flag");
  for (const Flag& flag : kFlags) status.*flag.member = (bytes[flag.byte] >> flag.bit) & 1u;
  return true;
}

bool FiscalDevice::IFD72(const char*& version) {
  if (!SendData(*this, L'!', L"ReadVersion")) return false;
  if (m_fields.empty()) {
    ReportInvalidOutput(0);
    return false;
  }
  version = ReplyText(0);
  return true;
}

bool FiscalDevice::IFD25(const char*& serialNumber) {
  if (!SendData(*this, L'`', L"ReadSerialNum")) return false;
  if (m_fields.empty()) {
    ReportInvalidOutput(0);
    return false;
  }
  serialNumber = ReplyText(0);
  return true;
}

bool FiscalDevice::IFD40(VATNumRes& result) {
  if (!SendData(*this, L'a', L"ReadVATNum") || !HasFields(*this, 3)) return false;
  result.vATNum = ReplyText(0);
  result.fMNum = ReplyText(1);
  result.optionTypeVATregistration = Option32(*this, 2);
  return true;
}

bool FiscalDevice::IFD22(VATratesRes& result) {
  if (!SendData(*this, L'b', L"ReadVATrates") || !HasFields(*this, 6)) return false;
  ReadNumbers(*this, result, 0,
              {&VATratesRes::vATrateA, &VATratesRes::vATrateB, &VATratesRes::vATrateC, &VATratesRes::vATrateD,
               &VATratesRes::vATrateE, &VATratesRes::alteTaxeF});
  return true;
}

bool FiscalDevice::IFD39(OptionHeaderLine line, HeaderRes& result) {
  std::wostringstream command = NewCommand(L'i', MESSAGE_DATA);
  command << L"*&H;";
  SetOption(command, static_cast<std::uint64_t>(line));
  command << L';';
  if (!SendCommand(command) || !HasFields(*this, 3)) return false;
  result.headerKind = static_cast<char>(m_fields[0][0]);
  result.optionHeaderLine = m_fields[1][0];
  result.headerText = ReplyText(2);
  return true;
}

bool FiscalDevice::IFD97(double department, DepartmentRes& result) {
  std::wostringstream command = NewCommand(L'g', MESSAGE_DATA);
  try {
    command << L"*&" << TwoDigits(department);
  } catch (const std::exception& e) {
    m_ownError = std::string("Unul sau mai multi parametri sunt nevalizi:\r\n") + e.what();
    return false;
  }
  if (!SendCommand(command) || !HasFields(*this, 10)) return false;
  result.depNum = ReplyDouble(0);
  result.depName = ReplyText(1);
  result.optionVATClass = Option32(*this, 2);
  result.turnover = ReplyDouble(3);
  result.soldQuantity = ReplyDouble(4);
  result.lastZReportNumber = ReplyDouble(5);
  result.lastZReportDate = ReplyText(6);
  result.price = ReplyDouble(7);
  result.optionDepPrice = Option32(*this, 8);
  result.category = ReplyDouble(9);
  return true;
}

bool FiscalDevice::IFD82(double operatorNumber, OperatorNamePasswordRes& result) {
  std::wostringstream command = NewCommand(L'j', MESSAGE_DATA);
  command << L"*&";
  SetNumber(command, operatorNumber);
  if (!SendCommand(command) || !HasFields(*this, 3)) return false;
  result.operNum = ReplyDouble(0);
  result.operName = ReplyText(1);
  result.operPass = ReplyText(2);
  return true;
}

bool FiscalDevice::IFD81(LastAndTotalReceiptNumRes& result) {
  if (!SendData(*this, L'q', L"ReadLastAndTotalReceiptNum") || !HasFields(*this, 2)) return false;
  ReadNumbers(*this, result, 0,
              {&LastAndTotalReceiptNumRes::lastReceiptNum, &LastAndTotalReceiptNumRes::totalReceiptCounter});
  return true;
}

bool FiscalDevice::IFD83(CurrentReceiptInfoRes& result) {
  if (!SendData(*this, L'r', L"ReadCurrentReceiptInfo") || !HasFields(*this, 17)) return false;
  result.option0 = Option32(*this, 0);
  result.text1 = ReplyText(1);
  ReadNumbers(*this, result, 2,
              {&CurrentReceiptInfoRes::number2, &CurrentReceiptInfoRes::number3, &CurrentReceiptInfoRes::number4,
               &CurrentReceiptInfoRes::number5, &CurrentReceiptInfoRes::number6});
  result.option7 = Option32(*this, 7);
  result.option8 = Option32(*this, 8);
  result.option9 = Option32(*this, 9);
  result.optionPaymentInitiated = Option32(*this, 10);
  result.option11 = Option32(*this, 11);
  result.option12 = Option32(*this, 12);
  result.option13 = Option32(*this, 13);
  result.number14 = ReplyDouble(14);
  result.option15 = Option32(*this, 15);
  result.number16 = ReplyDouble(16);
  return true;
}

bool FiscalDevice::IFD84(LastDailyReportInfoRes& result) {
  if (!SendData(*this, L's', L"ReadLastDailyReportInfo") || !HasFields(*this, 3)) return false;
  result.lastReportText = ReplyText(0);
  result.lastZReportNumber = ReplyDouble(1);
  result.lastReportValue = ReplyDouble(2);
  return true;
}

namespace {

// "1;" or "2;" and the date left-aligned in six blanks (longer whole); a
// null date writes nothing after the ';'.
std::wstring ZOfDateData(wchar_t which, const wchar_t* date) {
  std::wostringstream os;
  os.imbue(std::locale::classic());
  os << which << L';';
  if (date != nullptr) os << std::left << std::setfill(L' ') << std::setw(6) << date;
  return os.str();
}

// A date of the device's form: exactly six digits, day, month and two-digit
// year. Checked before it goes into a command, where a ';' would add fields.
bool IsSixDigitDate(const wchar_t* date) {
  std::size_t n = 0;
  for (; date[n] != L'\0'; ++n)
    if (n == 6 || date[n] < L'0' || date[n] > L'9') return false;
  return n == 6;
}

// The date as the caller gave it, for a message read as UTF-8: each wide
// character taken as a 16-bit unit (as the exports pass them; a character
// beyond 16 bits as its two halves).
std::string DateForMessage(const wchar_t* date) {
  std::u16string units;
  for (const wchar_t* p = date; *p != L'\0'; ++p) {
    const auto c = static_cast<std::uint32_t>(*p);
    if (c <= 0xFFFF) {
      units.push_back(static_cast<char16_t>(c));
    } else if (c <= 0x10FFFF) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(u'\uFFFD');
    }
  }
  if (auto utf8 = Utf16ToUtf8(units)) return *utf8;
  return WideStringToUtf8(units.c_str());  // a lone half: shown unit by unit
}

// The first ("1") or last ("2") daily report of a date. A date that is not
// six digits is refused without sending anything; a null date sends none.
bool ZOfDate(FiscalDevice& device, wchar_t which, const wchar_t* date, int& zNumber) {
  if (date != nullptr && !IsSixDigitDate(date)) {
    device.ReportError("Unul sau mai multi parametri sunt nevalizi:\r\ndata invalida: " + DateForMessage(date));
    return false;
  }
  if (!SendData(device, L'Z', L"*&" + ZOfDateData(which, date)) || !HasFields(device, 2)) return false;
  zNumber = LeadingInteger(device.ReplyText(1));
  return true;
}

}  // namespace

bool FiscalDevice::IFD21(const wchar_t* date, int& zNumber) { return ZOfDate(*this, L'1', date, zNumber); }

bool FiscalDevice::IFD68(const wchar_t* date, int& zNumber) { return ZOfDate(*this, L'2', date, zNumber); }

// ---- Daily registers ---------------------------------------------------------
// 'n' option: the whole device; 'o' option;NN: one operator; 'm': the tax
// groups. Field 0 of an 'n' or 'o' reply is not read.

namespace {

std::wstring DeviceRegisters(wchar_t option) { return std::wstring(L"*&") + option; }

std::wstring OperatorRegisters(wchar_t option, double operatorNumber) {
  return std::wstring(L"*&") + option + L';' + TwoDigits(operatorNumber);
}

}  // namespace

bool FiscalDevice::IFD1(DailyAvailableAmountsRes& r) {
  if (!SendData(*this, L'n', DeviceRegisters(L'0')) || !HasFields(*this, 11)) return false;
  using R = DailyAvailableAmountsRes;
  ReadNumbers(*this, r, 1,
              {&R::amount1, &R::amount2, &R::amount3, &R::amount4, &R::amount5, &R::amount6, &R::amount7, &R::amount8,
               &R::amount9, &R::amount10});
  return true;
}

bool FiscalDevice::IFD70(GeneralDailyRegistersRes& r) {
  if (!SendData(*this, L'n', DeviceRegisters(L'1')) || !HasFields(*this, 8)) return false;
  using R = GeneralDailyRegistersRes;
  ReadNumbers(
      *this, r, 1,
      {&R::register1, &R::register2, &R::register3, &R::register4, &R::register5, &R::register6, &R::register7});
  return true;
}

bool FiscalDevice::IFD69(DailyRARes& r) {
  if (!SendData(*this, L'n', DeviceRegisters(L'2')) || !HasFields(*this, 12)) return false;
  using R = DailyRARes;
  ReadNumbers(*this, r, 1,
              {&R::amount1, &R::amount2, &R::amount3, &R::amount4, &R::amount5, &R::amount6, &R::amount7, &R::amount8,
               &R::amount9, &R::amount10, &R::amount11});
  return true;
}

bool FiscalDevice::IFD76(DailyPORes& r) {
  if (!SendData(*this, L'n', DeviceRegisters(L'3')) || !HasFields(*this, 12)) return false;
  using R = DailyPORes;
  ReadNumbers(*this, r, 1,
              {&R::amount1, &R::amount2, &R::amount3, &R::amount4, &R::amount5, &R::amount6, &R::amount7, &R::amount8,
               &R::amount9, &R::amount10, &R::amount11});
  return true;
}

bool FiscalDevice::IFD23(DailyReceivedSalesAmountsRes& r) {
  if (!SendData(*this, L'n', DeviceRegisters(L'4')) || !HasFields(*this, 11)) return false;
  using R = DailyReceivedSalesAmountsRes;
  ReadNumbers(*this, r, 1,
              {&R::amount1, &R::amount2, &R::amount3, &R::amount4, &R::amount5, &R::amount6, &R::amount7, &R::amount8,
               &R::amount9, &R::amount10});
  return true;
}

bool FiscalDevice::IFD37(DailyCountersRes& r) {
  if (!SendData(*this, L'n', DeviceRegisters(L'5')) || !HasFields(*this, 5)) return false;
  using R = DailyCountersRes;
  ReadNumbers(*this, r, 1, {&R::counter1, &R::counter2, &R::counter3});
  r.text4 = ReplyText(4);
  return true;
}

bool FiscalDevice::IFD45(DailyCurrencyRes& r) {
  if (!SendData(*this, L'n', DeviceRegisters(L'7')) || !HasFields(*this, 5)) return false;
  using R = DailyCurrencyRes;
  ReadNumbers(*this, r, 1, {&R::amount1, &R::amount2, &R::amount3, &R::amount4});
  return true;
}

bool FiscalDevice::IFD63(double operatorNumber, DailyGeneralRegistersByOperatorRes& r) {
  if (!SendData(*this, L'o', OperatorRegisters(L'1', operatorNumber)) || !HasFields(*this, 9)) return false;
  using R = DailyGeneralRegistersByOperatorRes;
  ReadNumbers(*this, r, 1,
              {&R::register1, &R::register2, &R::register3, &R::register4, &R::register5, &R::register6, &R::register7,
               &R::register8});
  return true;
}

bool FiscalDevice::IFD38(double operatorNumber, DailyRAbyOperatorRes& r) {
  if (!SendData(*this, L'o', OperatorRegisters(L'2', operatorNumber)) || !HasFields(*this, 13)) return false;
  using R = DailyRAbyOperatorRes;
  ReadNumbers(*this, r, 1,
              {&R::amount1, &R::amount2, &R::amount3, &R::amount4, &R::amount5, &R::amount6, &R::amount7, &R::amount8,
               &R::amount9, &R::amount10, &R::amount11});
  r.text12 = ReplyText(12);
  return true;
}

bool FiscalDevice::IFD26(double operatorNumber, DailyPObyOperatorRes& r) {
  if (!SendData(*this, L'o', OperatorRegisters(L'3', operatorNumber)) || !HasFields(*this, 13)) return false;
  using R = DailyPObyOperatorRes;
  ReadNumbers(*this, r, 1,
              {&R::amount1, &R::amount2, &R::amount3, &R::amount4, &R::amount5, &R::amount6, &R::amount7, &R::amount8,
               &R::amount9, &R::amount10, &R::amount11, &R::amount12});
  return true;
}

bool FiscalDevice::IFD44(double operatorNumber, DailyReceivedSalesAmountsByOperatorRes& r) {
  if (!SendData(*this, L'o', OperatorRegisters(L'4', operatorNumber)) || !HasFields(*this, 12)) return false;
  using R = DailyReceivedSalesAmountsByOperatorRes;
  ReadNumbers(*this, r, 1,
              {&R::amount1, &R::amount2, &R::amount3, &R::amount4, &R::amount5, &R::amount6, &R::amount7, &R::amount8,
               &R::amount9, &R::amount10, &R::amount11});
  return true;
}

bool FiscalDevice::IFD19(double operatorNumber, DailyCountersByOperatorRes& r) {
  if (!SendData(*this, L'o', OperatorRegisters(L'5', operatorNumber)) || !HasFields(*this, 4)) return false;
  using R = DailyCountersByOperatorRes;
  ReadNumbers(*this, r, 1, {&R::counter1, &R::counter2});
  r.text3 = ReplyText(3);
  return true;
}

bool FiscalDevice::IFD74(double operatorNumber, DailyReturnedChangeAmountsByOperatorRes& r) {
  if (!SendData(*this, L'o', OperatorRegisters(L'6', operatorNumber)) || !HasFields(*this, 12)) return false;
  using R = DailyReturnedChangeAmountsByOperatorRes;
  ReadNumbers(*this, r, 1,
              {&R::amount1, &R::amount2, &R::amount3, &R::amount4, &R::amount5, &R::amount6, &R::amount7, &R::amount8,
               &R::amount9, &R::amount10, &R::amount11});
  return true;
}

bool FiscalDevice::IFD6(const wchar_t* operatorNumber, CurrencyAmountsByOperatorRes& r) {
  if (!SendData(*this, L'o', L"*&7;" + TwoCharacters(operatorNumber)) || !HasFields(*this, 6)) return false;
  using R = CurrencyAmountsByOperatorRes;
  r.text1 = ReplyText(1);
  ReadNumbers(*this, r, 2, {&R::amount2, &R::amount3, &R::amount4, &R::amount5});
  return true;
}

bool FiscalDevice::IFD41(DailyAmountsByVATRes& r) {
  if (!SendData(*this, L'm', L"ReadDailyAmountsByVAT") || !HasFields(*this, 6)) return false;
  using R = DailyAmountsByVATRes;
  ReadNumbers(*this, r, 0, {&R::amount0, &R::amount1, &R::amount2, &R::amount3, &R::amount4, &R::amount5});
  return true;
}
