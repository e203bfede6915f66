#pragma once
// The device object of the Daisy family: IFiscalDevice over a Daisy fiscal
// cash register on a serial port (USB or serial cable; Daisy registers have
// no TCP or Bluetooth path). Frames are TDaisyProtocol's, carried by the
// Datecs serial transport.
//
// Every command goes through ExecuteCommand, which holds the global device
// lock for the whole exchange; operations made of several commands hold it
// for their whole sequence (the lock is re-entrant). No operation throws:
// failures are results with a Romanian message and, where it applies, one
// of the ErrorCode words "NO_CONNECTION", "PORT_BUSY", "PORT_MISSING",
// "NO_RESPONSE", "DAISY_NO_PAPER", "DAISY_WRONG_MODE", "DAISY_COMMAND",
// "DAISY_FAILED", "NOT_IMPLEMENTED", or the name of a caught exception.
//
// Results of single commands carry the label "CMD <n> <data>" as their
// RawRequest, with a password field shown as "****" (field 1 of command 48,
// field 0 of command 96); the bytes sent are unchanged.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/devices/daisy/daisy_articles.h"
#include "app/devices/daisy/daisy_protocol.h"
#include "app/devices/daisy/daisy_status.h"
#include "app/devices/datecs/datecs_serial_transport.h"
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/u_criticals.h"

// ---------------------------------------------------------------------------
// Numbers and dates of Daisy command data, whatever the process locale
// ---------------------------------------------------------------------------

// Two decimals, "." separator, no thousands separator ("-50.50", "12.50").
QString FormatDaisyAmount(TCurrency AValue);
// The same for a rate or price held as a double (rounded to the nearest
// 1/10000 first, then half away from zero to two decimals). A value out of
// the money range throws std::out_of_range.
QString FormatDaisyAmount(double AValue);
// The text trimmed, an optional sign, digits with at most one "." and an
// optional exponent; false (and 0) for anything else or a value out of
// range.
bool TryParseDaisyFloat(const QString& AText, double& AValue);
bool TryParseDaisyCurrency(const QString& AText, TCurrency& AValue);
// A date as "ddmmyy".
QString FormatReportDate(const QDate& ADate);
QString FormatReportDate(const QDateTime& ADate);

// The counters as the register's answers give them: the day's information
// (110: the last Z closed, and the number the next document takes, two
// fields before the last) and the last fiscal receipt (113: its number in
// field 1). False when the answer does not read so.
bool ReadDaisyDayCounters(const QStringList& AFields, TFiscalLastReceiptInfo& AInfo);
bool ReadDaisyLastReceipt(const QStringList& AFields, int& ANumber);

// "CMD <n> <data>", with the password field of commands 48 and 96 shown as
// "****" whatever its length.
QString DaisyCommandLabel(std::uint8_t ACommand, const QString& AData);

// ---------------------------------------------------------------------------
// TDaisyFiscalDevice
// ---------------------------------------------------------------------------

class TDaisyReceiptFileProcessor;
class TSettingsStore;

// The waits of the signed-file transfer, in milliseconds.
struct TDaisyXmlTimings {
  int FirstPacketMs = 30000;   // read time-out before the first packet
  int RetryMs = 3000;          // afterwards, while resends are left
  int LongMs = 15000;          // afterwards, with no resend left
  int FirstAckDelayMs = 3000;  // the first acknowledgement, after the command
  int EndWaitMs = 200;         // after the end of the transfer
  // The most bytes one transfer may bring (packets, escapes and stray
  // bytes alike); more ends it as failed. Far above the signed files of a
  // Z range.
  std::int64_t MaxTransferBytes = std::int64_t{64} << 20;
};

// One document of the electronic journal as command 195 gives it.
struct TDaisyJournalDocument {
  int DocNumber = 0;
  int ZNumber = 0;
  QString DateTimeText;
  QString Kind;  // "z_report", "fiscal_cif" or "fiscal"
  QString Text;
};

