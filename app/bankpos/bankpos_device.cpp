#include "app/bankpos/bankpos_device.h"

#include <exception>

#include "app/bankpos/bankpos_control_bytes.h"
#include "app/foundation/u_com_helpers.h"

namespace {

// In a received frame, every run of 13 or more ASCII digits keeps its first
// six and last four digits; the others become "X". A card number can follow
// other digits directly (a response code before it), so no Luhn check
// decides here.
QByteArray MaskDigitRuns(QByteArray AData) {
  const auto isDigit = [&](qsizetype i) { return AData[i] >= '0' && AData[i] <= '9'; };
  qsizetype i = 0;
  while (i < AData.size()) {
    if (!isDigit(i)) {
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < AData.size() && isDigit(end)) ++end;
    if (end - i >= 13)
      for (qsizetype k = i + 6; k < end - 4; ++k) AData[k] = 'X';
    i = end;
  }
  return AData;
}

QString AnswerText(const QString& ATextOutput) {
  QString text = ATextOutput;
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
  text.replace(QLatin1Char('\n'), QStringLiteral(" | "));
  return text;
}

}  // namespace

TBankPosDevice::TBankPosDevice(const TBankPosTerminalConfig& AConfig,
                               std::shared_ptr<IBankPosChannel> AChannel)
    : FChannel(std::move(AChannel)) {
  FConfig.Assign(AConfig);
}

TBankPosDevice::~TBankPosDevice() {
  if (FChannel) FChannel->Close();
}

bool TBankPosDevice::Sale(std::int64_t AAmount, TBankPosSaleResult& AResult) noexcept {
  ClearSaleResult(AResult);
  AResult.Amount = AAmount;
  try {
    Log(Text("Vânzare %1 pe %2").arg(FormatAmountLei(AAmount), FConfig.DisplayName()), 0);
  } catch (...) {
  }

  QString failure;
  bool failed = false;
  try {
    if (AAmount <= 0) throw EBankPosError(Text("Suma %1 nu este validă.").arg(AAmount));
    AResult.Approved = DoSale(AAmount, AResult);
  } catch (const EBankPosError& e) {
    failed = true;
    failure = e.Message();
  } catch (const std::exception& e) {
    failed = true;
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failed = true;
    failure = Text("Eroare neașteptată în dialogul cu terminalul.");
  }

  try {
    if (failed) {
      AResult.Approved = false;
      AResult.ErrorMessage =
          AResult.ErrorMessage.isEmpty() ? failure : AResult.ErrorMessage + QStringLiteral(" / ") + failure;
    }
    if (!AResult.Approved && AResult.ErrorMessage.isEmpty()) {
      // An unknown outcome must not read as a refusal.
      AResult.ErrorMessage = SaleResultOutcome(AResult) == -1
                                 ? Text("Terminalul nu a dat un răspuns final.")
                                 : Text("Plata nu a fost aprobată.");
    }
  } catch (...) {
  }

  if (FChannel) FChannel->Close();

  try {
    // The terminal's own texts reach answer files, history lines and
    // toasts: no card number leaves here whole.
    AResult.TextOutput = MaskCardNumbers(AResult.TextOutput);
    AResult.CardNumber = MaskCardNumbers(AResult.CardNumber);
    AResult.ErrorMessage = MaskCardNumbers(AResult.ErrorMessage);

    const QString answer = AnswerText(AResult.TextOutput);
    if (AResult.Approved) {
      Log(Text("Aprobat. ") + answer, 0);
    } else if (SaleResultOutcome(AResult) == -1) {
      Log(Text("REZULTAT NECUNOSCUT (suma a ajuns la terminal, fără răspuns final - verificați "
               "POS-ul): ") +
              AResult.ErrorMessage + QLatin1Char(' ') + answer,
          2);
    } else {
      Log(Text("Respins / eroare: ") + AResult.ErrorMessage + QLatin1Char(' ') + answer,
          AResult.FinalAnswer ? 1 : 2);
    }
  } catch (...) {
  }
  return AResult.Approved;
}

void TBankPosDevice::Log(const QString& AText, int ALevel) const {
  if (!FOnLog) return;
  try {
    FOnLog(MaskCardNumbers(AText), ALevel);
  } catch (...) {
  }
}

