#pragma once
// The fiscal QR code of a Datecs fiscal receipt: built from the device's NUI,
// the open receipt's Z and receipt numbers and the device clock taken right
// after a change of second, printed with command 84 just before the receipt
// closes, and checked afterwards against the date the device gave the
// receipt.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "app/devices/datecs/datecs_protocol.h"

// Runs one command of the receipt. True: the answer's DataFields are valid;
// false: AErrorMessage says why.
using TDatecsQRCommandFunc = std::function<bool(int ACommandCode, const QStringList& AParams,
                                                QString& AErrorMessage, TDatecsAnswer& AAnswer)>;

// The time the QR code takes from outside, replaceable in tests.
struct TDatecsQRTiming {
  // Monotonic milliseconds: the 2500 ms window of the clock polling.
  // Default: the steady clock.
  std::function<std::uint64_t()> NowMs;
  // The pause before the clock is read. Default: sleeps.
  std::function<void(std::uint32_t AMs)> SleepMs;
};

struct TDatecsFiscalQRData {
  QString NUI;             // exactly 10 decimal digits
  int ZNumber = 0;         // of the open receipt, 0..9999
  int ReceiptNumber = 0;   // of the open receipt, 0..9999
  int LineCount = 0;       // command lines of the receipt, never below 0
  int DelayMs = 0;         // pause before the clock was read
  QDateTime FirstRead;     // the first clock value read
  QDateTime FiscalDateTime;  // the clock right after its second changed: the QR time
  int TimeReads = 0;       // clock reads, the first included
  std::uint32_t SyncMs = 0;  // from just before the first read to the read that saw the change
  QString IdB;             // NUI + yyyymmddhhnnss + Z and receipt number in four digits each
  QString QRText;          // the QR payload
};

class TDatecsFiscalQR {
 public:
  static constexpr std::uint32_t kClockWindowMs = 2500;

  explicit TDatecsFiscalQR(TDatecsQRCommandFunc AExecute, TDatecsQRTiming ATiming = {});

  // The pause before the clock is read: 1000 ms up to 10 lines, 100 ms more
  // for each further line, rounded up to a multiple of 100 ms.
  static int DelayForLines(int ALineCount);
  // "dd-mm-yy hh:nn:ss", optionally followed by " DST"; the year is 2000 +
  // yy. False for anything shorter or a value that does not exist.
  static bool TryParseClock(const QString& AValue, QDateTime& ADateTime);
  // "dd-mm-yyyy hh:nn:ss". False for anything shorter or a value that does
  // not exist.
  static bool TryParseReceiptDate(const QString& AValue, QDateTime& ADateTime);

  // Reads the NUI (123 "1") and the open receipt's numbers (76), pauses
  // DelayForLines(ALineCount), then polls the clock (62) until its second
  // changes, for at most 2500 ms, and builds the QR text from that second.
  bool Prepare(int ALineCount, TDatecsFiscalQRData& AData, QString& AErrorMessage);
  // Command 84: "4" (QR code), the text, "3" (module size).
  bool Print(const TDatecsFiscalQRData& AData, QString& AErrorMessage);
  // After the receipt closed: the date of the last receipt (123 "3") less
  // the QR time, in whole seconds (halves to even).
  bool Verify(const TDatecsFiscalQRData& AData, int& ADeltaSeconds, QString& AReceiptDateText,
              QString& AErrorMessage);

 private:
  bool Run(int ACommandCode, const QStringList& AParams, const QString& APrefix, TDatecsAnswer& AAnswer,
           QString& AErrorMessage);
  bool ReadNui(QString& ANui, QString& AErrorMessage);
  bool ReadReceiptNumbers(int& AZNumber, int& AReceiptNumber, QString& AErrorMessage);
  bool ReadClock(QDateTime& AValue, QString& AErrorMessage);
  bool CatchSecondChange(TDatecsFiscalQRData& AData, QString& AErrorMessage);

  TDatecsQRCommandFunc FExecute;
  TDatecsQRTiming FTiming;
};
