/*
 * Celdra driver library: the exported functions.
 *
 * Two builds come from one source tree: libceldra.so (interface version 34)
 * and libceldra32.so (version 35, which alone will carry the TCP transport
 * and its settings, and exports every function a second time under its name
 * with a leading underscore).
 *
 * 16-bit text is UTF-16 (char16_t), 8-bit text is Windows-1250 (char); both
 * are zero-terminated. Texts returned by the library stay owned by it: the
 * caller copies what it needs and frees nothing.
 *
 * Settings (IRC1 to IRC94): process-wide values with fixed initial values,
 * nothing read from or saved to a file. Getters return the current value; a
 * text getter returns the address of the library's own array, valid for the
 * life of the process, through which later changes show. Numeric setters
 * store the value unchanged (no range test). Text setters return 0 for a
 * null argument and leave the setting as it was; otherwise they copy the
 * text, cut to the array's length minus one unit without report, fill the
 * rest of the array with zeros and return 1. Set settings while no device
 * operation is running: a text read at the moment it is being set can be
 * seen partly copied.
 */
#ifndef CELDRA_H
#define CELDRA_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#include <uchar.h>
#endif

#if defined(CELDRA_BUILDING_LIBRARY)
#define CELDRA_API __attribute__((visibility("default")))
#else
#define CELDRA_API
#endif

/* The IFD exports let no exception out. */
#ifdef __cplusplus
#define CELDRA_NOTHROW noexcept
#else
#define CELDRA_NOTHROW
#endif

/* ---- Result records of the identity, status and daily reads --------------
   Filled by the library in the device's reply order; the caller owns them.
   A text field points into the library's reply storage and stays valid
   until the next device command of the process. Numbers are doubles. An
   enumeration field (uint32_t) holds the first two bytes of its reply field,
   16 bits each, the first in the lowest bits (the text "1" gives 0x31). */

/* The status flags: 1 set, 0 not set (bit b of status byte n). */
typedef struct StatusRes {
  uint8_t fmReadOnly;                       /* byte 0 bit 0 */
  uint8_t powerDownInOpenedFiscalReceipt;   /* 0.1 */
  uint8_t printerNotReadyOverheated;        /* 0.2 */
  uint8_t incorrectTime;                    /* 0.3 */
  uint8_t incorrectDate;                    /* 0.4 */
  uint8_t ramReset;                         /* 0.5 */
  uint8_t dateTimeHardwareError;            /* 0.6 */
  uint8_t printerNotReadyNoPaper;           /* 1.0 */
  uint8_t reportsRegistersOverflow;         /* 1.1 */
  uint8_t blockingAfter24Hours;             /* 1.2: sales blocked until a Z report */
  uint8_t nonZeroDailyReport;               /* 1.3 */
  uint8_t nonZeroArticleReport;             /* 1.4 */
  uint8_t nonZeroOperatorReport;            /* 1.5 */
  uint8_t nonPrintedCopy;                   /* 1.6 */
  uint8_t openedNonFiscalReceipt;           /* 2.0 */
  uint8_t openedFiscalReceipt;              /* 2.1 */
  uint8_t standardCashReceipt;              /* 2.2 */
  uint8_t vatIncludedInReceipt;             /* 2.3 */
  uint8_t ejNearFull;                       /* 2.5 */
  uint8_t ejFull;                           /* 2.6 */
  uint8_t noFmModule;                       /* 3.0 */
  uint8_t fmError;                          /* 3.1 */
  uint8_t fmFull;                           /* 3.2 */
  uint8_t fmNearFull;                       /* 3.3 */
  uint8_t decimalPoint;                     /* 3.4 */
  uint8_t fmFiscalized;                     /* 3.5 */
  uint8_t fmProduced;                       /* 3.6 */
  uint8_t printerAutomaticCutting;          /* 4.0 */
  uint8_t externalDisplayManagement;        /* 4.1 */
  uint8_t missingExternalDisplay;           /* 4.3 */
  uint8_t drawerAutomaticOpening;           /* 4.4 */
  uint8_t customerLogoInReceipt;            /* 4.5 */
  uint8_t serviceJumper;                    /* 4.6 */
  uint8_t noSecIC;                          /* 5.0 */
  uint8_t noCertificates;                   /* 5.1 */
  uint8_t noSdCardResponse;                 /* 5.4 */
  uint8_t wrongSdCard;                      /* 5.5 */
  uint8_t nearPaperEnd;                     /* 6.4 */
} StatusRes;

/* Rates of tax groups A to E and of the other-taxes group F. */
typedef struct VATratesRes {
  double vATrateA, vATrateB, vATrateC, vATrateD, vATrateE, alteTaxeF;
} VATratesRes;

typedef struct VATNumRes {
  const char* vATNum; /* fiscal code */
  const char* fMNum;  /* fiscal-memory number */
  uint32_t optionTypeVATregistration;
} VATNumRes;

typedef struct HeaderRes {
  char headerKind;                   /* first byte of the first field */
  uint32_t optionHeaderLine; /* first byte of the second field */
  const char* headerText;
} HeaderRes;

typedef struct DepartmentRes {
  double depNum;
  const char* depName;
  uint32_t optionVATClass;
  double turnover;
  double soldQuantity;
  double lastZReportNumber;
  const char* lastZReportDate;
  double price;
  uint32_t optionDepPrice;
  double category;
} DepartmentRes;

typedef struct OperatorNamePasswordRes {
  double operNum;
  const char* operName;
  const char* operPass;
} OperatorNamePasswordRes;

typedef struct LastAndTotalReceiptNumRes {
  double lastReceiptNum;
  double totalReceiptCounter;
} LastAndTotalReceiptNumRes;

typedef struct LastDailyReportInfoRes {
  const char* lastReportText;
  double lastZReportNumber;
  double lastReportValue;
} LastDailyReportInfoRes;

/* The open receipt; optionPaymentInitiated is '1' once a payment started. */
typedef struct CurrentReceiptInfoRes {
  uint32_t option0;
  const char* text1;
  double number2, number3, number4, number5, number6;
  uint32_t option7, option8, option9;
  uint32_t optionPaymentInitiated;
  uint32_t option11, option12, option13;
  double number14;
  uint32_t option15;
  double number16;
} CurrentReceiptInfoRes;

