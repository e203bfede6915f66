// The Datecs device's status, identity and document numbers: the questions
// the program asks most often (the status timer, the numbers before and
// after every receipt).
#include <QRegularExpression>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/u_com_helpers.h"

namespace {

// The identity in a command 123 "1" answer: serial number, NUI, two header
// lines, the fiscal code with its label.
bool ParseIdentity(const TDatecsAnswer& AAnswer, TFiscalBasicInfo& AInfo) {
  AInfo = TFiscalBasicInfo();
  const QStringList& f = AAnswer.DataFields;
  if (AAnswer.ErrorCode != QLatin1StringView("0") || f.size() < 5) return false;
  AInfo.Model = QStringLiteral("Datecs");
  AInfo.SerialNumber = f[0];
  AInfo.FiscalNumber = StripFiscalCodePrefix(f[4]);
  AInfo.HeaderText = f[2];
  if (!f[3].trimmed().isEmpty()) AInfo.HeaderText += kCrLf + f[3];
  return true;
}

QString ShortDateTime(const QDateTime& ADateTime) {
  return ADateTime.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

bool ResultMentionsMissingDocument(const TFiscalOperationResult& AResult) {
  for (const char* code : {"-105000", "-100001"}) {
    const QLatin1StringView c(code);
    if (AResult.ErrorCode.contains(c, Qt::CaseInsensitive) || AResult.ErrorMessage.contains(c, Qt::CaseInsensitive))
      return true;
  }
  return false;
}

}  // namespace

// ---- text helpers -------------------------------------------------------------------

bool TryParseDatecsInteger(const QString& AText, int& AValue) {
  bool ok = false;
  AValue = AText.trimmed().toInt(&ok, 10);
  if (!ok) AValue = 0;
  return ok;
}

QString StripFiscalCodePrefix(const QString& AText) {
  static const QRegularExpression kLabel(QStringLiteral(R"(^(C\.?\s*I\.?\s*F\.?|C\.?\s*U\.?\s*I\.?)\s*[:.]?\s*)"),
                                         QRegularExpression::CaseInsensitiveOption);
  QString text = AText.trimmed();
  text.remove(kLabel);
  return text.trimmed();
}

QString FormatJournalDateTime(const QDateTime& ADateTime) {
  return ADateTime.toString(QStringLiteral("dd-MM-yy hh:mm:ss"));
}

bool TryParseJournalDate(const QString& AText, QDateTime& AValue) {
  AValue = QDateTime();
  QString text = AText.trimmed();
  text.remove(QStringLiteral(" DST"), Qt::CaseInsensitive);
  static const QRegularExpression kForm(
      QStringLiteral(R"(^(\d{1,2})-(\d{1,2})-(\d{2}|\d{4})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?$)"));
  const QRegularExpressionMatch m = kForm.match(text.trimmed());
  if (!m.hasMatch()) return false;
  int year = m.captured(3).toInt();
  if (m.captured(3).size() == 2) year += 2000;
  const QDate date(year, m.captured(2).toInt(), m.captured(1).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  if (!date.isValid() || !time.isValid()) return false;
  AValue = QDateTime(date, time);
  return true;
}

TFiscalOperationResult ExtractDatecs125DocNumber(const TDatecsAnswer& AAnswer, int& ADocNumber) {
  ADocNumber = 0;
  TFiscalOperationResult r;
  const QStringList& f = AAnswer.DataFields;
  const int at = DatecsLeadingZeroShift(f, 7);
  if (at >= f.size()) {
    r.ErrorMessage = QStringLiteral("Invalid Datecs 125 response: missing DocNumber.");
    return r;
  }
  const QString text = f[at].trimmed();
  int number = 0;
  if (!TryParseDatecsInteger(text, number)) {
    r.ErrorMessage = QStringLiteral("Invalid Datecs 125 DocNumber value: ") + text;
    return r;
  }
  ADocNumber = number;
  r.Success = true;
  r.RawRequest = QStringLiteral("ExtractDatecs125DocNumber");
  r.RawResponse = QStringLiteral("DocNumber=%1").arg(number);
  return r;
}

// ---- identity -----------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::ReadDeviceInfo(TFiscalBasicInfo& ABasicInfo) {
  ABasicInfo = TFiscalBasicInfo();
  return Guarded(QStringLiteral("ReadDeviceInfo"), false, [&] {
    TDatecsAnswer answer;
    TFiscalOperationResult r = ExecuteCommand(123, {QStringLiteral("1")}, answer);
    if (!r.Success) return r;
    TFiscalBasicInfo info;
    if (!ParseIdentity(answer, info))
      return PlainResult(false, QStringLiteral("Invalid Datecs device info response."), r.RawRequest, r.RawResponse);
    SetLastBasicInfo(info);
    ABasicInfo = info;
    return r;
  });
}

TFiscalOperationResult TDatecsFiscalDevice::RefreshBasicInfo(TFiscalBasicInfo& ABasicInfo) {
  return ReadDeviceInfo(ABasicInfo);
}

// ---- status -------------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::RefreshDatecsStatus(TDatecsStatus& AStatus) {
  AStatus = TDatecsStatus();
  return Guarded(QStringLiteral("RefreshDatecsStatus"), false, [&] {
    TDatecsAnswer answer;
    TFiscalOperationResult r = ExecuteCommand(123, {QStringLiteral("1")}, answer);
    if (!r.Success) return r;
    // The status of this very answer, whatever another thread's command did
    // since.
    AStatus = ParseDatecsStatus(answer.StatusString);
    TFiscalBasicInfo info;
    if (ParseIdentity(answer, info)) SetLastBasicInfo(info);
    return r;
  });
}

