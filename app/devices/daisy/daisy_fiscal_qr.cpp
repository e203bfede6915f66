#include "app/devices/daisy/daisy_fiscal_qr.h"

#include <QDate>
#include <QTime>

#include <utility>
#include <vector>

#include "app/foundation/fiscal_fiscalqr.h"
#include "app/foundation/fiscal_qrcode.h"
#include "app/foundation/u_com_helpers.h"

namespace {

constexpr std::uint8_t kParameterCommand = 150;
const QString kNoLogo = QStringLiteral("P14,000");
const QString kQrSpacing = QStringLiteral("P17,01");
const QString kNormalSpacing = QStringLiteral("P17,04");
constexpr int kDotsPerModule = 3;

// Two characters from A1-based position as a decimal number; AInvalid when
// they are not two digits.
int Piece(const QString& AText, int APosition, int AInvalid) {
  const QString piece = AText.mid(APosition - 1, 2);
  if (piece.size() != 2) return AInvalid;
  int value = 0;
  for (const QChar c : piece) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return AInvalid;
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

}  // namespace

TDaisyFiscalQR::TDaisyFiscalQR(TDaisyQRExecFunc AExec) : FExec(std::move(AExec)) {}

bool TDaisyFiscalQR::Run(std::uint8_t ACommand, const QString& AData, QString& AErrorMessage,
                         TDaisyAnswer& AAnswer) {
  AAnswer = TDaisyAnswer();
  if (!FExec) {
    AErrorMessage = QStringLiteral("Casa Daisy nu este conectată.");
    return false;
  }
  return FExec(ACommand, AData, AErrorMessage, AAnswer);
}

bool TDaisyFiscalQR::TryParseDateTime(const QString& AValue, QDateTime& ADateTime) {
  ADateTime = QDateTime();
  const QString text = TrimLow(AValue);
  if (text.size() <= 16) return false;
  const int day = Piece(text, 1, 0);
  const int month = Piece(text, 4, 0);
  const int year = Piece(text, 7, -1);
  const int hour = Piece(text, 10, -1);
  const int minute = Piece(text, 13, -1);
  const int second = Piece(text, 16, -1);
  // A year that is no number is no date (not 1999).
  if (year < 0) return false;
  const QDate date(2000 + year, month, day);
  const QTime time(hour, minute, second, 0);
  if (!date.isValid() || !time.isValid()) return false;
  ADateTime = QDateTime(date, time);
  return true;
}

bool TDaisyFiscalQR::BuildLogoRows(const QString& AText, int ALogoWidth, int ALogoHeight,
                                   QStringList& ARows, QString& AErrorMessage) {
  ARows.clear();
  AErrorMessage.clear();
  TQRMatrix matrix;
  if (!EncodeQRText(AText, TQRErrorLevel::qrLow, matrix, AErrorMessage, -1)) return false;
  const int size = matrix.Width * kDotsPerModule;
  if (ALogoWidth < size || ALogoHeight < size) {
    AErrorMessage = QString::asprintf("QR-ul (%d puncte) nu încape în logo-ul casei (%d x %d).",
                                      size, ALogoWidth, ALogoHeight);
    return false;
  }
  const int bytesPerRow = (ALogoWidth + 7) / 8;
  const int leftMargin = (ALogoWidth - size) / 2;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(bytesPerRow));
  for (int y = 0; y < size; ++y) {
    std::fill(row.begin(), row.end(), std::uint8_t{0});
    for (int x = 0; x < size; ++x) {
      if (!matrix.IsDark(x / kDotsPerModule, y / kDotsPerModule)) continue;
      const int bit = x + leftMargin;
      row[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
    ARows.append(QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(row.data()), bytesPerRow).toHex().toUpper()));
  }
  return true;
}

bool TDaisyFiscalQR::PrepareFile(bool AWithFiscalReceipt, QString& AErrorMessage) {
  AErrorMessage.clear();
  TDaisyAnswer answer;
  QString message;
  if (!Run(kParameterCommand, kNoLogo, message, answer) ||
      !Run(kParameterCommand, AWithFiscalReceipt ? kQrSpacing : kNormalSpacing, message,
           answer)) {
    AErrorMessage = QStringLiteral("Printare QR, pregătirea casei: ") + message;
    return false;
  }
  return true;
}

void TDaisyFiscalQR::ResetSpacing() {
  TDaisyAnswer answer;
  QString message;
  Run(kParameterCommand, kNormalSpacing, message, answer);
}

bool TDaisyFiscalQR::ReadDeviceClock(QDateTime& ADateTime, QString& AErrorMessage) {
  TDaisyAnswer answer;
  QString message;
  if (!Run(62, QString(), message, answer)) {
    AErrorMessage = QStringLiteral("Comanda 62: ") + message;
    return false;
  }
  if (!TryParseDateTime(answer.Data, ADateTime)) {
    AErrorMessage = QStringLiteral("Oră invalidă la comanda 62: ") + answer.Data;
    return false;
  }
  return true;
}

