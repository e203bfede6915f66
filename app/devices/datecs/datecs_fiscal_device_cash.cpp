// The Datecs device's VAT rates, departments and cash: the rates read
// (command 50) and programmed (83), a department's figures (88) and its name
// (parameter "Dept_name" of 255), the cash in the drawer and cash put in or
// taken out (70).
#include <cmath>

#include "app/devices/datecs/datecs_fiscal_device.h"

namespace {

// Departments as callers number them; the device's index is one lower.
constexpr int kFirstDepartment = 1;
constexpr int kLastDepartment = 100;
constexpr int kMaxDepartmentName = 32;

QString Money(TCurrency AAmount) { return AAmount.ToQString(2); }

// Names the number the caller gave, in the range callers use.
QString InvalidDepartmentNumber(int ADepartmentNo) {
  return QStringLiteral("Invalid Datecs department number: %1. Valid range is 1..100.").arg(ADepartmentNo);
}

bool IsDepartmentNumber(int ADepartmentNo) {
  return ADepartmentNo >= kFirstDepartment && ADepartmentNo <= kLastDepartment;
}

// The command's success with the error texts cleared.
TFiscalOperationResult Succeeded(TFiscalOperationResult ACommand) {
  ACommand.Success = true;
  ACommand.ErrorCode.clear();
  ACommand.ErrorMessage.clear();
  return ACommand;
}

}  // namespace

bool TryParseDatecsFloat(const QString& AText, double& AValue) {
  bool ok = false;
  const double value = AText.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  AValue = ok && std::isfinite(value) ? value : 0;
  return ok && std::isfinite(value);
}

// ---- VAT rates --------------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::GetVATRates(TFiscalVATRates& ARates) {
  static const QString kOperation = QStringLiteral("GetVATRates");
  ARates = TFiscalVATRates();
  return Guarded(kOperation, false, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    TDatecsAnswer answer;
    const TFiscalOperationResult r = ExecuteCommand(50, {}, answer);
    if (!r.Success) return r;
    const QStringList& f = answer.DataFields;
    if (f.size() < 8)
      return PlainResult(false, QStringLiteral("Invalid Datecs VAT rates response."), r.RawRequest, r.RawResponse);
    double rates[6] = {};
    for (int i = 0; i < 6; ++i) {
      if (!TryParseDatecsFloat(f[i + 1], rates[i]))
        return PlainResult(false, QStringLiteral("Invalid Datecs VAT rate %1: ").arg(QChar(u'A' + i)) + f[i + 1],
                           r.RawRequest, r.RawResponse);
    }
    ARates.vATrateA = rates[0];
    ARates.vATrateB = rates[1];
    ARates.vATrateC = rates[2];
    ARates.vATrateD = rates[3];
    ARates.vATrateE = rates[4];
    ARates.alteTaxeF = rates[5];
    return Succeeded(r);
  });
}

TFiscalOperationResult TDatecsFiscalDevice::SetVATRates(const TFiscalVATRates& ARates, const QString&,
                                                        int& ARemainingChanges) {
  static const QString kOperation = QStringLiteral("SetVATRates");
  ARemainingChanges = -1;
  // The rates and the cache reload under one hold of the lock: no receipt
  // is checked against rates between the two.
  return Guarded(kOperation, true, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    const auto rate = [](double AValue) { return QString::number(AValue, 'f', 2); };
    TDatecsAnswer answer;
    TFiscalOperationResult r;
    try {
      r = ExecuteCommand(83, {rate(ARates.vATrateA), rate(ARates.vATrateB), rate(ARates.vATrateC),
                              rate(ARates.vATrateD), rate(ARates.vATrateE)},
                         answer);
    } catch (...) {
      InvalidateVatCache();
      throw;
    }
    InvalidateVatCache();
    if (!r.Success) return r;
    int remaining = -1;
    if (!answer.DataFields.isEmpty() && TryParseDatecsInteger(answer.DataFields[0], remaining))
      ARemainingChanges = remaining;
    ReloadVatCache();
    return r;
  });
}

