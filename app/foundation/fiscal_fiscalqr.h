#pragma once
// The fiscal QR code printed at the end of a receipt: its text, which device
// kinds print one, and the user's "PrintQr" switch in the settings store.
#include "app/foundation/fiscal_types.h"

#include <QDateTime>
#include <QString>

class TSettingsStore;

// AIdB: the NUI, the date and time as "yyyymmddhhnnss" (hours 00 to 23), then
// the Z number and the receipt number, each at least four digits with
// leading zeros. AQRText: {"t":"yyyy-mm-ddThh:nn:ss","idB":AIdB,"sf":ANUI}
// on one line without blanks. In the JSON values '"', '\' and characters
// below U+0020 are escaped (the last as \u00XX); everything else is written
// as it stands. The time separator is always ":".
void BuildFiscalQRText(const QString& ANUI, int AZNumber, int AReceiptNumber,
                       const QDateTime& ADateTime, QString& AIdB, QString& AQRText);

// True for the Datecs and Daisy kinds, false for the driver-library kind.
bool SupportsFiscalQR(TFiscalDeviceKind AKind);

// The "PrintQr" switch: on when its trimmed value is "1"; missing is off.
bool IsPrintQrEnabled(const TSettingsStore& AStore);
// Stores "1" or "0"; a failed save of "settings.ini" raises the store's
// exception and leaves the switch as it was saved.
void SetPrintQrEnabled(TSettingsStore& AStore, bool AValue);

// The same over the process-wide settings store.
bool IsPrintQrEnabled();
void SetPrintQrEnabled(bool AValue);

// Adds 1 to the setting "QrCount" (read as an integer, 0 when missing or
// not a number). A failed save raises the store's exception.
void IncrementQrCount(TSettingsStore& AStore);
void IncrementQrCount();
