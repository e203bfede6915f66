#include "app/bankpos/bankpos_printec.h"

#include <chrono>
#include <iterator>
#include <thread>
#include <utility>

#include "app/bankpos/bankpos_control_bytes.h"
#include "app/foundation/u_com_helpers.h"

namespace {

constexpr int kPreCheckTries = 6;

constexpr std::uint8_t kClassEcr = 0x06;
constexpr std::uint8_t kInstrLogin = 0x00;
constexpr std::uint8_t kInstrSale = 0x01;

constexpr std::uint8_t kKkrwResult = 0x06;
constexpr std::uint8_t kAprwReceipt = 0x0F;
constexpr std::uint8_t kAprwPaymentRefused = 0x1E;
constexpr std::uint8_t kKkrwRefusal = 0x84;

const QString kNoLogin = QStringLiteral("ECR has not executed login");

}  // namespace

// ---------------------------------------------------------------------------
// Frames, answers and receipts
// ---------------------------------------------------------------------------

QByteArray BuildPrintecFrame(std::uint8_t AClass, std::uint8_t AInstr, const QByteArray& AData) {
  // DLNG is one byte; the program's data never comes near 255 bytes.
  const QByteArray data = AData.left(255);
  QByteArray frame;
  frame.append(static_cast<char>(kDle));
  frame.append(static_cast<char>(kStx));
  frame.append(static_cast<char>(AClass));
  frame.append(static_cast<char>(AInstr));
  frame.append(static_cast<char>(data.size()));
  frame.append(data);
  const std::uint8_t lrc = TBankPosDevice::CalcLrc(frame, 2, static_cast<int>(frame.size()) - 2);
  frame.append(static_cast<char>(kDle));
  frame.append(static_cast<char>(kEtx));
  frame.append(static_cast<char>(lrc));
  return frame;
}

QString PrintecSaleData(std::int64_t AAmount) {
  return ZeroPad(12, AAmount) + QStringLiteral("000") + QStringLiteral("000000");
}

QString NextReceiptField(QString& ARest, int AWidth) {
  if (AWidth != kPrintecUpToFs) {
    if (ARest.size() < AWidth) return QString();
    const QString field = ARest.left(AWidth);
    ARest.remove(0, AWidth);
    return field;
  }
  const qsizetype fs = ARest.indexOf(kFs);
  if (fs < 0) return ARest;
  const QString field = ARest.left(fs);
  ARest.remove(0, fs + 1);
  return field;
}

TPrintecReceipt ParsePrintecReceipt(const QByteArray& AData) {
  QString rest = BytesToText(AData);
  TPrintecReceipt receipt;
  receipt.ReferenceNumber = NextReceiptField(rest, 12);
  receipt.TerminalId = NextReceiptField(rest, 8);
  receipt.TransactionDate = NextReceiptField(rest, 12);
  receipt.Amount = NextReceiptField(rest, 12);
  receipt.Currency = NextReceiptField(rest, 3);
  receipt.AuthorizationCode = NextReceiptField(rest, 6);
  receipt.ResponseCode = NextReceiptField(rest, 4);
  receipt.ResponseText = NextReceiptField(rest, kPrintecUpToFs);
  receipt.CardNumber = NextReceiptField(rest, kPrintecUpToFs);
  receipt.CardHolderName = NextReceiptField(rest, kPrintecUpToFs);
  receipt.PinIdentifier = NextReceiptField(rest, 1);
  receipt.ReceiptNo = NextReceiptField(rest, 6);
  return receipt;
}

QString PrintecReceiptText(const TPrintecReceipt& AReceipt) {
  const std::pair<const char*, QString> lines[] = {
      {"Reference number:", AReceipt.ReferenceNumber},
      {"Terminal Id:", AReceipt.TerminalId},
      {"Transaction Date:", AReceipt.TransactionDate},
      {"Amount:", AReceipt.Amount},
      {"Currency:", AReceipt.Currency},
      {"Authorization Code:", AReceipt.AuthorizationCode},
      {"Response Code:", AReceipt.ResponseCode},
      {"Response Code Text:", AReceipt.ResponseText},
      {"Card No.:", MaskCardNumbers(AReceipt.CardNumber)},
      {"Card Holder Name:", AReceipt.CardHolderName},
      {"Pin Identifier:", AReceipt.PinIdentifier},
      {"Receipt No:", AReceipt.ReceiptNo},
  };
  QString text;
  for (const auto& [label, value] : lines)
    text += QLatin1String(label) + value + QStringLiteral("\r\n");
  return text;
}

