#pragma once
// The device object of the Celdra family: IFiscalDevice over the
// process-wide cash-register wrapper (TCeldraCashRegister) and the driver
// library's receipt processor.
//
// The object holds no device state: connection, cached identity and status
// flags are the wrapper's, so every TCeldraFiscalDevice sees the same
// device. Of the optional capability interfaces it answers only
// IFiscalReceiptWitness.
//
// Results: RawRequest is the wrapper operation's name; a success carries
// "OK" as its raw response and no message; a failure carries the wrapper's
// message as both ErrorMessage and RawResponse, with an empty ErrorCode. An
// error raised inside an operation (a missing library export, a file that
// cannot be read) becomes a failure whose ErrorCode is the error's class
// name ("EDriverExportNotFound") and whose message is the error's text.
#include "app/foundation/fiscal_device_intf.h"

class TCeldraFiscalDevice : public TFiscalDeviceBase, public IFiscalReceiptWitness {
 public:
  // Speed given to the library when the settings name none (0 or less): the
  // library's own initial serial speed.
  static constexpr int kDefaultBaudRate = 115200;
  // Forgets the journal selections remembered as served without a copy
  // (process-wide), so that a case run again in the same process meets
  // the register as the first time.
  static void ForgetSilentSelectionsForTests();

  TFiscalOperationResult Connect(const TFiscalConnectionSettings& ASettings) override;
  TFiscalOperationResult Disconnect() override;
  TFiscalOperationResult TestConnection() override;
  TFiscalOperationResult PrintXReport() override;
  TFiscalOperationResult PrintZReport() override;
  TFiscalOperationResult GetStatus(TFiscalStatus& AStatus) override;
  TFiscalOperationResult RefreshBasicInfo(TFiscalBasicInfo& ABasicInfo) override;
  // Fails with "SerialNumberUnavailable", without device traffic, until a
  // RefreshBasicInfo has read a serial number.
  TFiscalOperationResult GetSerialNumber(QString& ASerialNumber) override;
  TFiscalOperationResult IsFiscalized(bool& AValue) override;
  TFiscalOperationResult IsZReportNeeded(bool& AValue) override;
  TFiscalOperationResult HasNonZeroDailyReport(bool& AValue) override;
  TFiscalOperationResult SetFiscalPrintingStyle(bool APostponedPrinting) override;
  TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& AInfo) override;
  TFiscalOperationResult GetLastZNumber(int& AZNumber) override;
  TFiscalOperationResult GetVATRates(TFiscalVATRates& ARates) override;
  // Sends rates A to D; ARemainingChanges is always -1.
  TFiscalOperationResult SetVATRates(const TFiscalVATRates& ARates, const QString& APassword,
                                     int& ARemainingChanges) override;
  TFiscalOperationResult GetDepartmentInfo(int ADepartmentNo,
                                           TFiscalDepartmentInfo& ADepartment) override;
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
  // The family has no signed files by period: both always fail, without
  // device traffic.
  TFiscalOperationResult PrepareXMLExportByDate(QDateTime AStartDate, QDateTime AStopDate,
                                                TFiscalXMLFileArray& AFiles) override;
  TFiscalOperationResult DownloadXMLFile(const TFiscalXMLFile& AFile,
                                         const QString& ASavePath) override;
  TFiscalOperationResult GetFirstLastZForStartStopDate(QDateTime AStartDate, QDateTime AStopDate,
                                                       TFiscalZRange& ARange) override;
  // Prints the receipt file through the library's receipt processor and
  // reads the counters before and after. Once the processor has reported
  // the receipt printed, the operation succeeds: counters that cannot be
  // read afterwards are reported as 0 with the read's text in
  // AInfo.ErrorMessage (and a warning in the log), never as a failure that
  // would make the caller print the receipt again. A receipt the library
  // closed right after reads showing it open at its place holding all it
  // sent took the receipt number and the document after the place: only
  // the last Z is read afterwards.
  // A receipt the library cancelled itself, with the cancel confirmed, was
  // not issued (AInfo.NotIssued): after a command of it failed, or its own
  // check before the close refused it (AInfo.CheckRefused: the register's
  // figures and the file's), once the library read it open at
  // its place as sent (a close the device refused included); a cancel after
  // a refusal for the register's state is told (CancelForRegisterState).
  // AInfo.Stage, AInfo.OwnCancelConfirmed and AInfo.SalesSent tell how far
  // it got, as the library tells it right after the receipt (nothing when
  // the file was not sent: counters unreadable before it, a text the
  // library would cut); when the library cannot tell, a printed receipt
  // counts as its close answered and a failed one as its close sent, never
  // as a cancel confirmed, and its sales sent are not known (-1).
  // A failure is the file's own (AInfo.RefusedForContent) only when the
  // program or the library refused its text before sending anything, or the
  // device refused a command of it with an error code for its content (the
  // library read its receipt open as sent then, and cancelled it; or its
  // open refused with none open) and nothing of the attempt was left open
  // with the receipt number unchanged since the send; a link fault (no
  // answer, a garbled one, a NACK) or the device's state never is.
  // The file is read first; then the counters, the last command before the
  // library's. The library reads the counters right after its open's
  // answer, and the status right after them showing its receipt open: the
  // attempt's receipt is the one after those (AInfo.OpenedReceipt); a
  // library that does not tell them leaves the place unknown.
  // AInfo.OpenFollowsCounters is never set: the caller's counters were read
  // before other commands.
  // After a failure the status is read, then the counters: a receipt not
  // open then (AInfo.LeftNothingOpen; a status that cannot be read tells
  // nothing) whose close never went out, of which the library sent no
  // cancel, and that the counters (receipt and document) do not show
  // closed or voided with a document was not issued either, unless it had
  // been open: a line of it went out after its open, or the device refused
  // its close, and the library sent no cancel, so someone at the till
  // closed or voided it (AInfo.ReceiptGoneAtTill; never the file's content,
  // its outcome left to the check of the held-back receipt); the library
  // tells the same where it read its receipt gone with no receipt closed
  // since its place. A cancel of the library's own that was not confirmed
  // leaves unknown who voided it.
  // A failure whose closing answer was lost is told from the counters: with
  // the attempt's place known and no confirmed cancel saying otherwise,
  // they are read once more; a receipt number moved on the same Z is a
  // printed file when the first fiscal receipt closed after the place is
  // the whole file (as CheckLastReceipt reads it), or, when that cannot be
  // told, when it is the one receipt more after a close that went out; it
  // is answered with that first receipt's numbers, never with counters of
  // receipts after it. A new Z for a file with a Z report line is a printed
  // report. Either way with the failure's text and a warning. The library
  // never cancels a receipt holding more than the attempt sent (the
  // cashier's), nor one that lacks what the register accepted of it.
  TFiscalOperationResult ProcessReceiptFile(const QString& AFilePath,
                                            TFiscalReceiptProcessInfo& AInfo) override;
  // The catalogue's entry for the text; never for the library's "Eroare
  // interna software: " texts (a command it cannot frame, a fault of its
  // own), which no action at the device fixes.
  TFiscalOperationResult UserFixableError(const QString& AErrorMessage,
                                          TFiscalUserFixableError& AError) override;
  TFiscalOperationResult ValidateReceiptLines(const QStringList& ALines) override;
  TFiscalCommErrorKind ClassifyCommError(const TFiscalOperationResult& AResult) override;
  QString GetDeviceName() override;
  TFiscalDeviceKind GetDeviceKind() override;

  // IFiscalReceiptWitness. The counters and the status tell whether a
  // receipt is open or none was issued; whose an open receipt is, its count
  // of sales and its amount so far as the device tells them (IFD83)
  // against the file's steps as far as ASalesSent (OwnerOfOpenReceipt; the
  // amount only where the file sells in groups A to E, which the device
  // tells it for; without the file or the read: cannot tell). It is
  // another's when it holds more sales than were sent, more in a group than
  // the sales sent can have put there, or when the document counter moved
  // since the attempt's open. When the
  // receipt number moved on the same Z, or, with none closed, the document
  // counter did (a void that took a document), the documents after the
  // send are read back from the electronic journal (the library's journal
  // selection by document numbers, one document after another from the one
  // after ABefore's document counter, passing non-fiscal and cash documents
  // and receipts the journal shows voided) up to the first fiscal receipt
  // closed, which is judged against the file's figures as the library sends
  // them, as far as the attempt sent it (ASalesSent); its numbers are the
  // first receipt number after ABefore's, that document and the Z. A void
  // whose sales by name begin with the file's sent ones is told
  // (VoidWithFileSales); the document right after ABefore's voided, holding
  // that (whatever was sold on it after them) or none where none was sent,
  // is the attempt's own, voided (FirstDocumentVoided). Whose void it was
  // is not told: the program's own cancel is the intake's to know. A void
  // that tells neither way cannot tell. A selection the
  // device does not answer is FirstRead frdNoAnswer; one it refuses (its
  // error code, as "STE1 0x30 STE2 0x32"; nothing selected, which ends the
  // read at once) frdRefused, with that in FirstReadRefusal; the check
  // itself succeeds. A document left unanswered twice in a row, the
  // register answering right after each, is told unanswered at once
  // afterwards: a lost close waits out the library's time-out of
  // multi-part answers at most twice. A register that acknowledges the
  // selection and then sends nothing, answering right after it, serves no
  // copy: that waits out the time-out once per receipt, is
  // told at once afterwards, and cannot tell (frdDone). A copy without the
  // selection's heading, a file that cannot be read, a receipt whose own
  // number is not that one, or any other document first cannot tell.
  // VoidsTakeDocument: this register's journal has shown a void as a
  // document of its own. The
  // cancel is the library's (its receipt cancel), from a fresh status read,
  // verified by another and tried once more while a receipt is still open.
  TFiscalOperationResult CheckLastReceipt(const QString& AFilePath,
                                          const TFiscalLastReceiptInfo& ABefore,
                                          int ASalesSent, TLastReceiptFacts& AFacts) override;
  TFiscalOperationResult CancelOpenReceipt() override;
};
