#pragma once
// The device interface family: IFiscalDevice, which every fiscal device class
// implements and every caller holds the device through, the eight optional
// capability interfaces a caller asks the device for, the records those
// capabilities pass, the error-code words callers tell apart, and
// TFiscalDeviceBase, the common base of the device classes.
//
// Interfaces are abstract classes held by std::shared_ptr<IFiscalDevice>; a
// capability is asked for with std::dynamic_pointer_cast, and a device class
// that lacks it gives a null pointer.
//
// Conventions for every operation that returns a TFiscalOperationResult:
// - errors are never thrown to the caller; failures come back as Success
//   false (see FiscalResultFromException for caught errors);
// - out parameters are reset at the start of every call (empty, 0, false;
//   ARemainingChanges of SetVATRates to -1);
// - callers hold GlobalCashRegisterLock() around each device operation or
//   sequence of operations; the flag operations of IFiscalBackgroundEJRead
//   and IFiscalCancellableDevice are called without it from any thread.
#include "app/foundation/fiscal_types.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// ---------------------------------------------------------------------------
// Error-code words
// ---------------------------------------------------------------------------

namespace FiscalErrorCode {
// The operation stopped on a cancel or yield request (a stop, not a failure).
inline constexpr QLatin1StringView Cancelled{"CANCELLED"};
// GetDocumentCopy: the device has no document of that number.
inline constexpr QLatin1StringView DocumentNotFound{"DOCUMENT_NOT_FOUND"};
// ValidateReceiptLines: the lines cannot become device commands.
inline constexpr QLatin1StringView InvalidReceipt{"INVALID_RECEIPT"};
// The family does not offer the operation.
inline constexpr QLatin1StringView NotImplemented{"NOT_IMPLEMENTED"};
// The serial port is used by another program (cekPortBusy).
inline constexpr QLatin1StringView PortBusy{"PORT_BUSY"};
// The user may not open the serial port (not in the "dialout" group;
// cekNoConnection).
inline constexpr QLatin1StringView PortDenied{"PORT_DENIED"};
// The serial port or TCP endpoint does not exist (cekPortMissing).
inline constexpr QLatin1StringView PortMissing{"PORT_MISSING"};
// No link to the device (cekNoConnection).
inline constexpr QLatin1StringView NoConnection{"NO_CONNECTION"};
// The device did not answer (cekWrongMode).
inline constexpr QLatin1StringView NoResponse{"NO_RESPONSE"};

// Daisy driver words.
inline constexpr QLatin1StringView DaisyCommand{"DAISY_COMMAND"};
inline constexpr QLatin1StringView DaisyWrongMode{"DAISY_WRONG_MODE"};  // cekWrongMode
inline constexpr QLatin1StringView DaisyNoPaper{"DAISY_NO_PAPER"};      // cekNoPaper
inline constexpr QLatin1StringView DaisyFailed{"DAISY_FAILED"};

// Datecs device error numbers that the classification knows.
inline constexpr QLatin1StringView DatecsNoPaper{"-112006"};    // cekNoPaper
inline constexpr QLatin1StringView DatecsWrongMode{"-112005"};  // cekWrongMode
}  // namespace FiscalErrorCode

// The message of an operation asked for while no device is assigned.
inline const QString kFiscalDeviceNotAssigned = QStringLiteral("Fiscal device is not assigned.");

// "Operația a fost anulată." — the message that goes with "CANCELLED".
QString FiscalCancelledMessage();
// "Casa de marcat nu răspunde (<ADetail>)." — the message of "NO_RESPONSE".
QString FiscalNoResponseMessage(const QString& ADetail);

// A "CANCELLED" failure of operation AOperation.
TFiscalOperationResult FiscalCancelledResult(const QString& AOperation);
// A "NOT_IMPLEMENTED" failure whose message names the operation.
TFiscalOperationResult FiscalNotImplementedResult(const QString& AOperation);
// The result of an error caught while running AOperation: ErrorCode is the
// error's class name (empty for an error that is not a std::exception),
// ErrorMessage and RawResponse its message, RawRequest the operation name.
TFiscalOperationResult FiscalResultFromException(const QString& AOperation,
                                                 std::exception_ptr AError);

