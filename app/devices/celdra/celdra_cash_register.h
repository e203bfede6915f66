#pragma once
// The program's one view of a Celdra device: a process-wide class of static
// methods placed on the driver library's exports. It sets up the library's
// connection (serial or TCP), reads and caches the device's identity and
// status flags, turns the status flags into three lists of Romanian texts,
// and wraps the report, journal, signed-file, VAT, department and cash
// operations the program uses.
//
// Each method answers true on success; on failure it answers false and sets
// ErrorMessage to the library's message or, when the library gave none, to
// the fixed text of that method. Exceptions (a missing export, a speed text
// that is not a number) pass to the caller. The methods do not serialise
// device commands: callers hold the global device lock around device work.
#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/devices/celdra/celdra_cash_register_runtime_error_management.h"
#include "app/devices/celdra/i_fiscal_device_binding.h"
#include "app/foundation/fiscal_types.h"

// The three status lists, each in its fixed order.
struct TStatusLists {
  QStringList Critical;
  QStringList NonCritical;
  QStringList Info;

  // Empties the three lists.
  void Init();
};

// A department as read from the device, its texts copied out of the
// library at once (the library's own record points into buffers that the
// next device command overwrites).
struct TCeldraDepartment {
  double depNum = 0;
  QString depName;
  std::uint32_t optionVATClass = 0;
  double turnover = 0;
  double soldQuantity = 0;
  double lastZReportNumber = 0;
  QString lastZReportDate;
  double price = 0;
  std::uint32_t optionDepPrice = 0;
  double category = 0;
};

// The fiscal receipt open on the device, as IFD83 tells it: whether one is
// open, how many sale and correction lines it holds so far (-1: the device
// did not tell a number) and its amount so far by VAT group A to E, summed
// (group F is not told; none: not a number).
struct TCeldraOpenReceipt {
  bool Open = false;
  int Sales = -1;
  std::optional<TCurrency> AmountAToE;
  // The amount in each of VAT groups A to E, where the device told all of
  // them.
  std::optional<std::array<TCurrency, 5>> GroupAmounts;
};

class TCeldraCashRegister {
 public:
  TCeldraCashRegister() = delete;

  // Cached flags and identity; each read and written under the class lock.
  // The flags start true (fiscalised, non-zero daily report, Z report due)
  // until the first status read.
  static bool GetFiscalized();
  static void SetFiscalized(bool AValue);
  static bool GetNonZeroDailyReport();
  static void SetNonZeroDailyReport(bool AValue);
  static bool GetZReportNeeded();
  static void SetZReportNeeded(bool AValue);
  static QString GetSerialNumber();
  static void SetSerialNumber(const QString& AValue);
  static QString GetModel();
  static QString GetFiscalCode();
  static QString GetFiscalMemoryNumber();
  static QString GetHeaderText();
  // The operator password last given to the library.
  static QString GetOperatorPassword();

  // Connection. A port name the library cannot hold whole (longer than
  // kLongestPortName bytes in its code page, or with characters the code
  // page lacks) fails the serial set-up with PortNameRefusedText; the
  // library is then left with no port.
  static constexpr int kLongestPortName = 4095;
  static bool SetConnection(const QString& ComPort, const QString& ComSpeed,
                            QString& ErrorMessage);
  // "Portul serial „...” nu poate fi folosit de biblioteca Celdra: ..."
  static QString PortNameRefusedText(const QString& APort, bool ARepresentable);
  static bool SetConnectionTcp(const QString& Host, int Port, const QString& TcpPassword,
                               QString& ErrorMessage);
  static void Disconnect();
  static void SetFiscalPrintingStyle(bool Postponed);
  static bool TestConnectionFast(QString& ErrorMessage);
  static int ProbeTcpHost(const QString& AIp, int APort, const QString& ATcpPassword,
                          int ATimeoutMs);
  static int ProbeTcpHostEx(const QString& AIp, int APort, const QString& ATcpPassword,
                            int ATimeoutMs, int& AWsaError);
  static bool IsCeldraProbeResult(int AResult) { return AResult >= 0; }

  // Operator password.
  static bool SetOperatorPassword(const QString& NewPass, QString& ErrorMessage);
  static bool ReadOperatorPassword(QString& ErrorMessage);

  // Identity and status.
  static bool ReadStatusLists(TStatusLists& Lists, QString& ErrorMessage);
  static bool RefreshBasicInfo(QString& ErrorMessage);
  static bool UserFixableError(const QString& ReceivedTextMessage,
                               std::shared_ptr<const TCashRegisterError>& MatchedError);

