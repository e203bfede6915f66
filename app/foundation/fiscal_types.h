#pragma once
// The program's shared device vocabulary: device kinds, connection kinds,
// error classes, the per-kind device profile, the connection settings, the
// operation result, the records that travel in and out of the device
// interface, and the fixed-point money type.
//
// Every record is a plain value: a fresh one has every text empty, every
// number 0 and every Boolean false.
#include <QString>

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Money
// ---------------------------------------------------------------------------

// A money amount in fixed point with exactly four decimals: a signed 64-bit
// count of 1/10000 of a unit (range about +-922 337 203 685 477.5807).
//
// Arithmetic never wraps: a sum or difference outside the range throws
// std::overflow_error, and a double that is not finite or does not fit throws
// std::out_of_range. Text is always written with '.' as the decimal point,
// whatever the process locale.
class TCurrency {
 public:
  static constexpr std::int64_t kUnitsPerOne = 10000;

  constexpr TCurrency() = default;

  // The amount of `units` ten-thousandths (FromUnits(12345) is 1.2345).
  static constexpr TCurrency FromUnits(std::int64_t units) {
    TCurrency c;
    c.FUnits = units;
    return c;
  }
  // A whole number of units (FromInteger(3) is 3.0000).
  static TCurrency FromInteger(std::int64_t whole);
  // The nearest amount to `value` (value × 10000 rounded to the nearest
  // integer, halves away from zero).
  static TCurrency FromDouble(double value);

  constexpr std::int64_t Units() const { return FUnits; }
  double ToDouble() const { return static_cast<double>(FUnits) / kUnitsPerOne; }

  // The amount with `decimals` (0 to 4) digits after the point, rounded half
  // away from zero when fewer than four are kept: FromUnits(12345).ToText(2)
  // is "1.23", FromUnits(-5).ToText(3) is "-0.001", FromUnits(-4).ToText(3)
  // is "0.000" (no sign on a result that rounds to zero).
  // A `decimals` outside 0..4 throws std::invalid_argument.
  std::string ToText(int decimals = 4) const;
  QString ToQString(int decimals = 4) const;

  constexpr bool IsZero() const { return FUnits == 0; }
  constexpr bool IsNegative() const { return FUnits < 0; }

  friend constexpr bool operator==(TCurrency, TCurrency) = default;
  friend constexpr std::strong_ordering operator<=>(TCurrency a, TCurrency b) {
    return a.FUnits <=> b.FUnits;
  }

  friend TCurrency operator+(TCurrency a, TCurrency b);
  friend TCurrency operator-(TCurrency a, TCurrency b);
  TCurrency operator-() const;
  TCurrency& operator+=(TCurrency other) { return *this = *this + other; }
  TCurrency& operator-=(TCurrency other) { return *this = *this - other; }

 private:
  std::int64_t FUnits = 0;
};

// Writes ToText(4); lets test frameworks print amounts.
std::ostream& operator<<(std::ostream& os, TCurrency value);

// ---------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------

// The device family; indexes the profile table and selects the device class.
enum class TFiscalDeviceKind : int { fdkCeldra = 0, fdkDatecs = 1, fdkDaisy = 2 };

// How the device is reached.
enum class TFiscalConnectionKind : int { fckSerial = 0, fckTcpIp = 1, fckBluetooth = 2 };

// The class of a failed device operation; the main window picks the help
// topic shown to the user from it.
enum class TFiscalCommErrorKind : int {
  cekOther = 0,
  cekWrongMode = 1,
  cekNoPaper = 2,
  cekNoConnection = 3,
  cekPortBusy = 4,
  cekPortMissing = 5,
};

// ---------------------------------------------------------------------------
// Device profile
// ---------------------------------------------------------------------------

// The fixed properties of one device kind. One constant row per kind; the
// lookups return copies.
struct TFiscalDeviceProfile {
  TFiscalDeviceKind Kind = TFiscalDeviceKind::fdkCeldra;
  QString Manufacturer;
  QString OnlinePlatformName;
  bool CanUseTCP = false;
  int DefaultTcpPort = 0;
  bool TcpHasPassword = false;
  bool CanCancelReportRequests = false;
  bool NeedsZForCurrentDayReports = false;
  bool ReportFirstLineMayBeLong = false;
  bool CanReportPayments = false;
  bool CanExportXMLByDate = false;
  bool VATRatesNeedPassword = false;
  bool CanUseVornakOnline = false;
  int ZOperationsDelayMinutes = 0;
  bool DepartmentsReportBeforeZ = false;

