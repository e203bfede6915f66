#pragma once
// The reports the main window's reports page runs on the device: what the
// operator chose (range kind, report type, the range and the options), the
// run itself with its refusals, the first-line rule of the text and the
// pending-Z rule. No widgets here: the display path runs it on a pool task
// and the export window through the main window.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

#include "app/foundation/fiscal_device_intf.h"

class QObject;

// How the report's range is given.
enum class TReportRange { DateRange, ZRange, FiscalReceiptRange };
// Which report.
enum class TReportType { PaymentMethods, VatRates, EJournal };

// One completion of the operation runner: the window, the operation's name
// and its result.
using TSimpleOpDoneEvent =
    std::function<void(QObject* ASender, const QString& AOpName, const TFiscalOperationResult& R)>;

// The reports page's choices, copied so that a task can run them.
struct TInterfaceReportRequest {
  TReportRange RangeType = TReportRange::DateRange;
  TReportType ReportType = TReportType::EJournal;
  QString StartZText;
  QString StopZText;
  QString StartBonText;
  QString StopBonText;
  QDate StartDate;
  QDate StopDate;
  bool Detailed = false;
  bool IncludeZ = false;
  bool IncludeFiscal = false;
  bool IncludeNonFiscal = false;
};

// Runs the report of ARequest on ADevice, printed when AShouldPrint, else
// its text in ATextOut. The caller holds the device lock. A request the
// device cannot take comes back failed with the reason in ErrorMessage
// (empty ErrorCode) and reaches no device; the device's own answer comes
// back unchanged.
TFiscalOperationResult RunInterfaceReport(IFiscalDevice& ADevice, const TInterfaceReportRequest& ARequest,
                                          bool AShouldPrint, QString& ATextOut);

// Longest first line the Celdra kind's reports keep; a longer one is the
// device's own heading and is removed.
inline constexpr int kReportFirstLineMaxLength = 50;

// The report text as the text area shows it: with the profile's
// ReportFirstLineMayBeLong, a first line longer than 50 characters is
// removed (its line end with it).
QString ApplyReportFirstLineRule(const QString& AText, const TFiscalDeviceProfile& AProfile);

// Whether a report must first ask the device for a pending Z report: the
// profile needs a Z for reports of the current day, the range is a date
// range and its stop date (at 00:00) is later than ANow less 48 hours.
bool ReportNeedsPendingZCheck(const TFiscalDeviceProfile& AProfile, TReportRange ARange,
                              const QDate& AStopDate, const QDateTime& ANow);

// A whole number typed into a range field (spaces around it allowed).
bool ParseReportNumber(const QString& AText, int& AValue);
