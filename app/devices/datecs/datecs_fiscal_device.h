#pragma once
// The device object of the Datecs family: IFiscalDevice over a Datecs cash
// register or fiscal printer, driven directly over a serial port or TCP.
//
// Every Datecs command of the program passes through ExecuteCommand, which
// holds the global device lock for the whole exchange (nested commands
// included), checks for a cancel, runs the departments report before a Z
// report, sets the busy limit of long commands, gives each frame its
// sequence byte, reconnects once over TCP when the device dropped the
// connection, keeps the status bytes of every answer and turns device error
// codes into messages.
//
// Resends stay within the device's sequence rule: a frame is only ever sent
// again as it was, with its SEQ byte, so a device that already ran it
// answers again without running it twice. A failure whose outcome is
// unknown (no answer) is reported, never sent again as a new command.
//
// No operation throws: failures are results with a message and, where it
// applies, one of the ErrorCode words "CANCELLED", "NO_CONNECTION",
// "PORT_MISSING", "PORT_BUSY", "NO_RESPONSE", "NOT_IMPLEMENTED", a device
// error code such as "-112006", or the class name of a caught exception.
//
// Results of a command carry the frame sent as RawRequest and the answer as
// RawResponse, both as text (Windows-1250); in a command 48 frame the second
// parameter (the operator password) is shown as "****".
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/devices/datecs/datecs_protocol.h"
#include "app/devices/datecs/datecs_status.h"
#include "app/devices/datecs/datecs_transport_intf.h"
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/u_criticals.h"

class TDatecsEJournalReader;
struct TDatecsReceiptStatus;
class TDatecsReceiptFileProcessor;
class TSettingsStore;

// The failure of an operation that needs the connection while there is none.
inline const QString kDatecsNotConnected = QStringLiteral("Datecs is not connected.");

// ExecuteCommand as handed to the helpers that work for the device (the
// receipt-file processor, the journal reader).
using TDatecsExecuteCommandFunc =
    std::function<TFiscalOperationResult(int ACommandCode, const QStringList& AParams, TDatecsAnswer& AAnswer)>;

// What the device takes from outside, replaceable in tests.
struct TDatecsDeviceSeams {
  // Monotonic milliseconds for the transports' busy, silence and exchange
  // limits. Default: the steady clock.
  std::function<std::uint64_t()> NowMs;
  // Pauses: the serial transport's wait before a reopen. Default: sleeps.
  std::function<void(std::uint32_t AMs)> SleepMs;
  // The real wait of one serial byte read.
  int SerialByteReadWindowMs = 500;
  // Makes the transport for a serial or TCP connection instead of the
  // built-in ones (the unsupported kinds are refused before it is asked).
  std::function<std::unique_ptr<IDatecsTransport>(TFiscalConnectionKind AKind)> MakeTransport;
  // The current date and time: the reach of the journal searches. Default:
  // the local clock.
  std::function<QDateTime()> Now;
};

// The frame as results show it: a command 48 frame with its second
// parameter (the operator password) as "****", the same SEQ, LEN and BCC
// made to fit; any other frame unchanged.
QByteArray DatecsFrameForDisplay(int ACommandCode, const QStringList& AParams, const QByteArray& AFrame);

// The fiscal code without its label: trimmed, a leading "CIF" or "CUI"
// (dots and blanks between the letters allowed, any case) with an optional
// ":" or "." after it removed, trimmed again ("C.U.I. 123" gives "123").
QString StripFiscalCodePrefix(const QString& AText);
// A date and time as the journal commands take it: "dd-mm-yy hh:nn:ss".
QString FormatJournalDateTime(const QDateTime& ADateTime);
// A journal date read back: trimmed, every " DST" removed (any case), then
// "dd-mm-yy" with an optional "hh:nn[:ss]"; a two-digit year is 2000 + yy.
// False for anything else or a date or time that does not exist.
bool TryParseJournalDate(const QString& AText, QDateTime& AValue);
// A decimal integer from a device field, blanks around it allowed; false,
// with 0, for anything else.
bool TryParseDatecsInteger(const QString& AText, int& AValue);
// The document number of a command 125 answer: data field 0, or field 1
// when the answer has at least 7 data fields and field 0 is "0".
TFiscalOperationResult ExtractDatecs125DocNumber(const TDatecsAnswer& AAnswer, int& ADocNumber);