void TBankPosDevice::LogBytes(const QString& APrefix, const QByteArray& AData) const {
  if (!FOnLog) return;
  const QByteArray shown = APrefix == QLatin1String("<<") ? MaskDigitRuns(AData) : AData;
  Log(APrefix + QLatin1Char(' ') + BytesToHex(shown), 0);
}

void TBankPosDevice::EnsureOpen() {
  if (!FChannel) throw EBankPosError(Text("Terminalul nu are canal de comunicare."));
  if (!FChannel->IsOpen()) FChannel->Open();
}

void TBankPosDevice::SendBytes(const QByteArray& AData) {
  EnsureOpen();
  LogBytes(QStringLiteral(">>"), AData);
  FChannel->Write(AData);
}

void TBankPosDevice::SendByte(std::uint8_t AByte) {
  SendBytes(QByteArray(1, static_cast<char>(AByte)));
}

bool TBankPosDevice::TryReadByte(std::uint32_t ATimeoutMs, std::uint8_t& AByte) {
  EnsureOpen();
  return FChannel->ReadByte(ATimeoutMs, AByte);
}

std::uint8_t TBankPosDevice::ExpectByte(const QString& AWhat) {
  std::uint8_t byte = 0;
  if (!TryReadByte(FExpectByteTimeoutMs, byte))
    throw EBankPosError(Text("Timeout la citirea %1").arg(AWhat));
  return byte;
}

bool TBankPosDevice::EnquireReady(int ATries, std::uint32_t ATimeoutMs, bool AEotWhenSpent,
                                  QString& AError) {
  AError.clear();
  for (int attempt = 1; attempt <= ATries; ++attempt) {
    ClearInput();
    SendByte(kEnq);
    std::uint8_t byte = 0;
    if (!TryReadByte(ATimeoutMs, byte) || byte == kNak) continue;
    if (byte == kAck) return true;
    AError = QStringLiteral("PreCheck: ACK expected but received ") + ByteHex(byte);
    return false;
  }
  if (AEotWhenSpent) SendByte(kEot);
  AError = QStringLiteral("PreCheck: Card POS did not answer or is busy.");
  return false;
}

bool TBankPosDevice::WaitForByte(std::uint8_t AExpected, std::uint32_t ATimeoutMs, QString& AError,
                                 int* AReceived) {
  return WaitForExpectedByte(
      [this](std::uint32_t AMs, std::uint8_t& AByte) { return TryReadByte(AMs, AByte); }, AExpected,
      ATimeoutMs, AError, AReceived);
}

void TBankPosDevice::ClearInput() {
  EnsureOpen();
  FChannel->ClearInput();
}

std::uint64_t TBankPosDevice::MsSince(TClock::time_point AStart) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - AStart).count());
}

std::uint8_t TBankPosDevice::CalcLrc(const QByteArray& AData, int AStart, int ACount) {
  std::uint8_t lrc = 0;
  for (int i = 0; i < ACount; ++i) lrc ^= static_cast<std::uint8_t>(AData.at(AStart + i));
  return lrc;
}

QString ByteHex(std::uint8_t AByte) {
  return QStringLiteral("%1").arg(AByte, 2, 16, QLatin1Char('0')).toUpper();
}

bool WaitForExpectedByte(const TBankPosReadByte& ARead, std::uint8_t AExpected,
                         std::uint32_t ATimeoutMs, QString& AError, int* AReceived) {
  constexpr std::uint8_t kNak = 0x15;
  AError.clear();
  if (AReceived) *AReceived = -1;
  std::uint8_t byte = 0;
  if (!ARead(ATimeoutMs, byte)) {
    AError = QStringLiteral("TimeOut: ") + QString::number(ATimeoutMs);
    return false;
  }
  if (AReceived) *AReceived = byte;
  if (byte == AExpected) return true;
  if (byte == kNak)
    AError = ByteHex(AExpected) + QStringLiteral(" Expected but NAK found.");
  else
    AError = ByteHex(AExpected) + QStringLiteral(" Expected but ") + ByteHex(byte) +
             QStringLiteral(" found.");
  return false;
}
