#pragma once
// The driver library's single device command object. Each command method
// writes a command text, runs it through the link engine and reads its
// results from the reply fields; this file holds what all of them share:
// the busy flag, the command-text rules and parameter writers, the reply
// readers, the ping, the readiness wait, IFD85 and IFD80.
//
// Command text: the command character, the message-type character, an
// optional name (never sent), then "*&" and the data. Texts are written in
// the classic locale (a Romanian host locale must not turn 12.5 into
// "12,50"); only the low byte of each character reaches the device.
//
// Only the busy flag is safe for concurrent use. Every other operation is
// used by the one holder of the flag; the object never takes it itself.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>

#include "driver/include/celdra.h"
#include "driver/link/printer_options.h"
#include "driver/link/command_engine.h"
#include "driver/link/fiscal_options.h"
#include "driver/link/link_types.h"
#include "driver/link/report_program_options.h"

class FiscalDevice;

// The readiness wait of a build that has one of its own (the build with the
// TCP transport), or null for the serial and Bluetooth wait below. Defined by
// each build's own source.
using ReadinessWait = bool (*)(FiscalDevice& device);
ReadinessWait BuildReadinessWait();

// The one status byte the device answers to the ping.
using StatusPing = std::uint8_t;

class FiscalDevice {
 public:
  // Status bytes of the ping.
  static constexpr StatusPing kStatusReady = '@';
  static constexpr StatusPing kStatusBusy = 'A';

  // Takes the process-wide engine (made now when it does not exist yet; what
  // that throws reaches the caller).
  FiscalDevice();
  // Works with the given engine (tests, tools).
  explicit FiscalDevice(CommandEngine& engine);
  // A device object that sends nothing: every command text goes to the sink
  // instead of the link (the command's result is the sink's, with no reply
  // fields), the readiness wait and the probe pass at once, closing the link
  // does nothing, and the error text is the object's own. Used to build a
  // command's texts without sending them; engine is never used.
  using CommandTextSink = std::function<bool(const std::wstring& text)>;
  FiscalDevice(CommandEngine& engine, CommandTextSink sink);
  FiscalDevice(const FiscalDevice&) = delete;
  FiscalDevice& operator=(const FiscalDevice&) = delete;

  bool InitLibrary();

  // ---- Busy flag: a try-lock, nobody waits on it -----------------------
  // Compare-and-swap 0 -> 1; false when another operation holds it.
  bool tryTakeBusy();
  // Compare-and-swap 1 -> 0.
  void releaseBusy();
  bool isBusy() const { return m_busy.load() != 0; }

  // ---- Commands ---------------------------------------------------------
  // A new command text holding the command character and the message type,
  // written in the classic locale with the template's format.
  std::wostringstream NewCommand(wchar_t command, OptionMessageType type) const;
  // Empties the own error text and the reply fields and runs the text;
  // true for result code 0.
  bool SendCommand(const std::wstring& text);
  bool SendCommand(const std::wostringstream& command) { return SendCommand(command.str()); }
  // For message types '4' and '5': runs the command; on code 0 with at least
  // one field, data and length give the last field's bytes; otherwise null
  // and 0. True for code 0.
  bool ReadAckPlusResponse(const std::wostringstream& command, const unsigned char*& data, unsigned int& length);

  // ---- Parameter writers (each leaves the stream's format as the template
  // has it) ---------------------------------------------------------------
  // An enumeration: up to four 16-bit characters, the first in the lowest
  // bits, written up to the first zero. False (nothing written) for 0, so the
  // command leaves out the separator too.
  bool SetOption(std::wostringstream& os, std::uint64_t value) const;
  template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
  bool SetOption(std::wostringstream& os, E value) const {
    return SetOption(os, static_cast<std::uint64_t>(value));
  }
  // A price or amount: fixed, CFG::NR_ZECIMALE decimals.
  void SetValue(std::wostringstream& os, double value) const;
  // Null: nothing; else '*' and fixed, CFG::NR_ZECIMALE_CANTITATE decimals.
  void SetOptionalQuantity(std::wostringstream& os, const double* quantity) const;
  // Null: nothing; else ',' and fixed, CFG::NR_ZECIMALE decimals.
  void SetDiscountPercentage(std::wostringstream& os, const double* percentage) const;
  // Null: nothing; else ':' and fixed, CFG::NR_ZECIMALE decimals.
  void SetDiscountValue(std::wostringstream& os, const double* value) const;
  // Null: nothing; else '+' and fixed, CFG::CATEGORY_PRECISION decimals,
  // right-aligned in 7 characters filled with '0' (5 gives "+0005.00").
  void SetOptionalCategory(std::wostringstream& os, const double* category) const;
  // Either null: nothing, false. Else the name left-aligned in 30 blanks,
  // '`', the unit ("buc" when empty) left-aligned in 5 blanks, ';'. Widths
  // fill and never cut.
  bool SetNamePLU(std::wostringstream& os, const wchar_t* name, const wchar_t* unit) const;
  // A number in the stream's default notation ("%g": 1 gives "1",
  // 1234567 gives "1.23457e+06").
  void SetNumber(std::wostringstream& os, double value) const;