// ---------------------------------------------------------------------------
// Records of the capability interfaces
// ---------------------------------------------------------------------------

// Datecs receipt layout options.
struct TFiscalReceiptLayout {
  int PrintQuality = 0;
  bool EmptyLineAfterTotal = false;
  bool DoubleHeightTotal = false;
  bool BoldPayments = false;
  bool ItemsCount = false;
  bool LogoPrint = false;
};

// A 1-bit logo: Width × Height dots, row by row from the top; the dot of
// column x and row y is Pixels[y * Width + x]; true is a black dot.
struct TFiscalLogo {
  int Width = 0;
  int Height = 0;
  std::vector<bool> Pixels;

  // A white logo of that size; a width or height of 0 or less gives an empty
  // Pixels array (and that dimension as given).
  static TFiscalLogo Blank(int AWidth, int AHeight);
  // Whether Pixels holds exactly Width × Height dots.
  bool IsConsistent() const;
};

// The device's own transmission of Z reports to the tax authority.
struct TFiscalAnafTransmission {
  int LastZ = 0;
  int LastSentZ = 0;
  QString LastAttempt;  // empty = never
  QString State;
  QString ErrorCode;    // "0" or empty when there is no error
  QString ErrorText;
};

// Called with the percentage done, 0 to 100, the last call with 100.
using TFiscalProgressProc = std::function<void(int)>;

// ---------------------------------------------------------------------------
// IFiscalDevice
// ---------------------------------------------------------------------------

class IFiscalDevice {
 public:
  virtual ~IFiscalDevice() = default;