TFiscalOperationResult TDatecsFiscalDevice::GetStatus(TFiscalStatus& AStatus) {
  AStatus = TFiscalStatus();
  try {
    TDatecsStatus status;
    TFiscalOperationResult r = RefreshDatecsStatus(status);
    const bool connected = FConnected.load();
    AStatus = status.ToFiscalStatus(connected);
    if (r.Success) {
      r.ErrorCode.clear();
      r.ErrorMessage.clear();
      return r;
    }
    AStatus.IsConnected = connected;
    if (!connected) AStatus.PaperOk = false;
    if (AStatus.LastError.isEmpty()) AStatus.LastError = r.ErrorMessage;
    return r;
  } catch (...) {
    const TFiscalOperationResult r = ExceptionResult(QStringLiteral("GetStatus"), std::current_exception());
    AStatus = TFiscalStatus();
    AStatus.IsConnected = FConnected.load();
    AStatus.PaperOk = false;
    AStatus.LastError = r.ErrorMessage;
    return r;
  }
}

TFiscalOperationResult TDatecsFiscalDevice::IsFiscalized(bool& AValue) {
  AValue = false;
  TDatecsStatus status;
  const TFiscalOperationResult r = RefreshDatecsStatus(status);
  AValue = r.Success && status.Fiscalized;
  return r;
}

TFiscalOperationResult TDatecsFiscalDevice::IsZReportNeeded(bool& AValue) {
  AValue = false;
  TDatecsStatus status;
  const TFiscalOperationResult r = RefreshDatecsStatus(status);
  AValue = r.Success && status.MoreThan24HoursAfterDayOpening;
  return r;
}

TFiscalOperationResult TDatecsFiscalDevice::HasNonZeroDailyReport(bool& AValue) {
  AValue = false;
  return Guarded(QStringLiteral("HasNonZeroDailyReport"), true, [&] {
    int needed = 0;
    TFiscalOperationResult r = ReadLayoutParam(QStringLiteral("DFR_needed"), needed);
    if (!r.Success) return r;
    if (needed != 0) {
      AValue = true;
      return r;
    }
    int receipts = 0;
    r = ReadLayoutParam(QStringLiteral("nFBonDailyCount"), receipts);
    AValue = r.Success && receipts > 0;
    return r;
  });
}

