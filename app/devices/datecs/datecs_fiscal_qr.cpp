#include "app/devices/datecs/datecs_fiscal_qr.h"

#include <cmath>

#include "app/devices/datecs/datecs_receipt_processor.h"
#include "app/devices/datecs/datecs_transport_intf.h"
#include "app/foundation/fiscal_fiscalqr.h"

namespace {

// A two- or four-character group of a date text; ANotANumber when it is not
// a number.
int Group(const QString& AText, int AFrom, int ALength, int ANotANumber) {
  bool ok = false;
  const int value = AText.mid(AFrom, ALength).toInt(&ok, 10);
  return ok ? value : ANotANumber;
}

bool Encode(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, QDateTime& AValue) {
  const QDate date(AYear, AMonth, ADay);
  const QTime time(AHour, AMinute, ASecond);
  if (!date.isValid() || !time.isValid() || AHour < 0 || AMinute < 0 || ASecond < 0) return false;
  AValue = QDateTime(date, time);
  return true;
}

QString ToSecond(const QDateTime& AValue) { return AValue.toString(QStringLiteral("yyyyMMddhhmmss")); }

}  // namespace

TDatecsFiscalQR::TDatecsFiscalQR(TDatecsQRCommandFunc AExecute, TDatecsQRTiming ATiming)
    : FExecute(std::move(AExecute)), FTiming(std::move(ATiming)) {
  if (!FTiming.NowMs)
    FTiming.NowMs = DatecsSteadyMs;
  if (!FTiming.SleepMs)
    FTiming.SleepMs = DatecsSleepMs;
}

int TDatecsFiscalQR::DelayForLines(int ALineCount) {
  int ms = 1000;
  if (ALineCount > 10) ms += (ALineCount - 10) * 1000 / 10;
  return (ms + 99) / 100 * 100;
}

bool TDatecsFiscalQR::TryParseClock(const QString& AValue, QDateTime& ADateTime) {
  ADateTime = QDateTime();
  QString text = AValue.trimmed();
  const qsizetype dst = text.indexOf(QLatin1StringView(" DST"));
  if (dst >= 0) text.truncate(dst);
  if (text.size() < 17) return false;
  // A year that is not a number is no date at all (not 1999).
  const int year = Group(text, 6, 2, -1);
  if (year < 0) return false;
  return Encode(2000 + year, Group(text, 3, 2, 0), Group(text, 0, 2, 0), Group(text, 9, 2, -1),
                Group(text, 12, 2, -1), Group(text, 15, 2, -1), ADateTime);
}

bool TDatecsFiscalQR::TryParseReceiptDate(const QString& AValue, QDateTime& ADateTime) {
  ADateTime = QDateTime();
  const QString text = AValue.trimmed();
  if (text.size() < 19) return false;
  return Encode(Group(text, 6, 4, 0), Group(text, 3, 2, 0), Group(text, 0, 2, 0), Group(text, 11, 2, -1),
                Group(text, 14, 2, -1), Group(text, 17, 2, -1), ADateTime);
}

bool TDatecsFiscalQR::Run(int ACommandCode, const QStringList& AParams, const QString& APrefix,
                          TDatecsAnswer& AAnswer, QString& AErrorMessage) {
  AAnswer = TDatecsAnswer();
  QString message;
  if (FExecute(ACommandCode, AParams, message, AAnswer)) return true;
  AErrorMessage = APrefix + message;
  return false;
}

bool TDatecsFiscalQR::ReadNui(QString& ANui, QString& AErrorMessage) {
  TDatecsAnswer answer;
  if (!Run(123, {QStringLiteral("1")}, QStringLiteral("Comanda 123,1: "), answer, AErrorMessage)) return false;
  const QStringList& f = answer.DataFields;
  const int at = DatecsLeadingZeroShift(f, 6);
  ANui = f.size() >= at + 2 ? f[at + 1].trimmed() : QString();
  bool digits = ANui.size() == 10;
  for (const QChar c : ANui) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
  if (!digits) {
    AErrorMessage = QStringLiteral("NUI invalid (trebuie 10 cifre): \"%1\"").arg(ANui);
    return false;
  }
  return true;
}

bool TDatecsFiscalQR::ReadReceiptNumbers(int& AZNumber, int& AReceiptNumber, QString& AErrorMessage) {
  TDatecsAnswer answer;
  if (!Run(76, {}, QStringLiteral("Comanda 76: "), answer, AErrorMessage)) return false;
  TDatecsReceiptStatus status;
  if (!TDatecsReceiptFileProcessor::ReadReceiptStatusFields(answer.DataFields, false, status, AErrorMessage))
    return false;
  if (!status.Open) {
    AErrorMessage = QStringLiteral("Nu există bon fiscal deschis.");
    return false;
  }
  AZNumber = status.Z;
  AReceiptNumber = status.Receipt;
  if (AZNumber < 0 || AZNumber > 9999 || AReceiptNumber < 0 || AReceiptNumber > 9999) {
    AErrorMessage =
        QStringLiteral("Număr Z / bon invalid la comanda 76: Z %1, bon %2").arg(status.ZText, status.ReceiptText);
    return false;
  }
  return true;
}