/* Daily registers, each field named after the reply field it comes from. */
typedef struct DailyAvailableAmountsRes { /* amount1: the cash in the register */
  double amount1, amount2, amount3, amount4, amount5, amount6, amount7, amount8, amount9, amount10;
} DailyAvailableAmountsRes;
typedef struct GeneralDailyRegistersRes {
  double register1, register2, register3, register4, register5, register6, register7;
} GeneralDailyRegistersRes;
typedef struct DailyRARes { /* received on account */
  double amount1, amount2, amount3, amount4, amount5, amount6, amount7, amount8, amount9, amount10, amount11;
} DailyRARes;
typedef struct DailyPORes { /* paid out */
  double amount1, amount2, amount3, amount4, amount5, amount6, amount7, amount8, amount9, amount10, amount11;
} DailyPORes;
typedef struct DailyReceivedSalesAmountsRes {
  double amount1, amount2, amount3, amount4, amount5, amount6, amount7, amount8, amount9, amount10;
} DailyReceivedSalesAmountsRes;
typedef struct DailyCountersRes {
  double counter1, counter2, counter3;
  const char* text4;
} DailyCountersRes;
typedef struct DailyCurrencyRes {
  double amount1, amount2, amount3, amount4;
} DailyCurrencyRes;
typedef struct DailyGeneralRegistersByOperatorRes {
  double register1, register2, register3, register4, register5, register6, register7, register8;
} DailyGeneralRegistersByOperatorRes;
typedef struct DailyRAbyOperatorRes {
  double amount1, amount2, amount3, amount4, amount5, amount6, amount7, amount8, amount9, amount10, amount11;
  const char* text12;
} DailyRAbyOperatorRes;
typedef struct DailyPObyOperatorRes {
  double amount1, amount2, amount3, amount4, amount5, amount6, amount7, amount8, amount9, amount10, amount11,
      amount12;
} DailyPObyOperatorRes;
typedef struct DailyReceivedSalesAmountsByOperatorRes {
  double amount1, amount2, amount3, amount4, amount5, amount6, amount7, amount8, amount9, amount10, amount11;
} DailyReceivedSalesAmountsByOperatorRes;
typedef struct DailyCountersByOperatorRes {
  double counter1, counter2;
  const char* text3;
} DailyCountersByOperatorRes;
typedef struct DailyReturnedChangeAmountsByOperatorRes {
  double amount1, amount2, amount3, amount4, amount5, amount6, amount7, amount8, amount9, amount10, amount11;
} DailyReturnedChangeAmountsByOperatorRes;
typedef struct CurrencyAmountsByOperatorRes {
  const char* text1;
  double amount2, amount3, amount4, amount5;
} CurrencyAmountsByOperatorRes;
/* Six amounts by tax group, as many as the rates of VATratesRes. */
typedef struct DailyAmountsByVATRes {
  double amount0, amount1, amount2, amount3, amount4, amount5;
} DailyAmountsByVATRes;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Settings: getters ------------------------------------------------ */

/* Connection type: 0 serial, 1 Bluetooth, 2 WiFi, 3 LAN (initially 0). It is
   taken when the device is first used in the process. */
CELDRA_API int32_t IRC1(void);
/* Operator number used by receipt processing (1). */
CELDRA_API int32_t IRC2(void);
/* Operator password, at most 4 characters (empty). */
CELDRA_API const char16_t* IRC3(void);
/* Bluetooth device name, at most 247 characters (empty). */
CELDRA_API const char16_t* IRC4(void);
/* Serial port name, at most 4095 bytes (empty): a name starting with "/"
   is a device path (a /dev/serial/by-id/... link included); any other name
   N means "/dev/N". */
CELDRA_API const char* IRC5(void);
/* Serial speed in bit/s (115200). */
CELDRA_API int32_t IRC6(void);
/* Serial read time-out of the ping, ms (500). */
CELDRA_API int32_t IRC7(void);
/* Serial read time-out of binary answers, ms (5000). */
CELDRA_API int32_t IRC8(void);
/* Serial read time-out of every other answer, ms (500). */
CELDRA_API int32_t IRC9(void);
/* Serial read time-out of multi-part answers, ms (500). */
CELDRA_API int32_t IRC10(void);
/* Serial write time-out, ms (500). */
CELDRA_API int32_t IRC11(void);
/* Pause between two pings of the readiness wait, ms (10). */
CELDRA_API int32_t IRC12(void);
/* Most pings of one readiness wait while the device answers busy (1000). */
CELDRA_API int32_t IRC13(void);
/* Most unanswered pings on a serial link (20). */
CELDRA_API int32_t IRC14(void);
/* Most unanswered pings on Bluetooth while the device is reachable (12). */
CELDRA_API int32_t IRC15(void);
/* Most unanswered pings on Bluetooth while it is not reachable (5). */
CELDRA_API int32_t IRC16(void);
/* Watched receipt folder, at most 259 characters (empty). */
CELDRA_API const char16_t* IRC17(void);
/* Answer folder of receipt processing, at most 259 characters (empty). */
CELDRA_API const char16_t* IRC18(void);
/* A third folder, unused by the library (empty). */
CELDRA_API const char16_t* IRC19(void);
/* Constant 1. */
CELDRA_API int32_t IRC20(void);
/* Constant 20. */
CELDRA_API int32_t IRC21(void);
/* Interface version: 34 in libceldra.so, 35 in libceldra32.so. */
CELDRA_API int32_t IRC22(void);
/* Largest sales/payments difference the receipt check evens out (99). */
CELDRA_API int32_t IRC23(void);
/* Decimals of prices and amounts (2). */
CELDRA_API int32_t IRC24(void);
/* Value multiplier, unused (100). */
CELDRA_API int32_t IRC25(void);
/* Decimals of quantities (3). */
CELDRA_API int32_t IRC26(void);
/* Quantity multiplier, unused (1000). */
CELDRA_API int32_t IRC27(void);
/* Decimals of the category field (2). */
CELDRA_API int32_t IRC28(void);
/* Category multiplier, unused (100). */
CELDRA_API int32_t IRC29(void);
/* Limits of receipt values, in whole units of their decimals: */
CELDRA_API int32_t IRC30(void); /* lowest percentage discount (0) */
CELDRA_API int32_t IRC31(void); /* highest percentage discount (9999) */
CELDRA_API int32_t IRC32(void); /* lowest value discount (0) */
CELDRA_API int32_t IRC33(void); /* highest value discount (999999) */
CELDRA_API int32_t IRC34(void); /* lowest percentage markup (0) */
CELDRA_API int32_t IRC35(void); /* highest percentage markup (9999) */
CELDRA_API int32_t IRC36(void); /* lowest value markup (0) */
CELDRA_API int32_t IRC37(void); /* highest value markup (9999999) */
CELDRA_API int32_t IRC38(void); /* lowest quantity (0) */
CELDRA_API int32_t IRC39(void); /* highest quantity (99999999) */
CELDRA_API int32_t IRC40(void); /* lowest price (0) */
CELDRA_API int32_t IRC41(void); /* highest price (99999999) */
CELDRA_API int32_t IRC42(void); /* lowest correction price (0) */
CELDRA_API int32_t IRC43(void); /* highest correction price (99999999) */
CELDRA_API int32_t IRC44(void); /* lowest payment (0) */
CELDRA_API int32_t IRC45(void); /* highest payment (99999999) */
CELDRA_API int32_t IRC46(void); /* lowest cash in or out (0) */
CELDRA_API int32_t IRC47(void); /* highest cash in or out (99999999) */

