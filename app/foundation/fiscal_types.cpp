#include "app/foundation/fiscal_types.h"
#include "app/foundation/u_com_helpers.h"

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

// ---------------------------------------------------------------------------
// TCurrency
// ---------------------------------------------------------------------------

TCurrency TCurrency::FromInteger(std::int64_t whole) {
  std::int64_t units = 0;
  if (__builtin_mul_overflow(whole, kUnitsPerOne, &units)) {
    throw std::overflow_error("money amount out of range");
  }
  return FromUnits(units);
}

TCurrency TCurrency::FromDouble(double value) {
  if (!std::isfinite(value)) {
    throw std::out_of_range("money amount is not a finite number");
  }
  const double scaled = std::round(value * static_cast<double>(kUnitsPerOne));
  // 2^63 is exactly representable; every double below it in magnitude fits.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(scaled < kLimit && scaled >= -kLimit)) {
    throw std::out_of_range("money amount out of range");
  }
  return FromUnits(static_cast<std::int64_t>(scaled));
}

TCurrency operator+(TCurrency a, TCurrency b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a.FUnits, b.FUnits, &r)) {
    throw std::overflow_error("money amount out of range");
  }
  return TCurrency::FromUnits(r);
}

TCurrency operator-(TCurrency a, TCurrency b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a.FUnits, b.FUnits, &r)) {
    throw std::overflow_error("money amount out of range");
  }
  return TCurrency::FromUnits(r);
}

TCurrency TCurrency::operator-() const {
  if (FUnits == std::numeric_limits<std::int64_t>::min()) {
    throw std::overflow_error("money amount out of range");
  }
  return FromUnits(-FUnits);
}

std::string TCurrency::ToText(int decimals) const {
  if (decimals < 0 || decimals > 4) {
    throw std::invalid_argument("money text keeps 0 to 4 decimals");
  }
  static constexpr std::array<std::uint64_t, 5> kPow10 = {1, 10, 100, 1000, 10000};
  const bool negative = FUnits < 0;
  // Magnitude as unsigned, so the most negative amount has one too.
  std::uint64_t magnitude = negative ? (~static_cast<std::uint64_t>(FUnits) + 1)
                                     : static_cast<std::uint64_t>(FUnits);
  // Drop the digits not kept, rounding half away from zero; the magnitude is
  // at most 2^63, so adding half a step cannot overflow 64 unsigned bits.
  const std::uint64_t step = kPow10[4 - decimals];
  magnitude = (magnitude + step / 2) / step;  // now in units of 10^-decimals

  const std::uint64_t scale = kPow10[decimals];
  const std::uint64_t whole = magnitude / scale;
  const std::uint64_t fraction = magnitude % scale;

  std::string text;
  if (negative && magnitude != 0) text += '-';
  text += std::to_string(whole);
  if (decimals > 0) {
    std::string frac = std::to_string(fraction);
    text += '.';
    text.append(static_cast<std::size_t>(decimals) - frac.size(), '0');
    text += frac;
  }
  return text;
}

QString TCurrency::ToQString(int decimals) const {
  return QString::fromLatin1(ToText(decimals));
}

std::ostream& operator<<(std::ostream& os, TCurrency value) {
  return os << value.ToText(4);
}

// ---------------------------------------------------------------------------
// TFiscalDeviceProfile
// ---------------------------------------------------------------------------

namespace {

TFiscalDeviceProfile Row(int index) {
  TFiscalDeviceProfile p;
  switch (index) {
    case 1:
      p.Kind = TFiscalDeviceKind::fdkDatecs;
      p.Manufacturer = QStringLiteral("Datecs");
      p.OnlinePlatformName = QStringLiteral("Datecs-Windows");
      p.CanUseTCP = true;
      p.DefaultTcpPort = 3999;
      p.TcpHasPassword = false;
      p.CanCancelReportRequests = true;
      p.NeedsZForCurrentDayReports = false;
      p.ReportFirstLineMayBeLong = false;
      p.CanReportPayments = false;
      p.CanExportXMLByDate = true;
      p.VATRatesNeedPassword = false;
      p.CanUseVornakOnline = true;
      p.ZOperationsDelayMinutes = 0;
      p.DepartmentsReportBeforeZ = true;
      break;
    case 2:
      p.Kind = TFiscalDeviceKind::fdkDaisy;
      p.Manufacturer = QStringLiteral("Daisy");
      p.OnlinePlatformName = QStringLiteral("Daisy-Windows");
      p.CanUseTCP = false;
      p.DefaultTcpPort = 0;
      p.TcpHasPassword = false;
      p.CanCancelReportRequests = false;
      p.NeedsZForCurrentDayReports = false;
      p.ReportFirstLineMayBeLong = false;
      p.CanReportPayments = false;
      p.CanExportXMLByDate = false;
      p.VATRatesNeedPassword = true;
      p.CanUseVornakOnline = false;
      p.ZOperationsDelayMinutes = 4;
      p.DepartmentsReportBeforeZ = false;
      break;
    default:
      p.Kind = TFiscalDeviceKind::fdkCeldra;
      p.Manufacturer = QStringLiteral("Celdra");
      p.OnlinePlatformName = QStringLiteral("Celdra-Windows");
      p.CanUseTCP = true;
      p.DefaultTcpPort = 8000;
      p.TcpHasPassword = true;
      p.CanCancelReportRequests = false;
      p.NeedsZForCurrentDayReports = true;
      p.ReportFirstLineMayBeLong = true;
      p.CanReportPayments = true;
      p.CanExportXMLByDate = false;
      p.VATRatesNeedPassword = true;
      p.CanUseVornakOnline = true;
      p.ZOperationsDelayMinutes = 0;
      p.DepartmentsReportBeforeZ = false;
      break;
  }
  return p;
}

}  // namespace

