#pragma once
// A device for the receipt-intake tests: it answers the serial number and
// prints receipt files as told, and refuses everything else.
#include "app/foundation/fiscal_device_intf.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

class TAnswerDeviceFake final : public TFiscalDeviceBase {
 public:
  // Empty: the serial number cannot be had.
  QString Serial = QStringLiteral("CE000123");
  std::atomic<int> SerialCalls{0};
  // What ProcessReceiptFile does; by default a printed fiscal receipt.
  std::function<TFiscalOperationResult(const QString&, TFiscalReceiptProcessInfo&)> OnReceipt;

  // What ValidateReceiptLines answers (by default: the family checks no
  // lines), and the lines it was given last.
  TFiscalOperationResult Check = FiscalNotImplementedResult(QStringLiteral("ValidateReceiptLines"));
  QStringList Checked;

  QStringList Printed() const {
    std::lock_guard lock(FMutex);
    return FPrinted;
  }

  TFiscalOperationResult GetSerialNumber(QString& ASerialNumber) override {
    ++SerialCalls;
    ASerialNumber.clear();
    if (Serial.isEmpty())
      return TFiscalOperationResult::Fail("GetSerialNumber", "NO_RESPONSE", "no serial");
    ASerialNumber = Serial;
    return TFiscalOperationResult::Ok("GetSerialNumber");
  }
  TFiscalOperationResult ProcessReceiptFile(const QString& APath,
                                            TFiscalReceiptProcessInfo& AInfo) override {
    {
      std::lock_guard lock(FMutex);
      FPrinted.append(APath);
    }
    AInfo = {};
    if (OnReceipt) return OnReceipt(APath, AInfo);
    AInfo.Ok = true;
    AInfo.FiscalPrinted = true;
    AInfo.AfterLastBillNumber = 41;
    AInfo.AfterBillCount = 90;
    AInfo.ZNumber = 7;
    return TFiscalOperationResult::Ok("ProcessReceiptFile");
  }
  TFiscalOperationResult UserFixableError(const QString&, TFiscalUserFixableError& AError) override {
    AError = {};
    return TFiscalOperationResult::Ok("UserFixableError");
  }

  TFiscalOperationResult Connect(const TFiscalConnectionSettings&) override { return No("Connect"); }
  TFiscalOperationResult Disconnect() override { return No("Disconnect"); }
  TFiscalOperationResult TestConnection() override { return No("TestConnection"); }
  TFiscalOperationResult PrintXReport() override { return No("PrintXReport"); }
  TFiscalOperationResult PrintZReport() override { return No("PrintZReport"); }
  TFiscalOperationResult GetStatus(TFiscalStatus& A) override { A = {}; return No("GetStatus"); }
  TFiscalOperationResult RefreshBasicInfo(TFiscalBasicInfo& A) override { A = {}; return No("RefreshBasicInfo"); }
  TFiscalOperationResult IsFiscalized(bool& A) override { A = false; return No("IsFiscalized"); }
  TFiscalOperationResult IsZReportNeeded(bool& A) override { A = false; return No("IsZReportNeeded"); }
  TFiscalOperationResult HasNonZeroDailyReport(bool& A) override { A = false; return No("HasNonZeroDailyReport"); }
  TFiscalOperationResult SetFiscalPrintingStyle(bool) override { return No("SetFiscalPrintingStyle"); }
  TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& A) override { A = {}; return No("GetLastReceiptAndZNumber"); }
  TFiscalOperationResult GetLastZNumber(int& A) override { A = 0; return No("GetLastZNumber"); }
  TFiscalOperationResult GetVATRates(TFiscalVATRates& A) override { A = {}; return No("GetVATRates"); }
  TFiscalOperationResult SetVATRates(const TFiscalVATRates&, const QString&, int& A) override { A = -1; return No("SetVATRates"); }
  TFiscalOperationResult GetDepartmentInfo(int, TFiscalDepartmentInfo& A) override { A = {}; return No("GetDepartmentInfo"); }
  TFiscalOperationResult SetDepartmentName(int, const QString&) override { return No("SetDepartmentName"); }
  TFiscalOperationResult GetAvailableCashInRegister(TCurrency&) override { return No("GetAvailableCashInRegister"); }
  TFiscalOperationResult AddRemoveCashFromCashRegister(TCurrency) override { return No("AddRemoveCashFromCashRegister"); }
  TFiscalOperationResult ReportEJByZBillNum(int, int, bool, bool, bool, bool, QString& A) override { A.clear(); return No("ReportEJByZBillNum"); }
  TFiscalOperationResult GetDocumentCopy(int, TFiscalDocumentCopy& A) override { A = {}; return No("GetDocumentCopy"); }
  TFiscalOperationResult ReportVATByZNum(int, int, bool, bool, QString& A) override { A.clear(); return No("ReportVATByZNum"); }
  TFiscalOperationResult ReportEJByZNum(int, int, bool, bool, bool, bool, QString& A) override { A.clear(); return No("ReportEJByZNum"); }
  TFiscalOperationResult PrintPaymentReportByZNum(int, int, bool) override { return No("PrintPaymentReportByZNum"); }
  TFiscalOperationResult ReportVATByDate(QDateTime, QDateTime, bool, bool, QString& A) override { A.clear(); return No("ReportVATByDate"); }
  TFiscalOperationResult ReportEJByDate(QDateTime, QDateTime, bool, bool, bool, bool, QString& A) override { A.clear(); return No("ReportEJByDate"); }
  TFiscalOperationResult PrintPaymentReportByDate(QDateTime, QDateTime, bool) override { return No("PrintPaymentReportByDate"); }
  TFiscalOperationResult SimpleGetZReport(int, QString& A) override { A.clear(); return No("SimpleGetZReport"); }
  TFiscalOperationResult GetXMLForZNumber(const QString&, int) override { return No("GetXMLForZNumber"); }
  TFiscalOperationResult GetXMLCentralizatorForZNumbers(const QString&, int, int) override { return No("GetXMLCentralizatorForZNumbers"); }
  TFiscalOperationResult PrepareXMLExportByDate(QDateTime, QDateTime, TFiscalXMLFileArray& A) override { A = {}; return No("PrepareXMLExportByDate"); }
  TFiscalOperationResult DownloadXMLFile(const TFiscalXMLFile&, const QString&) override { return No("DownloadXMLFile"); }
  TFiscalOperationResult GetFirstLastZForStartStopDate(QDateTime, QDateTime, TFiscalZRange& A) override { A = {}; return No("GetFirstLastZForStartStopDate"); }
  TFiscalOperationResult ValidateReceiptLines(const QStringList& ALines) override {
    Checked = ALines;
    return Check;
  }
  TFiscalCommErrorKind ClassifyCommError(const TFiscalOperationResult&) override { return TFiscalCommErrorKind::cekOther; }
  QString GetDeviceName() override { return QStringLiteral("Fake"); }
  TFiscalDeviceKind GetDeviceKind() override { return TFiscalDeviceKind::fdkCeldra; }

 private:
  static TFiscalOperationResult No(const char* AOperation) {
    return FiscalNotImplementedResult(QString::fromLatin1(AOperation));
  }
  mutable std::mutex FMutex;
  QStringList FPrinted;
};