/* ---- Settings: setters ------------------------------------------------ */

CELDRA_API void IRC48(int32_t connectionType);
/* Simulation when non-zero: frames are built but not sent. */
CELDRA_API void IRC49(int32_t isSimulation);
CELDRA_API void IRC50(int32_t operatorNumber);
CELDRA_API int32_t IRC51(const char16_t* operatorPassword);
CELDRA_API int32_t IRC52(const char16_t* bluetoothDeviceName);
/* Takes a port name only whole: 0 for null (the name unchanged) and for a
   name longer than IRC5 holds (the name then emptied, so no earlier port is
   opened); 1 otherwise. */
CELDRA_API int32_t IRC53(const char* serialPort);
CELDRA_API void IRC54(int32_t serialSpeed);
CELDRA_API void IRC55(int32_t serialReadTimeoutPing);
CELDRA_API void IRC56(int32_t serialReadTimeoutBinary);
CELDRA_API void IRC57(int32_t serialReadTimeoutDefault);
CELDRA_API void IRC58(int32_t serialReadTimeoutAckPlus);
CELDRA_API void IRC59(int32_t serialWriteTimeout);
CELDRA_API void IRC60(int32_t pingInterval);
CELDRA_API void IRC61(int32_t pingMaxRetry);
CELDRA_API void IRC62(int32_t pingMaxRetryNoAnswerSerial);
CELDRA_API void IRC63(int32_t pingMaxRetryNoAnswerBluetoothActive);
CELDRA_API void IRC64(int32_t pingMaxRetryNoAnswerBluetoothInactive);
CELDRA_API int32_t IRC65(const char16_t* sourceFolder);
CELDRA_API int32_t IRC66(const char16_t* answerFolder);
CELDRA_API int32_t IRC67(const char16_t* testFolder);
CELDRA_API void IRC68(int32_t differenceThreshold);
CELDRA_API void IRC69(int32_t decimals);
CELDRA_API void IRC70(int32_t multiplier);
CELDRA_API void IRC71(int32_t quantityDecimals);
CELDRA_API void IRC72(int32_t quantityMultiplier);
CELDRA_API void IRC73(int32_t categoryPrecision);
CELDRA_API void IRC74(int32_t categoryMultiplier);
CELDRA_API void IRC75(int32_t value); /* lowest percentage discount */
CELDRA_API void IRC76(int32_t value); /* highest percentage discount */
CELDRA_API void IRC77(int32_t value); /* lowest value discount */
CELDRA_API void IRC78(int32_t value); /* highest value discount */
CELDRA_API void IRC79(int32_t value); /* lowest percentage markup */
CELDRA_API void IRC80(int32_t value); /* highest percentage markup */
CELDRA_API void IRC81(int32_t value); /* lowest value markup */
CELDRA_API void IRC82(int32_t value); /* highest value markup */
CELDRA_API void IRC83(int32_t value); /* lowest quantity */
CELDRA_API void IRC84(int32_t value); /* highest quantity */
CELDRA_API void IRC85(int32_t value); /* lowest price */
CELDRA_API void IRC86(int32_t value); /* highest price */
CELDRA_API void IRC87(int32_t value); /* lowest correction price */
CELDRA_API void IRC88(int32_t value); /* highest correction price */
CELDRA_API void IRC89(int32_t value); /* lowest payment */
CELDRA_API void IRC90(int32_t value); /* highest payment */
CELDRA_API void IRC91(int32_t value); /* lowest cash in or out */
CELDRA_API void IRC92(int32_t value); /* highest cash in or out */
/* Print type of fiscal receipts: 2 and 4 as given, anything else 0. */
CELDRA_API void IRC93(int32_t fiscalReceiptPrintType);
/* Print type of non-fiscal receipts: 1 as given, anything else 0. */
CELDRA_API void IRC94(int32_t nonFiscalReceiptPrintType);

/* ---- Device commands (IFD exports) ------------------------------------- */
/*
 * Every IFD export runs one device command and returns true when it
 * succeeded. Its last parameter receives a message (may be null):
 *   "Succes" on success;
 *   "Comanda nu a putut fi executata! Alta operatiune rula in paralel" when
 *     another device operation (another export, a receipt, a tax export) is
 *     running: nothing is sent, the call does not wait;
 *   the reason given by the device or the link when the readiness wait or
 *     the command failed;
 *   "Exceptie la executia functiei: " + the export's name + "\r\n" + the
 *     text of an error met on the way (an answer that is no number, the
 *     device object that could not be made at the first call, ...), or
 *   "Exceptie necunoscuta la executia functiei: " + the export's name.
 * Before the command, every export pings the device until it answers ready.
 * The first export called (or the first receipt) makes the link with the
 * connection settings in force at that moment; they stay for the process.
 * The message, and every text or block handed out, stays owned by the
 * library and valid until the next device command (an exception text: until
 * the same export meets its next exception).
 *
 * Enumeration arguments (uint32_t) hold the characters the command writes,
 * 16 bits each, the first in the lowest bits ('A' is 0x41); 0 means absent.
 * Optional number arguments are pointers: null leaves the field out.
 * 16-bit texts: null leaves the field out, an empty text writes an empty
 * (or blank-filled) field. Only the low byte of each character is sent, and
 * the data of one command are at most 220 characters.
 */

/* ---- Identity and status reads, daily registers ------------------------
   The record (or text, or number) is written only on success, in reply
   order; a reply field that is no number ends the call with the exception
   text after the fields before it were written. A null output pointer
   ends the call with the exception text. */