TFiscalDeviceProfile TFiscalDeviceProfile::ForKind(TFiscalDeviceKind AKind) {
  const int index = static_cast<int>(AKind);
  return Row(index >= 0 && index < kCount ? index : 0);
}

TFiscalDeviceProfile TFiscalDeviceProfile::FromManufacturer(const QString& AValue) {
  const QString wanted = TrimLow(AValue);
  for (int i = 0; i < kCount; ++i) {
    TFiscalDeviceProfile row = Row(i);
    if (QString::compare(row.Manufacturer, wanted, Qt::CaseInsensitive) == 0) return row;
  }
  return Row(0);
}

TFiscalDeviceProfile TFiscalDeviceProfile::FromIndex(int AIndex) {
  return Row(AIndex >= 0 && AIndex < kCount ? AIndex : 0);
}

// ---------------------------------------------------------------------------
// TFiscalOperationResult
// ---------------------------------------------------------------------------

TFiscalOperationResult TFiscalOperationResult::Ok(const QString& ARawRequest,
                                                  const QString& ARawResponse) {
  TFiscalOperationResult r;
  r.Success = true;
  r.RawRequest = ARawRequest;
  r.RawResponse = ARawResponse;
  return r;
}

TFiscalOperationResult TFiscalOperationResult::Fail(const QString& ARawRequest,
                                                    const QString& AErrorCode,
                                                    const QString& AErrorMessage) {
  TFiscalOperationResult r;
  r.Success = false;
  r.RawRequest = ARawRequest;
  r.ErrorCode = AErrorCode;
  r.ErrorMessage = AErrorMessage;
  r.RawResponse = AErrorMessage;
  return r;
}

// ---- receipt attempts -----------------------------------------------------------------

namespace {

struct TStageRow {
  TReceiptAttemptStage Stage;
  int Number;  // as the journal keeps it
  const char* Text;
};

// Numbers 0 to 4 as older programs wrote them; the stages they did not know
// after them.
constexpr TStageRow kStageRows[] = {
    {TReceiptAttemptStage::rasNothing, 0, "nimic trimis"},
    {TReceiptAttemptStage::rasOpenSent, 1, "deschiderea trimisa, fara raspuns"},
    {TReceiptAttemptStage::rasSale, 2, "vanzari trimise"},
    {TReceiptAttemptStage::rasCloseSent, 3, "inchiderea trimisa, fara raspuns"},
    {TReceiptAttemptStage::rasCloseAnswered, 4, "inchiderea executata"},
    {TReceiptAttemptStage::rasOpenAnswered, 5, "bon deschis de program"},
    {TReceiptAttemptStage::rasOpenRefused, 6, "deschiderea refuzata"},
    {TReceiptAttemptStage::rasCloseRefused, 7, "inchiderea refuzata"},
};

}  // namespace

QString ReceiptAttemptStageText(TReceiptAttemptStage AStage) {
  for (const TStageRow& row : kStageRows)
    if (row.Stage == AStage) return QString::fromLatin1(row.Text);
  return QString();
}

int ReceiptAttemptStageNumber(TReceiptAttemptStage AStage) {
  for (const TStageRow& row : kStageRows)
    if (row.Stage == AStage) return row.Number;
  return ReceiptAttemptStageNumber(TReceiptAttemptStage::rasCloseSent);
}

std::optional<TReceiptAttemptStage> ReceiptAttemptStageFromNumber(int ANumber) {
  for (const TStageRow& row : kStageRows)
    if (row.Number == ANumber) return row.Stage;
  return std::nullopt;
}

QString ReceiptCheckRefusalText(const TReceiptCheckRefusal& ARefusal) {
  const auto side = [](int ASales, const TCurrency& AAmount) {
    const QString amount = AAmount.ToQString(2);
    return ASales >= 0 ? QStringLiteral("%1 vanzari, %2").arg(ASales).arg(amount) : amount;
  };
  return QStringLiteral("casa arata ") + side(ARefusal.RegisterSales, ARefusal.RegisterAmount) +
         QStringLiteral(", fisierul ") + side(ARefusal.FileSales, ARefusal.FileAmount);
}