bool TDaisyFiscalQR::ReadNextZNumber(int& AZNumber, QString& AErrorMessage) {
  TDaisyAnswer answer;
  QString message;
  if (!Run(64, QString(), message, answer)) {
    AErrorMessage = QStringLiteral("Comanda 64: ") + message;
    return false;
  }
  const QStringList fields = answer.Fields();
  int value = -1;
  if (fields.isEmpty() || !TryParseDaisyInt(fields[0], value) || value < 0 || value >= 9999) {
    AErrorMessage = QStringLiteral("Număr Z invalid la comanda 64: ") + answer.Data;
    return false;
  }
  AZNumber = value + 1;
  return true;
}

bool TDaisyFiscalQR::ReadFiscalSeries(QString& ASeries, QString& AErrorMessage) {
  TDaisyAnswer answer;
  QString message;
  if (!Run(90, QString(), message, answer)) {
    AErrorMessage = QStringLiteral("Comanda 90: ") + message;
    return false;
  }
  const QStringList fields = answer.Fields();
  ASeries = fields.size() >= 5 ? TrimLow(fields[4]) : QString();
  if (ASeries.isEmpty()) {
    AErrorMessage = QStringLiteral("Casa nu are serie (MRC) - nefiscalizată?");
    return false;
  }
  return true;
}

bool TDaisyFiscalQR::ReadLogoSize(int& AWidth, int& AHeight, QString& AErrorMessage) {
  TDaisyAnswer answer;
  QString message;
  if (!Run(128, QString(), message, answer)) {
    AErrorMessage = QStringLiteral("Comanda 128: ") + message;
    return false;
  }
  const QStringList fields = answer.Fields();
  if (fields.size() < 2 || !TryParseDaisyInt(fields[0], AWidth) ||
      !TryParseDaisyInt(fields[1], AHeight) || AWidth <= 0 || AHeight <= 0) {
    AErrorMessage = QStringLiteral("Răspuns invalid la comanda 128: ") + answer.Data;
    return false;
  }
  return true;
}

bool TDaisyFiscalQR::PrintAfterClose(int AReceiptNumber, TDaisyFiscalQRResult& AResult,
                                     QString& AErrorMessage) {
  AResult = TDaisyFiscalQRResult();
  AResult.ReceiptNumber = AReceiptNumber;
  AErrorMessage.clear();
  if (AReceiptNumber < 0 || AReceiptNumber > 9999) {
    AErrorMessage = QStringLiteral("Numărul bonului fiscal (din comanda 56) nu este cunoscut.");
    return false;
  }

  bool heightChanged = false;
  bool nonFiscalOpen = false;
  const auto steps = [&]() -> bool {
    int width = 0;
    int height = 0;
    if (!ReadDeviceClock(AResult.FiscalDateTime, AErrorMessage) ||
        !ReadNextZNumber(AResult.ZNumber, AErrorMessage) ||
        !ReadFiscalSeries(AResult.Series, AErrorMessage) ||
        !ReadLogoSize(width, height, AErrorMessage))
      return false;
    QString idB;
    BuildFiscalQRText(AResult.Series, AResult.ZNumber, AResult.ReceiptNumber,
                      AResult.FiscalDateTime, idB, AResult.QRText);
    QStringList rows;
    if (!BuildLogoRows(AResult.QRText, width, height, rows, AErrorMessage)) return false;
    AResult.LogoHeight = static_cast<int>(rows.size());

    TDaisyAnswer answer;
    QString message;
    for (int i = 0; i < rows.size(); ++i) {
      if (!Run(115, QString::number(i) + QLatin1Char(',') + rows[i], message, answer)) {
        AErrorMessage = QString::asprintf("Comanda 115, linia %d din %d: ", i + 1,
                                          static_cast<int>(rows.size())) +
                        message;
        return false;
      }
    }
    heightChanged = true;
    if (!Run(kParameterCommand, QString::asprintf("P14,%.3d", AResult.LogoHeight), message,
             answer) ||
        !Run(43, QStringLiteral("L1"), message, answer)) {
      AErrorMessage = message;
      return false;
    }
    Run(kParameterCommand, kNormalSpacing, message, answer);
    if (!Run(38, QString(), message, answer)) {
      AErrorMessage = message;
      return false;
    }
    nonFiscalOpen = true;
    if (!Run(39, QString(), message, answer)) {
      AErrorMessage = message;
      return false;
    }
    nonFiscalOpen = false;
    return true;
  };
  const bool ok = steps();

  TDaisyAnswer answer;
  QString ignored;
  if (nonFiscalOpen) Run(39, QString(), ignored, answer);
  if (heightChanged) Run(kParameterCommand, kNoLogo, ignored, answer);
  if (!ok) Run(kParameterCommand, kNormalSpacing, ignored, answer);
  return ok;
}