  // ---- Ranges of reports and readouts (fiscal_device_reports.cpp) -------
  // Widths of a Z number and of a document number.
  static constexpr int kZWidth = 4;
  static constexpr int kDocumentWidth = 6;
  // A Z number (width 4) or document number (width 6): fixed, no decimals,
  // right-aligned and filled with '0'; a wider value is written whole.
  void SetPaddedNumber(std::wostringstream& os, double value, int width) const;
  // A date of the device's six-character form, left-aligned in 6 blanks
  // (a longer text is written whole). False, nothing written, for null.
  bool SetDateField(std::wostringstream& os, const wchar_t* date) const;
  // Two dates: each given one as SetDateField, the start date always
  // followed by ';'; with an option (such as "P" or "8") the end date is
  // followed by ';' too and the option comes last, else nothing follows it.
  void SetDateRange(std::wostringstream& os, const wchar_t* startDate, const wchar_t* endDate,
                    const wchar_t* option) const;
  // Two numbers of one width with ';' between them; with an option, ';' and
  // the option follow.
  void SetNumberRange(std::wostringstream& os, double first, double last, int width, const wchar_t* option) const;

  // ---- Report printing (fiscal_device_reports.cpp) ----------------------
  // Each sends one command of message type '2'; true when the device
  // acknowledges without error. Dates are sent as given, a null date is left
  // out together with the ';' that would follow it.
  bool IFD65(OptionZeroing zeroing);  // daily report: code ";" (nothing for 0)
  bool IFD36(OptionZeroing zeroing);  // department report: code
  bool IFD79(OptionZeroing zeroing);  // report of command 0x7F: code ";"
  bool IFD5();                        // special-events report of the fiscal memory
  bool IFD57();                       // diagnostics printout
  bool IFD86(double firstZ, double lastZ);  // fiscal memory, detailed
  bool IFD88(double firstZ, double lastZ);  // fiscal memory, brief
  bool IFD90(double firstZ, double lastZ);  // detailed, with payments
  bool IFD92(double firstZ, double lastZ);  // brief, with payments
  bool IFD87(const wchar_t* startDate, const wchar_t* endDate);  // by dates, detailed
  bool IFD89(const wchar_t* startDate, const wchar_t* endDate);  // by dates, brief
  bool IFD91(const wchar_t* startDate, const wchar_t* endDate);  // detailed, with payments
  bool IFD93(const wchar_t* startDate, const wchar_t* endDate);  // brief, with payments

