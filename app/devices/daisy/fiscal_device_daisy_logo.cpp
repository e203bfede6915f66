// The Daisy device's logo, logo printing and footer. The same logo memory
// and parameter 14 serve the fiscal QR printed after receipts.
#include <algorithm>
#include <vector>

#include "app/devices/daisy/fiscal_device_daisy.h"
#include "app/foundation/fiscal_logoconverter.h"
#include "app/foundation/u_com_helpers.h"

namespace {

constexpr int kFooterFirstLine = 46;
constexpr int kDaisyFooterLines = 2;
constexpr int kFooterAfterZOnlyError = 91;

// AK x 90 / ARows to the nearest integer, halves to even.
int UploadProgress(int AK, int ARows) {
  const long long numerator = static_cast<long long>(AK) * 90;
  long long quotient = numerator / ARows;
  const long long twiceRemainder = 2 * (numerator % ARows);
  if (twiceRemainder > ARows || (twiceRemainder == ARows && quotient % 2 != 0)) ++quotient;
  return static_cast<int>(quotient);
}

}  // namespace

// ---------------------------------------------------------------------------
// Logo
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::GetLogoSize(int& AWidth, int& AHeight) {
  AWidth = 0;
  AHeight = 0;
  TDaisyAnswer answer;
  TFiscalOperationResult result = ExecuteCommand(128, QString(), true, answer);
  if (!result.Success) return result;
  const QStringList fields = answer.Fields();
  int width = 0;
  int height = 0;
  if (fields.size() < 2 || !TryParseDaisyInt(fields[0], width) || !TryParseDaisyInt(fields[1], height))
    return MakeResult(false, QStringLiteral("Răspuns invalid la comanda 128: ") + answer.Data,
                      QStringLiteral("CMD 128"), answer.Data);
  AWidth = width;
  AHeight = height;
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::UploadLogo(const TFiscalLogo& ALogo,
                                                      const TFiscalProgressProc& AProgress) {
  static const QString kOperation = QStringLiteral("UploadLogo");
  return Guarded(kOperation, [&]() -> TFiscalOperationResult {
    int width = 0;
    int height = 0;
    TFiscalOperationResult result = GetLogoSize(width, height);
    if (!result.Success) return result;
    if (ALogo.Width != width || ALogo.Height != height) {
      return MakeResult(false,
                        QString::asprintf("Logo-ul are %d x %d puncte, casa cere %d x %d.",
                                          ALogo.Width, ALogo.Height, width, height),
                        kOperation, QString());
    }
    int first = -1;
    int last = -1;
    for (int y = 0; y < ALogo.Height; ++y) {
      for (int x = 0; x < ALogo.Width; ++x) {
        if (!ALogo.Pixels[static_cast<std::size_t>(y * ALogo.Width + x)]) continue;
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
    if (first < 0) return MakeResult(false, QStringLiteral("Logo-ul este complet alb."), kOperation, QString());

    const int rows = last - first + 1;
    std::vector<std::uint8_t> bytes;
    TDaisyAnswer answer;
    for (int r = first; r <= last; ++r) {
      PackLogoRow(ALogo, r, true, bytes);
      const QString hex = QString::fromLatin1(
          QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
              .toHex()
              .toUpper());
      result = ExecuteCommand(115, QStringLiteral("%1,%2").arg(r - first).arg(hex), true, answer);
      if (!result.Success) {
        result.ErrorMessage =
            QStringLiteral("Linia %1 din %2: ").arg(r - first + 1).arg(rows) + result.ErrorMessage;
        return result;
      }
      if (AProgress) AProgress(UploadProgress(r - first + 1, rows));
    }
    result = ExecuteCommand(150, QStringLiteral("P14,%1").arg(rows), true, answer);
    if (!result.Success) {
      result.ErrorMessage = QStringLiteral("Înălțimea logo-ului (parametrul 14): ") + result.ErrorMessage;
      return result;
    }
    result = ExecuteCommand(43, QStringLiteral("L1"), true, answer);
    if (result.Success && AProgress) AProgress(100);
    return result;
  });
}

// ---------------------------------------------------------------------------
// Logo printing
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::ReadLogoPrinting(bool& AEnabled, int& AHeight) {
  AEnabled = false;
  AHeight = 0;
  TDaisyAnswer answer;
  TFiscalOperationResult result = ExecuteCommand(150, QStringLiteral("R14"), true, answer);
  if (!result.Success) return result;
  const QStringList fields = answer.Fields();
  int height = 0;
  if (fields.size() < 2 || !TryParseDaisyInt(fields[1], height))
    return MakeResult(false,
                      QStringLiteral("Răspuns neașteptat la citirea înălțimii logo-ului: ") + answer.Data,
                      QStringLiteral("CMD 150 R14"), answer.Data);
  AHeight = height;
  AEnabled = height > 0;
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::WriteLogoPrinting(bool AEnabled, int AHeight) {
  static const QString kOperation = QStringLiteral("WriteLogoPrinting");
  TDaisyAnswer answer;
  if (!AEnabled) return ExecuteCommand(150, QStringLiteral("P14,000"), true, answer);
  if (AHeight <= 0)
    return MakeResult(false,
                      QStringLiteral("Înălțimea logo-ului nu este cunoscută: încărcați din nou logo-ul."),
                      kOperation, QString());
  return Guarded(kOperation, [&]() -> TFiscalOperationResult {
    TFiscalOperationResult result =
        ExecuteCommand(150, QString::asprintf("P14,%.3d", AHeight), true, answer);
    if (!result.Success) return result;
    return ExecuteCommand(43, QStringLiteral("L1"), true, answer);
  });
}

// ---------------------------------------------------------------------------
// Footer
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::ReadFooter(QStringList& ALines, int& ALineWidth) {
  ALines.clear();
  ALineWidth = 0;
  return Guarded(QStringLiteral("ReadFooter"), [&]() -> TFiscalOperationResult {
    TDaisyAnswer answer;
    TFiscalOperationResult result = ExecuteCommand(128, QString(), true, answer);
    if (!result.Success) return result;
    const QStringList fields = answer.Fields();
    int width = 0;
    if (fields.size() < 9 || !TryParseDaisyInt(fields[8], width))
      return MakeResult(false, QStringLiteral("Răspuns invalid la comanda 128: ") + answer.Data,
                        QStringLiteral("CMD 128"), answer.Data);
    ALineWidth = width;
    for (int i = 0; i < kDaisyFooterLines; ++i) {
      result = ExecuteCommand(149, QStringLiteral("R%1").arg(kFooterFirstLine + i), true, answer);
      if (!result.Success) {
        ALines.clear();
        return result;
      }
      ALines.append(DaisyTrimRight(answer.Data));
    }
    return result;
  });
}

TFiscalOperationResult TDaisyFiscalDevice::WriteFooter(const QStringList& ALines) {
  return Guarded(QStringLiteral("WriteFooter"), [&]() -> TFiscalOperationResult {
    QStringList current;
    int width = 0;
    TFiscalOperationResult result = ReadFooter(current, width);
    if (!result.Success) return result;
    for (int i = 0; i < current.size(); ++i) {
      const QString text =
          i < ALines.size() ? TrimLow(FoldDiacritics(ALines[i])).left(std::max(width, 0)) : QString();
      if (text == TrimLow(current[i])) continue;
      TDaisyAnswer answer;
      result = ExecuteCommand(149, QStringLiteral("P%1,%2").arg(kFooterFirstLine + i).arg(text), true,
                              answer);
      if (!result.Success) {
        int errorNumber = 0;
        {
          std::lock_guard<std::mutex> lock(FStateLock);
          errorNumber = FLastStatus.ErrorNumber;
        }
        result.ErrorMessage =
            errorNumber == kFooterAfterZOnlyError
                ? QStringLiteral(
                      "Casa de marcat permite schimbarea textului de subsol doar după raportul Z, "
                      "înainte de primul bon al zilei. Emiteți raportul Z și încercați din nou.")
                : QStringLiteral("Rândul %1: ").arg(i + 1) + result.ErrorMessage;
        return result;
      }
    }
    return result;
  });
}
