#pragma once
// The driver library's device commands (exports named IFD plus a number) as
// the program calls them, and the records they fill.
//
// The program declares these records itself, in the library's field order
// and with the host's natural layout; it includes no library header. Every
// function forwards its arguments unchanged to the export of the same name,
// bound on its first call (a missing export raises EDriverExportNotFound at
// each call that needs it).
//
// Conventions: numbers the library takes as doubles are passed as doubles,
// whole ones too; 16-bit texts are UTF-16 and live for the call. `message`
// receives a pointer to a library-owned 8-bit text (Windows-1250), valid
// until the next call of the same export; byte blocks and the texts inside
// records are library-owned and valid until the next device command. Copy
// them at once (DriverText).
#include <cstdint>

namespace IFiscalDeviceBinding {

// Option values: the device's character code(s), up to two 16-bit
// characters with the first in the low half; 0 means absent.
enum OptionVATClass : std::uint32_t {};
enum OptionDepPrice : std::uint32_t {};
enum OptionHeaderLine : std::uint32_t {};
enum OptionZeroing : std::uint32_t {};
enum OptionStorageReport : std::uint32_t {};
enum OptionTypeVATregistration : std::uint32_t {};

inline constexpr OptionVATClass kVATClassA{u'A'};
inline constexpr OptionHeaderLine kHeaderLine1{u'1'};
inline constexpr OptionZeroing kZeroingX{u'X'};
inline constexpr OptionZeroing kZeroingZ{u'Z'};
// "j0": read the journal selection back; "j1": print it.
inline constexpr OptionStorageReport kStorageRead{u'j' | (std::uint32_t{u'0'} << 16)};
inline constexpr OptionStorageReport kStoragePrint{u'j' | (std::uint32_t{u'1'} << 16)};

// IFD97.
struct DepartmentRes {
  double depNum;
  const char* depName;
  OptionVATClass optionVATClass;
  double turnover;
  double soldQuantity;
  double lastZReportNumber;
  const char* lastZReportDate;
  double price;
  OptionDepPrice optionDepPrice;
  double category;
};

// IFD22: the rates of groups A to E and of the other-taxes group F, percent.
struct VATratesRes {
  double vATrateA;
  double vATrateB;
  double vATrateC;
  double vATrateD;
  double vATrateE;
  double alteTaxeF;
};

// IFD51: 38 one-byte flags, in the device's order.
struct StatusRes {
  std::uint8_t fmReadOnly;
  std::uint8_t powerDownInOpenedFiscalReceipt;
  std::uint8_t printerNotReadyOverheated;
  std::uint8_t incorrectTime;
  std::uint8_t incorrectDate;
  std::uint8_t ramReset;
  std::uint8_t dateTimeHardwareError;
  std::uint8_t printerNotReadyNoPaper;
  std::uint8_t reportsRegistersOverflow;
  std::uint8_t blockingAfter24Hours;
  std::uint8_t nonZeroDailyReport;
  std::uint8_t nonZeroArticleReport;
  std::uint8_t nonZeroOperatorReport;
  std::uint8_t nonPrintedCopy;
  std::uint8_t openedNonFiscalReceipt;
  std::uint8_t openedFiscalReceipt;
  std::uint8_t standardCashReceipt;
  std::uint8_t vatIncludedInReceipt;
  std::uint8_t ejNearFull;
  std::uint8_t ejFull;
  std::uint8_t noFmModule;
  std::uint8_t fmError;
  std::uint8_t fmFull;
  std::uint8_t fmNearFull;
  std::uint8_t decimalPoint;
  std::uint8_t fmFiscalized;
  std::uint8_t fmProduced;
  std::uint8_t printerAutomaticCutting;
  std::uint8_t externalDisplayManagement;
  std::uint8_t missingExternalDisplay;
  std::uint8_t drawerAutomaticOpening;
  std::uint8_t customerLogoInReceipt;
  std::uint8_t serviceJumper;
  std::uint8_t noSecIC;
  std::uint8_t noCertificates;
  std::uint8_t noSdCardResponse;
  std::uint8_t wrongSdCard;
  std::uint8_t nearPaperEnd;
};
inline constexpr int kStatusFlagCount = 38;

// The flags of StatusRes by number (0 to 37).
inline constexpr std::uint8_t StatusRes::* kStatusFlags[kStatusFlagCount] = {
    &StatusRes::fmReadOnly,
    &StatusRes::powerDownInOpenedFiscalReceipt,
    &StatusRes::printerNotReadyOverheated,
    &StatusRes::incorrectTime,
    &StatusRes::incorrectDate,
    &StatusRes::ramReset,
    &StatusRes::dateTimeHardwareError,
    &StatusRes::printerNotReadyNoPaper,
    &StatusRes::reportsRegistersOverflow,
    &StatusRes::blockingAfter24Hours,
    &StatusRes::nonZeroDailyReport,
    &StatusRes::nonZeroArticleReport,
    &StatusRes::nonZeroOperatorReport,
    &StatusRes::nonPrintedCopy,
    &StatusRes::openedNonFiscalReceipt,
    &StatusRes::openedFiscalReceipt,
    &StatusRes::standardCashReceipt,
    &StatusRes::vatIncludedInReceipt,
    &StatusRes::ejNearFull,
    &StatusRes::ejFull,
    &StatusRes::noFmModule,
    &StatusRes::fmError,
    &StatusRes::fmFull,
    &StatusRes::fmNearFull,
    &StatusRes::decimalPoint,
    &StatusRes::fmFiscalized,
    &StatusRes::fmProduced,
    &StatusRes::printerAutomaticCutting,
    &StatusRes::externalDisplayManagement,
    &StatusRes::missingExternalDisplay,
    &StatusRes::drawerAutomaticOpening,
    &StatusRes::customerLogoInReceipt,
    &StatusRes::serviceJumper,
    &StatusRes::noSecIC,
    &StatusRes::noCertificates,
    &StatusRes::noSdCardResponse,
    &StatusRes::wrongSdCard,
    &StatusRes::nearPaperEnd,
};

// IFD39.
struct HeaderRes {
  char headerKind;
  OptionHeaderLine optionHeaderLine;
  const char* headerText;
};

// IFD40: the fiscal code and the fiscal-memory number.
struct VATNumRes {
  const char* vATNum;
  const char* fMNum;
  OptionTypeVATregistration optionTypeVATregistration;
};

// IFD82.
struct OperatorNamePasswordRes {
  double operNum;
  const char* operName;
  const char* operPass;
};

// IFD81.
struct LastAndTotalReceiptNumRes {
  double lastReceiptNum;
  double totalReceiptCounter;
};

// IFD83: the receipt open on the device. Field 10 is '1' once a payment
// started in it; field 0 '1' while a fiscal receipt is open; text1 the
// count of its sale and correction lines so far; number2 to number6 its
// amount so far by VAT group A to E.
enum OptionReceiptInfo : std::uint32_t {};
struct CurrentReceiptInfoRes {
  OptionReceiptInfo option0;
  const char* text1;
  double number2;
  double number3;
  double number4;
  double number5;
  double number6;
  OptionReceiptInfo option7;
  OptionReceiptInfo option8;
  OptionReceiptInfo option9;
  OptionReceiptInfo optionPaymentInitiated;
  OptionReceiptInfo option11;
  OptionReceiptInfo option12;
  OptionReceiptInfo option13;
  double number14;
  OptionReceiptInfo option15;
  double number16;
};

// IFD84.
struct LastDailyReportInfoRes {
  const char* lastReportText;
  double lastZReportNumber;
  double lastReportValue;
};

// IFD1: ten daily amounts; amount1 is the cash in the drawer.
struct DailyAvailableAmountsRes {
  double amount1;
  double amount2;
  double amount3;
  double amount4;
  double amount5;
  double amount6;
  double amount7;
  double amount8;
  double amount9;
  double amount10;
};

// The prototypes of the bound exports.
using Msg = const char**;
using Bytes = const unsigned char**;
using Len = std::uint32_t*;
using TIFD1 = bool (*)(DailyAvailableAmountsRes*, Msg);
using TIFD10 = bool (*)(double, double, Bytes, Len, Msg);
using TIFD11 = bool (*)(double, Bytes, Len, Msg);
using TIFD16 = bool (*)(double, const char16_t*, double, const char16_t*, Msg);
using TIFD17 = bool (*)(double, double, Bytes, Len, Msg);
using TIFD21 = bool (*)(const char16_t*, std::int32_t*, Msg);
using TIFD22 = bool (*)(VATratesRes*, Msg);
using TIFD25 = bool (*)(const char**, Msg);
using TIFD39 = bool (*)(OptionHeaderLine, HeaderRes*, Msg);
using TIFD40 = bool (*)(VATNumRes*, Msg);
using TIFD42 = bool (*)(double, double, Bytes, Len, Msg);
using TIFD51 = bool (*)(StatusRes*, Msg);
using TIFD60 = bool (*)(const char16_t*, double, double, double, double, Msg);
using TIFD62 = bool (*)(double, const char16_t*, OptionVATClass, double*, OptionDepPrice*, double*,
                        const char16_t*, Msg);
using TIFD65 = bool (*)(OptionZeroing, Msg);
using TIFD68 = bool (*)(const char16_t*, std::int32_t*, Msg);
using TIFD72 = bool (*)(const char**, Msg);
using TIFD77 = bool (*)(const char16_t*, const char16_t*, Bytes, Len, Msg);
using TIFD78 = bool (*)(const char16_t*, const char16_t*, Bytes, Len, Msg);
using TIFD80 = bool (*)(Msg);
using TIFD81 = bool (*)(LastAndTotalReceiptNumRes*, Msg);
using TIFD82 = bool (*)(double, OperatorNamePasswordRes*, Msg);
using TIFD83 = bool (*)(CurrentReceiptInfoRes*, Msg);
using TIFD84 = bool (*)(LastDailyReportInfoRes*, Msg);
using TIFDZRange = bool (*)(double, double, Msg);                        // IFD86, 88, 90, 92
using TIFDDateRange = bool (*)(const char16_t*, const char16_t*, Msg);   // IFD87, 89, 91, 93
using TIFD94 = bool (*)(OptionStorageReport, std::uint8_t, std::uint8_t, double, double, Bytes, Len,
                        Msg);
using TIFD95 = bool (*)(OptionStorageReport, std::uint8_t, std::uint8_t, const char16_t*,
                        const char16_t*, Bytes, Len, Msg);
using TIFD96 = bool (*)(OptionStorageReport, std::uint8_t, std::uint8_t, double, double, Bytes, Len,
                        Msg);
using TIFD97 = bool (*)(double, DepartmentRes*, Msg);

bool IFD1(DailyAvailableAmountsRes* amounts, Msg message);
bool IFD10(double firstZ, double lastZ, Bytes data, Len length, Msg message);
bool IFD11(double z, Bytes data, Len length, Msg message);
bool IFD16(double operatorNumber, const char16_t* password, double amount, const char16_t* text,
           Msg message);
bool IFD17(double firstZ, double lastZ, Bytes data, Len length, Msg message);
bool IFD21(const char16_t* date, std::int32_t* z, Msg message);
bool IFD22(VATratesRes* rates, Msg message);
bool IFD25(const char** serial, Msg message);
bool IFD39(OptionHeaderLine line, HeaderRes* header, Msg message);
bool IFD40(VATNumRes* vatNum, Msg message);
bool IFD42(double firstZ, double lastZ, Bytes data, Len length, Msg message);
bool IFD51(StatusRes* status, Msg message);
bool IFD60(const char16_t* password, double rateA, double rateB, double rateC, double rateD,
           Msg message);
bool IFD62(double department, const char16_t* name, OptionVATClass vatClass, double* price,
           OptionDepPrice* depPrice, double* value, const char16_t* text, Msg message);
bool IFD65(OptionZeroing zeroing, Msg message);
bool IFD68(const char16_t* date, std::int32_t* z, Msg message);
bool IFD72(const char** version, Msg message);
bool IFD77(const char16_t* start, const char16_t* end, Bytes data, Len length, Msg message);
bool IFD78(const char16_t* start, const char16_t* end, Bytes data, Len length, Msg message);
bool IFD80(Msg message);
// Cancels the fiscal receipt open on the device.
bool IFD14(Msg message);
bool IFD81(LastAndTotalReceiptNumRes* numbers, Msg message);
bool IFD82(double operatorNumber, OperatorNamePasswordRes* operatorData, Msg message);
bool IFD83(CurrentReceiptInfoRes* info, Msg message);
bool IFD84(LastDailyReportInfoRes* info, Msg message);
bool IFD86(double firstZ, double lastZ, Msg message);
bool IFD87(const char16_t* start, const char16_t* end, Msg message);
bool IFD88(double firstZ, double lastZ, Msg message);
bool IFD89(const char16_t* start, const char16_t* end, Msg message);
bool IFD90(double firstZ, double lastZ, Msg message);
bool IFD91(const char16_t* start, const char16_t* end, Msg message);
bool IFD92(double firstZ, double lastZ, Msg message);
bool IFD93(const char16_t* start, const char16_t* end, Msg message);
bool IFD94(OptionStorageReport storage, std::uint8_t documentFlags, std::uint8_t reportFlags,
           double firstZ, double lastZ, Bytes data, Len length, Msg message);
bool IFD95(OptionStorageReport storage, std::uint8_t documentFlags, std::uint8_t reportFlags,
           const char16_t* start, const char16_t* end, Bytes data, Len length, Msg message);
bool IFD96(OptionStorageReport storage, std::uint8_t documentFlags, std::uint8_t reportFlags,
           double firstDocument, double lastDocument, Bytes data, Len length, Msg message);
bool IFD97(double department, DepartmentRes* departmentData, Msg message);

}  // namespace IFiscalDeviceBinding