bool TPrintecDevice::InterpretAnswer(const TPrintecAnswer& AAnswer, QString& AErrorText) {
  AErrorText.clear();
  const std::uint8_t kkrw = AAnswer.KKRW;
  const std::uint8_t aprw = AAnswer.APRW;
  if (kkrw == 0x80 || kkrw == 0x05) return false;
  if (kkrw == kKkrwResult && aprw == kAprwReceipt) return false;
  if (kkrw == kKkrwResult && aprw == kAprwPaymentRefused) {
    AErrorText = QStringLiteral("Plata nu a putut fi procesata!");
    return true;
  }
  if (kkrw == kKkrwRefusal) {
    static const char* const texts[] = {
        nullptr,
        "Received response instead of a command",
        "ECR has not executed login",
        "Unknown command in INSTR field",
        "Invalid packet",
        "LRC Error",
        "Unknown command in CLASS field",
        "Batch empty",
        "Invalid amount",
        "Invalid code article",
        "Invalid quantity",
        "Invalid RRN",
        "Invalid receipt",
    };
    if (aprw == 0x00) return false;
    AErrorText = aprw < std::size(texts) ? QString::fromLatin1(texts[aprw])
                                         : QStringLiteral("Unknown APRW code");
    return true;
  }
  AErrorText = Text("Mesaj neașteptat de la POS: %1 %2").arg(ByteHex(kkrw), ByteHex(aprw));
  return true;
}

// ---------------------------------------------------------------------------
// The device
// ---------------------------------------------------------------------------

TPrintecDevice::TPrintecDevice(const TBankPosTerminalConfig& AConfig,
                               std::shared_ptr<IBankPosChannel> AChannel)
    : TBankPosDevice(AConfig, std::move(AChannel)) {}

void TPrintecDevice::Pause(std::uint32_t AMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(AMs));
}

bool TPrintecDevice::SendCommand(std::uint8_t AClass, std::uint8_t AInstr, const QString& AData,
                                 QString& AError, bool* AFrameOut) {
  if (!EnquireReady(kPreCheckTries, FPreCheckTimeoutMs, false, AError)) return false;
  ClearInput();
  SendBytes(BuildPrintecFrame(AClass, AInstr, AsciiBytes(AData)));
  // Written whole: the terminal may act on it from here on.
  if (AFrameOut) *AFrameOut = true;
  int received = -1;
  if (!WaitForByte(kAck, FAckTimeoutMs, AError, &received)) {
    // Refused outright: the terminal did not take the frame.
    if (AFrameOut && received == kNak) *AFrameOut = false;
    return false;
  }
  SendByte(kEot);
  return true;
}

bool TPrintecDevice::WaitAndReadMessageFromPOS(std::uint32_t ATimeoutMs, QString& AError,
                                               bool* AStarted) {
  FLastAnswer = TPrintecAnswer();
  if (!WaitForByte(kEnq, ATimeoutMs, AError)) return false;
  if (AStarted) *AStarted = true;
  SendByte(kAck);

  const auto start = TClock::now();
  bool begun = false;
  int previous = -1;
  while (!begun && MsSince(start) <= ATimeoutMs) {
    std::uint8_t byte = 0;
    if (!TryReadByte(FPollTimeoutMs, byte)) continue;
    begun = previous == kDle && byte == kStx;
    previous = byte;
  }
  if (!begun) {
    AError = QStringLiteral("TimeOut: ") + QString::number(ATimeoutMs);
    return false;
  }

  // The frame as it came, for the log.
  QByteArray frame;
  frame.append(static_cast<char>(kDle));
  frame.append(static_cast<char>(kStx));
  const auto take = [&](const QString& AWhat) {
    const std::uint8_t byte = ExpectByte(AWhat);
    frame.append(static_cast<char>(byte));
    return byte;
  };
  const std::uint8_t kkrw = take(QStringLiteral("KKRW"));
  const std::uint8_t aprw = take(QStringLiteral("APRW"));
  const std::uint8_t length = take(QStringLiteral("DLNG"));
  for (int i = 0; i < length; ++i) take(QStringLiteral("mesajului"));
  const QByteArray data = frame.mid(5);

  const bool dle = take(QStringLiteral("DLE")) == kDle;
  const bool etx = dle && take(QStringLiteral("ETX")) == kEtx;
  if (!etx) {
    LogBytes(QStringLiteral("<<"), frame);
    AError = dle ? QStringLiteral("WaitAndReadMessageFromPOS: ETX Expected not found")
                 : QStringLiteral("WaitAndReadMessageFromPOS: DLE Expected not found");
    return false;
  }
  const std::uint8_t lrc = take(QStringLiteral("LRC"));
  LogBytes(QStringLiteral("<<"), frame);

  if (CalcLrc(frame, 2, 3 + length) != lrc) {
    AError = QStringLiteral("CRC Error BankPOS<>Calculated CRC");
    SendByte(kNak);
    return false;
  }

  SendByte(kAck);
  if (ExpectByte(QStringLiteral("EOT")) != kEot) {
    AError = QStringLiteral("WaitAndReadMessageFromPOS: EOT Expected not found");
    return false;
  }

  FLastAnswer.KKRW = kkrw;
  FLastAnswer.APRW = aprw;
  FLastAnswer.Data = data;
  return !InterpretAnswer(FLastAnswer, AError);
}