  // 1-3: link.
  virtual TFiscalOperationResult Connect(const TFiscalConnectionSettings& ASettings) = 0;
  virtual TFiscalOperationResult Disconnect() = 0;
  virtual TFiscalOperationResult TestConnection() = 0;
  // 4-5: daily reports.
  virtual TFiscalOperationResult PrintXReport() = 0;
  virtual TFiscalOperationResult PrintZReport() = 0;
  // 6-11: status and identity.
  virtual TFiscalOperationResult GetStatus(TFiscalStatus& AStatus) = 0;
  virtual TFiscalOperationResult RefreshBasicInfo(TFiscalBasicInfo& ABasicInfo) = 0;
  virtual TFiscalOperationResult GetSerialNumber(QString& ASerialNumber) = 0;
  virtual TFiscalOperationResult IsFiscalized(bool& AValue) = 0;
  virtual TFiscalOperationResult IsZReportNeeded(bool& AValue) = 0;
  virtual TFiscalOperationResult HasNonZeroDailyReport(bool& AValue) = 0;
  // 12: postponed printing (at receipt close) or line by line.
  virtual TFiscalOperationResult SetFiscalPrintingStyle(bool APostponedPrinting) = 0;
  // 13-14: counters.
  virtual TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& AInfo) = 0;
  virtual TFiscalOperationResult GetLastZNumber(int& AZNumber) = 0;
  // 15-16: VAT rates; ARemainingChanges is -1 when the device does not tell.
  virtual TFiscalOperationResult GetVATRates(TFiscalVATRates& ARates) = 0;
  virtual TFiscalOperationResult SetVATRates(const TFiscalVATRates& ARates,
                                             const QString& APassword,
                                             int& ARemainingChanges) = 0;
  // 17-18: departments, numbered from 1 for every family.
  virtual TFiscalOperationResult GetDepartmentInfo(int ADepartmentNo,
                                                   TFiscalDepartmentInfo& ADepartment) = 0;
  virtual TFiscalOperationResult SetDepartmentName(int ADepartmentNo, const QString& AName) = 0;
  // 19-20: cash; a positive amount is cash in, a negative one cash out.
  virtual TFiscalOperationResult GetAvailableCashInRegister(TCurrency& AAvailableCash) = 0;
  virtual TFiscalOperationResult AddRemoveCashFromCashRegister(TCurrency AAmount) = 0;
  // 21-28: journal and fiscal-memory reports; printed when AShouldPrint,
  // else returned in ATextOut.
  virtual TFiscalOperationResult ReportEJByZBillNum(int AStartBill, int AStopBill,
                                                    bool AIncludeZ, bool AIncludeFiscal,
                                                    bool AIncludeNonFiscal, bool AShouldPrint,
                                                    QString& ATextOut) = 0;
  virtual TFiscalOperationResult GetDocumentCopy(int ADocNum, TFiscalDocumentCopy& ACopy) = 0;
  virtual TFiscalOperationResult ReportVATByZNum(int AStartZ, int AStopZ, bool ADetailed,
                                                 bool AShouldPrint, QString& ATextOut) = 0;
  virtual TFiscalOperationResult ReportEJByZNum(int AStartZ, int AStopZ, bool AIncludeZ,
                                                bool AIncludeFiscal, bool AIncludeNonFiscal,
                                                bool AShouldPrint, QString& ATextOut) = 0;
  virtual TFiscalOperationResult PrintPaymentReportByZNum(int AStartZ, int AStopZ,
                                                          bool ADetailed) = 0;
  virtual TFiscalOperationResult ReportVATByDate(QDateTime AStartDate, QDateTime AStopDate,
                                                 bool ADetailed, bool AShouldPrint,
                                                 QString& ATextOut) = 0;
  virtual TFiscalOperationResult ReportEJByDate(QDateTime AStartDate, QDateTime AStopDate,
                                                bool AIncludeZ, bool AIncludeFiscal,
                                                bool AIncludeNonFiscal, bool AShouldPrint,
                                                QString& ATextOut) = 0;
  virtual TFiscalOperationResult PrintPaymentReportByDate(QDateTime AStartDate,
                                                          QDateTime AStopDate,
                                                          bool ADetailed) = 0;
  // 29: the text of one Z report.
  virtual TFiscalOperationResult SimpleGetZReport(int AZNumber, QString& AZReportContents) = 0;
  // 30-35: signed tax files.
  virtual TFiscalOperationResult GetXMLForZNumber(const QString& ACacheFilePath,
                                                  int AZNumber) = 0;
  virtual TFiscalOperationResult GetXMLCentralizatorForZNumbers(const QString& ASavePath,
                                                                int AStartZ, int AStopZ) = 0;
  virtual TFiscalOperationResult PrepareXMLExportByDate(QDateTime AStartDate,
                                                        QDateTime AStopDate,
                                                        TFiscalXMLFileArray& AFiles) = 0;
  virtual TFiscalOperationResult DownloadXMLFile(const TFiscalXMLFile& AFile,
                                                 const QString& ASavePath) = 0;
  virtual TFiscalOperationResult GetFirstLastZForStartStopDate(QDateTime AStartDate,
                                                               QDateTime AStopDate,
                                                               TFiscalZRange& ARange) = 0;
  virtual TFiscalOperationResult GetXMLFileNameForZ(int AZNumber, QString& AFileName) = 0;
  // 36-38: receipts.
  virtual TFiscalOperationResult ProcessReceiptFile(const QString& AFilePath,
                                                    TFiscalReceiptProcessInfo& AInfo) = 0;
  virtual TFiscalOperationResult UserFixableError(const QString& AErrorMessage,
                                                  TFiscalUserFixableError& AError) = 0;
  virtual TFiscalOperationResult ValidateReceiptLines(const QStringList& ALines) = 0;
  // 39-41: classification and identity (no device traffic).
  virtual TFiscalCommErrorKind ClassifyCommError(const TFiscalOperationResult& AResult) = 0;
  virtual QString GetDeviceName() = 0;
  virtual TFiscalDeviceKind GetDeviceKind() = 0;
};

