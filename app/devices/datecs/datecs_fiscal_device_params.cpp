// The Datecs device's configuration: named parameters (command 255), the
// receipt layout, the footer lines, the logo (command 202) and the state of
// the device's own link to the tax authority.
#include <algorithm>
#include <vector>

#include "app/devices/datecs/datecs_error_codes.h"
#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/fiscal_logoconverter.h"
#include "app/foundation/u_com_helpers.h"

namespace {

constexpr int kParamCommand = 255;
constexpr int kLogoCommand = 202;
constexpr int kDatecsFooterLines = 10;
constexpr int kLogoPieceSize = 72;

const QString kFooter = QStringLiteral("Footer");

}  // namespace

QStringList SplitDatecsLogoText(const QString& AText) {
  QStringList pieces;
  for (qsizetype at = 0; at < AText.size(); at += kLogoPieceSize) pieces.append(AText.mid(at, kLogoPieceSize));
  return pieces;
}

int DatecsLogoProgress(int APiece, int ACount) {
  if (ACount <= 0) return 0;
  const long long numerator = static_cast<long long>(APiece) * 95;
  long long whole = numerator / ACount;
  const long long twice = 2 * (numerator % ACount);
  if (twice > ACount || (twice == ACount && whole % 2 != 0)) ++whole;
  return static_cast<int>(whole);
}

// ---- parameters ---------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::ReadParamText(const QString& AName, QString& AValue) {
  AValue.clear();
  TDatecsAnswer answer;
  TFiscalOperationResult r = ExecuteCommand(kParamCommand, {AName, QString(), QString()}, answer);
  if (!r.Success) return r;
  for (qsizetype i = answer.DataFields.size() - 1; i >= 0; --i) {
    const QString value = answer.DataFields[i].trimmed();
    if (!value.isEmpty()) {
      AValue = value;
      break;
    }
  }
  return r;
}

TFiscalOperationResult TDatecsFiscalDevice::ReadLayoutParam(const QString& AName, int& AValue) {
  AValue = 0;
  QString text;
  TFiscalOperationResult r = ReadParamText(AName, text);
  if (!r.Success) return r;
  if (!TryParseDatecsInteger(text, AValue))
    return PlainResult(false, QStringLiteral("Răspuns invalid la citirea parametrului %1: \"%2\".").arg(AName, text),
                       QStringLiteral("CMD 255 ") + AName, r.RawResponse);
  return r;
}

TFiscalOperationResult TDatecsFiscalDevice::WriteLayoutParam(const QString& AName, int AValue) {
  TDatecsAnswer answer;
  TFiscalOperationResult r = ExecuteCommand(kParamCommand, {AName, QString(), QString::number(AValue)}, answer);
  if (!r.Success) r.ErrorMessage = QStringLiteral("Parametrul %1: %2").arg(AName, r.ErrorMessage);
  return r;
}

// ---- receipt layout -----------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::ReadReceiptLayout(TFiscalReceiptLayout& ALayout) {
  ALayout = TFiscalReceiptLayout();
  return Guarded(QStringLiteral("ReadReceiptLayout"), true, [&] {
    TFiscalOperationResult r = ReadLayoutParam(QStringLiteral("PrnQuality"), ALayout.PrintQuality);
    if (!r.Success) return r;
    const std::pair<const char*, bool*> flags[] = {
        {"EmptyLineAfterTotal", &ALayout.EmptyLineAfterTotal}, {"DblHeigh_totalinreg", &ALayout.DoubleHeightTotal},
        {"Bold_payments", &ALayout.BoldPayments},              {"ItemsCount", &ALayout.ItemsCount},
        {"LogoPrint", &ALayout.LogoPrint},
    };
    for (const auto& [name, flag] : flags) {
      int value = 0;
      r = ReadLayoutParam(QString::fromLatin1(name), value);
      if (!r.Success) return r;
      *flag = value == 1;
    }
    return r;
  });
}

TFiscalOperationResult TDatecsFiscalDevice::WriteReceiptLayout(const TFiscalReceiptLayout& ALayout) {
  return Guarded(QStringLiteral("WriteReceiptLayout"), true, [&] {
    int oldQuality = 0;
    TFiscalOperationResult r = ReadLayoutParam(QStringLiteral("PrnQuality"), oldQuality);
    if (!r.Success) return r;
    const int quality = std::clamp(ALayout.PrintQuality, 0, 20);
    r = WriteLayoutParam(QStringLiteral("PrnQuality"), quality);
    if (!r.Success) return r;
    const std::pair<const char*, bool> flags[] = {
        {"EmptyLineAfterTotal", ALayout.EmptyLineAfterTotal}, {"DblHeigh_totalinreg", ALayout.DoubleHeightTotal},
        {"Bold_payments", ALayout.BoldPayments},              {"ItemsCount", ALayout.ItemsCount},
        {"LogoPrint", ALayout.LogoPrint},
    };
    for (const auto& [name, on] : flags) {
      r = WriteLayoutParam(QString::fromLatin1(name), on ? 1 : 0);
      if (!r.Success) return r;
    }
    if (quality != oldQuality) {
      // The device takes a new quality over only on "UPDATE"; its outcome
      // does not change the result, which is that of the last write.
      TDatecsAnswer answer;
      if (ExecuteCommand(kLogoCommand, {QStringLiteral("UPDATE")}, answer).Success) FSeams.SleepMs(kUpdatePauseMs);
    }
    return r;
  });
}