  // Daily reports and counters.
  static bool RaportZilnic(bool IsZReport, QString& ErrorMessage);
  // Cancels the fiscal receipt open on the device.
  static bool CancelFiscalReceipt(QString& ErrorMessage);
  static bool GetAvailableCashInRegister(TCurrency& AvailableCash, QString& ErrorMessage);
  static bool AddRemoveCashFromCashRegister(TCurrency Amount, QString& ErrorMessage);
  static bool GetLastZNumber(int& lastZNumber, QString& ErrorMessage);
  // The last receipt number and the document counter alone (IFD81); both
  // 0 on failure, with its message.
  static bool GetLastReceiptCounters(int& lastReceiptNum, int& totalReceiptCounter, QString& ErrorMessage);
  static bool GetLastReceiptAndZNumber(int& lastReceiptNum, int& totalReceiptCounter,
                                       int& lastZNumber, QString& ErrorMessage);
  // The receipt open on the device (IFD83); fails with the message or
  // "ReadCurrentReceiptInfo failed.".
  static bool ReadCurrentReceipt(TCeldraOpenReceipt& Receipt, QString& ErrorMessage);

  // Fiscal-memory reports; dates go to the library as "ddmmyy".
  static bool ReportVATByZNum(int StartZNumber, int StopZNumber, bool Detailed, bool ShouldPrint,
                              QString& TextOut, QString& ErrorMessage);
  static bool ReportVATByDate(const QDate& DataStart, const QDate& DataStop, bool Detailed,
                              bool ShouldPrint, QString& TextOut, QString& ErrorMessage);
  static bool PrintPaymentReportByZNum(int StartZNumber, int StopZNumber, bool Detailed,
                                       QString& ErrorMessage);
  static bool PrintPaymentReportByDate(const QDate& DataStart, const QDate& DataStop,
                                       bool Detailed, QString& ErrorMessage);

  // Electronic journal.
  static bool ReportEJByZNum(int StartZNumber, int StopZNumber, bool IncludeZReports,
                             bool IncludeFiscalReceipt, bool IncludeNonFiscalReceipt,
                             bool ShouldPrint, QString& TextOut, QString& ErrorMessage);
  static bool ReportEJByZBillNum(int StartBillNumber, int StopBillNumber, bool IncludeZReports,
                                 bool IncludeFiscalReceipt, bool IncludeNonFiscalReceipt,
                                 bool ShouldPrint, QString& TextOut, QString& ErrorMessage);
  static bool ReportEJByDate(const QDate& DataStart, const QDate& DataStop, bool IncludeZReports,
                             bool IncludeFiscalReceipt, bool IncludeNonFiscalReceipt,
                             bool ShouldPrint, QString& TextOut, QString& ErrorMessage);
  static bool SimpleGetZReport(int ZNumber, QString& TextOut, QString& ErrorMessage);

  // Z numbers by date.
  static bool GetFirstZFromDate(const QDate& Date, int& FirstZ, QString& ErrorMessage);
  static bool GetLastZFromDate(const QDate& Date, int& LastZ, QString& ErrorMessage);
  static bool GetFirstLastZForStartStopDate(const QDate& StartDate, const QDate& StopDate,
                                            int& StartZ, int& StopZ, QString& ErrorMessage);
  static void LockAccess();
  static void UnlockAccess();

  // Signed tax files. The block is written to SavePath + ".tmp", flushed and
  // renamed onto SavePath, so an earlier file is only ever replaced whole.
  static bool GetXMLForZNumber(const QString& SavePath, int ZNumber, QString& ErrorMessage);
  static bool GetXMLCentralizatorForZNumbers(const QString& SavePath, int StartZ, int StopZ,
                                             QString& ErrorMessage);

  // VAT rates and departments.
  static bool GetVATrates(IFiscalDeviceBinding::VATratesRes& Rates, QString& ErrorMessage);
  static bool SetVATrates(const QString& Password, double RateA, double RateB, double RateC,
                          double RateD, QString& ErrorMessage);
  static bool GetDepartmentInfo(double depNum, TCeldraDepartment& CurrentDepartmentRes,
                                QString& ErrorMessage);
  static bool SetDepartmentName(double depNum, const QString& NewName, QString& ErrorMessage);
  // The part of AText before the first "€" or grave accent, trimmed.
  static QString GetDepartmentNameText(const QString& AText);
};
