#pragma once
// Prints one receipt file on a Datecs fiscal printer, and checks receipt
// lines without printing.
//
// Every line of the file becomes one Datecs command line: FPrint lines (a
// letter, ",1,______,_,__;" and ";"-separated fields) and caret lines (made
// FPrint lines first) are translated; raw Datecs command lines ("49,Paine[\t]
// 1[\t]2.50[\t]...") pass unchanged. The commands are checked and balanced
// (the payment filled in), run one by one through the device, then the
// fiscal receipt is completed, optionally given its fiscal QR code, and
// closed.
//
// Printed is printed: once the device may have closed the receipt, nothing
// after it reports the receipt failed.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/devices/open_receipt_reading.h"
#include "app/devices/datecs/datecs_fiscal_qr.h"
#include "app/devices/datecs/datecs_status.h"
#include "app/foundation/receipt_dialogue_rule.h"
#include "app/foundation/fiscal_receipt_converter.h"
#include "app/foundation/fiscal_receipt_validator.h"
#include "app/foundation/fiscal_types.h"

class TSettingsStore;

// Files in the program's folder whose presence maps a payment type of the
// receipt lines to another of the device: 3 is paid as 1 while
// kPaymentMapFileName lies there, 4 as 9 while kPaymentMap49FileName does.
inline constexpr const char* kPaymentMapFileName = "mapare.txt";
inline constexpr const char* kPaymentMap49FileName = "mapare49.txt";

using TDatecsGetLastReceiptInfoFunc = std::function<TFiscalOperationResult(TFiscalLastReceiptInfo& AInfo)>;

// A Datecs command line: the number before the first comma, the parameters
// after it split at TABs (or "[\t]"), else at "^", else one parameter; a
// last empty parameter after a split is dropped. False, with "Comandă Datecs
// invalidă: " + the line, when the number is not an integer.
bool ParseDatecsCommandLine(const QString& ALine, int& ACommand, QStringList& AParams, QString& AErrorMessage);

// What command 76 tells of the fiscal receipt open on the device, or else
// of the last one: its seven data fields (after a leading "0", when there
// are eight) are whether one is open, its general document number (open:
// the number it will take), the Z period it belongs to (the Z that will
// close it: the last Z closed + 1), its receipt number (open: the number it
// will take), its sales count, its amount and the amount paid. A number
// that does not read is -1.
struct TDatecsReceiptStatus {
  bool Open = false;
  int Document = -1;
  int Z = -1;
  int Receipt = -1;
  int Sales = -1;
  TCurrency Amount;
  TCurrency Paid;
  // The Z and receipt fields as the device wrote them, trimmed.
  QString ZText;
  QString ReceiptText;
};

// Whether a Datecs status shows a fault of the register that no command's
// content can cause: the paper ended, the cover open, the printing
// mechanism failing, the electronic journal full, the fiscal memory full,
// missing or failing. A refusal answered with one of them is the
// register's state, not the file's.
bool DatecsStatusShowsRegisterFault(const TDatecsStatus& AStatus);
// The first of those faults in words ("Lipsa hartie", "Capacul este
// deschis", "Eroare mecanism printare", "Jurnalul electronic este PLIN",
// "Memoria fiscala este PLINA", "Memoria fiscala este defecta"); empty
// when it shows none. A refusal's message ends with it.
QString DatecsRegisterFaultText(const TDatecsStatus& AStatus);

class TDatecsReceiptFileProcessor : public TFPrintReceiptConverter {
 public:
  // The settings store gives the converter's settings, "PrintQr", the QR
  // statistics and "DatecsDefaultOperatorPassword".
  TDatecsReceiptFileProcessor(TDatecsExecuteCommandFunc AExecuteCommand,
                              TDatecsGetLastReceiptInfoFunc AGetLastReceiptInfo,
                              TDatecsCancelRequestedFunc ACancelRequested, const QString& AOperatorPassword,
                              TSettingsStore& AStore, TDatecsQRTiming AQRTiming = {});

