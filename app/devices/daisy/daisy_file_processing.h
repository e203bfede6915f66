#pragma once
// Receipt lines for a Daisy register: FPrint lines (caret lines converted
// first) become a checked, balanced list of Daisy receipt operations.
//
// A Daisy register cannot print a return line or an adjustment on the
// subtotal, so the list is reshaped: a return becomes reductions of the
// earlier sales of its VAT group, and a subtotal discount or surcharge is
// spread over the sales before it, per VAT group. Nothing is printed here;
// receipt printing sends the list.
//
// Amounts are the 4-decimal money type; quantities too (as TryParseMoney
// reads them), so a line's value is computed exactly.
#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "app/devices/daisy/daisy_articles.h"
#include "app/devices/daisy/daisy_fiscal_qr.h"
#include "app/devices/open_receipt_reading.h"
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/fiscal_receipt_converter.h"
#include "app/foundation/fiscal_types.h"

class TSettingsStore;

enum class TDaisyOpKind : int {
  dokSale = 0,
  dokFiscalText = 1,
  dokPayment = 2,
  dokCashInOut = 3,
  dokXReport = 4,
  dokZReport = 5,
  dokSubtotal = 6,
};

// One receipt operation.
struct TDaisyOp {
  TDaisyOpKind Kind = TDaisyOpKind::dokSale;
  QString LineText;  // the FPrint line it came from
  // Sale.
  QString Name;
  QString UnitText;
  QChar VatGroup = QLatin1Char(' ');  // "A".."D", blank = exempt
  TCurrency Price;                    // negative for a return
  TCurrency Quantity;                 // always positive
  TCurrency Netto;                    // added to the line's value; negative = discount
  int Department = 0;                 // filled when printing
  bool PercentAdjusted = false;       // Netto is the line's own percent discount or markup
  int Plu = 0;                        // filled when printing
  // Fiscal or non-fiscal text.
  QString Text;
  // Payment: the Daisy payment code (3 is cash).
  int PaymentCode = 0;
  TCurrency Amount;  // payment amount; cash in/out: signed
  bool HasAmount = false;
  // Subtotal: 1 % surcharge, 2 % discount, 3 value surcharge, 4 value
  // discount; the value positive.
  int SubtotalType = 0;
  TCurrency SubtotalValue;

  // Price x Quantity to two decimals: the exact product's magnitude in
  // hundredths, plus 0.5 + 1e-5, truncated, with the product's sign. A
  // value outside the money range throws std::overflow_error.
  TCurrency GrossValue() const;
  TCurrency SaleValue() const { return GrossValue() + Netto; }
};

// Reads the last receipt and Z numbers (receipt printing wires it).
using TDaisyGetLastReceiptInfoFunc = std::function<TFiscalOperationResult(TFiscalLastReceiptInfo&)>;

// What the fiscal transaction (76) tells of the fiscal receipt open:
// "<open>,<items>,<amount>[,<tender>]". Its sales count, and its amount
// when written with two decimals (a leading "+" allowed); a field that does
// not read is left not read. Nothing when the register says none is open.
TOpenReceiptRead ReadOpenDaisyReceipt(const QStringList& AFields);

class TDaisyReceiptFileProcessor : public TFPrintReceiptConverter {
 public:
  // AArticles is the device's cache, not owned; it may be null where no
  // article is resolved. The converter settings come from the program's
  // settings store, or from the one given.
  TDaisyReceiptFileProcessor(TDaisyExecuteFunc AExecute,
                             TDaisyGetLastReceiptInfoFunc AGetLastReceiptInfo,
                             TDaisyArticles* AArticles, const QString& AOperatorPassword);
  TDaisyReceiptFileProcessor(const TSettingsStore& ASettings, TDaisyExecuteFunc AExecute,
                             TDaisyGetLastReceiptInfoFunc AGetLastReceiptInfo,
                             TDaisyArticles* AArticles, const QString& AOperatorPassword);

  // The register's rates of groups A..D, known from elsewhere: taken only
  // when there are exactly four.
  void SetVatRates(const std::vector<double>& ARates);
  bool TryGetVatRates(std::vector<double>& ARates) const;

  // Builds, checks and reshapes the operations of the lines without
  // printing anything. On failure AIsConversionError is false when a device
  // command (reading the VAT rates) failed, true when the lines themselves
  // are at fault.
  bool ValidateLines(const QStringList& ALines, QString& AErrorMessage, bool& AIsConversionError);