  // Number of rows in the table (one per kind).
  static constexpr int kCount = 3;

  // The row of that kind; a value outside the enumeration gives row 0.
  static TFiscalDeviceProfile ForKind(TFiscalDeviceKind AKind);
  // The row whose Manufacturer equals AValue with characters of code 32 and
  // below cut from both ends, compared without regard to letter case; row 0
  // when none matches.
  static TFiscalDeviceProfile FromManufacturer(const QString& AValue);
  // The row at that position; row 0 for an index below 0 or above 2.
  static TFiscalDeviceProfile FromIndex(int AIndex);
};

// ---------------------------------------------------------------------------
// Connection settings and operation result
// ---------------------------------------------------------------------------

struct TFiscalConnectionSettings {
  TFiscalConnectionKind ConnectionKind = TFiscalConnectionKind::fckSerial;
  QString PortName;
  int BaudRate = 0;
  QString Host;
  int TcpPort = 0;
  QString TcpPassword;
  QString BluetoothAddress;
  QString OperatorCode;
  QString OperatorPassword;
};

// The outcome of every device operation.
struct TFiscalOperationResult {
  bool Success = false;
  QString ErrorCode;
  QString ErrorMessage;
  QString RawRequest;
  QString RawResponse;

  // A success for the operation `ARawRequest` with answer `ARawResponse`.
  static TFiscalOperationResult Ok(const QString& ARawRequest,
                                   const QString& ARawResponse = QStringLiteral("OK"));
  // A failure with that error code word (may be empty) and message; the
  // message is also the raw response.
  static TFiscalOperationResult Fail(const QString& ARawRequest, const QString& AErrorCode,
                                     const QString& AErrorMessage);
};

// ---------------------------------------------------------------------------
// Result and data records of the device interface
// ---------------------------------------------------------------------------

struct TFiscalStatus {
  bool IsConnected = false;
  bool HasFiscalReceiptOpen = false;
  bool HasNonFiscalReceiptOpen = false;
  bool PaperOk = false;
  bool Fiscalized = false;
  QString LastError;
};

struct TFiscalBasicInfo {
  QString Model;
  QString SerialNumber;
  QString FiscalNumber;
  QString FiscalMemory;
  QString HeaderText;
  QString LastUsedOperatorPassword;
};

struct TFiscalLastReceiptInfo {
  int LastReceiptNumber = 0;
  int TotalDocumentCounter = 0;
  int LastZReportNumber = 0;
};

// Kind is one of "fiscal", "fiscal_cif", "z_report", "cash", "nonfiscal",
// "unknown".
struct TFiscalDocumentCopy {
  int DocNumber = 0;
  QString Kind;
  QString Text;
};

struct TFiscalVATRates {
  double vATrateA = 0;
  double vATrateB = 0;
  double vATrateC = 0;
  double vATrateD = 0;
  double vATrateE = 0;
  double alteTaxeF = 0;
};

struct TFiscalDepartmentInfo {
  int DepartmentNo = 0;
  QString RawName;
  QString Name;
  int VATClassCode = 0;
  double Turnover = 0;
  double SoldQuantity = 0;
  double LastZReportNumber = 0;
  QString LastZReportDate;
  double Price = 0;
  int DepartmentPriceCode = 0;
  double Category = 0;
};

// An inclusive range of Z report numbers.
struct TFiscalZRange {
  int StartZ = 0;
  int StopZ = 0;
};

// One signed tax file on the device.
struct TFiscalXMLFile {
  QString DevicePath;
  QString FileName;
  bool IsPeriodSummary = false;
};
using TFiscalXMLFileArray = std::vector<TFiscalXMLFile>;

// How far an attempt to print a receipt file got on the device, as the
// register answered it: a command sent whose answer did not come back is a
// stage of its own, apart from the same command answered (carried out) and
// answered with a refusal (not carried out). The order is that of the
// dialogue, so that a stage at or past another means what it says:
// - at or past rasOpenRefused: the open went out;
// - at or past rasOpenAnswered: the register opened the attempt's own
//   receipt (a receipt found open after a refused or unanswered open is not
//   known to be its own);
// - below rasCloseSent: the close did not close the receipt (not sent, or
//   refused), so the program's own cancel answered afterwards proves it not
//   issued;
// - at or past rasCloseSent: the register may have closed it.
// A document that opens no receipt (reports, cash in or out) acts command by
// command, so it counts as a close from its first command sent.
enum class TReceiptAttemptStage {
  rasNothing,        // no command of the receipt reached the device
  rasOpenRefused,    // the open was sent and the register refused it: nothing was opened
  rasOpenSent,       // the open was sent; its answer did not come back (or the family does not tell)
  rasOpenAnswered,   // the register answered the open: its receipt is the attempt's
  rasSale,           // a sale (or another command inside the receipt) was sent
  rasCloseRefused,   // the close was sent and the register refused it: the receipt was not closed
  rasCloseSent,      // the close was sent; its answer did not come back
  rasCloseAnswered,  // the device answered the close
};