bool TDatecsFiscalQR::ReadClock(QDateTime& AValue, QString& AErrorMessage) {
  TDatecsAnswer answer;
  if (!Run(62, {}, QStringLiteral("Comanda 62: "), answer, AErrorMessage)) return false;
  if (answer.DataFields.isEmpty()) {
    AErrorMessage = QStringLiteral("Comanda 62 nu a întors ora.");
    return false;
  }
  if (!TryParseClock(answer.DataFields[0], AValue)) {
    AErrorMessage = QStringLiteral("Oră invalidă la comanda 62: ") + answer.DataFields[0];
    return false;
  }
  return true;
}

bool TDatecsFiscalQR::CatchSecondChange(TDatecsFiscalQRData& AData, QString& AErrorMessage) {
  const std::uint64_t start = FTiming.NowMs();
  if (!ReadClock(AData.FirstRead, AErrorMessage)) return false;
  AData.TimeReads = 1;
  const QString first = ToSecond(AData.FirstRead);
  for (;;) {
    const std::uint64_t now = FTiming.NowMs();
    if (now - start > kClockWindowMs) break;
    QDateTime value;
    if (!ReadClock(value, AErrorMessage)) return false;
    ++AData.TimeReads;
    if (ToSecond(value) != first) {
      AData.FiscalDateTime = value;
      AData.SyncMs = static_cast<std::uint32_t>(FTiming.NowMs() - start);
      return true;
    }
  }
  AErrorMessage = QStringLiteral("Ora casei nu s-a schimbat în %1 ms.").arg(kClockWindowMs);
  return false;
}

bool TDatecsFiscalQR::Prepare(int ALineCount, TDatecsFiscalQRData& AData, QString& AErrorMessage) {
  AData = TDatecsFiscalQRData();
  AErrorMessage.clear();
  if (!ReadNui(AData.NUI, AErrorMessage)) return false;
  if (!ReadReceiptNumbers(AData.ZNumber, AData.ReceiptNumber, AErrorMessage)) return false;
  AData.LineCount = ALineCount < 0 ? 0 : ALineCount;
  AData.DelayMs = DelayForLines(AData.LineCount);
  FTiming.SleepMs(static_cast<std::uint32_t>(AData.DelayMs));
  if (!CatchSecondChange(AData, AErrorMessage)) return false;
  BuildFiscalQRText(AData.NUI, AData.ZNumber, AData.ReceiptNumber, AData.FiscalDateTime, AData.IdB, AData.QRText);
  if (AData.IdB.size() != 32) {
    AErrorMessage = QStringLiteral("idB invalid: ") + AData.IdB;
    return false;
  }
  return true;
}

bool TDatecsFiscalQR::Print(const TDatecsFiscalQRData& AData, QString& AErrorMessage) {
  AErrorMessage.clear();
  TDatecsAnswer answer;
  return Run(84, {QStringLiteral("4"), AData.QRText, QStringLiteral("3")}, QStringLiteral("Comanda 84: "), answer,
             AErrorMessage);
}

bool TDatecsFiscalQR::Verify(const TDatecsFiscalQRData& AData, int& ADeltaSeconds, QString& AReceiptDateText,
                             QString& AErrorMessage) {
  ADeltaSeconds = 0;
  AReceiptDateText.clear();
  AErrorMessage.clear();
  TDatecsAnswer answer;
  if (!Run(123, {QStringLiteral("3")}, QStringLiteral("Comanda 123,3: "), answer, AErrorMessage)) return false;
  const QStringList& f = answer.DataFields;
  const int at = DatecsLeadingZeroShift(f, 5);
  if (f.size() > at + 1) AReceiptDateText = f[at + 1].trimmed();
  QDateTime receiptTime;
  if (!TryParseReceiptDate(AReceiptDateText, receiptTime)) {
    AErrorMessage = QStringLiteral("Data ultimului bon invalidă la comanda 123,3: \"%1\"").arg(AReceiptDateText);
    return false;
  }
  // Halves to even: the default rounding mode.
  ADeltaSeconds = static_cast<int>(std::nearbyint(static_cast<double>(AData.FiscalDateTime.msecsTo(receiptTime)) / 1000.0));
  return true;
}