using IFiscalDevicePtr = std::shared_ptr<IFiscalDevice>;

// ---------------------------------------------------------------------------
// Capability interfaces
// ---------------------------------------------------------------------------

class IFiscalReceiptPreparation {
 public:
  virtual ~IFiscalReceiptPreparation() = default;
  // Readies the device before receipts are printed; a non-empty AMessage is
  // a warning for the log.
  virtual TFiscalOperationResult PrepareForReceipts(QString& AMessage) = 0;
};

class IFiscalReceiptLayout {
 public:
  virtual ~IFiscalReceiptLayout() = default;
  virtual TFiscalOperationResult ReadReceiptLayout(TFiscalReceiptLayout& ALayout) = 0;
  virtual TFiscalOperationResult WriteReceiptLayout(const TFiscalReceiptLayout& ALayout) = 0;
};

class IFiscalLogo {
 public:
  virtual ~IFiscalLogo() = default;
  virtual TFiscalOperationResult GetLogoSize(int& AWidth, int& AHeight) = 0;
  // AProgress may be empty.
  virtual TFiscalOperationResult UploadLogo(const TFiscalLogo& ALogo,
                                            const TFiscalProgressProc& AProgress) = 0;
};

class IFiscalLogoPrinting {
 public:
  virtual ~IFiscalLogoPrinting() = default;
  virtual TFiscalOperationResult ReadLogoPrinting(bool& AEnabled, int& AHeight) = 0;
  virtual TFiscalOperationResult WriteLogoPrinting(bool AEnabled, int AHeight) = 0;
};

class IFiscalFooter {
 public:
  virtual ~IFiscalFooter() = default;
  virtual TFiscalOperationResult ReadFooter(QStringList& ALines, int& ALineWidth) = 0;
  virtual TFiscalOperationResult WriteFooter(const QStringList& ALines) = 0;
  // True when the footer may change only while the fiscal day has no sales.
  virtual bool FooterRequiresEmptyDay() = 0;
};

class IFiscalAnafTransmission {
 public:
  virtual ~IFiscalAnafTransmission() = default;
  virtual TFiscalOperationResult ReadAnafTransmission(TFiscalAnafTransmission& AInfo) = 0;
};

// What the device shows of the first fiscal receipt closed after a receipt
// file was sent, compared with what the attempt sent of the file. A register
// holds one receipt open at a time, and the attempt's receipt was open from
// its open until it was closed or voided: if the attempt issued its receipt,
// it is that one (a receipt voided at the till issues nothing).
enum class TFirstReceiptMatch {
  frmCannotTell,  // not read (no copy, no figure), a Z between, or within rounding but not equal
  frmWholeFile,   // the whole file: every sale of it was sent and the receipt is all of it
  frmFirstSales,  // the program's receipt closed at the till: the file's first sales only, or the
                  // sales sent followed by others sold on it there
  frmAnother,     // another receipt: other sales, another amount, or more sales than were sent
};

// How the read of the first receipt closed after the send went.
enum class TFirstReceiptRead {
  frdDone,      // read (or nothing had to be read): First tells what it could;
                // a copy the reader could not parse leaves First cannot tell
  frdNoAnswer,  // the register did not answer the read (a time-out, a broken link)
  frdRefused,   // the register answered, refusing the read
};

// What the device tells of a receipt open on it now, compared with what the
// program sent of the file.
enum class TOpenReceiptOwner {
  oroCannotTell,  // it tells nothing of the open receipt's sales
  oroOwn,         // its sales and amount are the file's first sales
  oroOther,       // they are not
};

