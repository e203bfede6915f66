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
#include "app/foundation/receipt_dialogue_rule.h"
#include "app/devices/daisy/daisy_status.h"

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
  // Told as they happen: the attempt's place once read while its receipt
  // is open, and its close sent.
  void SetAttemptSteps(TReceiptAttemptStepProc AProc) { FSteps = std::move(AProc); }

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
  // The file's first document is its fiscal receipt (nothing of its own,
  // cash or a report, goes before the receipt's open).
  bool OpensWithFiscalReceipt() const;
  // Readies the register: the fiscal QR's settings, then the status (read
  // with the last fiscal receipt's number, 113, whose answer carries the
  // status as every answer does): paper, a receipt left open voided (and
  // read again), the mode, a Z due. The register's last fiscal receipt
  // number as readied is kept (FReadyReceipt).
  bool PrepareDevice(bool AReportsOnly, QString& AErrorMessage);
  // What the register shows (76) of a fiscal receipt left open at the till,
  // before readying the register voids it; a failed read leaves the
  // failure bookkeeping as it was.
  TReadiedReceipt ReadReceiptLeftOpen();
  // The fiscal receipt the attempt opened, as the reads inside the receipt
  // know it (see TOpenReceiptSeen): the counters right below its place,
  // and what it sent of the file.
  TOpenReceiptSeen AttemptsSeen() const;
  // A refusal by the register's state of a command sent before anything of
  // the file: the failure held as the register's state, its message told so
  // (AMessage is the command's failure).
  void HeldByStateRefusal(QString& AMessage);
  // The figures (see FileFigures) of the operations built last.
  void OpsFigures(TReceiptFileFigures& AFigures) const;
  // The register's last fiscal receipt number (113); false when it cannot
  // be read.
  bool ReadLastFiscalReceipt(int& ALast);
  bool ResolveArticles(QString& AErrorMessage);
  bool ExecuteOps(QString& AFailedLine, QString& AErrorMessage);

  // The receipt's dialogue with the register. Every decision is the one
  // rule's (DecideReceiptDialogue): the facts are how far the receipt got
  // as the register answered it, its answer to the last command, and what
  // a read of the register showed after it.
  //
  // Opens the file's fiscal receipt (48) when none is open, then reads its
  // place while it is open: the day's counters (110) and the last fiscal
  // receipt's number (113), both answered with the status showing a fiscal
  // receipt open; then the buyer's code (57).
  bool EnsureFiscalReceiptOpen(bool& AFiscalOpen, QString& AErrorMessage);
  // A command of the file into its receipt (a sale, a text, the buyer's
  // code, a payment). A refusal or no answer is settled by the rule; one
  // answered after it went out more than once is followed by a read of
  // whether the receipt is still the attempt's. False when the receipt's
  // dialogue stops.
  bool IntoReceipt(std::uint8_t ACommand, const QString& AData, TDaisyAnswer& AAnswer, QString& AErrorMessage);
  // The read before the close (the fiscal transaction, 76: the receipt open
  // holding the whole file) and the close (56). Its close sent is told (the
  // mark the intake puts on the disk) before that read, so that no flush
  // stands between the last read of the receipt and the 56; when the 56
  // does not go out after all (or is refused), the stage it stays at is
  // told at once.
  bool CloseFiscalReceipt(QString& AErrorMessage);
  bool ReadAndClose(QString& AErrorMessage);
  // The close not sent after all (or refused): the stage the receipt stays
  // at, told once, before anything else goes.
  void CloseStopped();
  bool FCloseTold = false;
  // What a read of the register showed.
  struct TRegisterRead {
    TDialogueOpen Open = TDialogueOpen::dloNotRead;
    TDialogueClosed Closed = TDialogueClosed::dlcUnknown;
    // Why a receipt open is not the attempt's, or why it was not read.
    QString Why;
  };
  // Reads the register: the status (74); with a fiscal receipt open, whether
  // it is the attempt's own as it left it (its place, and no more on it than
  // it sent: exactly the sales answered with AExact); without, or with
  // another's open, whether a receipt closed since the attempt's place (or,
  // its place not read, since the register was readied).
  TRegisterRead ReadRegister(bool AExact);
  // A receipt closed since the attempt's place (or, its place not read,
  // since the register was readied), from the last fiscal receipt's number
  // and, where the place was read, the Z.
  TDialogueClosed ClosedSincePlace();
  // How the register's refusal of ACommand reads: for the register's state
  // (paper, a Z due, its mode; "not permitted" for the open, which carries
  // no line of the file), else for what the command carries; no sound
  // answer: unanswered.
  TDialogueAnswer AnswerOfFailure(std::uint8_t ACommand) const;
  // Settles the dialogue after AAnswer to the last command: the register
  // read (at once with AReadFirst, else where the rule asks), then the rule
  // asked and what it says done (the program's own receipt cancelled where
  // it may be). True when the receipt goes on; otherwise FEnd tells what
  // the attempt came to, and AMessage why.
  bool Settle(TDialogueAnswer AAnswer, bool AReadFirst, QString& AMessage,
              std::optional<TRegisterRead> ARead = std::nullopt);
  // Whether the payment or the close may go out, as the rule says: the
  // last read showed the attempt's own receipt open as it left it, every
  // command since carried out; otherwise the register is read first.
  bool MayPayOrClose(QString& AMessage);
  // Cancels the attempt's own receipt (130), confirmed by a status read that
  // shows none open; a receipt seen open again after a cancel answered is
  // tried once more.
  bool CancelOwnReceipt();
  // After a failure of a document of the file's own (cash, a report, a
  // non-fiscal receipt): a non-fiscal receipt left open closed (39), the
  // status read.
  void SettleDocument();
  // After the close: whether the receipt it closed is the attempt's. Its
  // number (the close's answer) and the document counter read after it
  // (AAfter, where read) lie no further than the attempt's place; after a
  // close that went out more than once, the fiscal transaction (76) shows
  // the last receipt closed holding the whole file. False with the reason
  // otherwise.
  bool ClosedReceiptIsTheAttempts(const std::optional<TFiscalLastReceiptInfo>& AAfter, QString& AWhy);
  // The counters right after the file's documents: after a fiscal receipt
  // whose close told its number, the day's counters (110) with that number;
  // otherwise both reads (110, 113).
  TFiscalOperationResult ReadCountersAfterClose(TFiscalLastReceiptInfo& AAfter);
  // How far the file got: its fiscal receipt's own stage, as the register
  // answered it, and the documents of its own beside it; FStage is the
  // furthest of both.
  void SetReceiptStage(TReceiptAttemptStage AStage);
  void ReachReceipt(TReceiptAttemptStage AStage);
  void ReachDocument(TReceiptAttemptStage AStage);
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
  // How far the file got (the furthest of its receipt's stage and its own
  // documents'), and whether the program's own cancel of its receipt was
  // answered with no receipt open after it.
  TReceiptAttemptStage FStage = TReceiptAttemptStage::rasNothing;
  TReceiptAttemptStage FReceiptStage = TReceiptAttemptStage::rasNothing;
  TReceiptAttemptStage FDocumentStage = TReceiptAttemptStage::rasNothing;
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
  // The failure bookkeeping of the last command, kept across a read that
  // must not change it.
  struct TFailureFacts {
    bool CommandFailed = false;
    QString Code;
    TFailure Failure = TFailure::fNone;
    TDaisyStatus RefusalStatus;
    bool NotPermitted = false;
    QString RefusalWords;
  };
  TFailureFacts FailureKept() const;
  void RestoreFailure(const TFailureFacts& AFacts);
  // The failure of an error code of the device.
  static TFailure FailureOfCode(const QString& ACode);
  // The file's sales (58) sent so far, the last one perhaps with its answer
  // lost, and those the register answered.
  int FSalesSent = 0;
  int FSalesAnswered = 0;
  // The last command of the receipt left unanswered was a sale: it may be
  // on the receipt or not.
  bool FSaleUnsure = false;
  // The last command refused with "command not permitted in the current
  // state" (not a syntax error, a password, an overflow, an error number).
  bool FNotPermitted = false;
  // The status of the last refused command.
  TDaisyStatus FRefusalStatus;
  // The register's words of the last refusal (its status), else empty.
  QString FLastRefusalWords;
  // See StateRefusal.
  QString FStateRefusal;
  // The attempt's receipt as it left it: open (fiscal or non-fiscal).
  bool FFiscalOpen = false;
  bool FNonFiscalOpen = false;
  // The register's last fiscal receipt number as it was readied; -1: not
  // read.
  int FReadyReceipt = -1;
  // A fiscal receipt left open at the till that readying the register
  // voided, as the register showed it right before (76).
  std::optional<TReadiedReceipt> FReadiedVoid;
  // The counters the receipt is judged from: read before the file's first
  // document where that is not its receipt (as the success answers them),
  // else right below the receipt's place, read right after its open.
  TFiscalLastReceiptInfo FBefore;
  bool FBeforeRead = false;
  // The numbers the file's receipt takes, read right after its open while
  // it was open (none: not read); see
  // TFiscalReceiptProcessInfo::OpenedReceipt.
  std::optional<TFiscalLastReceiptInfo> FOpenedReceipt;
  TReceiptAttemptStepProc FSteps;
  // What the receipt's dialogue came to when it stopped (dlnGoOn: it did
  // not stop there), whose the receipt open then was, and why.
  TDialogueNext FEnd = TDialogueNext::dlnGoOn;
  // The attempt's own receipt, opened, was seen no longer open as it left
  // it (none open, or another) before its close went out unanswered, and
  // with no cancel of the program's sent: taken at the till.
  bool FReceiptGoneAtTill = false;
  // The last read showed the attempt's own receipt open as it left it (its
  // place read, the read before the close, a read after a command sent
  // again), every command since carried out.
  bool FSeenOwnOpen = false;
  // The cancel the rule called for was confirmed (FOwnCancelConfirmed), or
  // not: sent and unanswered, refused, or a receipt still open after it.
  bool FCancelFailed = false;
  // The last status read showed no receipt open.
  bool FNothingOpen = false;
  // The program's own check refused its receipt: the two views.
  std::optional<TReceiptCheckRefusal> FCheckRefused;
  // The close (56) went out more than once before its answer came.
  bool FCloseSentAgain = false;
  TSettingsStore* FStore = nullptr;
};