  // An error thrown inside it goes on to the caller, AInfo told first:
  // whatever went out stays on the register, the outcome not known.
  TFiscalOperationResult ProcessFile(const QString& AFilePath, TFiscalReceiptProcessInfo& AInfo);
  // Told as they happen: the counters read again once readying the
  // register voided what was left open, the attempt's place once read while
  // its receipt is open, its first sale answered, the file's own cancel and
  // its close sent.
  void SetAttemptSteps(TReceiptAttemptStepProc AProc) { FSteps = std::move(AProc); }
  // Whether a failure's message names a fault of the register that the user
  // puts right (paper, the cover, a Z report due, ...): a refusal so told is
  // the register's state, not the file's. None: no message is taken so.
  void SetNamesAFault(std::function<bool(const QString& AMessage)> AFunc) { FNamesAFault = std::move(AFunc); }
  // Converts and balances the lines without printing; the device may be
  // asked for its VAT information. AIsConversionError tells a receipt that
  // cannot be converted from a device failure.
  bool ValidateLines(const QStringList& ALines, QString& AErrorMessage, bool& AIsConversionError);

  // VAT information: whether the owner pays VAT and the rates of groups 1
  // to 5 (100.02 marks a group not in use).
  bool LoadVatInfo(QString& AErrorMessage);
  void SetVatInfo(bool AUserIsVatRegistered, const std::vector<double>& ARates);
  bool TryGetVatInfo(bool& AUserIsVatRegistered, std::vector<double>& ARates) const;

  // The operator password command 48 sends: the configured one trimmed, the
  // default for an empty one or "0", padded with "0" to four characters.
  QString OperatorPassword() const;

  // The total the receipt file comes to, as it would be printed: the file
  // read, converted and balanced, nothing sent but the VAT reads the
  // conversion may need. False with the reason when the file cannot be read
  // or converted.
  bool FileTotal(const QString& AFilePath, TCurrency& ATotal, QString& AErrorMessage);
  // The same, as the figures the device's own reads are compared with: the
  // receipt's sales count and amount after each command that changes them
  // (a sale or return line, a subtotal with a discount or markup), in the
  // order they are sent, each with what the device may round otherwise up
  // to there (lines with their own percent discount or markup, VAT groups
  // under a percent subtotal discount or markup); the first step is the
  // receipt just opened. SaleNames: the sale and return lines' names;
  // TextLines: the free text lines (54) as sent.
  bool FileFigures(const QString& AFilePath, TReceiptFileFigures& AFigures, QString& AErrorMessage);
  // Voids what is open on the device, from a fresh status read: a fiscal
  // receipt is cancelled (60), a non-fiscal one closed (39). The status is
  // read again afterwards, and the cancel tried once more while it still
  // shows a document open. True when the device shows none open; false when
  // it could not be read or still shows one (AErrorMessage tells).
  bool CancelOpenDocuments(QString& AErrorMessage);
  // The status of the current or the last fiscal receipt (76). False when
  // the command fails (LastErrorCode: its error code) or its answer is not
  // of that form; without AAmounts, the amounts are not asked for (the
  // first four fields suffice).
  bool ReadReceiptStatus(TDatecsReceiptStatus& AStatus, QString& AErrorMessage, bool AAmounts = true);
  // The one reading of a 76 answer's data fields: "Răspuns invalid la
  // comanda 76." when there are fewer than the first four (with AAmounts,
  // all seven), and with AAmounts an amount that is not money fails with
  // "Valoare Amount invalidă în comanda 76." or "Valoare Payed invalidă în
  // comanda 76.".
  static bool ReadReceiptStatusFields(const QStringList& AFields, bool AAmounts, TDatecsReceiptStatus& AStatus,
                                      QString& AErrorMessage);
  // The error code of the last command that failed ("" when the last
  // command answered): a device error number is the device's own refusal.
  const QString& LastErrorCode() const { return FLastErrorCode; }

 protected:
  // Receipt steps; each stops at the first failure with its message.
  bool PrepareLines(QStringList& ALines, QString& AErrorMessage);
  bool RewriteNonFiscalDocument(QStringList& ALines, QString& AErrorMessage);
  bool ConvertAllLines(QStringList& ALines, QString& AErrorMessage);
  bool ConvertFPrintLine(const QString& ALine, QString& AResult, QString& AErrorMessage);
  bool ConvertSaleLine(const QStringList& AFields, QString& AResult, QString& AErrorMessage);
  bool ConvertSubtotalLine(const QStringList& AFields, QString& AResult, QString& AErrorMessage);
  bool ConvertPaymentLine(const QStringList& AFields, QString& AResult, QString& AErrorMessage);
  bool ResolveVatGroup(const QString& AVatField, int& AGroup, QString& AErrorMessage);
  bool CheckAndBalanceCommands(QStringList& ALines, QString& AErrorMessage, int& AErrorIndex);
  static bool IsReportOnly(const QStringList& ALines);
  QString FormatLineError(int AIndex, const QString& ALine, const QString& AMessage, bool AWithCommand) const;