// The device's side of a held-back receipt, read under the device lock.
struct TLastReceiptFacts {
  TFiscalLastReceiptInfo Now;  // the counters now
  bool ReceiptOpen = false;    // a fiscal receipt is open now
  TOpenReceiptOwner OpenOwner = TOpenReceiptOwner::oroCannotTell;  // with ReceiptOpen
  // With ReceiptOpen: the register read it holding no sale and nothing to
  // pay (a receipt just opened).
  bool OpenEmpty = false;
  // With ReceiptOpen: what the register showed of it (-1, none: not read).
  int OpenSales = -1;
  std::optional<TCurrency> OpenAmount;
  // Of the first fiscal receipt closed after the send; asked only when the
  // last receipt number moved since the send on the same Z (cannot tell
  // otherwise).
  TFirstReceiptMatch First = TFirstReceiptMatch::frmCannotTell;
  // That receipt's own numbers (its number, its document number, the Z),
  // where the family read them.
  std::optional<TFiscalLastReceiptInfo> FirstNumbers;
  // What the family read of it, for the log; empty when nothing was read.
  QString Read;
  // How the read of that first receipt went, where the counters alone could
  // not tell it (see TFirstReceiptRead); with frdRefused, the register's
  // refusal (its error code, else its text), as the history tells it.
  TFirstReceiptRead FirstRead = TFirstReceiptRead::frdDone;
  QString FirstReadRefusal;
  // The register gives a voided receipt a document number of its own: its
  // document counter moves by one for every receipt, closed or voided.
  bool VoidsTakeDocument = false;
  // The register's journal shows the first document after the attempt's
  // open (after the send, where the register tells no open) to be a fiscal
  // receipt voided: the attempt's own receipt, voided before it closed.
  // Nothing of the file is on a fiscal receipt then. Told also when no
  // receipt was closed since the send, where the register's document
  // counter moved. Whose void it was is not told here: the program's own
  // cancel is known only from the intake's journal.
  bool FirstDocumentVoided = false;
  // The register's journal shows, among the documents after the counters
  // (ABefore) and before the first fiscal receipt closed after them, a
  // fiscal receipt voided whose sales begin with the file's first sales (one
  // at least, by name and in order, as many as were sent at most and every
  // one sent but the last: SalesBeginWithSent; what follows them does not
  // matter). Told whether or not the attempt's place
  // among the documents is known: it may be the attempt's own receipt,
  // voided at the till, after which the cashier may ring the same goods by
  // hand; where that place is not known, the receipt closed after the void
  // is then never taken for the file's. Told also when no receipt was
  // closed since the send, as FirstDocumentVoided is.
  bool VoidWithFileSales = false;
  // The file issues no fiscal receipt (a report, cash in or out, a
  // non-fiscal document), or issues such a document beside its receipt: no
  // receipt counter tells whether that was carried out.
  bool FileIssuesNoReceipt = false;
};

// The amount by which a receipt's total, as the device rounds it, may
// differ from the file's total computed here: 0.01 for each line with its
// own percent discount or markup, 0.01 for each VAT group under a percent
// subtotal discount or markup, plus 0.01.
TCurrency ReceiptRoundingAllowance(int APercentLines, int APercentSubtotalGroups);

// A receipt file as its family converts it: the receipt's sales count and
// amount after each command that changes them, in the order they are sent,
// each with what the device may round otherwise up to there; the first step
// is the receipt just opened, the last the whole file. SaleNames: the sale
// lines' names in order, where the family has them. UncountedDocument: the
// file also issues a document of its own that no receipt counter tells
// (cash in or out, a report), where the family converts one.
struct TReceiptFileStep {
  int Sales = 0;
  TCurrency Amount;
  TCurrency Allowance;
};
struct TReceiptFileFigures {
  std::vector<TReceiptFileStep> Steps;
  QStringList SaleNames;
  // The file's own free-text lines, as sent: a line of a receipt's copy that
  // equals one of them is that text, not a sale.
  QStringList TextLines;
  bool UncountedDocument = false;
  int TotalSales() const { return Steps.empty() ? 0 : Steps.back().Sales; }
};

// What a family read of a closed receipt: its total (none or zero: no
// figure), its sale lines' count (-1: not read) and their names as printed
// (empty: not read).
struct TClosedReceiptRead {
  std::optional<TCurrency> Amount;
  int Sales = -1;
  QStringList SaleNames;
};