class TDaisyFiscalDevice : public TFiscalDeviceBase,
                           public IFiscalReceiptPreparation,
                           public IFiscalLogo,
                           public IFiscalLogoPrinting,
                           public IFiscalFooter,
                           public IFiscalReceiptWitness,
                           public IFiscalReceiptAttemptSteps {
 public:
  void SetReceiptAttemptSteps(TReceiptAttemptStepProc AProc) override {
    std::lock_guard<std::mutex> guard(FStateLock);
    FAttemptSteps = std::move(AProc);
  }
  // How long the register's refusal of a held receipt file stays in the
  // status after its last attempt (the held file is tried every 5 s).
  static constexpr std::uint64_t kStateRefusalShownMs = 15000;

  // The maker of the device's transports, from its seams.
  using TMakeSerialTransport = std::function<std::unique_ptr<TDatecsSerialTransport>(const TDatecsSerialSeams&)>;

  TDaisyFiscalDevice();
  // Tests: the clock, pauses and read window of every transport the device
  // makes, and what makes them (default: a plain serial transport).
  explicit TDaisyFiscalDevice(TDatecsSerialSeams ASeams, TMakeSerialTransport AMakeTransport = {});
  ~TDaisyFiscalDevice() override;
  TDaisyFiscalDevice(const TDaisyFiscalDevice&) = delete;
  TDaisyFiscalDevice& operator=(const TDaisyFiscalDevice&) = delete;

  // IFiscalDevice -----------------------------------------------------------

  // Serial connections only. Opens the port, then reads the register's
  // identity; a failed read closes the port again.
  TFiscalOperationResult Connect(const TFiscalConnectionSettings& ASettings) override;
  // Closes the port; the next command opens it again with the stored
  // settings.
  TFiscalOperationResult Disconnect() override;
  TFiscalOperationResult TestConnection() override;
  TFiscalOperationResult PrintXReport() override;
  TFiscalOperationResult PrintZReport() override;
  // Command 74. On failure only IsConnected and LastError are set.
  TFiscalOperationResult GetStatus(TFiscalStatus& AStatus) override;
  TFiscalOperationResult RefreshBasicInfo(TFiscalBasicInfo& ABasicInfo) override;
  // Sends nothing: the series read by the last RefreshBasicInfo (or
  // Connect). Safe without the device lock.
  TFiscalOperationResult GetSerialNumber(QString& ASerialNumber) override;
  TFiscalOperationResult IsFiscalized(bool& AValue) override;
  TFiscalOperationResult IsZReportNeeded(bool& AValue) override;
  TFiscalOperationResult HasNonZeroDailyReport(bool& AValue) override;
  // Sends nothing.
  TFiscalOperationResult SetFiscalPrintingStyle(bool APostponedPrinting) override;
  TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& AInfo) override;
  TFiscalOperationResult GetLastZNumber(int& AZNumber) override;
  // Groups A to D; E and F stay 0.
  TFiscalOperationResult GetVATRates(TFiscalVATRates& ARates) override;
  // Needs the register's service password, which is not stored.
  TFiscalOperationResult SetVATRates(const TFiscalVATRates& ARates, const QString& APassword,
                                     int& ARemainingChanges) override;
  TFiscalOperationResult GetDepartmentInfo(int ADepartmentNo,
                                           TFiscalDepartmentInfo& ADepartment) override;
  // Renames the department and keeps its group, price and unit.
  TFiscalOperationResult SetDepartmentName(int ADepartmentNo, const QString& AName) override;
  TFiscalOperationResult GetAvailableCashInRegister(TCurrency& AAvailableCash) override;
  TFiscalOperationResult AddRemoveCashFromCashRegister(TCurrency AAmount) override;
  TFiscalOperationResult ReportEJByZBillNum(int AStartBill, int AStopBill, bool AIncludeZ,
                                            bool AIncludeFiscal, bool AIncludeNonFiscal,
                                            bool AShouldPrint, QString& ATextOut) override;
  TFiscalOperationResult GetDocumentCopy(int ADocNum, TFiscalDocumentCopy& ACopy) override;
  TFiscalOperationResult ReportVATByZNum(int AStartZ, int AStopZ, bool ADetailed,
                                         bool AShouldPrint, QString& ATextOut) override;
  TFiscalOperationResult ReportEJByZNum(int AStartZ, int AStopZ, bool AIncludeZ,
                                        bool AIncludeFiscal, bool AIncludeNonFiscal,
                                        bool AShouldPrint, QString& ATextOut) override;
  TFiscalOperationResult PrintPaymentReportByZNum(int AStartZ, int AStopZ,
                                                  bool ADetailed) override;
  TFiscalOperationResult ReportVATByDate(QDateTime AStartDate, QDateTime AStopDate,
                                         bool ADetailed, bool AShouldPrint,
                                         QString& ATextOut) override;
  TFiscalOperationResult ReportEJByDate(QDateTime AStartDate, QDateTime AStopDate,
                                        bool AIncludeZ, bool AIncludeFiscal,
                                        bool AIncludeNonFiscal, bool AShouldPrint,
                                        QString& ATextOut) override;
  TFiscalOperationResult PrintPaymentReportByDate(QDateTime AStartDate, QDateTime AStopDate,
                                                  bool ADetailed) override;
  TFiscalOperationResult SimpleGetZReport(int AZNumber, QString& AZReportContents) override;
  TFiscalOperationResult GetXMLForZNumber(const QString& ACacheFilePath, int AZNumber) override;
  TFiscalOperationResult GetXMLCentralizatorForZNumbers(const QString& ASavePath, int AStartZ,
                                                        int AStopZ) override;
  TFiscalOperationResult PrepareXMLExportByDate(QDateTime AStartDate, QDateTime AStopDate,
                                                TFiscalXMLFileArray& AFiles) override;
  TFiscalOperationResult DownloadXMLFile(const TFiscalXMLFile& AFile,
                                         const QString& ASavePath) override;
  TFiscalOperationResult GetFirstLastZForStartStopDate(QDateTime AStartDate, QDateTime AStopDate,
                                                       TFiscalZRange& ARange) override;
  // Prints one receipt file; called with the device lock held.
  TFiscalOperationResult ProcessReceiptFile(const QString& AFilePath,
                                            TFiscalReceiptProcessInfo& AInfo) override;
  TFiscalOperationResult UserFixableError(const QString& AErrorMessage,
                                          TFiscalUserFixableError& AError) override;
  // Checks receipt lines without printing. With the VAT rates cached it
  // takes no lock and sends nothing; otherwise it polls for the device lock
  // (every 100 ms, for 10 s) rather than wait behind a long print.
  TFiscalOperationResult ValidateReceiptLines(const QStringList& ALines) override;
  TFiscalCommErrorKind ClassifyCommError(const TFiscalOperationResult& AResult) override;
  QString GetDeviceName() override;
  TFiscalDeviceKind GetDeviceKind() override;

  // IFiscalReceiptWitness. The counters and the status (a fiscal receipt
  // open); with a receipt open, the fiscal transaction (76): its sales count
  // and amount, which tell whose it is against the file and the ASalesSent
  // sales the attempt sent (OwnerOfOpenReceipt; the register never names an
  // open receipt's sales). When the last receipt number moved on the same
  // Z, the journal's copies (195, by document number) from the document
  // after the send's on, up to the first fiscal receipt closed after it (a
  // receipt voided and a non-fiscal receipt are passed over; the first
  // document after the send's voided is told as the attempt's receipt
  // voided; a copy not in the journal, or one that cannot be read as any of
  // these, ends the walk with nothing told). That receipt, number ABefore's
  // + 1 with its own document number, is judged by its TOTAL line, its sale
  // lines and their names against the file as this family converts it and
  // the sales the attempt sent (daisy_receipt_copy.h reads the copy, the
  // file's own text lines apart). A journal read the register does not
  // answer, or refuses, is told as such (FirstRead) and read again at a
  // later look; the check fails only when the counters, the status or the
  // transaction cannot be read. The cancel voids an open fiscal receipt
  // (130) and closes a non-fiscal one (39), from a fresh status read; after
  // a check that found a fiscal receipt open, only that one: while the
  // counters are still those the check read and the fiscal transaction
  // shows no sales nor amount other than the checked file's sent (a receipt
  // the cashier opened since is left open, and the cancel fails).
  TFiscalOperationResult CheckLastReceipt(const QString& AFilePath,
                                          const TFiscalLastReceiptInfo& ABefore,
                                          int ASalesSent, TLastReceiptFacts& AFacts) override;
  TFiscalOperationResult CancelOpenReceipt() override;

  // IFiscalReceiptPreparation: loads the article cache when it is not
  // loaded.
  TFiscalOperationResult PrepareForReceipts(QString& AMessage) override;

  // IFiscalLogo: the logo area from command 128; an upload sends only the
  // rows from the first to the last black one, under the device lock.
  TFiscalOperationResult GetLogoSize(int& AWidth, int& AHeight) override;
  TFiscalOperationResult UploadLogo(const TFiscalLogo& ALogo,
                                    const TFiscalProgressProc& AProgress) override;
  // IFiscalLogoPrinting: parameter 14, the logo height (0: no logo).
  TFiscalOperationResult ReadLogoPrinting(bool& AEnabled, int& AHeight) override;
  TFiscalOperationResult WriteLogoPrinting(bool AEnabled, int AHeight) override;
  // IFiscalFooter: the two lines under every receipt; the register takes a
  // new footer only after a Z report, before the first receipt.
  TFiscalOperationResult ReadFooter(QStringList& ALines, int& ALineWidth) override;
  TFiscalOperationResult WriteFooter(const QStringList& ALines) override;
  bool FooterRequiresEmptyDay() override { return true; }

  // Tests: shorter waits for the signed-file transfer (never below the
  // transport's byte read).
  void SetXmlTimings(const TDaisyXmlTimings& ATimings) { FXmlTimings = ATimings; }

  // Tests: the settings store of receipt printing (null: the program's).
  void SetSettingsStore(TSettingsStore* AStore) { FStore = AStore; }

  // Command execution -------------------------------------------------------
  // The one road of every command to the register, used by the operations
  // above and by the driver's helpers (articles, receipts). Each holds the
  // global device lock for the whole exchange.

  // One command: one frame, one SEQ; resent (the same frame, 200 ms later,
  // at most three sends in all) only when the answer belongs to another
  // SEQ or command. With ACheckStatus, a refusal in the status bytes is a
  // failure ("DAISY_NO_PAPER", "DAISY_WRONG_MODE" or "DAISY_COMMAND").
  TFiscalOperationResult ExecuteCommand(std::uint8_t ACommand, const QString& AData,
                                        bool ACheckStatus, TDaisyAnswer& AAnswer);
  // ExecuteCommand with the status check; an answer whose data do not start
  // with "P" is the failure "DAISY_FAILED".
  TFiscalOperationResult ExecuteAccepted(std::uint8_t ACommand, const QString& AData,
                                         TDaisyAnswer& AAnswer);
  // ExecuteCommand with the status check; a failure's message gets
  // APrefix + ": " in front.
  TFiscalOperationResult ExecutePrefixed(std::uint8_t ACommand, const QString& AData,
                                         const QString& APrefix);
  // A command whose answer comes after text lines (text-report mode, each
  // line confirmed with 11); with AWithPrepare command 153 runs first. The
  // lines are decoded from Windows-1250; RawResponse is "<n> linii".
  TFiscalOperationResult ExecuteTextReport(std::uint8_t ACommand, const QString& AData,
                                           QStringList& ALines, bool AWithPrepare);

  // The command road as a function for the driver's helpers:
  // ExecuteCommand with the status check on.
  TDaisyExecuteFunc CommandFunction();
  // The register's unit, department and article tables; forgotten on every
  // Connect. Used under the device lock only.
  TDaisyArticles& Articles() { return *FArticles; }

  // State -------------------------------------------------------------------

  // Whether the port is taken as open and the register as reachable.
  bool IsConnected() const { return FConnected.load(); }
  // The busy limit the last command set on the transport (0: the
  // transport's default); 0 without a transport.
  std::uint32_t TransportBusyTimeoutMs() const;

 private:
  std::unique_ptr<TDaisyReceiptFileProcessor> CreateReceiptProcessor();
  // Keeps the VAT rates the processor learnt for the next receipts.
  void KeepVatRates(const TDaisyReceiptFileProcessor& AProcessor);
  // Signed-file export.
  TFiscalOperationResult RunXMLExport(int AFrom, int ATo, QString& AFolder, bool AWantPeriod,
                                      bool AWantZ);
  bool ReceiveSignedFiles(int AFrom, int ATo, QString& AErrorMessage, const QString& AFolder,
                          bool AWantPeriod, bool AWantZ);
  bool SendTransferAck(std::uint8_t AType, std::uint8_t AFlag, QString& AErrorMessage);
  static bool FindExportedFile(const QString& AFolder, int AZNumber, QString& APath);
  static TFiscalOperationResult CopyXMLFile(const QString& ASource, const QString& ADest);
  // Reports.
  TFiscalOperationResult PrintDailyReport(const QString& AOption, const QString& AName);
  TFiscalOperationResult ReadTextReport(std::uint8_t ACommand, const QString& AData,
                                        QString& AText);
  TFiscalOperationResult ReadJournalDocuments(const QString& AMode, const QString& AFrom,
                                              const QString& ATo,
                                              std::vector<TDaisyJournalDocument>& ADocs,
                                              QString& AHeaderText);
  TFiscalOperationResult ReadJournalReport(const QString& AMode, const QString& AFrom,
                                           const QString& ATo, bool AIncludeZ,
                                           bool AIncludeFiscal, bool AShouldPrint,
                                           QString& AText);
  TFiscalOperationResult ReadZNumbersForDates(const QDateTime& AStartDate,
                                              const QDateTime& AStopDate, std::vector<int>& AZs);
  void CreateTransport();
  bool EnsureTransportOpen(QString& AErrorMessage);
  TFiscalOperationResult ReadStatus(TDaisyStatus& AStatus);
  TFiscalOperationResult ReadDeviceInfo(TFiscalBasicInfo& AInfo);

  static TFiscalOperationResult MakeResult(bool ASuccess, const QString& AErrorMessage,
                                           const QString& ARawRequest,
                                           const QString& ARawResponse);
  static TFiscalOperationResult MakeExceptionResult(const std::exception& AError,
                                                    const QString& ARawRequest);
  static TFiscalOperationResult MakeUnknownExceptionResult(const QString& ARawRequest);
  static TFiscalOperationResult MakeNotImplementedResult(const QString& AOperation);
  static TFiscalOperationResult MakeNotConnectedResult(const QString& ARawRequest);
  TFiscalOperationResult MakeConnectionErrorResult(const QString& ADetail,
                                                   const QString& ARawRequest,
                                                   const QString& ARawResponse) const;
  TFiscalOperationResult MakeNoResponseResult(const QString& ADetail, const QString& ARawRequest,
                                              const QString& ARawResponse) const;

  // Runs ABody under the device lock; an exception becomes
  // MakeExceptionResult(…, ARawRequest).
  template <class TBody>
  TFiscalOperationResult Guarded(const QString& ARawRequest, TBody&& ABody) {
    try {
      std::lock_guard<TCashRegisterLock> lock(GlobalCashRegisterLock());
      return ABody();
    } catch (const std::exception& e) {
      return MakeExceptionResult(e, ARawRequest);
    } catch (...) {
      return MakeUnknownExceptionResult(ARawRequest);
    }
  }

  TDatecsSerialSeams FSeams;
  TMakeSerialTransport FMakeTransport;
  TFiscalConnectionSettings FSettings;
  // The same transport object, through its interface and its class.
  std::unique_ptr<TDatecsSerialTransport> FSerial;
  IDatecsTransport* FTransport = nullptr;
  TDaisyProtocol FProtocol;
  std::atomic<bool> FConnected{false};
  std::unique_ptr<TDaisyArticles> FArticles;

  // FLastStatus and FLastBasicInfo: read without the device lock (the
  // serial number for file names), so guarded by their own small lock.
  mutable std::mutex FStateLock;
  // Told each receipt attempt's steps the intake keeps at once (under
  // FStateLock).
  TReceiptAttemptStepProc FAttemptSteps;
  TDaisyStatus FLastStatus;
  TFiscalBasicInfo FLastBasicInfo;

  // The register's VAT rates A..D as receipt printing learns them; empty
  // when unknown.
  mutable std::mutex FVatLock;
  std::vector<double> FVatRates;
  TSettingsStore* FStore = nullptr;
  TDaisyXmlTimings FXmlTimings;
  // The fiscal receipt the last CheckLastReceipt found open, as it read it:
  // the counters then, and the file it was checked against with the sales
  // sent of it (none: not known). CancelOpenReceipt voids only that one.
  // Kept under the device lock; forgotten by the next check, cancel or
  // receipt printed.
  // The register's words when it last refused a receipt file's command by
  // its state before anything of the file went out, and when (FSeams'
  // clock): the status shows them while the held receipt is tried again
  // (every few seconds), and no longer once an attempt passes that point or
  // none has come for a while. Under FStateLock.
  QString FStateRefusal;
  std::uint64_t FStateRefusalAtMs = 0;
  std::optional<TFiscalLastReceiptInfo> FCheckedSince;
  std::optional<TReceiptFileFigures> FCheckedFile;
  int FCheckedSalesSent = -1;
};