  QStringList FSourceLines;
  std::vector<int> FSourceLineNumbers;

 private:
  bool RunCommand(int ACommand, const QStringList& AParams, TDatecsAnswer& AAnswer, QString& AErrorMessage);
  bool ReadStatus(QString& AErrorMessage);
  void TakeStatus(const TDatecsAnswer& AAnswer);
  // AClosedLeftOpen: a document was found open (and voided or closed).
  bool CheckReadyToPrint(bool AReportOnly, QString& AErrorMessage, bool& AClosedLeftOpen);
  // ACancelAnswered: set when a fiscal receipt's cancel (60) was answered;
  // ACloseAnswered: when a non-fiscal receipt's close (39) was.
  bool CloseOpenDocuments(QString& AErrorMessage, bool* ACancelAnswered = nullptr, bool* ACloseAnswered = nullptr);
  // The program's cancel (60) of the fiscal receipt open: from here on a
  // receipt seen no longer open is not seen gone at the till.
  bool SendCancel(TDatecsAnswer& AAnswer, QString& AErrorMessage);
  // CancelOpenDocuments for the clean-up after this processor's failed
  // attempt: a fiscal receipt open is cancelled only while it is the
  // attempt's own (OpenReceiptIsAttempts); one that is not is left open,
  // and false tells it. AUnreadCancel: when the status cannot be read, 60
  // goes all the same where OpenReceiptIsAttempts tells the receipt open the
  // attempt's own (for an attempt whose close never went out).
  bool CancelAttemptsOpenDocuments(QString& AErrorMessage, bool AUnreadCancel);
  bool CancelOpen(QString& AErrorMessage, bool AAttemptsOwnOnly, bool AUnreadCancel);
  // What the register shows after an answer that was no plain success, for
  // the dialogue rule: whether a receipt is open and whose (the attempt's
  // own as it left it, read as OpenReceiptIsAttempts reads it; another's;
  // unread), whether a receipt closed since the attempt's place, and what
  // 76 tells of the last receipt closed where none is open.
  struct TRegisterRead {
    TDialogueOpen Open = TDialogueOpen::dloUnread;
    TDialogueClosed Closed = TDialogueClosed::dlcUnknown;
    std::optional<TDatecsReceiptStatus> LastClosed;
    QString Why;
  };
  TRegisterRead ReadRegister();
  // The register's answer to the last command that failed, as the dialogue
  // rule reads it: a device error number is a refusal (for the register's
  // state where the printer is out of paper, its cover open, a Z report due
  // or it is not in the mode for it, or where the refusal's own status
  // bytes show a fault no file can cause: DatecsStatusShowsRegisterFault;
  // for the content otherwise); anything else (no answer, a garbled one,
  // the link, a cancel) is unanswered.
  TDialogueAnswer AnswerOfFailure() const;
  // The attempt's receipt as the clean-up and the reads know it: the
  // counters below which nothing is its own, what it sent of the file
  // (none where its own check refused the receipt's figures: then only its
  // place and the counters tell it).
  TOpenReceiptSeen AttemptsSeen() const;
  // Whether the last receipt closed, as 76 tells it, is the attempt's whole
  // receipt at its place: one receipt more since the counters below it, at
  // the number and document its open told (where it told them), coming to
  // the whole file.
  bool LastClosedIsTheWholeFile(const TDatecsReceiptStatus& ALast, const TFiscalLastReceiptInfo& ASince) const;
  // Whether the fiscal receipt open now is the attempt's own, read afresh
  // (OpenReceiptIsTheOneSeen): the attempt sent its open, the counters have
  // not moved since it (those read before the file, raised by its own
  // numbers at the open: no receipt closed, no Z, no other document), and
  // 76 shows a receipt open at the attempt's place whose sales and amount
  // are not other than what the attempt sent. A 76 unread or refused never
  // makes it the attempt's: a receipt voided here takes no document number
  // that the counters would show. False, with the reason in AWhy, when any
  // of it says otherwise or cannot be read: a receipt the cashier opened
  // after voiding or closing the program's is never taken for the
  // attempt's.
  bool OpenReceiptIsAttempts(QString& AWhy);
  // After the program's own cancel of its receipt into which a
  // line of the file was refused for its content: exactly one receipt
  // closed since the attempt's place, none open, and 76 shows it coming to
  // the whole file. The attempt's receipt never held the whole file (a line
  // of it refused): that receipt is the cashier's, rung at the till.
  bool ClosedSinceIsTheWholeFileAfterARefusal();
  // 76 as the one reading of an open receipt takes it.
  TOpenReceiptState ReadOpenReceiptState();
  // The attempt's own receipt seen no longer open before the program sent
  // a close or a cancel of it: closed or voided at the till.
  void SeenGoneAtTill();
  // The status read again before a payment or the close: false, with the
  // attempt's answer and its message set, where the read failed or shows no
  // receipt open (then seen gone at the till).
  bool StillOpenByStatus(QString& AErrorMessage);
  // The figures (see FileFigures) of the last balancing.
  void BalancedFigures(TReceiptFileFigures& AFigures) const;
  // How much the file's discounts and markups (a sale's own, a subtotal's)
  // change its amount, all of them counted as positive: what a register
  // applying them otherwise may come to apart from the file's reckoning.
  TCurrency FileAdjustments() const;
  // How far the file's receipt got: raised to AStage before a command of
  // it goes out.
  void Reach(TReceiptAttemptStage AStage);
  // The stage a command line of the file reaches when sent.
  static TReceiptAttemptStage StageOfFileCommand(int ACommand);
  bool SendCommands(const QStringList& ALines, int& AErrorIndex, QString& AFailedLine, QString& AErrorMessage);
  // Before a sale or a text of the file: the attempt's own receipt open
  // goes on; none open yet, the file's open (48) is sent. A receipt open
  // that the attempt did not open is the cashier's: the file's open is not
  // sent and nothing of the file goes into it (false, ATill set). The
  // attempt's own receipt no longer open (voided or closed at the till):
  // not opened again (false, ATill set).
  bool EnsureFiscalReceiptOpen(QString& AFailedLine, QString& AErrorMessage, bool& ATill);
  // Right after an open (48) answered: the register's own numbers of the
  // receipt just opened (76; where 76 is refused, the numbers right after
  // the counters read then), kept in FOpened when 76 shows it open on the
  // Z period of the counters read before the file, with a receipt number
  // beyond theirs and nothing in it (and, where 76 had to be asked again,
  // every document between them and it a receipt closed). False, with the
  // failed line and message, when 76 got no answer, or shows the receipt
  // open no longer open or holding what the attempt did not send (the
  // program's receipt voided and the cashier's opened, or sold on at the
  // till: seen gone), or, asked again, at a place a document other than a
  // receipt came before: nothing more of the file goes out then.
  bool ReadOpenedReceipt(QString& AFailedLine, QString& AErrorMessage);
  // AClosingFailed: the failure is that of command 56 itself. Nothing is
  // done when the attempt has no receipt of its own open. Its receipt no
  // longer open, or the receipt open not the attempt's (at another place
  // than its open told, or not coming to the whole file), fails the step:
  // nothing is paid or closed then.
  //
  // Its close sent is told (the mark the intake puts on the disk) before
  // its first read here, so that no flush stands between the last read of
  // the receipt and the 56; when the 56 does not go out after all, the
  // stage it stays at is told at once (CloseStopped).
  bool FinishFiscalReceipt(QString& AErrorMessage, bool& AClosingFailed);
  bool PayAndClose(QString& AErrorMessage, bool& AClosingFailed);
  // The receipt read again (76) right before the close, after a wait:
  // true where the dialogue rule lets the close go, the receipt open at the
  // place and with the sales, amount and amount paid the program left it
  // with (ALeft). Otherwise false, the attempt's answer and its message
  // set: one changed at the till (her discount, her sale) or gone is never
  // closed by the program.
  bool StillAsLeft(const TDatecsReceiptStatus& ALeft, QString& AErrorMessage);
  void VerifyFiscalQR(const TDatecsFiscalQRData& AData);
  TDatecsFiscalQR CreateFiscalQR();
  QString MapPaymentId(const QString& AId) const;
  // ProcessFile's steps. Each tells the facts of where the file stopped and
  // returns the outcome the file outcome rule gives on them (Answer: AInfo
  // filled); none sets an outcome of its own. The attempt starts from
  // nothing.
  void StartAttempt();
  // The file read, the counters before it (FBefore), its lines converted
  // and balanced, the register readied; the outcome where the file stops
  // there, nothing of it sent (before anything: the counters unread; the
  // file unread, its lines refused; the register not ready).
  std::optional<TFiscalOperationResult> ReadyTheFile(const QString& AFilePath, QStringList& ALines,
                                                     TFiscalReceiptProcessInfo& AInfo);
  // The attempt's receipt dialogue stopped short of its close's answer
  // (AIndex, AFailedLine: the file's command line that failed, if any): the
  // register is read, and the one rule of the dialogue says whose the
  // receipt open is and whether the program cancels it; that action and
  // what the cancel did are the facts the outcome rule answers the file on.
  TFiscalOperationResult Conclude(int AIndex, const QString& AFailedLine, QString AError,
                                  TFiscalReceiptProcessInfo& AInfo);
  // The file's commands failed outside a receipt dialogue of its own (a
  // document of its own sent, a report, cash, a non-fiscal receipt, or
  // nothing of its receipt opened; or after the file's own close went
  // out): what it left open voided, the failure's facts told.
  TFiscalOperationResult SendingFailed(int AIndex, const QString& AFailedLine, QString AError,
                                       TFiscalReceiptProcessInfo& AInfo);
  // The file's own cancel, its last command, answered: not printed, as it
  // asked, never sent again.
  TFiscalOperationResult CancelledByTheFile(const QStringList& ALines, TFiscalReceiptProcessInfo& AInfo);
  // Finishing the receipt (its read, the payment of the rest, AClosingFailed:
  // its close) failed outside a receipt dialogue of its own: cancelled
  // before the close where nothing closed it, the facts told.
  TFiscalOperationResult FinishFailed(const QString& AError, bool AClosingFailed, TFiscalReceiptProcessInfo& AInfo);
  // Every command answered, the close included: the counters read after it,
  // printed with the receipt's own numbers.
  TFiscalOperationResult PrintedAfterTheClose(TFiscalReceiptProcessInfo& AInfo);
  // A refusal of the file before any of it was sent is the program's own
  // reading of what it says: not when the device could not be asked (its
  // VAT rates), nor on a cancel.
  bool ProgramRefused() const;
  // The one place the attempt's outcome is given. Facts: what the steps
  // know where the attempt stopped. DecideOutcome: the outcome rule's
  // answer on them, each fact it turns on read first (and kept in AFacts).
  // Apply: that answer given (AInfo's flags, the numbers of a printed
  // receipt, the message; AResult carries a failure's error code). Answer:
  // both.
  TFileOutcomeFacts Facts(TFileStop AStop, const TFiscalReceiptProcessInfo& AInfo) const;
  TFileOutcome DecideOutcome(TFileOutcomeFacts& AFacts);
  TFiscalOperationResult Apply(TFileOutcome AOutcome, TFileOutcomeFacts AFacts, const QString& AMessage,
                               TFiscalReceiptProcessInfo& AInfo, TFiscalOperationResult AResult = {});
  TFiscalOperationResult Answer(TFileOutcomeFacts AFacts, const QString& AMessage, TFiscalReceiptProcessInfo& AInfo,
                                TFiscalOperationResult AResult = {});
  // The counters read again after a close went out (or to judge the
  // attempt), kept for a printed receipt's numbers, as the outcome rule
  // reads them against SinceSend.
  TFileCountersAfter TakeCountersAfter(bool ACounted, const TFiscalLastReceiptInfo& AAfter);
  // The counters below which nothing is the attempt's: FBefore, raised to
  // just below its own receipt once the register told its numbers at the
  // open (a receipt closed at the till in between is not the attempt's).
  TFiscalLastReceiptInfo SinceSend() const;
  // The device shows no receipt closed since the send (read afresh, once
  // per file; false when it cannot be read).
  bool NoReceiptClosedSince();
  // Voids what the failed attempt left open, from a fresh status, a fiscal
  // receipt only while it is the attempt's own (one the cashier opened
  // while the line was down is left alone, and the file is judged later as
  // a held receipt); a status that then shows nothing open tells the
  // attempt left nothing behind. The program's own cancel voided the
  // attempt's receipt only while no receipt closed since its open: one
  // closed at the till meanwhile may be that receipt, the cancel then
  // voiding one opened there after it. But where a line of the file was
  // refused into the attempt's receipt, that receipt never held the whole
  // file: a receipt of the whole file closed since (the cashier ringing its
  // goods by hand after the cancel) is hers, and the cancel stands.
  bool CleanUp(QString& ACleanup, bool AUnreadCancel, TFiscalReceiptProcessInfo& AInfo);
  // Before the device closed it, the receipt is cancelled, so that a retry
  // (paper put back) prints it whole instead of finding it still open; the
  // clean-up's failure is added to AError.
  QString CancelledBeforeTheClose(QString AError, bool AUnreadCancel, TFiscalReceiptProcessInfo& AInfo);
  // The rule of the dialogue reads an attempt that sent its receipt's open
  // and no document of its own (a report, cash, a non-fiscal receipt: no
  // cancel takes those back).
  bool InDialogue() const;
  // Step 10: the outcome of a printed file from the two last-receipt reads.
  static TFiscalOperationResult Printed(const TFiscalLastReceiptInfo& ABefore, const TFiscalLastReceiptInfo& AAfter,
                                        TFiscalReceiptProcessInfo& AInfo);
  // The receipt the file's close issued, from the counters read after the
  // close moved them: the first receipt after the send, not the last (a
  // receipt closed at the till may have come after it).
  TFiscalLastReceiptInfo FirstAfterSend(const TFiscalLastReceiptInfo& ABefore,
                                        const TFiscalLastReceiptInfo& AAfter) const;
  // A file whose close the register answered, at the attempt's place (read
  // while its receipt was open, right after its open): the receipt number,
  // document and Z period of that place, which the close's answer
  // confirms, never counters a report at the till moved. False, AInfo
  // untouched, where the place is not known or the close answered another
  // number.
  bool PrintedAtPlace(TFiscalReceiptProcessInfo& AInfo) const;
  static TFiscalOperationResult Printed();
  // A printed file whose counters could not be read afterwards: the receipt
  // number from the close's answer, the Z period of the before read, and
  // the document number its open told, where that receipt is the one closed.
  TFiscalOperationResult PrintedUncounted(const TFiscalLastReceiptInfo& ABefore, const QString& AMessage,
                                          TFiscalReceiptProcessInfo& AInfo) const;
  // Keeps the receipt number of a close's answer.
  void TakeClosedReceiptNumber(const TDatecsAnswer& AAnswer);