// Judges a closed receipt read from the device against the file, of which
// the attempt sent ASalesSent sales (-1: not known, every one may have
// gone): a receipt can be the attempt's only as far as the attempt got. More
// sales than were sent, a name that is not the file's, or an amount no step
// of the file comes to within rounding: another's; but more sales, read by
// name, that begin with the sales sent and go on with others than the
// file's next: the program's receipt, sold on at the till, closed there
// (judged as its first sales: never sent again). Exactly the whole file's
// figures, with the sales read by name: the whole file; exactly the
// figures of a step before the last: the file's first sales. A read that
// names no sales never makes the whole file by its count and amount alone (a
// hand receipt may come to the same): cannot tell, as within rounding only,
// no figure, or both.
TFirstReceiptMatch MatchClosedReceipt(const TClosedReceiptRead& ARead,
                                      const TReceiptFileFigures& AFile, int ASalesSent);
// Whether AAmount is the step's amount within what the device may round
// otherwise up to there.
bool AmountWithinStep(const TCurrency& AAmount, const TReceiptFileStep& AStep);

// What a family reads of a receipt open on the register now: its sales
// count (-1: not read), its amount (none: not read), its sales' names as the
// register shows them (empty: not read) and its document number (-1: not
// read).
struct TOpenReceiptRead {
  int Sales = -1;
  std::optional<TCurrency> Amount;
  QStringList SaleNames;
  int Document = -1;
};

// Whose a receipt open on the register is, against the file of which the
// attempt sent ASalesSent sales (-1: not known), with ABefore the counters
// below which nothing is the attempt's (the counters read before the send,
// raised by the attempt's own open where the register told it: see
// ReceiptCountersBefore). A document further on than the one after
// ABefore's was opened after another document: someone else's. The
// attempt's receipt holds every sale sent but the last (which may never
// have reached the register), and no more than were sent. Names read
// decide: the file's first sales, in order and as many as that, are the
// program's own; any other name is someone else's. Without names, a count
// and an amount that are one step's of what was sent make it the
// program's own (a receipt just opened is the first step: no sale, 0.00);
// an amount that is such a step's without a count to match cannot tell,
// and so does a receipt of which nothing was read; any other amount is
// someone else's.
TOpenReceiptOwner OwnerOfOpenReceipt(const TOpenReceiptRead& ARead, const TReceiptFileFigures& AFile,
                                     int ASalesSent, const TFiscalLastReceiptInfo& ABefore);

// The counters below which nothing is the attempt's: those read just
// before the send, raised to just below the attempt's own receipt where the
// register told its numbers right after the open (AOpened, on the same Z):
// a receipt closed at the till between the read and the open is not the
// attempt's.
TFiscalLastReceiptInfo ReceiptCountersBefore(const TFiscalLastReceiptInfo& ABefore,
                                             const std::optional<TFiscalLastReceiptInfo>& AOpened);
// Reads the counters through ARead (into ANow) and tells whether they still
// stand at ASince: no receipt closed, no Z report, and, where both tell it,
// no other document finished since. False, with the reason in AWhy, when
// they moved or could not be read.
bool CountersStillAt(const std::function<TFiscalOperationResult(TFiscalLastReceiptInfo&)>& ARead,
                     const TFiscalLastReceiptInfo& ASince, TFiscalLastReceiptInfo& ANow, QString& AWhy);