  // Prints the receipt file: checks and readies the register, resolves the
  // articles, sends the operations and reads the counters after them. Once
  // the register has closed the receipt (or printed the report), the call
  // is a success, whatever fails after it. With "PrintQr" on, the fiscal
  // QR follows a fiscal receipt.
  TFiscalOperationResult ProcessFile(const QString& AFilePath, TFiscalReceiptProcessInfo& AInfo);

  // The receipt file as it goes to the register: the file read and its
  // operations built and reshaped, nothing printed (the VAT rates may be
  // read). The receipt's sales count and amount after each sale command,
  // from the receipt just opened to the whole file, each with what the
  // register may round otherwise up to there (its sales with their own
  // percent discount or markup, and the VAT groups under the file's percent
  // subtotal discounts or markups, which are spread over the sales before
  // them); the sales' names in order; the fiscal receipt's text lines as
  // they go to the register. False with the reason when the file cannot be
  // read or converted.
  bool FileFigures(const QString& AFilePath, TReceiptFileFigures& AFigures, QString& AErrorMessage);
  // Voids what is open on the register from a fresh status read (130 for a
  // fiscal receipt, 39 for a non-fiscal one), then reads the status again
  // and tries once more while one is still open. True when the register
  // shows none open. With AOnly (the receipt seen, as every family keeps
  // it: app/devices/open_receipt_reading.h), a fiscal receipt is voided only
  // while it is that one (OpenReceiptIsTheOneSeen); another is left open,
  // and false tells why.
  bool CancelOpenDocuments(QString& AErrorMessage, const TOpenReceiptSeen* AOnly = nullptr);
  // Whether the fiscal receipt open now is the one seen, read afresh by the
  // one reading of every family (app/devices/open_receipt_reading.h): the
  // counters have not moved from ASeen.Since (no receipt closed, no Z, no
  // other document since), and the fiscal transaction (76) shows a receipt
  // open whose sales count and amount are no other than those of what was
  // sent (OwnerOfOpenReceipt; 76 refused or unheard: never). False, with
  // the reason in AWhy, when any of it says otherwise or cannot be read.
  bool OpenReceiptIsTheOneSeen(const TOpenReceiptSeen& ASeen, QString& AWhy);

  // Whether a command's error code says the register was not heard (a
  // time-out, a garbled answer, a NAK, the port), as opposed to an answer
  // that refused it.
  static bool IsLinkFault(const QString& ACode) { return FailureOfCode(ACode) == TFailure::fLink; }

  // The register's words when it refused, by its state of the moment, a
  // command sent before anything of the file (the readiness status read,
  // the articles, the rates): the receipt is held, not failed. Empty
  // otherwise.
  QString StateRefusal() const { return FStateRefusal; }

  // The settings store of "PrintQr", the QR count, the stored logo height
  // and the factory operator password; null (the default): the program's.
  void SetSettingsStore(TSettingsStore* AStore) { FStore = AStore; }

  const std::vector<TDaisyOp>& Ops() const { return FOps; }
  // Only text lines: a non-fiscal document.
  bool NonFiscal() const { return FNonFiscal; }
  QString InvoiceCif() const { return FInvoiceCif; }
  QString OperatorPassword() const { return FOperatorPassword; }