/* The 38 status flags. */
CELDRA_API bool IFD51(StatusRes* status, const char** message) CELDRA_NOTHROW;
/* The firmware version text. */
CELDRA_API bool IFD72(const char** version, const char** message) CELDRA_NOTHROW;
/* The serial number text. */
CELDRA_API bool IFD25(const char** serialNumber, const char** message) CELDRA_NOTHROW;
/* Fiscal code, fiscal-memory number, registration type. */
CELDRA_API bool IFD40(VATNumRes* result, const char** message) CELDRA_NOTHROW;
/* The six VAT rates. */
CELDRA_API bool IFD22(VATratesRes* result, const char** message) CELDRA_NOTHROW;
/* A header line ('1' is the first). */
CELDRA_API bool IFD39(uint32_t line, HeaderRes* result, const char** message) CELDRA_NOTHROW;
/* A department. */
CELDRA_API bool IFD97(double department, DepartmentRes* result, const char** message) CELDRA_NOTHROW;
/* An operator's name and password. */
CELDRA_API bool IFD82(double operatorNumber, OperatorNamePasswordRes* result, const char** message) CELDRA_NOTHROW;
/* The last receipt number and the count of all receipts. */
CELDRA_API bool IFD81(LastAndTotalReceiptNumRes* result, const char** message) CELDRA_NOTHROW;
/* The state of the open receipt. */
CELDRA_API bool IFD83(CurrentReceiptInfoRes* result, const char** message) CELDRA_NOTHROW;
/* The last daily report. */
CELDRA_API bool IFD84(LastDailyReportInfoRes* result, const char** message) CELDRA_NOTHROW;
/* The first daily (Z) report of a date "ddmmyy" (0 when none). */
CELDRA_API bool IFD21(const char16_t* date, int32_t* zNumber, const char** message) CELDRA_NOTHROW;
/* The last daily (Z) report of a date "ddmmyy" (0 when none). */
CELDRA_API bool IFD68(const char16_t* date, int32_t* zNumber, const char** message) CELDRA_NOTHROW;
/* Available amounts; amount1 is the cash in the register. */
CELDRA_API bool IFD1(DailyAvailableAmountsRes* result, const char** message) CELDRA_NOTHROW;
/* General registers of the day. */
CELDRA_API bool IFD70(GeneralDailyRegistersRes* result, const char** message) CELDRA_NOTHROW;
/* Amounts received on account. */
CELDRA_API bool IFD69(DailyRARes* result, const char** message) CELDRA_NOTHROW;
/* Amounts paid out. */
CELDRA_API bool IFD76(DailyPORes* result, const char** message) CELDRA_NOTHROW;
/* Received sales amounts. */
CELDRA_API bool IFD23(DailyReceivedSalesAmountsRes* result, const char** message) CELDRA_NOTHROW;
/* Daily counters. */
CELDRA_API bool IFD37(DailyCountersRes* result, const char** message) CELDRA_NOTHROW;
/* Currency amounts. */
CELDRA_API bool IFD45(DailyCurrencyRes* result, const char** message) CELDRA_NOTHROW;
/* General registers of one operator. */
CELDRA_API bool IFD63(double operatorNumber, DailyGeneralRegistersByOperatorRes* result,
                      const char** message) CELDRA_NOTHROW;
/* Amounts one operator received on account. */
CELDRA_API bool IFD38(double operatorNumber, DailyRAbyOperatorRes* result, const char** message) CELDRA_NOTHROW;
/* Amounts one operator paid out. */
CELDRA_API bool IFD26(double operatorNumber, DailyPObyOperatorRes* result, const char** message) CELDRA_NOTHROW;
/* Received sales amounts of one operator. */
CELDRA_API bool IFD44(double operatorNumber, DailyReceivedSalesAmountsByOperatorRes* result,
                      const char** message) CELDRA_NOTHROW;
/* Counters of one operator. */
CELDRA_API bool IFD19(double operatorNumber, DailyCountersByOperatorRes* result, const char** message) CELDRA_NOTHROW;
/* Change returned by one operator. */
CELDRA_API bool IFD74(double operatorNumber, DailyReturnedChangeAmountsByOperatorRes* result,
                      const char** message) CELDRA_NOTHROW;
/* Currency amounts of one operator (number given as text). */
CELDRA_API bool IFD6(const char16_t* operatorNumber, CurrencyAmountsByOperatorRes* result,
                     const char** message) CELDRA_NOTHROW;
/* Amounts by tax group. */
CELDRA_API bool IFD41(DailyAmountsByVATRes* result, const char** message) CELDRA_NOTHROW;

/* ---- Non-fiscal receipt and printer commands ---------------------------- */
/* Opens a non-fiscal receipt. */
CELDRA_API bool IFD66(double operatorNumber, const char16_t* password, uint32_t printType,
                      const char** message) CELDRA_NOTHROW;
/* Closes the non-fiscal receipt. */
CELDRA_API bool IFD30(const char** message) CELDRA_NOTHROW;
/* Prints one free text line (64 characters, longer whole). */
CELDRA_API bool IFD50(const char16_t* text, const char** message) CELDRA_NOTHROW;
/* Prints a barcode. */
CELDRA_API bool IFD35(uint32_t codeType, double length, const char16_t* data, const char** message) CELDRA_NOTHROW;
/* Puts cash in (positive amount) or takes it out (negative). */
CELDRA_API bool IFD16(double operatorNumber, const char16_t* password, double amount, const char16_t* text,
                      const char** message) CELDRA_NOTHROW;
/* Opens the cash drawer. */
CELDRA_API bool IFD8(const char** message) CELDRA_NOTHROW;
/* Feeds paper. */
CELDRA_API bool IFD32(const char** message) CELDRA_NOTHROW;
/* Prints a duplicate of the last receipt. */
CELDRA_API bool IFD59(const char** message) CELDRA_NOTHROW;


/* ---- The link ------------------------------------------------------------ */

/* Closes the link after the readiness wait; the next command reopens it. */
CELDRA_API bool IFD80(const char** message) CELDRA_NOTHROW;
/* One more ping after the readiness wait: true when it answers ready. */
CELDRA_API bool IFD85(const char** message) CELDRA_NOTHROW;

/* ---- Fiscal receipt ---------------------------------------------------- */
/*
 * The device keeps the receipt's state and refuses a command that does not
 * fit it. Prices and amounts are written with IRC24 decimals, quantities
 * with IRC26, categories with IRC28. Names are filled with blanks to 36
 * characters (longer names are sent whole). A department is sent as one
 * character of code department + 128 (truncated toward zero); NaN, a value
 * outside the int range or one giving the character 0 is refused before
 * anything is sent, with "Departament invalid.". Free text 1 goes after '!'
 * in 12 characters, free text 2 after ';' in 108.
 */

/* Opens a fiscal receipt: print type '0', '2' (postponed printing) or '4'. */
CELDRA_API bool IFD52(double operatorNumber, const char16_t* password, uint32_t printType,
                      const char** message) CELDRA_NOTHROW;
/* Opens a customer receipt (print type '1'); the seven buyer texts are sent
   in 15, 30, 20, 20, 20, 20 and 30 characters (the first: fiscal code). */