// ---- departments ------------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::GetDepartmentInfo(int ADepartmentNo,
                                                              TFiscalDepartmentInfo& ADepartment) {
  static const QString kOperation = QStringLiteral("GetDepartmentInfo");
  ADepartment = TFiscalDepartmentInfo();
  return Guarded(kOperation, false, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    if (!IsDepartmentNumber(ADepartmentNo))
      return PlainResult(false, InvalidDepartmentNumber(ADepartmentNo), kOperation, QString());
    // Callers number departments from 1; command 88, like "Dept_name", from 0.
    const int index = ADepartmentNo - 1;
    TDatecsAnswer answer;
    const TFiscalOperationResult r = ExecuteCommand(88, {QString::number(index)}, answer);
    if (!r.Success) return r;
    const QStringList& f = answer.DataFields;
    const int shift = DatecsLeadingZeroShift(f, 4);
    QString count;
    QString turnover;
    QString name;
    if (f.size() >= 3) {
      count = DatecsFieldOrEmpty(f, shift);
      turnover = DatecsFieldOrEmpty(f, shift + 1);
      name = DatecsFieldOrEmpty(f, shift + 2);
    }
    if (count.isEmpty() || turnover.isEmpty())
      return PlainResult(false, QStringLiteral("Invalid Datecs department response."), r.RawRequest, r.RawResponse);
    double sold = 0;
    double sales = 0;
    if (!TryParseDatecsFloat(count, sold))
      return PlainResult(false, QStringLiteral("Invalid Datecs department sales count: ") + count, r.RawRequest,
                         r.RawResponse);
    if (!TryParseDatecsFloat(turnover, sales))
      return PlainResult(false, QStringLiteral("Invalid Datecs department turnover: ") + turnover, r.RawRequest,
                         r.RawResponse);
    ADepartment.DepartmentNo = ADepartmentNo;
    ADepartment.RawName = name;
    ADepartment.Name = name;
    ADepartment.Turnover = sales;
    ADepartment.SoldQuantity = sold;
    return Succeeded(r);
  });
}

TFiscalOperationResult TDatecsFiscalDevice::SetDepartmentName(int ADepartmentNo, const QString& AName) {
  static const QString kOperation = QStringLiteral("SetDepartmentName");
  // Write, status and read-back under one hold of the lock.
  return Guarded(kOperation, true, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    if (!IsDepartmentNumber(ADepartmentNo))
      return PlainResult(false, InvalidDepartmentNumber(ADepartmentNo), kOperation, QString());
    // Callers number departments from 1; the device from 0.
    const int index = ADepartmentNo - 1;
    const QString name = AName.trimmed();
    if (name.isEmpty()) return PlainResult(false, QStringLiteral("Department name cannot be empty."), kOperation, QString());
    if (name.size() > kMaxDepartmentName)
      return PlainResult(false,
                         QStringLiteral("Datecs department name is too long: %1 characters. Maximum is 32.")
                             .arg(name.size()),
                         kOperation, QString());
    TDatecsAnswer answer;
    const TFiscalOperationResult written =
        ExecuteCommand(255, {QStringLiteral("Dept_name"), QString::number(index), name}, answer);
    if (!written.Success) return written;
    TDatecsStatus status;
    (void)RefreshDatecsStatus(status);
    TFiscalDepartmentInfo readBack;
    const TFiscalOperationResult check = GetDepartmentInfo(ADepartmentNo, readBack);
    if (check.Success && readBack.Name.trimmed().compare(name, Qt::CaseInsensitive) != 0)
      return PlainResult(false,
                         QStringLiteral("Department name write completed, but verification returned \"%1\" "
                                        "instead of \"%2\".")
                             .arg(readBack.Name.trimmed(), name),
                         written.RawRequest, written.RawResponse);
    return Succeeded(written);
  });
}

// ---- cash -------------------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::GetAvailableCashInRegister(TCurrency& AAvailableCash) {
  static const QString kOperation = QStringLiteral("GetAvailableCashInRegister");
  AAvailableCash = TCurrency();
  return Guarded(kOperation, false, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    TDatecsAnswer answer;
    const TFiscalOperationResult r = ExecuteCommand(70, {QStringLiteral("0"), QStringLiteral("0")}, answer);
    if (!r.Success) return r;
    const QStringList& f = answer.DataFields;
    QString text;
    if (f.size() >= 4 && f[0] == QLatin1StringView("0"))
      text = f[1].trimmed();
    else if (f.size() >= 3)
      text = f[0].trimmed();
    if (text.isEmpty())
      return PlainResult(false, QStringLiteral("Invalid Datecs cash-in-register response."), r.RawRequest,
                         r.RawResponse);
    double amount = 0;
    if (!TryParseDatecsFloat(text, amount) || std::fabs(amount) > 1e14)
      return PlainResult(false, QStringLiteral("Invalid Datecs cash amount: ") + text, r.RawRequest, r.RawResponse);
    AAvailableCash = TCurrency::FromDouble(amount);
    return Succeeded(r);
  });
}

TFiscalOperationResult TDatecsFiscalDevice::AddRemoveCashFromCashRegister(TCurrency AAmount) {
  static const QString kOperation = QStringLiteral("AddRemoveCashFromCashRegister");
  return Guarded(kOperation, true, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    if (AAmount.IsZero()) return PlainResult(true, QString(), kOperation, QString());
    const bool out = AAmount.IsNegative();
    TDatecsAnswer answer;
    const TFiscalOperationResult r =
        ExecuteCommand(70, {out ? QStringLiteral("1") : QStringLiteral("0"), Money(out ? -AAmount : AAmount)}, answer);
    if (r.Success) {
      TDatecsStatus status;
      (void)RefreshDatecsStatus(status);
    }
    return r;
  });
}