// ---- document numbers ---------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& AInfo) {
  static const QString kOperation = QStringLiteral("GetLastReceiptAndZNumber");
  AInfo = TFiscalLastReceiptInfo();
  return Guarded(kOperation, true, [&] {
    // The counters are read before and after every receipt: a link the
    // device gave up is opened again here, or nothing would go any more.
    QString message;
    if (!ReopenGivenUpLink(message)) {
      if (!FLinkWanted) return PlainResult(false, message, kOperation, QString());
      return ConnectionErrorResult(message, kOperation, QString());
    }
    TDatecsAnswer answer;
    TFiscalOperationResult r = ExecuteCommand(123, {QStringLiteral("3")}, answer);
    if (!r.Success) return r;

    const QStringList& f = answer.DataFields;
    const int shift = DatecsLeadingZeroShift(f, 5);
    const QString receiptText = DatecsFieldOrEmpty(f, 0 + shift);
    const QString zText = DatecsFieldOrEmpty(f, 2 + shift);
    const QString zDate = DatecsFieldOrEmpty(f, 3 + shift);
    auto invalid = [&](const QString& AMessage) { return PlainResult(false, AMessage, r.RawRequest, r.RawResponse); };
    if (receiptText.isEmpty()) return invalid(QStringLiteral("Invalid Datecs last receipt response: missing BonFiscal."));
    if (zText.isEmpty()) return invalid(QStringLiteral("Invalid Datecs last receipt response: missing Znumber."));
    int receipt = 0;
    int z = 0;
    if (!TryParseDatecsInteger(receiptText, receipt)) return invalid(QStringLiteral("Invalid Datecs BonFiscal value: ") + receiptText);
    if (!TryParseDatecsInteger(zText, z)) return invalid(QStringLiteral("Invalid Datecs Znumber value: ") + zText);
    AInfo.LastReceiptNumber = receipt;
    AInfo.LastZReportNumber = z;
    AInfo.TotalDocumentCounter = -1;

    // The last general document number, the first way that works.
    int general = 0;
    TFiscalOperationResult way;
    {
      QString text;
      way = ReadParamText(QStringLiteral("nBon"), text);
      int next = 0;
      if (way.Success) {
        if (TryParseDatecsInteger(text, next) && next > 1)
          general = next - 1;  // the parameter holds the next number
        else
          way = PlainResult(false, QStringLiteral("Invalid Datecs nBon value: ") + text, way.RawRequest,
                            way.RawResponse);
      }
    }
    if (!way.Success) {
      QDateTime start;
      if (zDate.isEmpty() || !TryParseJournalDate(zDate, start)) start = Now().addDays(-7);
      way = GetLastGeneralDocNumber(start, general);
    }
    if (!way.Success) way = FindLastGeneralDocNumberByPrepare(z, receipt, general);
    if (way.Success) AInfo.TotalDocumentCounter = general;

    QString response = QStringLiteral("BF=%1 TotalDocumentCounter=%2 LastClosedZ=%3 ZDate=\"%4\"")
                           .arg(receipt)
                           .arg(AInfo.TotalDocumentCounter)
                           .arg(z)
                           .arg(zDate);
    if (!way.Success)
      response += kCrLf + QStringLiteral("Warning: GetLastGeneralDocNumber failed: ") + way.ErrorMessage + kCrLf +
                  way.RawResponse;
    return PlainResult(true, QString(), kOperation, response);
  });
}

TFiscalOperationResult TDatecsFiscalDevice::GetLastZNumber(int& AZNumber) {
  AZNumber = 0;
  TFiscalLastReceiptInfo info;
  const TFiscalOperationResult r = GetLastReceiptAndZNumber(info);
  AZNumber = info.LastZReportNumber;
  if (!r.Success) return r;
  return PlainResult(true, QString(), QStringLiteral("GetLastZNumber"), QStringLiteral("LastZ=%1").arg(AZNumber));
}