  TDatecsExecuteCommandFunc FExecuteCommand;
  TDatecsGetLastReceiptInfoFunc FGetLastReceiptInfo;
  TDatecsCancelRequestedFunc FCancelRequested;
  QString FOperatorPassword;
  QString FDefaultOperatorPassword;
  TSettingsStore& FStore;
  TDatecsQRTiming FQRTiming;
  bool FVatInfoLoaded = false;
  bool FUserIsVatRegistered = false;
  std::vector<double> FLoadedVatRates;
  bool FCommandFailed = false;
  // The ErrorCode of the last command, when it failed, and the number of
  // the last command that failed.
  QString FLastErrorCode;
  int FLastFailedCommand = 0;
  // The VAT information could not be read from the device.
  bool FVatLoadFailed = false;
  // How many of the file's sale and return lines (49) went out in this
  // attempt, the last perhaps with its answer lost; one the register
  // refused is not counted (it never reached the receipt).
  int FSalesSent = 0;
  // The first sale the register answered on the attempt's receipt was told.
  bool FSaleAnsweredTold = false;
  // The balanced command lines of the last balancing, parallel to
  // FBalancedEntries' source indexes.
  QStringList FBalancedLines;
  int FReceiptLineCount = 0;
  // The counters read just before the file, and the register's own
  // numbers of the file's receipt, read right after its open (as
  // GetLastReceiptAndZNumber gives them: the receipt number and document
  // number it takes, the last Z closed); none when it told none. Nothing
  // numbered lower is the attempt's (ReceiptCountersBefore).
  TFiscalLastReceiptInfo FBefore;
  std::optional<TFiscalLastReceiptInfo> FOpened;
  // The attempt's place as read right after its open (76): FOpened, or,
  // after a Z report at the till between the counters and the open, the
  // first receipt of the later period (the counters tell nothing below it).
  std::optional<TFiscalLastReceiptInfo> FPlace;
  // The counters as last read again for the attempt's outcome.
  TFiscalLastReceiptInfo FCountersAfter;
  // Whether no receipt closed since the send, once read for the file.
  std::optional<bool> FNoneClosedRead;
  // A fiscal receipt left open at the till that readying the register
  // voided, as the register showed it right before (76).
  std::optional<TReadiedReceipt> FReadiedVoid;
  TReceiptAttemptStepProc FSteps;
  std::function<bool(const QString&)> FNamesAFault;
  // Tells the steps the intake keeps at once (its place read, its close
  // sent).
  void TellPlace();
  // And the first sale the register answered on its own receipt, once.
  void TellSaleAnswered();
  // The close sent told ahead of the receipt's last read (Reach tells it
  // no more); and, where the 56 then did not go out, withdrawn.
  void TellCloseAhead();
  void CloseStopped();
  bool FCloseTold = false;
  // The file's own close (56): sent, and answered by the device.
  bool FFileCloseSent = false;
  bool FFileClosed = false;
  // How the file itself ends its receipt after its first sale (of the last
  // balancing): 56, its close, which the program sends as its own once it
  // has read the receipt as it left it; 60, its cancel, sent last; 0: it
  // does not. Nothing of a file comes after either.
  int FFileEnd = 0;
  // The file's own cancel of its receipt sent, and answered by the device.
  bool FFileCancelSent = false;
  bool FFileCancelled = false;
  // The receipt number the device gave in its answer to the close; 0 when
  // none was read.
  int FClosedReceiptNumber = 0;
  // The device refused, with its own error, to open the receipt before any
  // command of the file had been carried out: nothing was issued.
  bool FOpenRefused = false;
  // The register's answer to the command whose failure stopped the
  // attempt, as the dialogue rule reads it (carried out where the attempt
  // stopped on what a read showed).
  TDialogueAnswer FAnswer = TDialogueAnswer::dlaCarriedOut;
  // The program's own check refused its receipt: the register's figures
  // and the file's.
  std::optional<TReceiptCheckRefusal> FCheckRefused;
  // The attempt sent its receipt's open (48), and a document of its own
  // that no cancel takes back (a report, cash, a non-fiscal receipt).
  bool FOpenWentOut = false;
  bool FDocumentOfItsOwn = false;
  // The command the program added to finish the receipt that failed (the
  // payment of the rest, the close), as a command line.
  QString FProgramLine;
  // The receipt total of the last balancing, its entries in the order they
  // are sent, and the source indexes of the sales with their own percent
  // discount or markup.
  TCurrency FBalancedTotal;
  std::vector<TReceiptEntry> FBalancedEntries;
  std::vector<int> FPercentSaleIndexes;
  // How far the file's receipt got, and whether the program's own cancel
  // of it, sent before its close, was answered with no receipt open after.
  TReceiptAttemptStage FStage = TReceiptAttemptStage::rasNothing;
  bool FOwnCancelConfirmed = false;
  // The attempt's own receipt is open as far as the program knows: its open
  // answered, no close or cancel of it sent since.
  bool FOwnOpen = false;
  // The attempt's own receipt was seen no longer open before a close or a
  // cancel of it went out (TFiscalReceiptProcessInfo::ReceiptGoneAtTill).
  bool FReceiptGoneAtTill = false;
  // The status of the last answer.
  TDatecsStatus FStatus;
  // The status bytes of the last refusal (the register's error number);
  // all clear when the last command failed otherwise or answered.
  TDatecsStatus FRefusalStatus;
};
