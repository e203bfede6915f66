#include "app/ui/interface_report.h"

#include <QTime>

namespace {

TFiscalOperationResult Refused(const QString& AReason) {
  return TFiscalOperationResult::Fail(QStringLiteral("Report"), QString(), AReason);
}

QDateTime StartOfDay(const QDate& ADate) { return QDateTime(ADate, QTime(0, 0)); }

}  // namespace

bool ParseReportNumber(const QString& AText, int& AValue) {
  bool ok = false;
  const int value = AText.trimmed().toInt(&ok, 10);
  if (ok) AValue = value;
  return ok;
}

TFiscalOperationResult RunInterfaceReport(IFiscalDevice& ADevice, const TInterfaceReportRequest& ARequest,
                                          bool AShouldPrint, QString& ATextOut) {
  ATextOut.clear();
  const TInterfaceReportRequest& r = ARequest;
  if (r.ReportType == TReportType::PaymentMethods && !AShouldPrint)
    return Refused(QStringLiteral("PaymentMethods report suports only printing."));

  switch (r.RangeType) {
    case TReportRange::FiscalReceiptRange: {
      int first = 0;
      int last = 0;
      if (!ParseReportNumber(r.StartBonText, first))
        return Refused(QStringLiteral("Număr incorect primul nr. Bon fiscal"));
      if (!ParseReportNumber(r.StopBonText, last))
        return Refused(QStringLiteral("Număr incorect ultimul nr. Bon fiscal"));
      if (r.ReportType != TReportType::EJournal)
        return Refused(
            QStringLiteral("Doar rapoarte tip Document sunt suportate cu interval de număr bon fiscal"));
      return ADevice.ReportEJByZBillNum(first, last, r.IncludeZ, r.IncludeFiscal, r.IncludeNonFiscal,
                                        AShouldPrint, ATextOut);
    }
    case TReportRange::ZRange: {
      int first = 0;
      int last = 0;
      if (!ParseReportNumber(r.StartZText, first))
        return Refused(QStringLiteral("Număr incorect primul nr. Z"));
      if (!ParseReportNumber(r.StopZText, last))
        return Refused(QStringLiteral("Număr incorect ultimul nr. Z"));
      switch (r.ReportType) {
        case TReportType::PaymentMethods:
          return ADevice.PrintPaymentReportByZNum(first, last, r.Detailed);
        case TReportType::VatRates:
          return ADevice.ReportVATByZNum(first, last, r.Detailed, AShouldPrint, ATextOut);
        case TReportType::EJournal:
          return ADevice.ReportEJByZNum(first, last, r.IncludeZ, r.IncludeFiscal, r.IncludeNonFiscal,
                                        AShouldPrint, ATextOut);
      }
      break;
    }
    case TReportRange::DateRange: {
      if (r.StartDate > r.StopDate)
        return Refused(QStringLiteral("Data start trebuie să fie mai mică decât data stop"));
      const QDateTime start = StartOfDay(r.StartDate);
      const QDateTime stop = StartOfDay(r.StopDate);
      switch (r.ReportType) {
        case TReportType::PaymentMethods:
          return ADevice.PrintPaymentReportByDate(start, stop, r.Detailed);
        case TReportType::VatRates:
          return ADevice.ReportVATByDate(start, stop, r.Detailed, AShouldPrint, ATextOut);
        case TReportType::EJournal:
          return ADevice.ReportEJByDate(start, stop, r.IncludeZ, r.IncludeFiscal, r.IncludeNonFiscal,
                                        AShouldPrint, ATextOut);
      }
      break;
    }
  }
  return Refused(QStringLiteral("Raport necunoscut."));
}

QString ApplyReportFirstLineRule(const QString& AText, const TFiscalDeviceProfile& AProfile) {
  if (!AProfile.ReportFirstLineMayBeLong) return AText;
  qsizetype end = AText.indexOf(QLatin1Char('\n'));
  const qsizetype next = end < 0 ? AText.size() : end + 1;
  if (end < 0) end = AText.size();
  // A CR before the LF belongs to the line end, not to the line.
  if (end > 0 && AText.at(end - 1) == QLatin1Char('\r')) --end;
  if (end <= kReportFirstLineMaxLength) return AText;
  return AText.mid(next);
}

bool ReportNeedsPendingZCheck(const TFiscalDeviceProfile& AProfile, TReportRange ARange,
                              const QDate& AStopDate, const QDateTime& ANow) {
  if (!AProfile.NeedsZForCurrentDayReports || ARange != TReportRange::DateRange) return false;
  return StartOfDay(AStopDate) > ANow.addSecs(-48 * 3600);
}