bool TPrintecDevice::Login(QString& AError) {
  if (!SendCommand(kClassEcr, kInstrLogin, QString(), AError)) return false;
  return WaitAndReadMessageFromPOS(FConfirmationTimeoutMs, AError);
}

bool TPrintecDevice::SaleAttempt(bool ARetry, TBankPosSaleResult& AResult, std::int64_t AAmount) {
  QString error;
  // SaleSent follows the frame: set once it is written whole, taken back
  // by a NAK. A missing acknowledgement leaves the outcome unknown.
  if (!SendCommand(kClassEcr, kInstrSale, PrintecSaleData(AAmount), error, &AResult.SaleSent)) {
    AResult.ErrorMessage = error;
    return false;
  }
  AResult.SaleSent = true;

  if (!WaitAndReadMessageFromPOS(FConfirmationTimeoutMs, error)) {
    if (error == kNoLogin) {
      // The terminal says it did not take the sale.
      AResult.SaleSent = false;
      Log(Text("Printec: fără login, se face login"), 0);
      Pause(FLoginPauseMs);
      if (!Login(error)) {
        AResult.ErrorMessage = error;
        return false;
      }
      if (ARetry) return false;
      Pause(FResendPauseMs);
      return SaleAttempt(true, AResult, AAmount);
    }
    Log(Text("Printec: confirmarea vânzării: ") + error, 2);
    if (FLastAnswer.KKRW == kKkrwRefusal) AResult.SaleSent = false;
  }

  // The result; every other answer is skipped. A message that starts after
  // a refused confirmation may still be the sale's result: from its ENQ on,
  // the outcome is unknown again until it has been read.
  for (;;) {
    if (!WaitAndReadMessageFromPOS(FResultTimeoutMs, error, &AResult.SaleSent)) {
      // Final only when the terminal said the sale did not pass: the
      // refusal of the payment, or a refusal of the command. Any other
      // result code may stand for a payment that went through.
      AResult.FinalAnswer =
          (FLastAnswer.KKRW == kKkrwResult && FLastAnswer.APRW == kAprwPaymentRefused) ||
          FLastAnswer.KKRW == kKkrwRefusal;
      AResult.ErrorMessage = error;
      return false;
    }
    if (FLastAnswer.KKRW == kKkrwResult && FLastAnswer.APRW == kAprwReceipt) break;
  }

  const TPrintecReceipt receipt = ParsePrintecReceipt(FLastAnswer.Data);
  AResult.TextOutput = PrintecReceiptText(receipt);
  AResult.RRN = receipt.ReferenceNumber;
  AResult.TerminalId = receipt.TerminalId;
  AResult.AuthCode = receipt.AuthorizationCode;
  AResult.ResponseCode = receipt.ResponseCode;
  AResult.CardNumber = MaskCardNumbers(receipt.CardNumber);
  AResult.TransactionNo = receipt.ReceiptNo;
  if (receipt.TransactionDate.size() == 12) {
    const QString& d = receipt.TransactionDate;
    AResult.TxDate = FormatTerminalDate(d.mid(0, 2), d.mid(2, 2), d.mid(4, 2));
    AResult.TxTime = FormatTerminalTime(d.mid(6, 2), d.mid(8, 2), d.mid(10, 2));
  }
  AResult.FinalAnswer = true;
  return true;
}

bool TPrintecDevice::DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) {
  return SaleAttempt(false, AResult, AAmount);
}
