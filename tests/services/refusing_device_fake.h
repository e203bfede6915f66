#pragma once
// A device that refuses every operation ("not implemented", outputs
// emptied): the base of the fakes that answer only what their tests need.
// Name and kind are left to the fake.
#include "app/foundation/fiscal_device_intf.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TRefusingDeviceFake : public TFiscalDeviceBase {
 public:
  TFiscalOperationResult Connect(const TFiscalConnectionSettings&) override { return No("Connect"); }
  TFiscalOperationResult Disconnect() override { return No("Disconnect"); }
  TFiscalOperationResult TestConnection() override { return No("TestConnection"); }
  TFiscalOperationResult PrintXReport() override { return No("PrintXReport"); }
  TFiscalOperationResult PrintZReport() override { return No("PrintZReport"); }
  TFiscalOperationResult GetStatus(TFiscalStatus& A) override { A = {}; return No("GetStatus"); }
  TFiscalOperationResult RefreshBasicInfo(TFiscalBasicInfo& A) override { A = {}; return No("RefreshBasicInfo"); }
  TFiscalOperationResult GetSerialNumber(QString& A) override { A.clear(); return No("GetSerialNumber"); }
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
  TFiscalOperationResult GetAvailableCashInRegister(TCurrency& A) override { A = {}; return No("GetAvailableCashInRegister"); }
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
  TFiscalOperationResult ProcessReceiptFile(const QString&, TFiscalReceiptProcessInfo& A) override { A = {}; return No("ProcessReceiptFile"); }
  TFiscalOperationResult UserFixableError(const QString&, TFiscalUserFixableError& A) override { A = {}; return No("UserFixableError"); }
  TFiscalOperationResult ValidateReceiptLines(const QStringList&) override { return No("ValidateReceiptLines"); }
  TFiscalCommErrorKind ClassifyCommError(const TFiscalOperationResult&) override { return TFiscalCommErrorKind::cekOther; }

 protected:
  static TFiscalOperationResult No(const char* AOperation) {
    return FiscalNotImplementedResult(QString::fromLatin1(AOperation));
  }
};
