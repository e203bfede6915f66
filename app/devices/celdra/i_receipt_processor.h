#pragma once
// The driver library's receipt-processing exports that the program calls
// (IRP1, IRP5, IRP9, IRP10, IRP11 and IRP12), bound by name on first use like the
// device commands.
#include <cstdint>

namespace IReceiptProcessor {

// Event code passed to the host callback.
enum EProcessingEvent : std::int32_t {};
// The host callback: an event code and a UTF-16 text valid for the call.
using TProcessingCallback = void (*)(EProcessingEvent, const char16_t*);

using TIRP1 = bool (*)(TProcessingCallback);
using TIRP5 = bool (*)(const char*, const char**, const char**, const char**, const char**);
using TIRP9 = bool (*)(std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*);
using TIRP10 = bool (*)(std::int32_t*, std::int32_t*);
// The figures of a receipt the library's own check refused before its
// close (the library's ReceiptCheckFiguresRes): the register's count of
// sales and amount as it told them, the receipt's as sent; counts -1 where
// not told.
struct TReceiptCheckFigures {
  std::int32_t deviceSales = -1;
  double deviceAmount = 0;
  std::int32_t receiptSales = -1;
  double receiptAmount = 0;
};
using TIRP11 = bool (*)(std::int32_t*, std::int32_t*, TReceiptCheckFigures*);
using TIRP12 = bool (*)(std::int32_t*, std::int32_t*, double*);

// IRP9's stages, cancel outcomes and failures.
enum : std::int32_t {
  kStageNothing = 0,
  kStageOpen = 1,
  kStageSale = 2,
  kStageCloseSent = 3,
  kStageCloseAnswered = 4,
};
enum : std::int32_t { kCancelNone = 0, kCancelUnconfirmed = 1, kCancelConfirmed = 2 };
enum : std::int32_t {
  kFailureNone = 0,
  kFailureContent = 1,     // the text refused before anything was sent
  kFailureDeviceCode = 2,  // a command refused by the device with an error code
  kFailureDevice = 3,      // the device's state or its link
};

// What IRP11 tells the last receipt met on the register after a failure,
// or at the reads right before its close.
enum : std::int32_t {
  kVerdictNone = 0,
  kVerdictUnknown = 1,
  kVerdictFailedForContent = 2,
  kVerdictHeldForState = 3,
  kVerdictNotIssued = 4,
  kVerdictOwnCheckRefused = 5,
  kVerdictOpenRefused = 6,
  kVerdictCashierReceiptOpen = 7,
  kVerdictGoneAtTill = 8,
  kVerdictClosedSincePlace = 9,
  kVerdictSoldOnAtTill = 10,
};

// What IRP12 tells of a receipt found open before the last receipt's own
// commands, its clean-up answered (or unanswered with none open right
// after it): a fiscal one cancelled or closed with cash, a non-fiscal one
// closed (a library before it closed none); or that clean-up sent with no
// answer and not known done (a library before it told none of these). Any
// other value tells nothing.
enum : std::int32_t {
  kLeftOpenNone = 0,
  kLeftOpenCancelled = 1,
  kLeftOpenCashClosed = 2,
  kLeftOpenNonFiscalClosed = 3,
  kLeftOpenCancelUnanswered = 4,
  kLeftOpenCashCloseUnanswered = 5,
  kLeftOpenNonFiscalCloseUnanswered = 6
};

// Creates the library's receipt processor with that callback (the program
// passes null); always true.
bool IRP1(TProcessingCallback callback);
// Prints one receipt held in a Windows-1250 text. The four out texts are
// library-owned until the next IRP5; the error text is UTF-8.
bool IRP5(const char* receiptText, const char** error, const char** lastCommand,
          const char** lastCommandHex, const char** information);
// How far the receipt of the last IRP5 got on the device (a stage above),
// whether the library's own cancel of it was confirmed (a cancel outcome
// above), how many of its sales (sale and correction lines) were sent and
// why it failed (a failure above). False, writing nothing, when the library
// could not tell.
bool IRP9(std::int32_t* stage, std::int32_t* ownCancel, std::int32_t* salesSent,
          std::int32_t* failure);
// The device's last receipt number and document counter as the library
// read them right after the last IRP5's receipt open was answered, a
// status read right after them showing the receipt open: its receipt
// takes the number and the document after them. False, writing nothing,
// when that receipt's open was not answered.
bool IRP10(std::int32_t* lastReceipt, std::int32_t* documents);
// What the last IRP5's receipt met on the register (a verdict above), whether
// its close was accepted right after reads showing it open, holding all it
// sent, at its place (its receipt then took the numbers after IRP10's), and,
// where its own check refused it, the register's figures and the file's.
// False, writing nothing, when the library could not tell.
bool IRP11(std::int32_t* verdict, std::int32_t* closedAtPlace, TReceiptCheckFigures* figures);
// A receipt the last IRP5's receipt found open before its own commands
// (never its own) and what its clean-up did with it (a left-open outcome
// above), with a fiscal one's count of sales (-1: not told) and amount as
// the device showed them right before. False, writing nothing, when the library
// could not tell; a library without the export throws.
bool IRP12(std::int32_t* leftOpen, std::int32_t* sales, double* amount);

}  // namespace IReceiptProcessor