TFiscalOperationResult TDatecsFiscalDevice::GetLastGeneralDocNumber(const QDateTime& AStart, int& ANumber) {
  static const QString kOperation = QStringLiteral("GetLastGeneralDocNumber");
  ANumber = 0;
  return Guarded(kOperation, false, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    const QDateTime from(AStart.date(), QTime(0, 0));
    const QDateTime to = Now().addSecs(48 * 3600);
    TDatecsAnswer answer;
    TFiscalOperationResult r = ExecuteCommand(
        124, {FormatJournalDateTime(from), FormatJournalDateTime(to), QStringLiteral("0")}, answer);
    if (!r.Success) return r;
    const QStringList& f = answer.DataFields;
    const int at = 5 + DatecsLeadingZeroShift(f, 7);
    auto invalid = [&](const QString& AMessage) { return PlainResult(false, AMessage, r.RawRequest, r.RawResponse); };
    if (at >= f.size()) return invalid(QStringLiteral("Invalid Datecs 124 response: missing LastDoc."));
    const QString lastDoc = f[at].trimmed();
    if (lastDoc.isEmpty()) return invalid(QStringLiteral("Invalid Datecs 124 response: empty LastDoc."));
    int number = 0;
    if (!TryParseDatecsInteger(lastDoc, number))
      return invalid(QStringLiteral("Invalid Datecs LastDoc / general document number value: ") + lastDoc);
    ANumber = number;
    return PlainResult(true, QString(), kOperation,
                       QStringLiteral("GeneralDocNumber=%1 Start=%2 Stop=%3")
                           .arg(number)
                           .arg(ShortDateTime(from), ShortDateTime(to)));
  });
}

TFiscalOperationResult TDatecsFiscalDevice::FindLastGeneralDocNumberByPrepare(int AZNumber, int AReceiptNumber,
                                                                             int& ANumber) {
  static const QString kOperation = QStringLiteral("FindLastGeneralDocNumberByPrepare");
  ANumber = 0;
  return Guarded(kOperation, true, [&] {
    constexpr int kMaxMisses = 7;
    constexpr int kMaxReach = 5000;
    int found = 0;
    TDatecsAnswer answer;
    auto documentOf = [&](const TFiscalOperationResult& ACommand) {
      int number = 0;
      if (ACommand.Success && !ExtractDatecs125DocNumber(answer, number).Success) number = 0;
      return ACommand.Success ? number : 0;
    };
    if (AReceiptNumber > 0) {
      // The receipt's number within the day that the next Z report closes.
      const qint64 key = (static_cast<qint64>(AZNumber) + 1) * 10000 + AReceiptNumber;
      found = documentOf(
          ExecuteCommand(125, {QStringLiteral("0"), QString::number(key), QStringLiteral("1")}, answer));
    }
    if (found < 1 && AZNumber > 0)
      found = documentOf(
          ExecuteCommand(125, {QStringLiteral("0"), QString::number(AZNumber), QStringLiteral("2")}, answer));
    if (found < 1)
      return PlainResult(false, QStringLiteral("Nu s-a găsit în jurnal nici ultimul bon fiscal, nici ultimul raport Z."),
                         kOperation, QString());

    ANumber = found;
    int misses = 0;
    for (qint64 number = static_cast<qint64>(found) + 1;; ++number) {
      if (misses > kMaxMisses || number - found > kMaxReach)
        return PlainResult(true, QString(), kOperation,
                           QStringLiteral("GeneralDocNumber=%1 Start=%2").arg(ANumber).arg(found));
      if (CancelRequested()) return CancelledResult(kOperation);
      const TFiscalOperationResult r =
          ExecuteCommand(125, {QStringLiteral("0"), QString::number(number), QStringLiteral("0")}, answer);
      if (r.Success) {
        ANumber = static_cast<int>(number);
        misses = 0;
      } else if (ResultMentionsMissingDocument(r)) {
        ++misses;
      } else {
        return r;
      }
    }
  });
}
