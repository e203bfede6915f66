// The Daisy device: status, identity, counters, VAT rates, departments and
// cash. Each operation is one or a few commands through ExecuteCommand or
// ExecuteAccepted; a sequence holds the device lock from its first command
// to its last.
//
// Commands:
//   74            status bytes only (status check off)
//   90            model (field 0) and fiscal series (field 4)
//   99            fiscal code, before the first TAB
//   149 "R40/41"  header lines 1 and 2
//   65 "T"        daily totals, one amount per field
//   113           field 1: number of the last fiscal receipt
//   110           third-last field: last Z; second-last: documents + 1
//   97 / 96       read / program the VAT rates of groups A..D
//   131 "R<n>"    department n: "P,<n>,<name>" LF group, price, quantity,
//                 turnover, …, unit (field 7)
//   131 "P<n>,…"  rename department n
//   70 "0" / amt  cash in the drawer (field 1) / cash in or out
#include "app/devices/daisy/fiscal_device_daisy.h"

#include "app/foundation/u_com_helpers.h"

#include <limits>

namespace {

// The text after the first line feed split at ","; the name before it.
QStringList FieldsAfterLineFeed(const QString& AData) {
  const qsizetype lineFeed = AData.indexOf(QLatin1Char('\n'));
  return AData.mid(lineFeed + 1).split(QLatin1Char(','), Qt::KeepEmptyParts);
}

// Department data as the register sends them: "P," first, and a line feed
// after the name.
bool IsDepartmentRecord(const QString& AData) {
  return AData.startsWith(QLatin1String("P,"), Qt::CaseInsensitive) &&
         AData.contains(QLatin1Char('\n'));
}

QString DepartmentUnreadable(int ANumber, const QString& AData) {
  return QStringLiteral("Departamentul %1 nu poate fi citit (%2).").arg(QString::number(ANumber), AData);
}

// The VAT group letter of a department as 1..4 for A..D; 0 for a blank
// group or anything that is not one of the four letters.
int VatClassCode(const QString& AGroup) {
  if (AGroup.size() != 1) return 0;
  const qsizetype at = QStringLiteral("ABCD").indexOf(AGroup.at(0));
  return at < 0 ? 0 : static_cast<int>(at) + 1;
}

bool OnlyDashes(const QString& AText) {
  for (QChar c : AText)
    if (c != QLatin1Char('-')) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Status
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::ReadStatus(TDaisyStatus& AStatus) {
  AStatus = TDaisyStatus();
  TDaisyAnswer answer;
  TFiscalOperationResult result = ExecuteCommand(74, QString(), false, answer);
  if (result.Success) AStatus = ParseDaisyStatus(answer.StatusBytes);
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::GetStatus(TFiscalStatus& AStatus) {
  AStatus = TFiscalStatus();
  TDaisyStatus status;
  TFiscalOperationResult result = ReadStatus(status);
  if (result.Success) {
    AStatus = status.ToFiscalStatus(FConnected.load());
    // A receipt file held back because the register refused it by its
    // state (its words), while it is tried again.
    if (AStatus.LastError.isEmpty()) {
      std::lock_guard<std::mutex> lock(FStateLock);
      if (!FStateRefusal.isEmpty() && FSeams.NowMs() - FStateRefusalAtMs <= kStateRefusalShownMs)
        AStatus.LastError = DaisyStateRefusalText(FStateRefusal);
    }
  } else {
    AStatus.IsConnected = FConnected.load();
    AStatus.LastError = result.ErrorMessage;
  }
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::IsFiscalized(bool& AValue) {
  AValue = false;
  TDaisyStatus status;
  TFiscalOperationResult result = ReadStatus(status);
  if (result.Success) AValue = status.Fiscalized;
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::IsZReportNeeded(bool& AValue) {
  AValue = false;
  TDaisyStatus status;
  TFiscalOperationResult result = ReadStatus(status);
  if (result.Success) AValue = status.ZReportNeeded();
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::HasNonZeroDailyReport(bool& AValue) {
  AValue = false;
  return Guarded(QStringLiteral("HasNonZeroDailyReport"), [&]() -> TFiscalOperationResult {
    TDaisyAnswer answer;
    TFiscalOperationResult result = ExecuteCommand(65, QStringLiteral("T"), true, answer);
    if (!result.Success) return result;
    for (const QString& field : answer.Fields()) {
      TCurrency amount;
      if (TryParseDaisyCurrency(field, amount) && !amount.IsZero()) {
        AValue = true;
        return result;
      }
    }
    // No sales in the totals: a receipt of 0 still counts.
    result = ExecuteCommand(113, QString(), true, answer);
    if (!result.Success) return result;
    const QStringList fields = answer.Fields();
    int receipt = 0;
    if (fields.size() >= 2 && TryParseDaisyInt(fields[1], receipt) && receipt > 0) AValue = true;
    return result;
  });
}

// ---------------------------------------------------------------------------
// Identity
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::ReadDeviceInfo(TFiscalBasicInfo& AInfo) {
  static const QString kOperation = QStringLiteral("ReadDeviceInfo");
  AInfo = TFiscalBasicInfo();
  return Guarded(kOperation, [&]() -> TFiscalOperationResult {
    TDaisyAnswer answer;
    TFiscalOperationResult result = ExecuteCommand(90, QString(), true, answer);
    if (!result.Success) return result;
    const QStringList fields = answer.Fields();
    if (fields.size() < 5) {
      return MakeResult(false,
                        QStringLiteral("Răspuns Daisy invalid la informațiile casei: ") + answer.Data,
                        result.RawRequest, result.RawResponse);
    }
    // "EMU-D 1.02": the model, then the firmware version.
    QString model = TrimLow(fields[0]);
    if (const qsizetype blank = model.indexOf(QLatin1Char(' ')); blank >= 0) model.truncate(blank);
    AInfo.Model = QStringLiteral("Daisy ") + model;
    AInfo.SerialNumber = TrimLow(fields[4]);

    // The fiscal code is optional: a register without one answers dashes,
    // and a failed read leaves it empty.
    if (ExecuteCommand(99, QString(), true, answer).Success) {
      QString code = answer.Data;
      if (const qsizetype tab = code.indexOf(QLatin1Char('\t')); tab >= 0) code.truncate(tab);
      code = TrimLow(code);
      if (OnlyDashes(code)) code.clear();
      AInfo.FiscalNumber = code;
    }

    QStringList header;
    for (int line : {40, 41}) {
      if (!ExecuteCommand(149, QStringLiteral("R%1").arg(line), true, answer).Success) continue;
      const QString text = TrimLow(answer.Data);
      if (!text.isEmpty()) header.append(text);
    }
    AInfo.HeaderText = header.join(kCrLf);

    {
      std::lock_guard<std::mutex> lock(FStateLock);
      FLastBasicInfo = AInfo;
    }
    return MakeResult(true, QString(), kOperation,
                      QStringLiteral("Model=%1 MRC=%2 CIF=%3")
                          .arg(AInfo.Model, AInfo.SerialNumber, AInfo.FiscalNumber));
  });
}

TFiscalOperationResult TDaisyFiscalDevice::RefreshBasicInfo(TFiscalBasicInfo& ABasicInfo) {
  return ReadDeviceInfo(ABasicInfo);
}

TFiscalOperationResult TDaisyFiscalDevice::GetSerialNumber(QString& ASerialNumber) {
  static const QString kOperation = QStringLiteral("GetSerialNumber");
  ASerialNumber.clear();
  QString serial;
  {
    std::lock_guard<std::mutex> lock(FStateLock);
    serial = FLastBasicInfo.SerialNumber;
  }
  if (serial.isEmpty())
    return MakeResult(false, QStringLiteral("Casa nu are număr serial (nefiscalizată)."), kOperation,
                      QString());
  ASerialNumber = serial;
  return MakeResult(true, QString(), kOperation, serial);
}

// ---------------------------------------------------------------------------
// Counters
// ---------------------------------------------------------------------------

bool ReadDaisyDayCounters(const QStringList& AFields, TFiscalLastReceiptInfo& AInfo) {
  int lastZ = 0;
  if (AFields.size() < 3 || !TryParseDaisyInt(AFields[AFields.size() - 3], lastZ)) return false;
  AInfo.LastZReportNumber = lastZ;
  // The register counts the next document.
  int nextDocument = 0;
  TryParseDaisyInt(AFields[AFields.size() - 2], nextDocument);
  AInfo.TotalDocumentCounter =
      nextDocument == std::numeric_limits<int>::min() ? nextDocument : nextDocument - 1;
  return true;
}

bool ReadDaisyLastReceipt(const QStringList& AFields, int& ANumber) {
  return AFields.size() >= 2 && TryParseDaisyInt(AFields[1], ANumber);
}

TFiscalOperationResult TDaisyFiscalDevice::GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& AInfo) {
  static const QString kOperation = QStringLiteral("GetLastReceiptAndZNumber");
  AInfo = TFiscalLastReceiptInfo();
  AInfo.TotalDocumentCounter = -1;
  return Guarded(kOperation, [&]() -> TFiscalOperationResult {
    TDaisyAnswer answer;
    TFiscalOperationResult result = ExecuteCommand(110, QString(), true, answer);
    if (!result.Success) return result;
    if (!ReadDaisyDayCounters(answer.Fields(), AInfo)) {
      return MakeResult(false,
                        QStringLiteral("Răspuns Daisy invalid la informațiile zilei: ") + answer.Data,
                        result.RawRequest, result.RawResponse);
    }
    result = ExecuteCommand(113, QString(), true, answer);
    if (!result.Success) return result;
    ReadDaisyLastReceipt(answer.Fields(), AInfo.LastReceiptNumber);
    return MakeResult(true, QString(), kOperation,
                      QString::asprintf("BF=%d TotalDocumentCounter=%d LastClosedZ=%d",
                                        AInfo.LastReceiptNumber, AInfo.TotalDocumentCounter,
                                        AInfo.LastZReportNumber));
  });
}

TFiscalOperationResult TDaisyFiscalDevice::GetLastZNumber(int& AZNumber) {
  AZNumber = 0;
  TFiscalLastReceiptInfo info;
  TFiscalOperationResult result = GetLastReceiptAndZNumber(info);
  AZNumber = info.LastZReportNumber;
  return result;
}

// ---------------------------------------------------------------------------
// VAT rates
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::GetVATRates(TFiscalVATRates& ARates) {
  ARates = TFiscalVATRates();
  return Guarded(QStringLiteral("GetVATRates"), [&]() -> TFiscalOperationResult {
    TDaisyAnswer answer;
    TFiscalOperationResult result = ExecuteCommand(97, QString(), true, answer);
    if (!result.Success) return result;
    const QStringList fields = answer.Fields();
    if (fields.size() < 4) {
      return MakeResult(false, QStringLiteral("Răspuns Daisy invalid la cotele TVA: ") + answer.Data,
                        result.RawRequest, result.RawResponse);
    }
    double rates[4] = {};
    for (int i = 0; i < 4; ++i) {
      if (!TryParseDaisyFloat(fields[i], rates[i])) {
        return MakeResult(false, QStringLiteral("Cotă TVA Daisy invalidă: ") + fields[i],
                          result.RawRequest, result.RawResponse);
      }
    }
    ARates.vATrateA = rates[0];
    ARates.vATrateB = rates[1];
    ARates.vATrateC = rates[2];
    ARates.vATrateD = rates[3];
    return result;
  });
}

TFiscalOperationResult TDaisyFiscalDevice::SetVATRates(const TFiscalVATRates& ARates,
                                                       const QString& APassword,
                                                       int& ARemainingChanges) {
  static const QString kOperation = QStringLiteral("SetVATRates");
  ARemainingChanges = -1;
  const QString password = TrimLow(APassword);
  if (password.isEmpty()) {
    return MakeResult(false, QStringLiteral("Programarea cotelor TVA pe Daisy cere parola de service."),
                      kOperation, QString());
  }
  return Guarded(kOperation, [&] {
    const QString data = password + QLatin1Char(',') + FormatDaisyAmount(ARates.vATrateA) +
                         QLatin1Char(',') + FormatDaisyAmount(ARates.vATrateB) + QLatin1Char(',') +
                         FormatDaisyAmount(ARates.vATrateC) + QLatin1Char(',') +
                         FormatDaisyAmount(ARates.vATrateD);
    TDaisyAnswer answer;
    return ExecuteAccepted(96, data, answer);
  });
}

// ---------------------------------------------------------------------------
// Departments
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::GetDepartmentInfo(int ADepartmentNo,
                                                             TFiscalDepartmentInfo& ADepartment) {
  static const QString kOperation = QStringLiteral("GetDepartmentInfo");
  ADepartment = TFiscalDepartmentInfo();
  if (ADepartmentNo < 1 || ADepartmentNo > 99) {
    return MakeResult(false, QString::asprintf("Departament Daisy invalid: %d (1..99).", ADepartmentNo),
                      kOperation, QString());
  }
  return Guarded(kOperation, [&]() -> TFiscalOperationResult {
    TDaisyAnswer answer;
    TFiscalOperationResult result =
        ExecuteCommand(131, QStringLiteral("R%1").arg(ADepartmentNo), true, answer);
    if (!result.Success) return result;
    const QString& data = answer.Data;
    if (!IsDepartmentRecord(data)) {
      return MakeResult(false, DepartmentUnreadable(ADepartmentNo, data), result.RawRequest,
                        result.RawResponse);
    }
    // "P,<n>,<name>" LF …: the name runs from the first comma after "P,"
    // to the line feed.
    const qsizetype lineFeed = data.indexOf(QLatin1Char('\n'));
    const qsizetype comma = data.indexOf(QLatin1Char(','), 2);
    const QString name =
        comma >= 0 && comma < lineFeed ? data.mid(comma + 1, lineFeed - comma - 1) : QString();
    ADepartment.DepartmentNo = ADepartmentNo;
    ADepartment.RawName = name;
    ADepartment.Name = TrimLow(name);

    const QStringList fields = FieldsAfterLineFeed(data);
    ADepartment.VATClassCode = VatClassCode(fields[0]);
    double value = 0;
    if (fields.size() > 1 && TryParseDaisyFloat(fields[1], value)) ADepartment.Price = value;
    if (fields.size() > 2 && TryParseDaisyFloat(fields[2], value)) ADepartment.SoldQuantity = value;
    if (fields.size() > 3 && TryParseDaisyFloat(fields[3], value)) ADepartment.Turnover = value;
    return result;
  });
}

TFiscalOperationResult TDaisyFiscalDevice::SetDepartmentName(int ADepartmentNo,
                                                             const QString& AName) {
  static const QString kOperation = QStringLiteral("SetDepartmentName");
  constexpr int kMaxNameLength = 20;
  // A line feed would end the name inside the command.
  QString name = TrimLow(AName);
  name.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  if (name.isEmpty())
    return MakeResult(false, QStringLiteral("Numele departamentului nu poate fi gol."), kOperation,
                      QString());
  if (name.size() > kMaxNameLength) name.truncate(kMaxNameLength);

  return Guarded(kOperation, [&]() -> TFiscalOperationResult {
    TDaisyAnswer answer;
    TFiscalOperationResult result =
        ExecuteCommand(131, QStringLiteral("R%1").arg(ADepartmentNo), true, answer);
    if (!result.Success) return result;
    const QString data = answer.Data;
    if (!IsDepartmentRecord(data)) {
      return MakeResult(false, DepartmentUnreadable(ADepartmentNo, data), result.RawRequest,
                        result.RawResponse);
    }
    const QStringList fields = FieldsAfterLineFeed(data);
    if (fields.size() < 8) {
      return MakeResult(false,
                        QStringLiteral("Departamentul %1: răspuns neașteptat (%2).")
                            .arg(QString::number(ADepartmentNo), data),
                        result.RawRequest, result.RawResponse);
    }
    // The group, price, field 6 and unit stay as the register holds them.
    const QString command = QStringLiteral("P%1,").arg(ADepartmentNo) + name +
                            QLatin1Char('\n') + fields[0] + QLatin1Char(',') + fields[1] +
                            QLatin1Char(',') + fields[6] + QLatin1Char(',') + fields[7];
    return ExecuteAccepted(131, command, answer);
  });
}

// ---------------------------------------------------------------------------
// Cash
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::GetAvailableCashInRegister(TCurrency& AAvailableCash) {
  AAvailableCash = TCurrency();
  return Guarded(QStringLiteral("GetAvailableCashInRegister"), [&]() -> TFiscalOperationResult {
    TDaisyAnswer answer;
    TFiscalOperationResult result = ExecuteCommand(70, QStringLiteral("0"), true, answer);
    if (!result.Success) return result;
    const QStringList fields = answer.Fields();
    TCurrency cash;
    if (fields.size() < 2 || !TryParseDaisyCurrency(fields[1], cash)) {
      return MakeResult(false,
                        QStringLiteral("Răspuns Daisy invalid la numerarul din casă: ") + answer.Data,
                        result.RawRequest, result.RawResponse);
    }
    AAvailableCash = cash;
    return result;
  });
}

TFiscalOperationResult TDaisyFiscalDevice::AddRemoveCashFromCashRegister(TCurrency AAmount) {
  static const QString kOperation = QStringLiteral("AddRemoveCashFromCashRegister");
  if (AAmount.IsZero()) return MakeResult(true, QString(), kOperation, QString());
  return Guarded(kOperation, [&] {
    TDaisyAnswer answer;
    return ExecuteAccepted(70, FormatDaisyAmount(AAmount), answer);
  });
}