// A frame as failure messages show it: its bytes in Windows-1250, each
// printable ASCII byte as itself, TAB, LF and CR as "<TAB>", "<LF>" and
// "<CR>", any other byte as "<" and two upper-case hexadecimal digits ">".
QString DatecsPrintableFrame(const QString& AFrame);

// A journal document's copy from the journal reader's text: the kind from
// its opening tag line (which is dropped), the lines up to the closing tag
// lines at the end, each ended by CR LF. A text that does not start with a
// tag: "Document <n> not found in the electronic journal." and
// "DOCUMENT_NOT_FOUND" (n: ACopy.DocNumber).
TFiscalOperationResult DatecsDocumentCopyFromText(const QString& AText, TFiscalDocumentCopy& ACopy);

// A number from a device field: trimmed, a decimal comma read as a point.
// False, with 0, for anything else.
bool TryParseDatecsFloat(const QString& AText, double& AValue);

// One file of a signed-file export listing: its path on the device (the
// tag's name attribute) and the name to save it under (its saveas).
struct TDatecsXMLFileInfo {
  QString CashRegisterPath;
  QString LocalFileName;
};

// The file name in a name that came from the device: the text after its
// last "/" or "\", trimmed; empty when that is empty, "." or "..", or holds a
// character below 0x20, so it can only ever name a file inside a folder.
QString DatecsSafeFileNamePart(const QString& AName);

// The export listing's files, in order: every "<file" tag (any case) with
// both a name and a saveas attribute (written in lower case, the value in
// double or single quotes) that are not empty. The bytes are read as UTF-8;
// when they are not valid UTF-8 or that gives no file, as Windows-1250.
// AText: the text the files were read from.
std::vector<TDatecsXMLFileInfo> ParseXMLFileList(const QByteArray& AListing, QString* AText = nullptr);

// Where an export's files go, from the save path P (trimmed): an existing
// folder, or, when P has an extension and is not a folder, P's folder with
// P itself as the first file's name (AFileTarget). An empty P, or one whose
// folder part is empty, gives a new private folder (mode 0700) under the
// temporary folder. The folder is made with its parents. False with
// AError when it cannot be made. AMadePrivate: whether a private folder was
// made.
bool ResolveExportFolder(const QString& ASavePath, QString& AFolder, bool& AFileTarget, QString& AError,
                         bool* AMadePrivate = nullptr);

// Writes the bytes to APath (its folder made first) through APath + ".tmp",
// flushed and renamed: an earlier file is replaced whole or kept as it was.
// Success: RawRequest "SaveBytesToFile", RawResponse the path.
TFiscalOperationResult SaveBytesToFile(const QString& APath, const QByteArray& ABytes);

// The logo's Base64 text in the pieces command 202 takes: 72 characters
// each, the last one shorter.
QStringList SplitDatecsLogoText(const QString& AText);
// The progress shown after piece APiece of ACount: APiece × 95 / ACount
// rounded to the nearest integer, halves to even.
int DatecsLogoProgress(int APiece, int ACount);