  // ---- Binary readouts (fiscal_device_readouts.cpp) ---------------------
  // Each reads one block: on success data and length describe it inside the
  // reply fields (valid until the next command; a multi-part answer's
  // messages joined with CR LF, or the verified DER structure of a signed
  // file); on failure null and 0. An empty answer gives true, null and 0.
  bool IFD11(double z, const unsigned char*& data, unsigned int& length);  // signed file of one Z
  bool IFD10(double firstZ, double lastZ, const unsigned char*& data, unsigned int& length);  // signed summary
  bool IFD9(double firstZ, double lastZ, const unsigned char*& data, unsigned int& length);  // journal by Z
  bool IFD4(double firstDoc, double lastDoc, const unsigned char*& data, unsigned int& length);  // by documents
  bool IFD61(const wchar_t* startDate, const wchar_t* endDate, const unsigned char*& data, unsigned int& length);
  bool IFD46(const unsigned char*& data, unsigned int& length);  // the whole journal
  // Journal selections: read with STORAGE_REPORT_READ; any other code prints
  // the selection (message type '2') and leaves data and length untouched.
  bool IFD94(OptionStorageReport storage, unsigned char flagsReceipts, unsigned char flagsReports, double firstZ,
             double lastZ, const unsigned char*& data, unsigned int& length);
  bool IFD95(OptionStorageReport storage, unsigned char flagsReceipts, unsigned char flagsReports,
             const wchar_t* startDate, const wchar_t* endDate, const unsigned char*& data, unsigned int& length);
  bool IFD96(OptionStorageReport storage, unsigned char flagsReceipts, unsigned char flagsReports, double firstDoc,
             double lastDoc, const unsigned char*& data, unsigned int& length);
  bool IFD17(double firstZ, double lastZ, const unsigned char*& data, unsigned int& length);  // detailed FM report
  bool IFD42(double firstZ, double lastZ, const unsigned char*& data, unsigned int& length);  // brief FM report
  bool IFD78(const wchar_t* startDate, const wchar_t* endDate, const unsigned char*& data, unsigned int& length);
  bool IFD77(const wchar_t* startDate, const wchar_t* endDate, const unsigned char*& data, unsigned int& length);
  bool IFD49(const unsigned char*& data, unsigned int& length);  // content of the fiscal memory

  // ---- Device programming (fiscal_device_programming.cpp) ---------------
  // Each sends one command of message type '2'; true when the device
  // acknowledges without error. Nothing is checked: the device decides.
  bool IFD2(double number, OptionPrintLogo printLogo, OptionAutoOpenDrawer autoOpenDrawer, OptionAutoCut autoCut,
            OptionExternalDispManagement externalDisplay, OptionEnableCurrency enableCurrency, OptionUSBHost usbHost);
  bool IFD29(OptionHeaderLine line, const wchar_t* text);  // header line
  bool IFD53(const wchar_t* text);                          // command 'H', the text as given
  bool IFD56(OptionPaymentNum payment, const wchar_t* name, const double* rate);  // payment name
  bool IFD58(OptionFooterLine line, const wchar_t* text);  // footer line
  bool IFD60(const wchar_t* password, double rateA, double rateB, double rateC, double rateD);  // VAT rates
  bool IFD62(double department, const wchar_t* name, OptionVATClass vatClass, const double* price,
             const OptionDepPrice* priceKind, const double* category, const wchar_t* trailingText);

  // ---- Reply readers ----------------------------------------------------
  const ReplyFields& replyFields() const { return m_fields; }
  std::size_t ReplyCount() const { return m_fields.size(); }
  // The field's text up to its zero byte (fields of data messages end with
  // one). Throws std::out_of_range for a missing field.
  const char* ReplyText(std::size_t index) const;
  // The standard conversions, locale-free: std::invalid_argument for a text
  // that is no number, std::out_of_range for one that does not fit.
  double ReplyDouble(std::size_t index) const;
  int ReplyInt(std::size_t index) const;
  // An enumeration: the field's bytes up to the zero, at most four, each in
  // 16 bits, the first lowest ("A" gives 0x41).
  std::uint64_t ReplyOption(std::size_t index) const;

  // ---- Errors -----------------------------------------------------------
  // The own error text when set, else the engine's failure text. Valid until
  // the next command or call.
  const char* getExceptionString();
  void ReportError(const std::string& text) { m_ownError = text; }
  // "Numar incorect de parametri de iesire primiti: " and the count.
  void ReportInvalidOutput(std::size_t count);
  std::string getLastCommandAscii() const { return m_engine.getLastCommandAscii(); }
  std::string getLastCommandHex() const { return m_engine.getLastCommandHex(); }

  // ---- Ping and readiness -----------------------------------------------
  // Sends the ping (0x09, type '1'); on code 0 status receives the byte.
  // Returns the engine's result code.
  int Ping(StatusPing& status);
  // Sets the own error text to the status byte's text.
  void GetPingCodeDescription(StatusPing status);
  static const char* PingStatusText(StatusPing status);
  // Pings until the device is ready; false with the reason as own error.
  bool WaitForDeviceReady();
  // The last readiness wait failed on the device's own status (out of
  // paper, busy too long, ...), not on its silence or the link.
  bool lastWaitToldNotReady() const { return m_waitToldNotReady; }
  // One readiness probe.
  bool IFD85();
  // Closes the link; the next command reopens it. Always true.
  bool IFD80();

