#include "app/foundation/fiscal_fiscalqr.h"
#include "app/foundation/u_com_helpers.h"

#include "app/foundation/u_settings.h"

namespace {

const char kPrintQrKey[] = "PrintQr";

// A JSON string value: quotes, backslashes and control characters escaped,
// nothing else touched (no "\/", non-ASCII kept as it is).
QString JsonString(const QString& AValue) {
  QString out;
  out.reserve(AValue.size() + 2);
  out += QLatin1Char('"');
  for (QChar c : AValue) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
      out += QLatin1Char('\\');
      out += c;
    } else if (c.unicode() < 0x20) {
      out += QString::asprintf("\\u%04X", static_cast<unsigned>(c.unicode()));
    } else {
      out += c;
    }
  }
  out += QLatin1Char('"');
  return out;
}

struct DateTimeParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The parts of ADateTime as it stands (no zone conversion); an invalid date
// or time gives zeros for its parts.
DateTimeParts Parts(const QDateTime& ADateTime) {
  DateTimeParts p;
  const QDate date = ADateTime.date();
  const QTime time = ADateTime.time();
  if (date.isValid()) {
    p.year = date.year();
    p.month = date.month();
    p.day = date.day();
  }
  if (time.isValid()) {
    p.hour = time.hour();
    p.minute = time.minute();
    p.second = time.second();
  }
  return p;
}

}  // namespace

void BuildFiscalQRText(const QString& ANUI, int AZNumber, int AReceiptNumber,
                       const QDateTime& ADateTime, QString& AIdB, QString& AQRText) {
  const DateTimeParts p = Parts(ADateTime);
  AIdB = ANUI +
         QString::asprintf("%04d%02d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute,
                           p.second) +
         QString::asprintf("%.4d%.4d", AZNumber, AReceiptNumber);
  const QString t = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day,
                                      p.hour, p.minute, p.second);
  AQRText = QStringLiteral("{\"t\":") + JsonString(t) + QStringLiteral(",\"idB\":") +
            JsonString(AIdB) + QStringLiteral(",\"sf\":") + JsonString(ANUI) +
            QLatin1Char('}');
}

bool SupportsFiscalQR(TFiscalDeviceKind AKind) {
  return AKind == TFiscalDeviceKind::fdkDatecs || AKind == TFiscalDeviceKind::fdkDaisy;
}

bool IsPrintQrEnabled(const TSettingsStore& AStore) {
  return TrimLow(AStore.GetSetting(kPrintQrKey)) == QLatin1String("1");
}

void SetPrintQrEnabled(TSettingsStore& AStore, bool AValue) {
  AStore.SaveSettings({{kPrintQrKey, AValue ? QStringLiteral("1") : QStringLiteral("0")}});
}

bool IsPrintQrEnabled() { return IsPrintQrEnabled(Settings()); }

void SetPrintQrEnabled(bool AValue) { SetPrintQrEnabled(Settings(), AValue); }

void IncrementQrCount(TSettingsStore& AStore) {
  bool ok = false;
  const int count = TrimLow(AStore.GetSetting(QStringLiteral("QrCount"))).toInt(&ok);
  AStore.SetSetting(QStringLiteral("QrCount"), QString::number(ok ? count + 1 : 1));
}

void IncrementQrCount() { IncrementQrCount(Settings()); }