 protected:
  // The steps, in the order the line preparation runs them.
  // Caret lines, the automatic invoice code, the split text lines and the
  // discounts attached, the operations, their check and reshaping.
  bool PrepareLines(QStringList ALines, QString& AErrorMessage);
  bool BuildOps(const QStringList& ALines, QString& AErrorMessage);
  bool AddSale(const QStringList& AFields, const QString& ALine, QString& AErrorMessage);
  bool AddSubtotal(const QStringList& AFields, const QString& ALine, QString& AErrorMessage);
  bool AddPayment(const QStringList& AFields, const QString& ALine, QString& AErrorMessage);
  static int MapPaymentCode(const QString& AId);
  bool ResolveVatGroup(const QString& AText, QChar& AGroup, QString& AErrorMessage);
  bool EnsureVatRates(QString& AErrorMessage);
  bool ValidateAndNormalize(QString& AErrorMessage);
  bool FoldReturnsIntoSales(QString& AErrorMessage);
  void SpreadSubtotalAdjustments();
  // One command through the execute function; a failure sets
  // FCommandFailed and gives the result's message.
  bool RunCommand(std::uint8_t ACommand, const QString& AData, QString& AErrorMessage,
                  TDaisyAnswer& AAnswer);
  // Receipt printing.
  // The register's payment code of cash.
  static constexpr int kCashPaymentCode = 3;
  bool IsReportsOnly() const;
  bool HasFiscalContent() const;
  // Readies the register: the fiscal QR's settings, then the status (74):
  // paper, a receipt left open voided (and the status read again), the
  // mode, a Z due. The status read is its last command.
  bool PrepareDevice(bool AReportsOnly, QString& AErrorMessage);
  // What the clean-up after a failed attempt found.
  struct TCleanup {
    // False after a failed close when whether it closed cannot be told.
    bool Known = true;
    // The last status read showed no receipt open.
    bool NothingOpen = false;
    // The last status read got no answer.
    bool Silent = false;
    // The first status read, right after the failure, was answered and
    // showed the receipt the attempt had open no longer open (voided or
    // closed at the till).
    bool OwnGone = false;
    // A fiscal receipt open that is not the attempt's (opened at the till
    // after it, or holding other sales) was left open; Why tells how it
    // showed.
    bool NotTheAttempts = false;
    QString Why;
    // A cancel (130) went out, answered or not; one was answered and the
    // status read after it showed nothing open (the program's own void of
    // the receipt it checked, whatever was sent of it).
    bool CancelSent = false;
    bool CancelConfirmed = false;
  };
  // The fiscal receipt the attempt opened, as the clean-up and the checks
  // inside the receipt know it (see TOpenReceiptSeen): the counters read
  // right before its open (ABefore), raised to its own place where the
  // register told it, and what it sent of the file.
  TOpenReceiptSeen AttemptsSeen(const TFiscalLastReceiptInfo& ABefore) const;
  // After a command into the attempt's receipt that went out more than once
  // (the register out of hearing a while, the cashier perhaps at the till):
  // whether the receipt open is still the attempt's, read afresh: a status
  // that shows a fiscal receipt open, the counters still at the attempt's
  // place, and the fiscal transaction (76) holding exactly the sales sent,
  // every one answered, at their amount. False, with the reason, when any
  // says otherwise or cannot be read: nothing more goes into it.
  bool ReceiptStillTheAttempts(QString& AErrorMessage);
  // Right before the close, every command of the file answered: whether
  // the fiscal transaction (76) shows the receipt open holding the whole
  // file, its sales and their amount. False, with the reason, when it shows
  // otherwise or is not heard; a 76 the register refuses tells nothing.
  bool OpenReceiptHoldsTheWholeFile(QString& AErrorMessage);
  // After the close: whether the receipt it closed is the attempt's. Its
  // number (the close's answer) and the document counter read after it
  // (AAfter, where read) lie no further than the attempt's place where that
  // place is known; after a close that went out more than once, the fiscal
  // transaction (76) shows the last receipt closed holding the whole file.
  // False with the reason otherwise.
  bool ClosedReceiptIsTheAttempts(const std::optional<TFiscalLastReceiptInfo>& AAfter, QString& AWhy);
  // A refusal by the register's state of a command sent before anything of
  // the file: the failure held as the register's state, its message told so
  // (AMessage is the command's failure).
  void HeldByStateRefusal(QString& AMessage);
  // Cancels an open fiscal receipt (130) and closes an open non-fiscal one
  // (39), from a fresh status read, verified by another and tried again
  // while one is still open. After a failed close (56), when none is open
  // and the register's last fiscal receipt number moved on from ABefore's
  // (the counters read right before the open), or cannot be read, a receipt
  // may have been closed: whose, only the register's journal tells, so the
  // outcome is not known here (Known false) and nothing is cancelled.
  // Without a failed close, a status that cannot be read still gets a
  // cancel where the counters and the fiscal transaction show the receipt
  // open the attempt's own. A fiscal receipt open is cancelled only while it
  // is the attempt's own (OpenReceiptIsTheOneSeen, from the counters read
  // right before the open and what the attempt sent): one opened at the till
  // after it, or holding other sales, is left open (NotTheAttempts). When
  // the register refused the file's open, the receipt open on it is not the
  // file's and is never cancelled.
  TCleanup CancelOpenReceipts(bool ACloseFailed, const TFiscalLastReceiptInfo& ABefore);
  // The figures (see FileFigures) of the operations built last.
  void OpsFigures(TReceiptFileFigures& AFigures) const;
  // The register's last fiscal receipt number (113); false when it cannot
  // be read.
  bool ReadLastFiscalReceipt(int& ALast);
  // Whether the register's last fiscal receipt number (113) is still
  // ABeforeReceipt; false when it cannot be read.
  bool LastReceiptUnchanged(int ABeforeReceipt);
  // Whether the counters still stand at ABefore: the same Z and receipt
  // number, and the same document counter, both read; false when they
  // cannot be read or tell nothing of the documents.
  bool DocumentsStillAt(const TFiscalLastReceiptInfo& ABefore);
  bool ResolveArticles(QString& AErrorMessage);
  bool ExecuteOps(QString& AFailedLine, QString& AErrorMessage);
  bool EnsureFiscalReceiptOpen(bool& AFiscalOpen, QString& AErrorMessage);
  // How far the file's receipt got: raised to AStage before a command of
  // it goes out.
  void Reach(TReceiptAttemptStage AStage);
  TDaisyFiscalQR CreateFiscalQR();
  void PrintQrAfterClose();
  TSettingsStore& Store() const;
  // "0.000", "." separator, half away from zero.
  static QString FormatQuantity(TCurrency AQuantity);