  // ---- Identity and status reads (message type '3'; fiscal_device_reads.cpp)
  // Each empties the own error text and the reply fields, sends its command
  // and on success fills its outputs in reply order. Too few reply fields:
  // "Numar incorect de parametri de iesire primiti: " with the count found,
  // false, nothing written. A number field that does not convert throws
  // (std::invalid_argument, std::out_of_range) after the fields before it
  // are written. Texts point into the reply fields (valid until the next
  // command).
  bool IFD51(StatusRes& status);
  bool IFD72(const char*& version);
  bool IFD25(const char*& serialNumber);
  bool IFD40(VATNumRes& result);
  bool IFD22(VATratesRes& result);
  // line: the header line's characters ('1' for the first line); 0 writes
  // no line.
  bool IFD39(OptionHeaderLine line, HeaderRes& result);
  bool IFD97(double department, DepartmentRes& result);
  bool IFD82(double operatorNumber, OperatorNamePasswordRes& result);
  bool IFD81(LastAndTotalReceiptNumRes& result);
  bool IFD83(CurrentReceiptInfoRes& result);
  bool IFD84(LastDailyReportInfoRes& result);
  // The first (IFD21) and last (IFD68) daily report of a date ("ddmmyy"):
  // the number is read as strtol reads it, so it never throws. A date that
  // is not exactly six digits is refused before anything is sent, with
  // "Unul sau mai multi parametri sunt nevalizi:\r\ndata invalida: " and the
  // date; a null date sends the command without one.
  bool IFD21(const wchar_t* date, int& zNumber);
  bool IFD68(const wchar_t* date, int& zNumber);

  // ---- Daily register reads (message type '3'; fiscal_device_reads.cpp) --
  bool IFD1(DailyAvailableAmountsRes& result);
  bool IFD70(GeneralDailyRegistersRes& result);
  bool IFD69(DailyRARes& result);
  bool IFD76(DailyPORes& result);
  bool IFD23(DailyReceivedSalesAmountsRes& result);
  bool IFD37(DailyCountersRes& result);
  bool IFD45(DailyCurrencyRes& result);
  bool IFD63(double operatorNumber, DailyGeneralRegistersByOperatorRes& result);
  bool IFD38(double operatorNumber, DailyRAbyOperatorRes& result);
  bool IFD26(double operatorNumber, DailyPObyOperatorRes& result);
  bool IFD44(double operatorNumber, DailyReceivedSalesAmountsByOperatorRes& result);
  bool IFD19(double operatorNumber, DailyCountersByOperatorRes& result);
  bool IFD74(double operatorNumber, DailyReturnedChangeAmountsByOperatorRes& result);
  bool IFD6(const wchar_t* operatorNumber, CurrencyAmountsByOperatorRes& result);
  bool IFD41(DailyAmountsByVATRes& result);

  // ---- Non-fiscal receipt and printer commands (message type '2', true
  // when the device accepts; fiscal_device_printer.cpp) -------------------
  // Opens a non-fiscal receipt: number;[password;]0;[print type].
  bool IFD66(double operatorNumber, const wchar_t* password, OptionNonFiscalPrintType printType);
  bool IFD30();  // closes the non-fiscal receipt
  // One free text line, left-aligned in 64 characters (longer texts whole).
  bool IFD50(const wchar_t* text);
  // A barcode: P;type;length;[data left-aligned in 100 characters].
  bool IFD35(OptionCodeType codeType, double length, const wchar_t* data);
  // Cash in (positive amount) or out (negative):
  // number;[password;]0;amount[@text left-aligned in 64 characters].
  bool IFD16(double operatorNumber, const wchar_t* password, double amount, const wchar_t* text);
  bool IFD8();   // opens the cash drawer
  bool IFD32();  // feeds paper
  bool IFD59();  // prints a duplicate of the last receipt

  // ---- Fiscal receipt commands (fiscal_device_receipt.cpp) --------------
  // Each sends one command and returns true when the device accepted it (the
  // subtotals: and its amount was read). The library keeps no receipt state.
  // Optional numbers are pointers: null leaves the field out. Wide texts:
  // null leaves the field out; widths fill with blanks and never cut.
  // A department (a character of code department + 128) that is NaN, outside
  // the int range or gives the character 0 is refused before anything is
  // sent, with "Departament invalid.".