// The stage's readable name, for the log ("deschidere trimisa, fara
// raspuns", ...).
QString ReceiptAttemptStageText(TReceiptAttemptStage AStage);

// The stage as the sent-receipts journal keeps it ("ST=<n>"), and back. The
// numbers 0 to 4 are those older programs wrote and keep their meaning: 0
// nothing, 1 the open sent (answered or not: rasOpenSent), 2 a sale, 3 the
// close sent, 4 the close answered; the stages they did not know take 5
// (the open answered), 6 (the open refused) and 7 (the close refused), which
// an older program ignores (and then takes the doubtful close sent). None
// for any other number.
int ReceiptAttemptStageNumber(TReceiptAttemptStage AStage);
std::optional<TReceiptAttemptStage> ReceiptAttemptStageFromNumber(int ANumber);

// Where the program's own check of its receipt, open at its place with
// nothing closed since, refused to close it: the register reckons the
// receipt otherwise than the program reckons the file (a rounding the
// allowance does not cover, a register that applies a discount otherwise),
// or it holds what the attempt did not send. Its figures as the register
// shows them (sales -1: not told) and the file's as the program reckons them
// at that point.
struct TReceiptCheckRefusal {
  int RegisterSales = -1;
  TCurrency RegisterAmount;
  int FileSales = -1;
  TCurrency FileAmount;
};

// "casa arata 2 vanzari, 13.33, fisierul 2 vanzari, 12.00": the two views
// side by side, for a reason text (a count not told is left out).
QString ReceiptCheckRefusalText(const TReceiptCheckRefusal& ARefusal);

// A receipt found open on the register as it was readied for a file, as the
// register showed it: its sales (-1: not read) and amount (none: not read),
// and whether it was closed with cash (a payment already begun on it)
// rather than voided; or a non-fiscal receipt, closed (no sales, no amount).
// Unanswered: the void or the close went out and no answer came, and the
// register did not tell afterwards whether it was carried out. LeftByStop:
// voided after a stop of the program as possibly its own, which the
// register could not prove (the cashier's, it may be).
struct TReadiedReceipt {
  int Sales = -1;
  std::optional<TCurrency> Amount;
  bool ClosedWithCash = false;
  bool NonFiscal = false;
  bool Unanswered = false;
  bool LeftByStop = false;
};