// Whether a sale's name read back from the device is the file's: compared
// without diacritics, case and repeated blanks; the device may have cut the
// file's name at its line width.
bool SaleNameMatches(const QString& AReadName, const QString& AFileName);
// Whether sales read by name from a receipt's journal copy begin as the
// file's first sales, in order, of which the attempt sent ASalesSent (-1: not
// known, every one may have gone): those read up to that count are the
// file's, and, where the count is known, every one sent but the last (which
// may never have reached the register) is there. Any read after all those
// sent were sold at the till. None read begins as any, where no more than
// one was sent or the count is not known. The one rule of every family.
bool SalesBeginWithSent(const QStringList& AReadNames, const TReceiptFileFigures& AFile, int ASalesSent);
// Whether a receipt the journal shows voided as the first document after
// the counters read before the send may be the attempt's own: its sales
// begin as the attempt's (SalesBeginWithSent), or, where what the attempt
// sent is not known (ASalesSent -1: a stop inside the device call), whatever
// it holds, since its open may have gone out right there and the cashier
// sold on it at the till before she voided it.
bool VoidedFirstMayBeAttempts(const QStringList& AReadNames, const TReceiptFileFigures& AFile, int ASalesSent);
// An amount as a register prints it on a receipt and in its journal
// ("12.50", "-3,00": up to twelve digits, a point or a comma, two
// decimals); none for any other text.
std::optional<TCurrency> PrintedAmount(const QString& AText);

// A device that can read back what it knows of its last receipt. Called
// under the device lock. It tells facts only; what becomes of the receipt
// is decided by the intake.
class IFiscalReceiptWitness {
 public:
  virtual ~IFiscalReceiptWitness() = default;
  // Reads the counters, whether a receipt is open (and whose), and, when
  // the last receipt number moved since ABefore (the counters read just
  // before the file AFilePath was sent) on the same Z, what the device
  // shows of the first fiscal receipt closed after the send, judged against
  // the ASalesSent first sales of the file that the attempt sent (-1: not
  // known). Fails only when the device could not be read.
  virtual TFiscalOperationResult CheckLastReceipt(const QString& AFilePath,
                                                  const TFiscalLastReceiptInfo& ABefore,
                                                  int ASalesSent, TLastReceiptFacts& AFacts) = 0;
  // Cancels (voids) a receipt open on the device; succeeds when none is
  // open afterwards (a fresh status read says so).
  virtual TFiscalOperationResult CancelOpenReceipt() = 0;
};

// A step of a receipt attempt the intake keeps at once, before the
// attempt returns (so that a stop of the program in the call leaves it
// known): the attempt's place, read while its own receipt is open (Stage
// rasOpenAnswered, Place set), and its close sent (Stage rasCloseSent).
// A third step is told once, at the first sale the register answered on
// the attempt's own receipt (SaleAnswered): from then on that receipt holds
// a sale, and an empty receipt found at its place is not it.
//
// The close sent is told before the attempt's last read of its receipt,
// so that nothing slow (the mark's flush to disk) stands between that read
// and the close; when that read (or anything before the close) stops the
// close, the step is told again with CloseWithdrawn and the stage the
// attempt stays at, before anything else is done.
//
// And where readying the register voided or closed a document left open
// there, the counters read again right after it, before anything of the
// file went out (Readied): that document is below them, never the
// attempt's.
// And the file's own cancel (60), its last command, as it goes out
// (FileCancelSent): its receipt found gone later, no receipt closed since,
// was voided as the file asked.
struct TReceiptAttemptStep {
  TReceiptAttemptStage Stage = TReceiptAttemptStage::rasNothing;
  std::optional<TFiscalLastReceiptInfo> Place;
  bool SaleAnswered = false;
  bool CloseWithdrawn = false;
  std::optional<TFiscalLastReceiptInfo> Readied;
  bool FileCancelSent = false;
  // A receipt left open that readying the register voided or closed, told
  // as it happens (the shop hears of it also when the program stops in the
  // call).
  std::optional<TReadiedReceipt> ReadiedVoid;
  // The same receipt, told before its void or close goes out: kept, so that
  // a stop before its answer leaves it said at the next start.
  std::optional<TReadiedReceipt> ReadyingVoid;

  TReceiptAttemptStep() = default;
  TReceiptAttemptStep(TReceiptAttemptStage AStage, const std::optional<TFiscalLastReceiptInfo>& APlace,
                      bool ASaleAnswered = false, bool ACloseWithdrawn = false)
      : Stage(AStage), Place(APlace), SaleAnswered(ASaleAnswered), CloseWithdrawn(ACloseWithdrawn) {}
};
using TReceiptAttemptStepProc = std::function<void(const TReceiptAttemptStep&)>;