// ---- footer -------------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::ReadFooter(QStringList& ALines, int& ALineWidth) {
  ALines.clear();
  ALineWidth = 0;
  return Guarded(QStringLiteral("ReadFooter"), true, [&] {
    TFiscalOperationResult r = ReadLayoutParam(QStringLiteral("PrintColumns"), ALineWidth);
    if (!r.Success) return r;
    for (int index = 0; index < kDatecsFooterLines; ++index) {
      TDatecsAnswer answer;
      r = ExecuteCommand(kParamCommand, {kFooter, QString::number(index), QString()}, answer);
      if (!r.Success) return r;
      ALines.append(answer.DataFields.isEmpty() ? QString() : TrimLowRight(answer.DataFields.back()));
    }
    return r;
  });
}

TFiscalOperationResult TDatecsFiscalDevice::WriteFooter(const QStringList& ALines) {
  return Guarded(QStringLiteral("WriteFooter"), true, [&] {
    QStringList current;
    int width = 0;
    TFiscalOperationResult r = ReadFooter(current, width);
    if (!r.Success) return r;
    for (int index = 0; index < current.size(); ++index) {
      QString wanted = index < ALines.size() ? FoldDiacritics(ALines[index]).trimmed() : QString();
      // A device that names no width gets the line whole rather than none.
      if (width > 0) wanted = wanted.left(width);
      if (wanted == current[index].trimmed()) continue;
      TDatecsAnswer answer;
      r = ExecuteCommand(kParamCommand,
                         {kFooter, QString::number(index), wanted.isEmpty() ? QStringLiteral(" ") : wanted}, answer);
      if (!r.Success) {
        r.ErrorMessage = QStringLiteral("Rândul %1: %2").arg(index + 1).arg(r.ErrorMessage);
        return r;
      }
    }
    return r;
  });
}

// ---- logo ---------------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::GetLogoSize(int& AWidth, int& AHeight) {
  AWidth = kLogoWidth;
  AHeight = kLogoHeight;
  return PlainResult(true, QString(), QStringLiteral("GetLogoSize"),
                     QStringLiteral("%1x%2").arg(kLogoWidth).arg(kLogoHeight));
}

TFiscalOperationResult TDatecsFiscalDevice::UploadLogo(const TFiscalLogo& ALogo, const TFiscalProgressProc& AProgress) {
  auto report = [&](int APercent) {
    if (!AProgress) return;
    try {
      AProgress(APercent);
    } catch (...) {
      // A failing receiver does not leave the device half-way through.
    }
  };
  return Guarded(QStringLiteral("UploadLogo"), false, [&] {
    std::vector<uint8_t> bitmap;
    LogoToBmpBytes(ALogo, bitmap);
    QByteArray text = QByteArray(reinterpret_cast<const char*>(bitmap.data()), static_cast<qsizetype>(bitmap.size()))
                          .toBase64();
    text.replace('\r', QByteArray()).replace('\n', QByteArray());
    const QStringList pieces = SplitDatecsLogoText(QString::fromLatin1(text));
    const int count = static_cast<int>(pieces.size());

    std::lock_guard<TCashRegisterLock> lock(GlobalCashRegisterLock());
    TDatecsAnswer answer;
    TFiscalOperationResult r = ExecuteCommand(kLogoCommand, {QStringLiteral("START")}, answer);
    if (!r.Success) return r;
    for (int k = 1; k <= count; ++k) {
      r = ExecuteCommand(kLogoCommand, {pieces[k - 1]}, answer);
      if (!r.Success) {
        r.ErrorMessage = QStringLiteral("Bucata %1 din %2: %3").arg(k).arg(count).arg(r.ErrorMessage);
        return r;
      }
      report(DatecsLogoProgress(k, count));
    }
    r = ExecuteCommand(kLogoCommand, {QStringLiteral("STOPP")}, answer);
    if (!r.Success) {
      r = ExecuteCommand(kLogoCommand, {QStringLiteral("STOP")}, answer);
      if (!r.Success) return r;
    }
    r = WriteLayoutParam(QStringLiteral("LogoPrint"), 1);
    if (!r.Success) return r;
    if (ExecuteCommand(kLogoCommand, {QStringLiteral("UPDATE")}, answer).Success) FSeams.SleepMs(kUpdatePauseMs);
    report(100);
    return r;
  });
}

// ---- the device's link to the tax authority -----------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::ReadAnafTransmission(TFiscalAnafTransmission& AInfo) {
  AInfo = TFiscalAnafTransmission();
  return Guarded(QStringLiteral("ReadAnafTransmission"), true, [&] {
    QString text;
    TFiscalOperationResult r = ReadParamText(QStringLiteral("LastConnectionDate"), text);
    if (!r.Success) return r;
    AInfo.LastAttempt = text.startsWith(QLatin1StringView("00-00-00")) ? QString() : text;
    r = ReadLayoutParam(QStringLiteral("LastConnectionZrepNum"), AInfo.LastSentZ);
    if (!r.Success) return r;
    r = ReadParamText(QStringLiteral("LastConnectionState"), AInfo.State);
    if (!r.Success) return r;
    r = ReadParamText(QStringLiteral("LastConnectionErrorCode"), AInfo.ErrorCode);
    if (!r.Success) return r;
    int code = 0;
    if (TryParseDatecsInteger(AInfo.ErrorCode, code) && code != 0) AInfo.ErrorText = DatecsErrorText(code);
    TFiscalLastReceiptInfo last;
    r = GetLastReceiptAndZNumber(last);
    if (r.Success) AInfo.LastZ = last.LastZReportNumber;
    return r;
  });
}
