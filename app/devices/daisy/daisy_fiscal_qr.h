#pragma once
// The receipt's fiscal QR code on a Daisy register. The register cannot
// print a QR code by command, so the code is drawn as a bitmap, uploaded row
// by row as the register's logo, and printed in the header of an empty
// non-fiscal receipt right after the fiscal receipt was closed.
//
// Register parameters used (command 150): 14 is the logo height in dot rows
// ("P14,000": no logo), 17 the receipt spacing ("P17,01" before a receipt
// the QR follows, "P17,04" normal). The register's own logo is overwritten
// and left switched off.
//
// One object per use; every command goes through the callback.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "app/devices/daisy/daisy_protocol.h"

using TDaisyQRExecFunc = std::function<bool(std::uint8_t ACommand, const QString& AData,
                                            QString& AErrorMessage, TDaisyAnswer& AAnswer)>;

struct TDaisyFiscalQRResult {
  QString Series;           // the register's fiscal series
  int ZNumber = 0;          // the open Z period
  int ReceiptNumber = 0;
  QDateTime FiscalDateTime; // the register's clock after the receipt
  QString QRText;
  int LogoHeight = 0;       // logo rows uploaded
};

class TDaisyFiscalQR {
 public:
  explicit TDaisyFiscalQR(TDaisyQRExecFunc AExec);

  // "dd-mm-yy hh:nn:ss" by position (the text trimmed must be longer than
  // 16 characters); the year is 2000 + yy.
  static bool TryParseDateTime(const QString& AValue, QDateTime& ADateTime);
  // The QR of AText (level L, mask chosen by penalty), 3 x 3 dots a module,
  // centred across ALogoWidth from the top row: one text of upper-case
  // hexadecimal digits per dot row, the leftmost dot in the most
  // significant bit.
  static bool BuildLogoRows(const QString& AText, int ALogoWidth, int ALogoHeight,
                            QStringList& ARows, QString& AErrorMessage);

  // Before a receipt: no logo, and the spacing for a QR to follow when
  // AWithFiscalReceipt.
  bool PrepareFile(bool AWithFiscalReceipt, QString& AErrorMessage);
  // Normal spacing again (after a failed receipt); the result is not used.
  void ResetSpacing();
  // After the fiscal receipt AReceiptNumber was closed: reads the clock, the
  // Z period, the series and the logo size, uploads the QR as the logo and
  // prints it on an empty non-fiscal receipt. The register's parameters are
  // restored on every path.
  bool PrintAfterClose(int AReceiptNumber, TDaisyFiscalQRResult& AResult,
                       QString& AErrorMessage);

 private:
  bool Run(std::uint8_t ACommand, const QString& AData, QString& AErrorMessage,
           TDaisyAnswer& AAnswer);
  bool ReadDeviceClock(QDateTime& ADateTime, QString& AErrorMessage);
  bool ReadNextZNumber(int& AZNumber, QString& AErrorMessage);
  bool ReadFiscalSeries(QString& ASeries, QString& AErrorMessage);
  bool ReadLogoSize(int& AWidth, int& AHeight, QString& AErrorMessage);

  TDaisyQRExecFunc FExec;
};