  // Opens a fiscal receipt: operator ";" [password ";"] "0;0;" [print type].
  bool IFD52(double operatorNumber, const wchar_t* password, OptionFiscalReceiptPrintType printType);
  // Opens a customer receipt: as IFD52, then [print type ";"] and the seven
  // buyer texts in 15, 30, 20, 20, 20, 20 and 30 characters, each but the
  // last followed by ';'.
  bool IFD18(double operatorNumber, const wchar_t* password, OptionCustomerReceiptPrintType printType,
             const wchar_t* text1, const wchar_t* text2, const wchar_t* text3, const wchar_t* text4,
             const wchar_t* text5, const wchar_t* text6, const wchar_t* text7);
  // Sale ('1') and correction ('<'): name in 36 characters, VAT class,
  // price, quantity, discount percentage, discount value, '@' value,
  // category, then two free texts ('!' and 12 characters, ';' and 108).
  bool IFD20(const wchar_t* name, OptionVATClass vatClass, double price, const double* quantity,
             const double* discountPercentage, const double* discountValue, const double* atValue,
             const double* category, const wchar_t* text1, const wchar_t* text2);
  // As IFD20, but the VAT class and its ';' are always written.
  bool IFD3(const wchar_t* name, OptionVATClass vatClass, double price, const double* quantity,
            const double* discountPercentage, const double* discountValue, const double* atValue,
            const double* category, const wchar_t* text1, const wchar_t* text2);
  // As IFD20, with a department ('&' and its character) after the category.
  bool IFD54(const wchar_t* name, OptionVATClass vatClass, double price, const double* quantity,
             const double* discountPercentage, const double* discountValue, const double* atValue,
             const double* category, const double* department, const wchar_t* text1, const wchar_t* text2);
  bool IFD27(const wchar_t* name, OptionVATClass vatClass, double price, const double* quantity,
             const double* discountPercentage, const double* discountValue, const double* atValue,
             const double* category, const double* department, const wchar_t* text1, const wchar_t* text2);
  // As IFD54 without VAT class: one blank and ';' in its place.
  bool IFD15(const wchar_t* name, double price, const double* quantity, const double* discountPercentage,
             const double* discountValue, const double* atValue, const double* category, const double* department,
             const wchar_t* text1, const wchar_t* text2);
  bool IFD64(const wchar_t* name, double price, const double* quantity, const double* discountPercentage,
             const double* discountValue, const double* atValue, const double* category, const double* department,
             const wchar_t* text1, const wchar_t* text2);
  // Sale and correction of receipt processing: name and unit (SetNamePLU),
  // VAT class, then price, quantity ('*'), discount percentage (','),
  // discount value (':') and '@' value as texts sent unchanged, category,
  // department, free texts.
  bool IFD55(const wchar_t* name, const wchar_t* unit, OptionVATClass vatClass, const wchar_t* price,
             const wchar_t* quantity, const wchar_t* discountPercentage, const wchar_t* discountValue,
             const wchar_t* atValue, const double* category, const double* department, const wchar_t* text1,
             const wchar_t* text2);
  bool IFD28(const wchar_t* name, const wchar_t* unit, OptionVATClass vatClass, const wchar_t* price,
             const wchar_t* quantity, const wchar_t* discountPercentage, const wchar_t* discountValue,
             const wchar_t* atValue, const double* category, const double* department, const wchar_t* text1,
             const wchar_t* text2);
  // Command '=': as IFD20 with the quantity as a text after '*', in 10
  // characters.
  bool IFD24(const wchar_t* name, OptionVATClass vatClass, double price, const wchar_t* quantity,
             const double* discountPercentage, const double* discountValue, const double* atValue,
             const double* category, const wchar_t* text1, const wchar_t* text2);
  // Command '4': [name ";"] department character ";" price [qty] [pct]
  // [val] [category] [at] [t1] [t2]; IFD34 adds "&" and the VAT class the
  // pointer designates after the quantity.
  bool IFD73(const wchar_t* name, double department, double price, const double* quantity,
             const double* discountPercentage, const double* discountValue, const double* category,
             const double* atValue, const wchar_t* text1, const wchar_t* text2);
  bool IFD34(const wchar_t* name, double department, double price, const double* quantity,
             const OptionVATClass* vatClass, const double* discountPercentage, const double* discountValue,
             const double* category, const double* atValue, const wchar_t* text1, const wchar_t* text2);
  // Command '2': [sign] number (at least 5 digits, '0' filled) [qty] [pct]
  // [val] ['@' in "%g" notation], no separators.
  bool IFD12(OptionSign sign, double number, const double* quantity, const double* discountPercentage,
             const double* discountValue, const double* atValue);
  // Subtotals: on success the first reply field, converted, goes to amount
  // (a reply without fields: false, "Numar incorect de parametri de iesire
  // primiti: 0"; a field that is no number throws std::invalid_argument or
  // std::out_of_range). On failure amount is left as it was.
  bool IFD67(OptionPrinting printing, OptionDisplay display, const double* discountValue,
             const double* discountPercentage, double& amount);
  bool Subtotal_String(OptionPrinting printing, OptionDisplay display, const wchar_t* discountValue,
                       const wchar_t* discountPercentage, double& amount);
  // The VAT class is an input: ';' and its characters when not null.
  bool IFD31(OptionPrinting printing, OptionDisplay display, const double* discountValue,
             const OptionVATClass* vatClass, double& amount);
  bool IFD7(OptionType type, OptionDisplay display, const double* discountValue, const double* discountPercentage,
            double& amount);
  // Payments: [type ";"] "0;" then '"' (IFD13), the amount (IFD47) or the
  // amount text (IFD48, null: empty), then ";1".
  bool IFD13(OptionPaymentType paymentType);
  bool IFD47(OptionPaymentType paymentType, double amount);
  bool IFD48(OptionPaymentType paymentType, const wchar_t* amount);
  // Close, pay the rest in cash and close, cancel.
  bool IFD33();
  bool IFD75();
  bool IFD14();