class TDatecsFiscalDevice : public TFiscalDeviceBase,
                            public IFiscalAnafTransmission,
                            public IFiscalFooter,
                            public IFiscalLogo,
                            public IFiscalReceiptLayout,
                            public IFiscalBackgroundEJRead,
                            public IFiscalCancellableDevice,
                            public IFiscalReceiptWitness,
                            public IFiscalReceiptAttemptSteps {
 public:
  void SetReceiptAttemptSteps(TReceiptAttemptStepProc AProc) override {
    std::lock_guard<std::mutex> guard(FStateLock);
    FAttemptSteps = std::move(AProc);
  }
  static constexpr std::uint32_t kLongCommandBusyMs = 900000;
  static constexpr std::uint32_t kCommandBusyMs = 120000;
  static constexpr int kLogoWidth = 384;
  static constexpr int kLogoHeight = 96;
  // The pause after "UPDATE", while the device takes over a new logo or
  // print quality.
  static constexpr std::uint32_t kUpdatePauseMs = 6500;

  TDatecsFiscalDevice();
  explicit TDatecsFiscalDevice(TDatecsDeviceSeams ASeams);
  ~TDatecsFiscalDevice() override;
  TDatecsFiscalDevice(const TDatecsFiscalDevice&) = delete;
  TDatecsFiscalDevice& operator=(const TDatecsFiscalDevice&) = delete;

  // IFiscalDevice -----------------------------------------------------------

  // Makes a new transport for the connection kind, opens it and reads the
  // device information; a failed read closes the link again. Bluetooth and
  // unknown kinds fail with "ENotSupportedException".
  TFiscalOperationResult Connect(const TFiscalConnectionSettings& ASettings) override;
  // Closes the link and keeps the transport; the next command opens it
  // again with the stored settings.
  TFiscalOperationResult Disconnect() override;
  // Reads the device information (command 123 "1"); "Datecs is not
  // connected." before a successful Connect, "Invalid Datecs device info
  // response." for an answer without an identity.
  TFiscalOperationResult TestConnection() override;
  TFiscalOperationResult PrintXReport() override;
  TFiscalOperationResult PrintZReport() override;
  // One command 123 "1": the flags of its answer. On failure IsConnected
  // is the link's state, PaperOk false without a link, LastError the
  // failure's message.
  TFiscalOperationResult GetStatus(TFiscalStatus& AStatus) override;
  TFiscalOperationResult RefreshBasicInfo(TFiscalBasicInfo& ABasicInfo) override;
  // Sends nothing: the serial number of the last identity read. Safe
  // without the device lock.
  TFiscalOperationResult GetSerialNumber(QString& ASerialNumber) override;
  // From the status bits of one command 123 "1"; false on failure.
  TFiscalOperationResult IsFiscalized(bool& AValue) override;
  TFiscalOperationResult IsZReportNeeded(bool& AValue) override;
  // "DFR_needed" not 0, or else "nFBonDailyCount" above 0.
  TFiscalOperationResult HasNonZeroDailyReport(bool& AValue) override;
  // Not offered by the family.
  TFiscalOperationResult SetFiscalPrintingStyle(bool APostponedPrinting) override;
  // The last receipt and Z numbers (command 123 "3") and the last general
  // document number, found by the first of three ways that works: the
  // parameter "nBon", the journal's documents since the last Z (command
  // 124), a probe of the journal by number (command 125). When none works
  // the result is still a success, with TotalDocumentCounter -1 and the last
  // way's failure as a warning in RawResponse. The device lock is held
  // throughout, so the numbers belong together.
  TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& AInfo) override;
  TFiscalOperationResult GetLastZNumber(int& AZNumber) override;
  TFiscalOperationResult GetVATRates(TFiscalVATRates& ARates) override;
  TFiscalOperationResult SetVATRates(const TFiscalVATRates& ARates, const QString& APassword,
                                     int& ARemainingChanges) override;
  TFiscalOperationResult GetDepartmentInfo(int ADepartmentNo, TFiscalDepartmentInfo& ADepartment) override;
  TFiscalOperationResult SetDepartmentName(int ADepartmentNo, const QString& AName) override;
  TFiscalOperationResult GetAvailableCashInRegister(TCurrency& AAvailableCash) override;
  TFiscalOperationResult AddRemoveCashFromCashRegister(TCurrency AAmount) override;
  TFiscalOperationResult ReportEJByZBillNum(int AStartBill, int AStopBill, bool AIncludeZ, bool AIncludeFiscal,
                                            bool AIncludeNonFiscal, bool AShouldPrint, QString& ATextOut) override;
  TFiscalOperationResult GetDocumentCopy(int ADocNum, TFiscalDocumentCopy& ACopy) override;
  TFiscalOperationResult ReportVATByZNum(int AStartZ, int AStopZ, bool ADetailed, bool AShouldPrint,
                                         QString& ATextOut) override;
  TFiscalOperationResult ReportEJByZNum(int AStartZ, int AStopZ, bool AIncludeZ, bool AIncludeFiscal,
                                        bool AIncludeNonFiscal, bool AShouldPrint, QString& ATextOut) override;
  // Not offered by the family.
  TFiscalOperationResult PrintPaymentReportByZNum(int AStartZ, int AStopZ, bool ADetailed) override;
  TFiscalOperationResult ReportVATByDate(QDateTime AStartDate, QDateTime AStopDate, bool ADetailed,
                                         bool AShouldPrint, QString& ATextOut) override;
  TFiscalOperationResult ReportEJByDate(QDateTime AStartDate, QDateTime AStopDate, bool AIncludeZ,
                                        bool AIncludeFiscal, bool AIncludeNonFiscal, bool AShouldPrint,
                                        QString& ATextOut) override;
  // Not offered by the family.
  TFiscalOperationResult PrintPaymentReportByDate(QDateTime AStartDate, QDateTime AStopDate,
                                                  bool ADetailed) override;
  TFiscalOperationResult SimpleGetZReport(int AZNumber, QString& AZReportContents) override;
  TFiscalOperationResult GetXMLForZNumber(const QString& ACacheFilePath, int AZNumber) override;
  TFiscalOperationResult GetXMLCentralizatorForZNumbers(const QString& ASavePath, int AStartZ,
                                                        int AStopZ) override;
  TFiscalOperationResult PrepareXMLExportByDate(QDateTime AStartDate, QDateTime AStopDate,
                                                TFiscalXMLFileArray& AFiles) override;
  TFiscalOperationResult DownloadXMLFile(const TFiscalXMLFile& AFile, const QString& ASavePath) override;
  TFiscalOperationResult GetFirstLastZForStartStopDate(QDateTime AStartDate, QDateTime AStopDate,
                                                       TFiscalZRange& ARange) override;
  TFiscalOperationResult ProcessReceiptFile(const QString& AFilePath, TFiscalReceiptProcessInfo& AInfo) override;
  TFiscalOperationResult UserFixableError(const QString& AErrorMessage, TFiscalUserFixableError& AError) override;
  TFiscalOperationResult ValidateReceiptLines(const QStringList& ALines) override;
  // The error kind of a result, from its ErrorCode (and a paper message).
  TFiscalCommErrorKind ClassifyCommError(const TFiscalOperationResult& AResult) override;
  QString GetDeviceName() override;
  TFiscalDeviceKind GetDeviceKind() override;

  // IFiscalReceiptLayout: print quality 0..20 and five switches. A write
  // that changes the quality makes the device take it over ("UPDATE") and
  // waits 6500 ms; its result is that of the last parameter written.
  TFiscalOperationResult ReadReceiptLayout(TFiscalReceiptLayout& ALayout) override;
  TFiscalOperationResult WriteReceiptLayout(const TFiscalReceiptLayout& ALayout) override;

  // IFiscalFooter: ten lines of "PrintColumns" characters. A write sends
  // only the lines that change, with Romanian letters folded, and one blank
  // for an empty line.
  TFiscalOperationResult ReadFooter(QStringList& ALines, int& ALineWidth) override;
  TFiscalOperationResult WriteFooter(const QStringList& ALines) override;
  bool FooterRequiresEmptyDay() override { return false; }

  // IFiscalLogo: 384 × 96 dots, sent as a 1-bit BMP in Base64 pieces. A
  // failing progress receiver does not stop the upload.
  TFiscalOperationResult GetLogoSize(int& AWidth, int& AHeight) override;
  TFiscalOperationResult UploadLogo(const TFiscalLogo& ALogo, const TFiscalProgressProc& AProgress) override;

  // IFiscalAnafTransmission: the device's own link to the tax authority.
  TFiscalOperationResult ReadAnafTransmission(TFiscalAnafTransmission& AInfo) override;

  // IFiscalReceiptWitness. The counters, the status (a fiscal receipt
  // open), and command 76, the status of the current or the last fiscal
  // receipt. An open receipt is the program's own when its sales count and
  // amount are those of the file's receipt after one of the sales the
  // attempt sent (as this family converts and balances it, within the
  // rounding of its percent lines and subtotals); an amount that is such a
  // step's with another count cannot tell; any other amount is another's.
  // The first fiscal receipt closed after the send is read from 76 when it
  // is the only receipt and the only document since (none open), else from
  // its journal copy (125): the documents after the one before the send are
  // read in order up to the first fiscal receipt not voided. Its amount,
  // sales count and sale names are judged against what the attempt sent
  // (MatchClosedReceipt). The cancel voids an open fiscal receipt (60) and
  // closes an open non-fiscal one (39), from a fresh status read.
  TFiscalOperationResult CheckLastReceipt(const QString& AFilePath, const TFiscalLastReceiptInfo& ABefore,
                                          int ASalesSent, TLastReceiptFacts& AFacts) override;
  TFiscalOperationResult CancelOpenReceipt() override;
  // Journal documents read at most in search of the first receipt after a
  // send.
  static constexpr int kFirstReceiptDocumentLimit = 50;

  // IFiscalBackgroundEJRead and IFiscalCancellableDevice: atomic, from any
  // thread, without the device lock. ExecuteCommand stops at a cancel, not
  // at a yield request.
  void BeginBackgroundEJRead() override { FInterrupts.BeginBackgroundEJRead(); }
  void EndBackgroundEJRead() override { FInterrupts.EndBackgroundEJRead(); }
  void RequestEJReadYield() override { FInterrupts.RequestEJReadYield(); }
  bool EJReadYieldRequested() const { return FInterrupts.EJReadYieldRequested(); }
  int BackgroundEJReadCount() const { return FInterrupts.BackgroundEJReadDepth(); }
  void ResetCancelRequest() override { FInterrupts.ResetCancelRequest(); }
  void RequestCancel() override { FInterrupts.RequestCancel(); }
  bool CancelRequested() override { return FInterrupts.CancelRequested(); }

  // Command execution -------------------------------------------------------

  // One Datecs command. On success AAnswer holds the parsed answer; on a
  // device error too (ErrorCode other than "0"). An answer that arrived is
  // never dropped: a cancel requested while the device was answering stops
  // the next command, not this one. AAnswer.RawRequest shows the frame as
  // results do (password masked); the frame sent is the real one.
  TFiscalOperationResult ExecuteCommand(int ACommandCode, const QStringList& AParams, TDatecsAnswer& AAnswer);
  // "Datecs Error Code (<code>): <text>" with the device's own text for the
  // code (command 100) or else the built-in table's; "Datecs Error Code
  // (<code>)" when neither has one; empty for an empty code or "0".
  QString DatecsErrorMessage(const QString& AErrorCode);
  // The device's own text for an error code (command 100). False for an
  // empty code, without a link, when the command fails or the text is
  // empty; true with an empty text for "0".
  bool ReadDeviceErrorText(const QString& AErrorCode, QString& AText);

  // Receipt files and the journal -------------------------------------------

  // A receipt-file processor working through ReceiptCommand, with the
  // device's last-receipt read, its cancel test and the operator password of
  // the last Connect.
  std::unique_ptr<TDatecsReceiptFileProcessor> CreateReceiptProcessor();
  // A journal reader working through ExecuteCommand; it also stops when a
  // background read is asked to yield, and rebuilds missing documents from
  // the Z dumps while a background read runs.
  std::unique_ptr<TDatecsEJournalReader> CreateEJournalReader();
  // What the register tells of the first fiscal receipt closed after a
  // send.
  struct TFirstReceiptAfter {
    bool Found = false;  // Receipt and Numbers were read
    TClosedReceiptRead Receipt;
    TFiscalLastReceiptInfo Numbers;
    QString Read;  // what was read, for the log
    // How the journal read went; with frdRefused, the register's error code.
    TFirstReceiptRead ReadState = TFirstReceiptRead::frdDone;
    QString Refusal;
    // The first document after the counters is a fiscal receipt voided
    // that may be the attempt's own (VoidedFirstMayBeAttempts).
    bool FirstVoided = false;
    // A fiscal receipt voided before the first one closed, whatever its
    // place, whose sales begin with the file's (one at least): see
    // TLastReceiptFacts::VoidWithFileSales.
    bool VoidWithFileSales = false;
  };
  // The first fiscal receipt closed after ABefore's counters, ANow's being
  // the counters now: from ALast (76 of the last receipt, none open) when
  // it is the only receipt and document since, else from the journal,
  // document by document, each read once (a read that failed is the
  // caller's to ask again, at a later look). A journal line equal to one of
  // the file's own free text lines (AFile) is not a sale; ASalesSent: how
  // many of its sales the attempt sent.
  TFirstReceiptAfter ReadFirstReceiptAfter(const TFiscalLastReceiptInfo& ABefore, const TFiscalLastReceiptInfo& ANow,
                                           const TDatecsReceiptStatus* ALast, const TReceiptFileFigures& AFile,
                                           int ASalesSent);
  // ExecuteCommand for the receipt-file processor: a failure's message
  // names the command, the device's text for its error code and the frame
  // sent and answered in printable form.
  TFiscalOperationResult ReceiptCommand(int ACommandCode, const QStringList& AParams, TDatecsAnswer& AAnswer);
  // The settings the receipt processors read ("PrintQr", the QR statistics,
  // the converter's settings); null: the program's own.
  void SetSettingsStore(TSettingsStore* AStore) { FStore = AStore; }
  // The daily report "X" or "Z" (any case), then a status read.
  TFiscalOperationResult PrintDailyReport(const QString& AReportType);
  // Whether receipt lines can be checked without asking the device.
  bool VatCacheValid() const;
  // How long ValidateReceiptLines tries for the device lock, and between
  // tries.
  static constexpr std::uint32_t kValidateLockWaitMs = 10000;
  static constexpr std::uint32_t kValidateLockPollMs = 100;
  // Fiscal-memory reports read line by line stop here.
  static constexpr int kMaxReportLines = 100000;
  static constexpr int kMaxZReportLines = 5000;

  // Parameters (command 255) ------------------------------------------------

  // The value of a parameter: the last data field of the answer that is not
  // blank, trimmed.
  TFiscalOperationResult ReadParamText(const QString& AName, QString& AValue);
  // The value as an integer; "Răspuns invalid la citirea parametrului …"
  // for one that is not.
  TFiscalOperationResult ReadLayoutParam(const QString& AName, int& AValue);
  // A failure's message names the parameter: "Parametrul <name>: …".
  TFiscalOperationResult WriteLayoutParam(const QString& AName, int AValue);

  // Signed files (command 128) ---------------------------------------------

  // Reads the item the device prepared (128 "1"): its name and size, then
  // Base64 pieces until the size is reached (the bytes cut at the size).
  TFiscalOperationResult DownloadPreparedXMLFileToBytes(QString& AName, QByteArray& ABytes);

  // Identity, status and document numbers ------------------------------------

  // Command 123 "1" and its identity, kept for GetSerialNumber.
  TFiscalOperationResult ReadDeviceInfo(TFiscalBasicInfo& ABasicInfo);
  // Command 123 "1": the status of its own answer (all clear on failure);
  // the identity too, when the answer carries one.
  TFiscalOperationResult RefreshDatecsStatus(TDatecsStatus& AStatus);
  // The last general document number from the journal's documents between
  // the start of AStart's day and 48 hours from now (command 124).
  TFiscalOperationResult GetLastGeneralDocNumber(const QDateTime& AStart, int& ANumber);
  // The journal document of the last receipt (or else of the last Z
  // report), then forward by number until 8 numbers in a row are missing.
  TFiscalOperationResult FindLastGeneralDocNumberByPrepare(int AZNumber, int AReceiptNumber, int& ANumber);

  // State -------------------------------------------------------------------

  // The program's view of the link.
  bool IsConnected() const { return FConnected.load(); }
  // The status flags of the last parsed answer.
  TDatecsStatus LastStatus() const;
  // The settings of the last Connect.
  TFiscalConnectionSettings Settings() const;
  // The busy limit the last command set on the transport (a serial 0 is the
  // transport's default of 120,000 ms); 0 without a transport.
  std::uint32_t TransportBusyTimeoutMs() const;

 private:
  std::unique_ptr<IDatecsTransport> CreateTransport(TFiscalConnectionKind AKind);
  // Makes sure the link is open before a command; false with the open's
  // message.
  bool EnsureLinkOpen(QString& AErrorMessage);
  // Opens again, before a read that checks the connection first, a link the
  // device gave up since the last Connect (a lost answer, a dropped
  // connection), as every command does; false, with "not connected" or the
  // open's message, when it cannot or when the program never connected or
  // disconnected.
  bool ReopenGivenUpLink(QString& AErrorMessage);
  void CloseTransportQuietly();
  void ApplyBusyLimit(int ACommandCode);
  TFiscalOperationResult ExecuteLocked(int ACommandCode, const QStringList& AParams, TDatecsAnswer& AAnswer);
  void SetLastStatus(const TDatecsStatus& AStatus);
  void SetLastBasicInfo(const TFiscalBasicInfo& AInfo);
  QDateTime Now() const;
  // The VAT information kept for receipt checks, under FVatLock.
  void InvalidateVatCache();
  void StoreVatCache(const TDatecsReceiptFileProcessor& AProcessor);
  bool ApplyVatCache(TDatecsReceiptFileProcessor& AProcessor);
  void ReloadVatCache();
  TSettingsStore& Store() const;
  TFiscalOperationResult PrintDailyReportChecked(const QString& AOperation, const QString& AReportType);
  TFiscalOperationResult FiscalMemoryReport(int ACommandCode, const QString& AStart, const QString& AStop,
                                            bool ADetailed, bool AShouldPrint, QString& ATextOut);
  // Runs the command again and again, one line per answer, until the device
  // reports the end ("100003").
  TFiscalOperationResult ReadReportLines(int ACommandCode, const QStringList& AParams, int AMaxLines,
                                         QString& ATextOut);
  // Runs ABody (under the device lock with ALocked); an error it throws
  // becomes the exception result named AOperation.
  template <class TBody>
  TFiscalOperationResult Guarded(const QString& AOperation, bool ALocked, TBody&& ABody);

  // The signed files of a Z range: prepares the range, reads the listing and
  // saves each file whose names mention the period summary (ASummaries) or
  // do not (the daily files).
  struct TSignedExportTexts;
  TFiscalOperationResult ExportSignedFiles(const QString& ASavePath, int AStartZ, int AStopZ, bool ASummaries,
                                           const TSignedExportTexts& ATexts);

  // Result builders.
  static TFiscalOperationResult PlainResult(bool ASuccess, const QString& AErrorMessage, const QString& ARawRequest,
                                            const QString& ARawResponse);
  static TFiscalOperationResult CancelledResult(const QString& ARawRequest);
  static TFiscalOperationResult ExceptionResult(const QString& AOperation, std::exception_ptr AError);
  static TFiscalOperationResult NotImplementedResult(const QString& AOperation);
  TFiscalOperationResult ConnectionErrorResult(const QString& AMessage, const QString& ARawRequest,
                                               const QString& ARawResponse) const;
  TFiscalOperationResult NoResponseResult(const QString& AMessage, const QString& ARawRequest,
                                          const QString& ARawResponse) const;

  TDatecsDeviceSeams FSeams;
  TFiscalConnectionSettings FSettings;
  std::unique_ptr<IDatecsTransport> FTransport;
  TDatecsProtocol FProtocol;
  std::atomic<bool> FConnected{false};
  // Connected by Connect and not disconnected since: a link lost meanwhile
  // is opened again.
  bool FLinkWanted = false;
  TFiscalInterruptState FInterrupts;

  // The last status and identity: GetSerialNumber reads the identity
  // without the device lock while a command of another thread may be
  // writing it, so both sit behind a small lock of their own.
  mutable std::mutex FStateLock;
  // Told each receipt attempt's steps the intake keeps at once (under
  // FStateLock).
  TReceiptAttemptStepProc FAttemptSteps;
  TDatecsStatus FLastStatus;
  TFiscalBasicInfo FLastBasicInfo;
  // The operator password of the last Connect, for the receipt processors,
  // which are also made without the device lock.
  QString FOperatorPassword;

  // The VAT information of the last receipt work, so receipt lines can be
  // checked without the device.
  mutable std::mutex FVatLock;
  bool FVatValid = false;
  bool FVatRegistered = false;
  std::vector<double> FVatRates;
  TSettingsStore* FStore = nullptr;
};

template <class TBody>
TFiscalOperationResult TDatecsFiscalDevice::Guarded(const QString& AOperation, bool ALocked, TBody&& ABody) {
  try {
    if (!ALocked) return ABody();
    std::lock_guard<TCashRegisterLock> lock(GlobalCashRegisterLock());
    return ABody();
  } catch (...) {
    return ExceptionResult(AOperation, std::current_exception());
  }
}