CELDRA_API bool IFD18(double operatorNumber, const char16_t* password, uint32_t printType, const char16_t* text1,
                      const char16_t* text2, const char16_t* text3, const char16_t* text4, const char16_t* text5,
                      const char16_t* text6, const char16_t* text7, const char** message) CELDRA_NOTHROW;
/* Sale (command '1') with a VAT class. */
CELDRA_API bool IFD20(const char16_t* name, uint32_t vatClass, double price, const double* quantity,
                      const double* discountPercentage, const double* discountValue, const double* atValue,
                      const double* category, const char16_t* text1, const char16_t* text2,
                      const char** message) CELDRA_NOTHROW;
/* Correction of a sale (command '<'); the VAT class field is always sent. */
CELDRA_API bool IFD3(const char16_t* name, uint32_t vatClass, double price, const double* quantity,
                     const double* discountPercentage, const double* discountValue, const double* atValue,
                     const double* category, const char16_t* text1, const char16_t* text2,
                     const char** message) CELDRA_NOTHROW;
/* Sale and correction with a VAT class and a department. */
CELDRA_API bool IFD54(const char16_t* name, uint32_t vatClass, double price, const double* quantity,
                      const double* discountPercentage, const double* discountValue, const double* atValue,
                      const double* category, const double* department, const char16_t* text1,
                      const char16_t* text2, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD27(const char16_t* name, uint32_t vatClass, double price, const double* quantity,
                      const double* discountPercentage, const double* discountValue, const double* atValue,
                      const double* category, const double* department, const char16_t* text1,
                      const char16_t* text2, const char** message) CELDRA_NOTHROW;
/* Sale and correction without VAT class (a blank is sent in its place). */
CELDRA_API bool IFD15(const char16_t* name, double price, const double* quantity, const double* discountPercentage,
                      const double* discountValue, const double* atValue, const double* category,
                      const double* department, const char16_t* text1, const char16_t* text2,
                      const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD64(const char16_t* name, double price, const double* quantity, const double* discountPercentage,
                      const double* discountValue, const double* atValue, const double* category,
                      const double* department, const char16_t* text1, const char16_t* text2,
                      const char** message) CELDRA_NOTHROW;
/* Command '=': the quantity is a text, sent after '*' in 10 characters. */
CELDRA_API bool IFD24(const char16_t* name, uint32_t vatClass, double price, const char16_t* quantity,
                      const double* discountPercentage, const double* discountValue, const double* atValue,
                      const double* category, const char16_t* text1, const char16_t* text2,
                      const char** message) CELDRA_NOTHROW;
/* Command '4': a sale on a department (always given); IFD34 may add a VAT
   class (null: none). */
CELDRA_API bool IFD73(const char16_t* name, double department, double price, const double* quantity,
                      const double* discountPercentage, const double* discountValue, const double* category,
                      const double* atValue, const char16_t* text1, const char16_t* text2,
                      const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD34(const char16_t* name, double department, double price, const double* quantity,
                      const uint32_t* vatClass, const double* discountPercentage, const double* discountValue,
                      const double* category, const double* atValue, const char16_t* text1, const char16_t* text2,
                      const char** message) CELDRA_NOTHROW;
/* Command '2': a line given by a sign and a number (at least 5 digits). */
CELDRA_API bool IFD12(uint32_t sign, double number, const double* quantity, const double* discountPercentage,
                      const double* discountValue, const double* atValue, const char** message) CELDRA_NOTHROW;
/* Subtotals: on success *amount receives the amount the device answers
   (amount may be null); on failure it is left as it was. A reply that is no
   number gives an exception message. IFD67 may add a discount or markup,
   IFD31 a VAT class (null: none); IFD7 is command '>'. */
CELDRA_API bool IFD67(uint32_t printing, uint32_t display, const double* discountValue,
                      const double* discountPercentage, double* amount, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD31(uint32_t printing, uint32_t display, const double* discountValue, const uint32_t* vatClass,
                      double* amount, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD7(uint32_t type, uint32_t display, const double* discountValue, const double* discountPercentage,
                     double* amount, const char** message) CELDRA_NOTHROW;
/* Payments: IFD13 of the whole rest, IFD47 of an amount. Payment type: one
   digit '0' to '9' (0: not sent). */
CELDRA_API bool IFD13(uint32_t paymentType, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD47(uint32_t paymentType, double amount, const char** message) CELDRA_NOTHROW;
/* Closes the receipt; pays the rest in cash and closes it; cancels it. */
CELDRA_API bool IFD33(const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD75(const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD14(const char** message) CELDRA_NOTHROW;

/* ---- Printed reports ---------------------------------------------------- */
/*
 * Zeroing codes: 'X' (88) report without zeroing, 'Z' (90) with zeroing.
 * Z numbers are sent with at least four digits (7 gives 0007; wider numbers
 * whole). Dates are six-character texts day, month, two-digit year
 * ("ddmmyy"), sent as given in a six-character field; a null date is left
 * out with the ';' that would follow it.
 */
/* Daily financial report: 'X' or 'Z'. */
CELDRA_API bool IFD65(uint32_t zeroing, const char** message) CELDRA_NOTHROW;
/* Department report: 'X' or 'Z'. */
CELDRA_API bool IFD36(uint32_t zeroing, const char** message) CELDRA_NOTHROW;
/* The report of command 0x7F: 'X' or 'Z'. */
CELDRA_API bool IFD79(uint32_t zeroing, const char** message) CELDRA_NOTHROW;
/* Special-events report of the fiscal memory. */
CELDRA_API bool IFD5(const char** message) CELDRA_NOTHROW;
/* Diagnostics printout. */
CELDRA_API bool IFD57(const char** message) CELDRA_NOTHROW;
/* Fiscal-memory reports by Z numbers: detailed, brief, and the same two
   with payments. */
CELDRA_API bool IFD86(double firstZ, double lastZ, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD88(double firstZ, double lastZ, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD90(double firstZ, double lastZ, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD92(double firstZ, double lastZ, const char** message) CELDRA_NOTHROW;
/* Fiscal-memory reports by dates: detailed, brief, and the same two with
   payments. */
CELDRA_API bool IFD87(const char16_t* startDate, const char16_t* endDate, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD89(const char16_t* startDate, const char16_t* endDate, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD91(const char16_t* startDate, const char16_t* endDate, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD93(const char16_t* startDate, const char16_t* endDate, const char** message) CELDRA_NOTHROW;

/* ---- Binary readouts ------------------------------------------------------ */
/*
 * Each reads one block of bytes into *data and *length: the journal or
 * report text (the device's messages joined by CR LF), or the verified DER
 * structure of a signed file (0x30 0x82, two length bytes, the content). The
 * block stays owned by the library and valid until the next device command
 * of the process (from any export, receipt or export thread): copy it at
 * once. On failure, and for an empty answer, *data is null and *length 0.
 * Null data or length pointers are allowed.
 * Document numbers are sent with at least six digits (45 gives 000045).
 */
/* The tax authority's signed file of one Z report. */
CELDRA_API bool IFD11(double z, const unsigned char** data, uint32_t* length, const char** message) CELDRA_NOTHROW;
/* The signed summary file of the Z reports first to last. */
CELDRA_API bool IFD10(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                      const char** message) CELDRA_NOTHROW;
/* The electronic journal of the Z reports first to last, of documents first
   to last, of a date range, or whole. */
CELDRA_API bool IFD9(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                     const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD4(double firstDocument, double lastDocument, const unsigned char** data, uint32_t* length,
                     const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD61(const char16_t* startDate, const char16_t* endDate, const unsigned char** data,
                      uint32_t* length, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD46(const unsigned char** data, uint32_t* length, const char** message) CELDRA_NOTHROW;
/*
 * Journal selections by Z numbers, dates (sent unpadded) or document
 * numbers. storage "j0" (0x0030006A) reads the selection as a block; any
 * other code, such as "j1" (0x0031006A), prints it and leaves *data and
 * *length as they were. flagsReceipts and flagsReports are each sent as one
 * character: 0x40 plus the device's selection bits.
 */
CELDRA_API bool IFD94(uint32_t storage, unsigned char flagsReceipts, unsigned char flagsReports, double firstZ,
                      double lastZ, const unsigned char** data, uint32_t* length, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD95(uint32_t storage, unsigned char flagsReceipts, unsigned char flagsReports,
                      const char16_t* startDate, const char16_t* endDate, const unsigned char** data,
                      uint32_t* length, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD96(uint32_t storage, unsigned char flagsReceipts, unsigned char flagsReports,
                      double firstDocument, double lastDocument, const unsigned char** data, uint32_t* length,
                      const char** message) CELDRA_NOTHROW;
/* Fiscal-memory reports as text: detailed and brief by Z numbers, detailed
   and brief by dates. */
CELDRA_API bool IFD17(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                      const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD42(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                      const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD78(const char16_t* startDate, const char16_t* endDate, const unsigned char** data,
                      uint32_t* length, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD77(const char16_t* startDate, const char16_t* endDate, const unsigned char** data,
                      uint32_t* length, const char** message) CELDRA_NOTHROW;
/* The content of the fiscal memory. */
CELDRA_API bool IFD49(const unsigned char** data, uint32_t* length, const char** message) CELDRA_NOTHROW;

/* ---- Device programming --------------------------------------------------- */
/* Device parameters: the number (at least four digits), the options (0
   leaves one out together with its ';'). */
CELDRA_API bool IFD2(double number, uint32_t printLogo, uint32_t autoOpenDrawer, uint32_t autoCut,
                     uint32_t externalDisplay, uint32_t enableCurrency, uint32_t usbHost,
                     const char** message) CELDRA_NOTHROW;
/* A header line ('1' the first) or footer line, text filled to 64. */
CELDRA_API bool IFD29(uint32_t line, const char16_t* text, const char** message) CELDRA_NOTHROW;
CELDRA_API bool IFD58(uint32_t line, const char16_t* text, const char** message) CELDRA_NOTHROW;
/* Command 'H' with the text as given. */
CELDRA_API bool IFD53(const char16_t* text, const char** message) CELDRA_NOTHROW;
/* A payment's name (filled to 10) and, when rate is not null, its rate. */
CELDRA_API bool IFD56(uint32_t payment, const char16_t* name, double* rate, const char** message) CELDRA_NOTHROW;
/* The VAT rates of groups A to D in percent, with the password (filled to 6;
   null sends none). */
CELDRA_API bool IFD60(const char16_t* password, double rateA, double rateB, double rateC, double rateD,
                      const char** message) CELDRA_NOTHROW;
/* A department: number, name (filled to 20), VAT class ('A' the first
   group), and the optional price, price kind, category and trailing text
   (null leaves each out). */
CELDRA_API bool IFD62(double department, const char16_t* name, uint32_t vatClass, double* price,
                      uint32_t* priceKind, double* category, const char16_t* trailingText,
                      const char** message) CELDRA_NOTHROW;

/* ---- Receipt processing (IRP1 to IRP12) --------------------------------------
   The host callback receives an event code (0 folder monitoring started,
   1 ended, 2 failed, 3 file processed, 4 file processed but not deleted,
   5 file failed, 6 export started, 7 export file written, 8 export error,
   9 export stopped on request, 10 export finished) and a UTF-16 text valid
   only during the call. It is called from the library's own threads, and
   only when the first receipt-processing call of the process was IRP1 with
   a callback. The callback must not call IRP2 to IRP8: IRP3 and IRP8 wait
   for the very thread the callback runs on, so such a call never returns.
   Out texts of IRP4 to IRP7 stay valid until the next call of IRP4, IRP5,
   IRP6 or IRP7; IRP2's until the next IRP2. IRP2 to IRP8 are serialised: a
   second caller waits. */
typedef void (*ProcessingCallback)(int32_t event, const char16_t* text);

/* Registers the callback if no receipt-processing call came before; always
   true. */
CELDRA_API bool IRP1(ProcessingCallback callback) CELDRA_NOTHROW;
/* Starts watching the receipt folder (the folder set before the first
   receipt-processing call): the files already there first, in name order,
   then every file written into or moved into it, each printed once as a
   receipt file and deleted when printed. On failure message gets the
   reason. The other three parameters are never written. */
CELDRA_API bool IRP2(const char16_t** message, const char** unused1, const char** unused2,
                     const char** unused3) CELDRA_NOTHROW;
/* Stops watching the folder and waits for the watcher; always true. */
CELDRA_API bool IRP3(void) CELDRA_NOTHROW;
/* Prints the receipt file at path: "nf_" names a non-fiscal receipt,
   "display_" is refused; the report file goes into the report folder. On
   failure error (UTF-8), lastCommand and lastCommandHex describe it;
   information holds notes and the amounts' summary ("SIMULARE:" first in
   simulation mode). The four texts are always set. */
CELDRA_API bool IRP4(const char16_t* path, const char** error, const char** lastCommand,
                     const char** lastCommandHex, const char** information) CELDRA_NOTHROW;
/* As IRP4 for a fiscal receipt held in a zero-terminated text; no report
   file. */
CELDRA_API bool IRP5(const char* receiptText, const char** error, const char** lastCommand,
                     const char** lastCommandHex, const char** information) CELDRA_NOTHROW;
/* Starts the tax-authority export of a date range or a Z range into folder;
   true when its thread started (the outcome arrives through the callback),
   else message says why. message2 is always empty. */
CELDRA_API bool IRP6(const char16_t* folder, const char16_t* startDate, const char16_t* endDate,
                     const char16_t** message, const char16_t** message2) CELDRA_NOTHROW;
CELDRA_API bool IRP7(const char16_t* folder, int32_t firstZ, int32_t lastZ, const char16_t** message,
                     const char16_t** message2) CELDRA_NOTHROW;
/* Asks a running export to stop and waits for it. */
CELDRA_API void IRP8(void) CELDRA_NOTHROW;

/* How far the receipt of the last IRP4 or IRP5 call of the process got on
   the device (the folder monitor's receipts are not counted), for a caller
   that must tell a receipt that was not issued from one whose outcome is in
   doubt:
     IRP_STAGE_NOTHING         no command of the receipt was sent (refused,
                               busy, simulation, failed before its open; the
                               clean-up of a receipt found open before it
                               does not count);
     IRP_STAGE_OPEN            its open command was sent (no line after it);
     IRP_STAGE_SALE            a line of the receipt was sent after its open;
     IRP_STAGE_CLOSE_SENT      its close was sent and no answer came back
                               (the receipt may be closed: it is not
                               cancelled after that);
     IRP_STAGE_CLOSE_ANSWERED  the device answered its close: accepted (the
                               receipt is printed) or refused (left open).
   A document that opens no receipt (reports, cash in or out, drawer, free
   text outside a receipt) acts command by command: each counts as a close,
   so its stage is IRP_STAGE_CLOSE_SENT or IRP_STAGE_CLOSE_ANSWERED as soon
   as one of them was sent; but its first command, refused by the device
   with an error code, did nothing: it counts as an open refused
   (IRP_STAGE_OPEN, and IRP11 tells IRP_VERDICT_OPEN_REFUSED, or
   IRP_VERDICT_HELD_FOR_STATE for the device's state). A later command of
   it refused with an error code, the ones before it carried out and
   answered: the document is issued as it stands (IRP4/IRP5 return true,
   IRP_STAGE_CLOSE_ANSWERED), nothing after the refused command is sent,
   and the refusal is told in the information text.
   The receipt's own cancel, sent once the device showed the receipt open
   at its place as sent after a command of it failed (a close the device
   refused included), or showed it other than all it sent right before its
   close (IRP11):
     IRP_CANCEL_NONE           none was sent;
     IRP_CANCEL_UNCONFIRMED    one was sent, but it was not answered, or was
                               refused, or no fresh status read after it
                               showed the device without an open receipt;
     IRP_CANCEL_CONFIRMED      the device accepted it and a status read right
                               after it shows no fiscal receipt open; nothing
                               that acts at once had been sent before it:
                               the receipt was not issued.
   How many of the receipt's sales (sale and correction lines, each with
   the discount or markup folded into it) were sent, the last one perhaps
   without an answer: at most that many can be on the receipt. A sale the
   device refused (its error acknowledgement, a NACK or RETRY) or that never
   went out (the link could not be opened) is not counted.
   Why a receipt that failed did (IRP_FAILURE_NONE for one printed):
     IRP_FAILURE_CONTENT       its text was refused before any command of it
                               was sent: no line at all, a line that cannot
                               be decoded or is not accepted where it stands,
                               amounts that cannot work, a VAT percentage of
                               no group, a command longer than a frame;
     IRP_FAILURE_DEVICE_CODE   the device refused a command of it with an
                               error code (its error acknowledgement, STE1
                               and STE2 not both '0');
     IRP_FAILURE_DEVICE        anything else: the device busy, not ready or
                               with a fatal status flag before anything was
                               sent, a read the receipt needed that failed,
                               or a command without a usable answer (a
                               time-out, a garbled answer, NACK or RETRY, the
                               link down).
   Writes the four values (a null pointer is skipped) and returns true;
   false, writing nothing, only when the receipt processor could not be
   made. Runs under the same lock as IRP2 to IRP8, so it waits for a receipt
   being printed and then tells of that one. */
enum {
  IRP_STAGE_NOTHING = 0,
  IRP_STAGE_OPEN = 1,
  IRP_STAGE_SALE = 2,
  IRP_STAGE_CLOSE_SENT = 3,
  IRP_STAGE_CLOSE_ANSWERED = 4
};
enum { IRP_CANCEL_NONE = 0, IRP_CANCEL_UNCONFIRMED = 1, IRP_CANCEL_CONFIRMED = 2 };
enum { IRP_FAILURE_NONE = 0, IRP_FAILURE_CONTENT = 1, IRP_FAILURE_DEVICE_CODE = 2, IRP_FAILURE_DEVICE = 3 };
CELDRA_API bool IRP9(int32_t* stage, int32_t* ownCancel, int32_t* salesSent, int32_t* failure) CELDRA_NOTHROW;

/* Where the receipt of the last IRP4 or IRP5 call of the process stands
   among the device's documents: its last receipt number and document
   counter, read right after the receipt's open command was answered, with
   a status read right after them showing a receipt open (while the
   receipt's own is open no other can close). The receipt opened takes the
   receipt number and the document after them. True, writing both (a null
   pointer is skipped), when that read was made; false, writing nothing,
   when the receipt's open was not answered (refused, failed before it, a
   document that opens no receipt, simulation) or the receipt processor
   could not be made. Runs under the same lock as IRP9. */
CELDRA_API bool IRP10(int32_t* lastReceipt, int32_t* documents) CELDRA_NOTHROW;

/* What the receipt of the last IRP4 or IRP5 call of the process met on the
   device when one of its commands failed after nothing of it, or the reads
   right before its close showed other than all it sent. The library reads
   the device then (its status, its counters against the receipt's place,
   the receipt open) and acts on what it shows, never on what it sent:
     IRP_VERDICT_NONE                 printed, or nothing read (refused
                                      before its open, a document that opens
                                      no receipt once its first command
                                      acted);
     IRP_VERDICT_UNKNOWN              the device did not tell (a read that
                                      failed, an open or a close whose answer
                                      was lost); nothing more was sent;
     IRP_VERDICT_FAILED_FOR_CONTENT   refused for the receipt's own content
                                      with its receipt open as sent: the
                                      receipt cancelled (IRP9 tells whether
                                      the cancel was confirmed);
     IRP_VERDICT_HELD_FOR_STATE       refused, or not sent, for the device's
                                      state (paper, a daily report needed, a
                                      fatal status flag): its receipt, open as
                                      sent, cancelled; the receipt waits for
                                      the state to be fixed;
     IRP_VERDICT_NOT_ISSUED           a command without an answer, its
                                      receipt open as sent: cancelled;
     IRP_VERDICT_OWN_CHECK_REFUSED    the reads before the close showed its
                                      receipt at its place holding nothing it
                                      did not send, but not all it sent as the
                                      device tells it (the device reckons or
                                      tells its figures otherwise): never
                                      closed so, cancelled; figures tells both;
     IRP_VERDICT_OPEN_REFUSED         its open (or a document's first
                                      command) refused for its content, no
                                      receipt open: nothing issued;
     IRP_VERDICT_CASHIER_RECEIPT_OPEN a receipt open that the receipt's open
                                      never made (its open refused): the
                                      cashier's, left alone;
     IRP_VERDICT_GONE_AT_TILL         its receipt, open since its open was
                                      answered, is gone with no receipt closed
                                      since its place: voided at the till; a
                                      receipt open now is the cashier's;
     IRP_VERDICT_CLOSED_SINCE_PLACE   its receipt is gone and a receipt was
                                      closed since its place (its own closed
                                      at the till, or another): for the
                                      journal to tell;
     IRP_VERDICT_SOLD_ON_AT_TILL      its receipt holds sales it did not send,
                                      or more in a VAT group than what it sent
                                      can have put there: left alone.
   No payment and no close goes out after a read that shows no receipt
   open, and a receipt the library cancels is only ever one open at the
   receipt's place holding nothing it did not send.
   closedAtPlace: 1 when its close was accepted right after the reads before
   it showed the receipt open, holding all it sent, with the counters still
   at its place: the receipt closed took the receipt number and document
   after those IRP10 tells; else 0.
   figures: with IRP_VERDICT_OWN_CHECK_REFUSED, the device's count of
   sales and its amount (VAT groups A to E) as it told them right before
   the close, and the receipt's as the library sent them; otherwise the
   counts are -1 and the amounts 0.
   Writes the three values (a null pointer is skipped) and returns true;
   false, writing nothing, only when the receipt processor could not be
   made. Runs under the same lock as IRP9. */
typedef struct ReceiptCheckFiguresRes {
  int32_t deviceSales; /* -1: not told */
  double deviceAmount;
  int32_t receiptSales; /* -1: not told */
  double receiptAmount;
} ReceiptCheckFiguresRes;
enum {
  IRP_VERDICT_NONE = 0,
  IRP_VERDICT_UNKNOWN = 1,
  IRP_VERDICT_FAILED_FOR_CONTENT = 2,
  IRP_VERDICT_HELD_FOR_STATE = 3,
  IRP_VERDICT_NOT_ISSUED = 4,
  IRP_VERDICT_OWN_CHECK_REFUSED = 5,
  IRP_VERDICT_OPEN_REFUSED = 6,
  IRP_VERDICT_CASHIER_RECEIPT_OPEN = 7,
  IRP_VERDICT_GONE_AT_TILL = 8,
  IRP_VERDICT_CLOSED_SINCE_PLACE = 9,
  IRP_VERDICT_SOLD_ON_AT_TILL = 10
};
CELDRA_API bool IRP11(int32_t* verdict, int32_t* closedAtPlace, ReceiptCheckFiguresRes* figures) CELDRA_NOTHROW;

/* A receipt that the receipt of the last IRP4 or IRP5 call of the process
   found open on the device before its own commands (left open at the till
   or by an earlier run: never its own), and what its clean-up did with it,
   the device answering that command, or, its answer lost, a status read
   right after it showing no receipt open:
     IRP_LEFT_OPEN_NONE         none found, or its clean-up refused;
     IRP_LEFT_OPEN_CANCELLED    a fiscal receipt, cancelled (its payment had
                                not started); or, its cancel or close with
                                cash left without an answer and a read
                                right after it showing the same receipt
                                still open, cancelled by the cancel that
                                followed, answered;
     IRP_LEFT_OPEN_CASH_CLOSED  a fiscal receipt, closed with cash (its
                                payment had started): printed;
     IRP_LEFT_OPEN_NON_FISCAL_CLOSED
                                a non-fiscal receipt, closed: printed as it
                                stood;
   its clean-up sent and not answered, and the status read right after it
   failed or showed a receipt open (the same one, or one opened since), so
   the device may or may not have carried it out (a fiscal receipt open then
   is cancelled only when read the same as before the clean-up; any other
   one is left alone, and IRP11 tells IRP_VERDICT_CASHIER_RECEIPT_OPEN):
     IRP_LEFT_OPEN_CANCEL_UNANSWERED
                                a fiscal receipt's cancel;
     IRP_LEFT_OPEN_CASH_CLOSE_UNANSWERED
                                a fiscal receipt's close with cash;
     IRP_LEFT_OPEN_NON_FISCAL_CLOSE_UNANSWERED
                                a non-fiscal receipt's close.
   A caller takes any other value as IRP_LEFT_OPEN_NONE: later libraries
   may tell more kinds, libraries before IRP_LEFT_OPEN_NON_FISCAL_CLOSED
   closed no non-fiscal receipt, and libraries before
   IRP_LEFT_OPEN_CANCEL_UNANSWERED told no clean-up left unanswered.
   sales: a fiscal receipt's count of sales as the device told it right
   before (-1: not told); amount: its amount (VAT groups A to E), rounded to
   the decimals set; with IRP_LEFT_OPEN_NONE and for a non-fiscal receipt -1
   and 0.
   Writes the three values (a null pointer is skipped) and returns true;
   false, writing nothing, only when the receipt processor could not be
   made. Runs under the same lock as IRP9. */
enum {
  IRP_LEFT_OPEN_NONE = 0,
  IRP_LEFT_OPEN_CANCELLED = 1,
  IRP_LEFT_OPEN_CASH_CLOSED = 2,
  IRP_LEFT_OPEN_NON_FISCAL_CLOSED = 3,
  IRP_LEFT_OPEN_CANCEL_UNANSWERED = 4,
  IRP_LEFT_OPEN_CASH_CLOSE_UNANSWERED = 5,
  IRP_LEFT_OPEN_NON_FISCAL_CLOSE_UNANSWERED = 6
};
CELDRA_API bool IRP12(int32_t* leftOpen, int32_t* sales, double* amount) CELDRA_NOTHROW;

#ifdef __cplusplus
}
#endif

#endif /* CELDRA_H */