  TDaisyExecuteFunc FExecute;
  TDaisyGetLastReceiptInfoFunc FGetLastReceiptInfo;
  TDaisyArticles* FArticles = nullptr;
  QString FOperatorPassword;
  bool FVatLoaded = false;
  std::vector<double> FVatRates;
  bool FCommandFailed = false;
  std::vector<TDaisyOp> FOps;
  bool FNonFiscal = false;
  QString FInvoiceCif;
  int FLastFiscalReceipt = -1;
  int FProgrammedPlus = 0;
  // ExecuteOps: the failure was the close (56) itself.
  bool FCloseFailed = false;
  // How far the file's receipt got, and whether the program's own cancel
  // of it, sent before its close, was answered with no receipt open after.
  TReceiptAttemptStage FStage = TReceiptAttemptStage::rasNothing;
  bool FOwnCancelConfirmed = false;
  int FPercentLines = 0;
  int FPercentSubtotalGroups = 0;
  // The error code of the last failed command (the device's word).
  QString FLastErrorCode;
  // Why the attempt failed, as far as the file's own content is concerned.
  enum class TFailure {
    fNone,
    fLink,     // a command got no sound answer: a time-out, a garbled answer, a NAK, the port
    fState,    // the register's state: paper, its mode, a Z due, a receipt open at the till
    fRefusal,  // the register refused a command of the file with an error code, or answered it "F"
    fProgram,  // the program refused the file before sending it: read, conversion, checks
  };
  TFailure FFailure = TFailure::fNone;
  // The failure of an error code of the device.
  static TFailure FailureOfCode(const QString& ACode);
  // The file's sales (58) sent so far, the last one perhaps with its answer
  // lost.
  int FSalesSent = 0;
  // The register answered the file's open (48) with a refusal: the attempt
  // opened nothing.
  bool FOpenRefused = false;
  // The last command refused with "command not permitted in the current
  // state" (not a syntax error, a password, an overflow, an error number).
  bool FNotPermitted = false;
  // The register's words of the last refusal (its status), else empty.
  QString FLastRefusalWords;
  // The attempt's own receipt, open once its open was answered, was seen no
  // longer open (closed or voided at the till) before a close or a cancel of
  // it went out.
  bool FReceiptGoneAtTill = false;
  // Why a fiscal receipt open on the register is known not to be the
  // attempt's (the attempt's own finished at the till, or the one open seen
  // holding other sales): no cancel goes to it. Empty: not known so.
  QString FForeignReceipt;
  // The close (56) went out more than once before its answer came.
  bool FCloseSentAgain = false;
  // See StateRefusal.
  QString FStateRefusal;
  // The attempt's receipt as it left it when it failed: open (fiscal or
  // non-fiscal).
  bool FFiscalOpen = false;
  bool FNonFiscalOpen = false;
  // Commands sent through RunCommand so far; the counters read right before
  // the open tell its place only when nothing went between the status read
  // that showed nothing open, the counters and the open (-1: not so).
  int FCommandsSent = 0;
  int FClearStatusAt = -1;
  int FCountersAt = -1;
  // The counters read right before the file's open (see ProcessFile).
  TFiscalLastReceiptInfo FBefore;
  // The numbers the file's receipt takes, where its place among the
  // register's documents is known (none: not known); see
  // TFiscalReceiptProcessInfo::OpenedReceipt.
  std::optional<TFiscalLastReceiptInfo> FOpenedReceipt;
  TSettingsStore* FStore = nullptr;
};