  // The pause between two pings of the readiness wait (milliseconds);
  // std::this_thread::sleep_for unless replaced (tests).
  void setPauseFunction(std::function<void(int)> pause) { m_pause = std::move(pause); }
  // Pauses ms milliseconds through that function.
  void PauseBetweenPings(int ms) {
    if (m_pause) m_pause(ms);
  }

  CommandEngine& engine() { return m_engine; }
  const std::string& ownError() const { return m_ownError; }

 private:
  void beginFormat(std::wostringstream& os) const { os.copyfmt(m_formatTemplate); }
  void endFormat(std::wostringstream& os) const { os.copyfmt(m_formatTemplate); }
  void writeFixed(std::wostringstream& os, double value, int decimals) const;
  // Command text helpers (fiscal_device_receipt.cpp).
  void writeSaleName(std::wostringstream& os, const wchar_t* name) const;
  void writeLeft(std::wostringstream& os, const wchar_t* text, int width) const;
  void writeAtValue(std::wostringstream& os, const double* value) const;
  void writeFreeTexts(std::wostringstream& os, const wchar_t* text1, const wchar_t* text2) const;
  void writeOperator(std::wostringstream& os, double operatorNumber, const wchar_t* password) const;
  // The department's character into character; false (nothing written) for
  // a department that cannot be sent.
  static bool DepartmentCharacter(double department, wchar_t& character);
  // Refuses a command before anything is sent: false with text as own error.
  bool refuse(const char* text);
  // A sale line of values; a null VAT class writes one blank and ';' in its
  // place.
  bool saleOfValues(wchar_t command, const wchar_t* name, const OptionVATClass* vatClass, bool alwaysVat,
                    double price, const double* quantity, const double* discountPercentage,
                    const double* discountValue, const double* atValue, const double* category,
                    const double* department, const wchar_t* text1, const wchar_t* text2);
  bool saleOfTexts(wchar_t command, const wchar_t* name, const wchar_t* unit, OptionVATClass vatClass,
                   const wchar_t* price, const wchar_t* quantity, const wchar_t* discountPercentage,
                   const wchar_t* discountValue, const wchar_t* atValue, const double* category,
                   const double* department, const wchar_t* text1, const wchar_t* text2);
  // Sends a subtotal command and reads its amount.
  bool sendSubtotal(const std::wostringstream& command, double& amount);

  // The text of a wait that could not open the link (code 8).
  void reportConnectFailure();

  bool m_initialised = false;
  CommandEngine& m_engine;
  std::wostringstream m_formatTemplate;
  std::atomic<std::uint8_t> m_busy{0};
  ReplyFields m_fields;
  std::string m_ownError;
  bool m_waitToldNotReady = false;
  mutable wchar_t m_optionText[5] = {};  // where an enumeration is spelled out
  std::function<void(int)> m_pause;
  CommandTextSink m_textSink;  // set: nothing reaches the engine
};
