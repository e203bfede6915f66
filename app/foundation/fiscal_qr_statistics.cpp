#include "app/foundation/fiscal_qr_statistics.h"

#include <cstdlib>

#include "app/foundation/u_settings.h"

namespace {

void AddOne(TSettingsStore& AStore, const QString& AKey) {
  bool ok = false;
  const int value = AStore.GetSetting(AKey).trimmed().toInt(&ok);
  AStore.SetSetting(AKey, QString::number(ok ? value + 1 : 1));
}

}  // namespace

void RecordQrDelta(TSettingsStore& AStore, int ASeconds) {
  AddOne(AStore, QStringLiteral("QrCount"));
  const long long delta = std::llabs(static_cast<long long>(ASeconds));
  if (delta == 1)
    AddOne(AStore, QStringLiteral("QrDelta1s"));
  else if (delta == 2)
    AddOne(AStore, QStringLiteral("QrDelta2s"));
  else if (delta > 2)
    AddOne(AStore, QStringLiteral("QrDeltaMore2s"));
}

void RecordQrDelta(int ASeconds) { RecordQrDelta(Settings(), ASeconds); }