struct TFiscalReceiptProcessInfo {
  bool Ok = false;
  bool FiscalPrinted = false;
  int AfterLastBillNumber = 0;
  int AfterBillCount = 0;
  int ZNumber = 0;
  QString ErrorMessage;
  // With Ok false: the device may have issued the receipt all the same (an
  // answer was lost and its counters cannot tell), so the failure must not
  // be reported as one, nor the receipt sent again unseen.
  bool OutcomeUnknown = false;
  // With Ok false: this attempt issued no receipt, and a later move of the
  // device's counters is not its doing: it stopped at the readiness checks,
  // before any command of the receipt reached the device, or the device
  // showed afterwards that none was closed.
  bool NotIssued = false;
  // How far the attempt got (a family that does not tell leaves the
  // doubtful default), and whether the program's own cancel of the receipt,
  // sent before its close, was answered and a fresh status then showed no
  // receipt open: only then is a failed attempt known not to have issued it.
  // The intake saves the mark of that cancel in its journal the moment the
  // call returns, before anything else goes to the register: after the
  // status read that confirms it, the family sends nothing that changes the
  // register before it returns (reads are fine). A void of the receipt
  // without that mark is never taken for the program's own.
  TReceiptAttemptStage Stage = TReceiptAttemptStage::rasCloseSent;
  bool OwnCancelConfirmed = false;
  // How many of the file's sales (sale and return lines) the attempt sent,
  // the last one perhaps with its answer lost; -1: the family does not tell
  // (every one may have gone).
  int SalesSent = -1;
  // With Ok and OutcomeUnknown false: the failure is the file's own, so it
  // is answered failed: the program refused the file before sending any of
  // it, or the device refused a command of it with an error code for its
  // content. Any other failure (a link fault: a time-out, a garbled answer,
  // a NAK, a closed socket; the device's state) holds the receipt back.
  bool RefusedForContent = false;
  // With Ok false: a status read after the failure showed no receipt open,
  // so the attempt left nothing on the device for a later check to void.
  bool LeftNothingOpen = false;
  // The register's own numbers for the attempt's receipt, read right after
  // its open answered: the receipt number it takes, its document number and
  // the last Z closed (as GetLastReceiptAndZNumber gives them). No receipt
  // numbered lower and no document before it can be the attempt's. The
  // number alone never proves a receipt the program's: a receipt voided at
  // the till leaves its number to the next one opened. None: the family's
  // open tells no number.
  std::optional<TFiscalLastReceiptInfo> OpenedReceipt;
  // Where the family tells no OpenedReceipt: its open was answered and the
  // attempt issued no document of its own (a receipt voided, a non-fiscal
  // receipt closed as the register was readied) between the counters the
  // caller read before the call and that open, so the attempt's receipt is
  // the first document after them. False: not known.
  bool OpenFollowsCounters = false;
  // The counters the family read again after readying the register closed
  // or voided a document left open there (which may have taken a document
  // number), before anything of the file went out, on the Z of the
  // caller's counters: no receipt and no document up to them is the
  // attempt's. None: not read again.
  std::optional<TFiscalLastReceiptInfo> ReadiedCounters;
  // A fiscal receipt open on the register as the family readied it for the
  // file (left open at the till: never the attempt's), that the family
  // voided, or closed, before anything of the file went out, the register
  // answering it: what the register showed of it right before. The intake
  // tells the shop. None: nothing of the kind.
  std::optional<TReadiedReceipt> ReadiedVoid;
  // With Ok false: the attempt's own receipt, open once its open was
  // answered, was seen no longer open (a status read) before the program
  // sent a close or a cancel of it: someone at the till closed or voided
  // it. A void the program did not send is the cashier's decision.
  bool ReceiptGoneAtTill = false;
  // With Ok false: the file's own cancel (60), its last command after its
  // first sale, went out to the register, answered or not: a receipt of the
  // attempt's found gone later, none closed since its place, was voided as
  // the file asked.
  bool FileCancelSent = false;
  // With Ok false: the program's own check refused to close its receipt,
  // open at the attempt's place with nothing closed since, because the
  // register's figures are not the file's as the program reckons them; the
  // two views, for the reason of an answer ("casa arata ..., fisierul ...").
  // The family then cancels its own receipt (OwnCancelConfirmed tells
  // whether the register answered that cancel).
  std::optional<TReceiptCheckRefusal> CheckRefused;
  // With Ok false and OwnCancelConfirmed: that cancel followed a refusal
  // for the register's state (paper out, the cover open, a Z report due),
  // not a fault of the attempt or of its file: the attempt does not count
  // among those a file may make that end with nothing issued.
  bool CancelForRegisterState = false;
};

// Writes how far a receipt file's attempt got (AStage, AOwnCancelConfirmed,
// kept by the processor as it sends) into AInfo when it goes out of scope,
// whichever way the attempt ends, a thrown error included.
class TReceiptAttemptTeller {
 public:
  TReceiptAttemptTeller(const TReceiptAttemptStage& AStage, const bool& AOwnCancelConfirmed,
                        TFiscalReceiptProcessInfo& AInfo)
      : FStage(AStage), FOwnCancelConfirmed(AOwnCancelConfirmed), FInfo(AInfo) {}
  // With the count of the file's sales sent so far (ASalesSent) too.
  TReceiptAttemptTeller(const TReceiptAttemptStage& AStage, const bool& AOwnCancelConfirmed,
                        const int& ASalesSent, TFiscalReceiptProcessInfo& AInfo)
      : FStage(AStage), FOwnCancelConfirmed(AOwnCancelConfirmed), FSalesSent(&ASalesSent), FInfo(AInfo) {}
  ~TReceiptAttemptTeller() {
    FInfo.Stage = FStage;
    FInfo.OwnCancelConfirmed = FOwnCancelConfirmed;
    if (FSalesSent) FInfo.SalesSent = *FSalesSent;
  }
  TReceiptAttemptTeller(const TReceiptAttemptTeller&) = delete;
  TReceiptAttemptTeller& operator=(const TReceiptAttemptTeller&) = delete;

 private:
  const TReceiptAttemptStage& FStage;
  const bool& FOwnCancelConfirmed;
  const int* FSalesSent = nullptr;
  TFiscalReceiptProcessInfo& FInfo;
};

struct TFiscalUserFixableError {
  bool Matched = false;
  QString Title;
  QString Description;
};