// A device whose receipt attempts tell those steps as they happen, on the
// thread of the call, under the device lock. An empty proc tells nothing.
class IFiscalReceiptAttemptSteps {
 public:
  virtual ~IFiscalReceiptAttemptSteps() = default;
  virtual void SetReceiptAttemptSteps(TReceiptAttemptStepProc AProc) = 0;
};

// Safe to call from any thread at any time, without the device lock.
class IFiscalBackgroundEJRead {
 public:
  virtual ~IFiscalBackgroundEJRead() = default;
  virtual void BeginBackgroundEJRead() = 0;
  virtual void EndBackgroundEJRead() = 0;
  virtual void RequestEJReadYield() = 0;
};

// Safe to call from any thread at any time, without the device lock.
class IFiscalCancellableDevice {
 public:
  virtual ~IFiscalCancellableDevice() = default;
  virtual void ResetCancelRequest() = 0;
  virtual void RequestCancel() = 0;
  virtual bool CancelRequested() = 0;
};

// ---------------------------------------------------------------------------
// Interrupt state behind IFiscalBackgroundEJRead and IFiscalCancellableDevice
// ---------------------------------------------------------------------------

// One per device object, embedded by the device classes that offer those
// capabilities; their interface operations forward here. Every operation is
// atomic and lock-free, so other threads may call it while a long operation
// runs under the device lock; the long operation checks StopRequested()
// between device commands and ends with "CANCELLED".
//
// The background-read nesting count and the yield flag change together in
// one atomic word, so a yield request can never outlive the read it was
// meant for.
class TFiscalInterruptState {
 public:
  // Adds 1 to the nesting count.
  void BeginBackgroundEJRead();
  // Subtracts 1; when the count was 1 or less it becomes 0 and a pending
  // yield request is dropped.
  void EndBackgroundEJRead();
  // Sets the yield flag, only while a background read runs.
  void RequestEJReadYield();
  bool EJReadYieldRequested() const;
  int BackgroundEJReadDepth() const;

  void ResetCancelRequest();
  void RequestCancel();
  bool CancelRequested() const;

  // A cancel or a yield was requested: the running long operation stops.
  bool StopRequested() const;

 private:
  // Low 32 bits: nesting count; bit 32: yield requested.
  static constexpr std::uint64_t kYieldBit = std::uint64_t{1} << 32;
  static constexpr std::uint64_t kCountMask = kYieldBit - 1;
  std::atomic<std::uint64_t> FBackgroundRead{0};
  std::atomic<bool> FCancel{false};
};

// ---------------------------------------------------------------------------
// TFiscalDeviceBase
// ---------------------------------------------------------------------------

// Why a serial number cannot be part of a file name: it holds "/", "\",
// a control character below 0x20 or 0x7F. The text is "Numărul serial nu
// poate forma un nume de fișier: " + the serial number with each such
// character shown as \xNN; empty when the serial number fits. With
// AWholeName (the serial number is a whole file or folder name) "." and
// ".." are refused too.
QString SerialNumberFileNameProblem(const QString& ASerial, bool AWholeName = false);

// Common base of the device classes. Supplies GetXMLFileNameForZ, which the
// device classes do not override.
class TFiscalDeviceBase : public IFiscalDevice {
 public:
  // The local name of a Z report's signed file: the serial number, "_Z", the
  // Z number with at least four digits, ".p7b" ("DT123456_Z0007.p7b").
  // A failing GetSerialNumber is returned unchanged. A serial number that
  // cannot be part of a file name (it holds "/", "\", a control character
  // below 0x20 or 0x7F) is refused, with the offending characters shown as
  // \xNN in the message.
  TFiscalOperationResult GetXMLFileNameForZ(int AZNumber, QString& AFileName) override;
};
